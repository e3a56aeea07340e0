#pragma once

#include <cstdint>

#include "modules/dsp/StereoDelayLine.h"

namespace drevelry
{

// Engine module 22: leveling compressor with a short look-ahead, its latency. Until the leveler
// lands the module delays its input by the look-ahead.
class VulfModule
{
public:
    void prepare (double sampleRate, int oversamplingFactor);
    void reset();
    void process (float* left, float* right, int n);

    // The engine adds both delay figures; the second is always 0 for this design.
    int latencySamples() const noexcept { return lookahead + extraDelay; }

    double rate = 44100.0;
    int32_t factor = 1;
    int32_t lookahead = 16;
    static constexpr int32_t extraDelay = 0;

private:
    StereoDelayLine delayRing;
};

} // namespace drevelry
