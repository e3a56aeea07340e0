#pragma once

#include <cstdint>

#include "modules/dsp/StereoDelayLine.h"

namespace drevelry
{

// Engine module 0: compander followed by a tape response. Its latency is the compander's centre
// delay; until the compander and tape stages land the module delays its input by that latency.
class CassetteModule
{
public:
    void prepare (double sampleRate, int factor);
    void reset();
    void processBlock (float* left, float* right, int count, const float* intensity, const float* strength);

    int latencySamples() const noexcept { return compFactor * compCenter; }

    double compRate = 44100.0;
    double compBaseRate = 44100.0;
    int32_t compTaps = 255;
    int32_t compCenter = 127;
    int32_t compFactor = 1;

private:
    StereoDelayLine centreDelay;
};

} // namespace drevelry
