#pragma once

#include <algorithm>
#include <array>
#include <cstddef>

#include "modules/dsp/SectionPipeline.h"
#include "modules/dsp/VectorMath.h"

namespace drevelry
{

// The per-channel states of a stereo recursion (states[ch][k]) as frames (frames[k][ch]), and back.
template <size_t n>
std::array<StereoFrame, n> framesOf (const std::array<std::array<float, n>, 2>& states) noexcept
{
    std::array<StereoFrame, n> frames;
    for (size_t k = 0; k < n; ++k)
        frames[k] = StereoFrame { states[0][k], states[1][k] };
    return frames;
}

template <size_t n>
void storeFrames (std::array<std::array<float, n>, 2>& states, const std::array<StereoFrame, n>& frames) noexcept
{
    for (size_t k = 0; k < n; ++k)
        for (size_t ch = 0; ch < 2; ++ch)
            states[ch][k] = frames[k][ch];
}

// A stereo block through one tanh per sample and channel, with the recursions around the tanh still
// running sample by sample and the two channels as the lanes of one frame, while the tanh itself runs
// over arrays: chunk by chunk, input (i) gives the frame of the tanh's arguments for sample i, the
// whole chunk's arguments go through the array tanh at once, and output (i, y) takes each frame of
// results. Both visit the samples in order.
template <typename Input, typename Output>
__attribute__ ((always_inline)) inline void stereoTanhChunks (int count, Input&& input, Output&& output) noexcept
{
    constexpr int chunk = 64;
    StereoFrame curve[chunk];
    float* const values = reinterpret_cast<float*> (curve);
    for (int start = 0; start < count; start += chunk)
    {
        const int n = std::min (chunk, count - start);
        for (int i = 0; i < n; ++i)
            curve[i] = input (start + i);
        tanhArray (values, values, 2 * n);
        for (int i = 0; i < n; ++i)
            output (start + i, curve[i]);
    }
}

} // namespace drevelry
