#pragma once

#include <cstdint>

#include "modules/dsp/StereoDelayLine.h"

namespace drevelry
{

// Engine module 14: compressor with look-ahead, its latency. Until the voices land the module
// delays its input by the look-ahead.
class SqueezeModule
{
public:
    void prepare (int latencySamples);
    void resetMainVoice();
    void process (float* left, float* right, int n);

private:
    int32_t latency = 0;
    StereoDelayLine lookahead;
};

} // namespace drevelry
