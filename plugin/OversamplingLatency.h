#pragma once

#include <array>
#include <cmath>

#include "modules/dsp/HalfBandOversampler.h"

// The factors of the 2x and 4x modes.
inline constexpr std::array<int, 2> oversamplingFactors { 2, 4 };

// An oversampled path's latency rounded up to whole base-rate samples: the pad in oversampled
// samples and the resulting latency in base samples.
struct PaddedLatency
{
    int pad;
    int baseSamples;
};

inline PaddedLatency padToFactor (int oversampledSamples, int factor) noexcept
{
    const int pad = (factor - oversampledSamples % factor) % factor;
    return { pad, (oversampledSamples + pad) / factor };
}

// An oversampler's latency in oversampled samples, to the nearest whole one.
inline int roundedOversampledLatency (const drevelry::HalfBandOversampler& oversampler, int factor)
{
    return (int) std::lround ((double) factor * (double) oversampler.getLatencyInSamples());
}
