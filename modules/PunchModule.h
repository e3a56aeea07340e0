#pragma once

#include <cstdint>

#include "modules/dsp/StereoDelayLine.h"

namespace drevelry
{

// Engine module 21: transient designer with a short look-ahead, its latency. Until the detector
// lands the module delays its input by the look-ahead.
class PunchModule
{
public:
    void prepare (double sampleRate);
    void reset();
    void process (float* const* channels, int n, float attack, float sustain, float clip);

    double rate = 44100.0;
    int32_t lead = 120;

private:
    StereoDelayLine lookahead;
};

} // namespace drevelry
