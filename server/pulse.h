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

    void Run(int ra, int de, bool parallel);
    void Parallel(int ra, int de);
    void Serial(int ra, int de);

private:
    void StartRa(int ra);
    void StartDe(int de);

    GuideOutputs& m_outputs;
    Sleeper& m_sleeper;
};

#endif // WXORVALIS_SERVER_PULSE_H
