// A guide pulse carried out: its log line, then the outputs switched on and off with the
// sleeps between them, one axis after the other or both overlapped.
#ifndef WXORVALIS_SERVER_PULSE_H
#define WXORVALIS_SERVER_PULSE_H

class GuideOutputs;
class Sleeper;

/// Runs pulses of signed RA and DE lengths (ms) on a front end's outputs.
class Pulse
{
public:
    Pulse(GuideOutputs& outputs, Sleeper& sleeper);

    // Returns when the pulse is over: with both axes overlapped when `parallel`, else RA first.
    void Run(int ra, int de, bool parallel);

private:
    enum class Axis
    {
        Ra,
        De
    };

    void Parallel(int ra, int de);
    void Serial(int ra, int de);
    // Switches the output that the length's sign selects on, or for 0 the axis off.
    void Start(Axis axis, int ms);
    // Both of the axis's outputs off, plus first.
    void Stop(Axis axis);

    GuideOutputs& m_outputs;
    Sleeper& m_sleeper;
};

#endif // WXORVALIS_SERVER_PULSE_H
