// The four guide outputs, each named once: the pulses, the window's pad, the headless
// server's switches, its record and its web page all speak of them through this type.
#ifndef WXORVALIS_SERVER_OUTPUT_H
#define WXORVALIS_SERVER_OUTPUT_H

#include <cstddef>

/// One direction of one axis: a positive length drives an axis's plus output, a negative one its minus.
enum class Output
{
    RaPlus,
    RaMinus,
    DePlus,
    DeMinus
};

inline constexpr Output kOutputs[] = {Output::RaPlus, Output::RaMinus, Output::DePlus, Output::DeMinus};
inline constexpr std::size_t kOutputCount = sizeof kOutputs / sizeof kOutputs[0];

// 0 to 3, in the order of kOutputs, for tables kept per output.
constexpr std::size_t OutputIndex(Output output)
{
    return static_cast<std::size_t>(output);
}

// "RA+", "RA-", "DE+" or "DE-".
constexpr const char* OutputName(Output output)
{
    constexpr const char* kNames[] = {"RA+", "RA-", "DE+", "DE-"};
    return kNames[OutputIndex(output)];
}

// The output a length of the given sign drives on RA or on DE; not meaningful for 0.
constexpr Output RaOutput(int ms)
{
    return ms > 0 ? Output::RaPlus : Output::RaMinus;
}
constexpr Output DeOutput(int ms)
{
    return ms > 0 ? Output::DePlus : Output::DeMinus;
}

#endif // WXORVALIS_SERVER_OUTPUT_H
