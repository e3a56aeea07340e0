#pragma once

#include <algorithm>
#include <array>

#include "modules/dsp/VectorMath.h"

namespace drevelry
{

// A stereo block through one tanh per sample and channel, with the recursions around the tanh still
// running sample by sample and the two channels side by side, while the tanh itself runs over arrays:
// chunk by chunk, input (ch, i) gives the tanh's argument for sample i of channel ch, the whole
// chunk's arguments go through the array tanh at once, and output (ch, i, y) takes each result. Both
// visit the samples in order with the channels interleaved.
template <typename Input, typename Output>
void stereoTanhChunks (int count, Input&& input, Output&& output) noexcept
{
    constexpr int chunk = 64;
    std::array<float, 2 * chunk> curve;
    for (int start = 0; start < count; start += chunk)
    {
        const int n = std::min (chunk, count - start);
        for (int i = 0; i < n; ++i)
            for (int ch = 0; ch < 2; ++ch)
                curve[(size_t) (2 * i + ch)] = input (ch, start + i);
        tanhArray (curve.data(), curve.data(), 2 * n);
        for (int i = 0; i < n; ++i)
            for (int ch = 0; ch < 2; ++ch)
                output (ch, start + i, curve[(size_t) (2 * i + ch)]);
    }
}

} // namespace drevelry
