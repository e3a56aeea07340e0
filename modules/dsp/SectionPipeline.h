#pragma once

#include <utility>

#include "modules/dsp/Biquad.h"

namespace drevelry
{

// Cascades of second-order sections over both channels of a stereo block, sample by sample: the
// channels share each instruction and the sections of a cascade overlap in a pipeline.

// One sample of both channels. The two channels' recursions share every instruction; lane by lane
// the arithmetic is the scalar one in the same order, so the values are too.
using StereoFrame = float __attribute__ ((vector_size (8)));
using WideStereoFrame = double __attribute__ ((vector_size (16)));

inline WideStereoFrame widenFrame (StereoFrame x) noexcept { return __builtin_convertvector (x, WideStereoFrame); }
inline StereoFrame narrowFrame (WideStereoFrame x) noexcept { return __builtin_convertvector (x, StereoFrame); }

// The left and right copies of one section, each lane running Biquad::tick.
struct SectionPair
{
    Biquad* channels[2];
    WideStereoFrame b0, b1, b2, a1, a2, x1, x2, y1, y2;

    static SectionPair of (Biquad& l, Biquad& r) noexcept
    {
        const auto lanes = [&] (double Biquad::*value) { return WideStereoFrame { l.*value, r.*value }; };
        return { { &l, &r },
                 lanes (&Biquad::b0), lanes (&Biquad::b1), lanes (&Biquad::b2), lanes (&Biquad::a1), lanes (&Biquad::a2),
                 lanes (&Biquad::x1), lanes (&Biquad::x2), lanes (&Biquad::y1), lanes (&Biquad::y2) };
    }

    void storeState() const noexcept
    {
        for (int ch = 0; ch < 2; ++ch)
        {
            Biquad& section = *channels[ch];
            section.x1 = x1[ch];
            section.x2 = x2[ch];
            section.y1 = y1[ch];
            section.y2 = y2[ch];
        }
    }

    StereoFrame tick (StereoFrame input) noexcept
    {
        const WideStereoFrame x = widenFrame (input);
        const WideStereoFrame y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        return narrowFrame (y);
    }
};

// Stages over samples 0 to n - 1 as a pipeline: in step j stage k takes sample j - k. Each stage
// still sees every sample in order and after the stage before it, so the values are those of running
// the stages one after the other; but the recursions of a cascade no longer wait for a sample to pass
// all of them before the next sample starts, and each runs at the pace of its own feedback.
template <int... k, typename... Stage>
__attribute__ ((always_inline)) inline void runPipelinedSteps (std::integer_sequence<int, k...>, int n, Stage&... stage) noexcept
{
    constexpr int depth = (int) sizeof...(Stage);
    int j = 0;
    for (; j < depth - 1; ++j)
        ((j - k >= 0 && j - k < n ? stage (j - k) : void()), ...);
    for (; j < n; ++j)
        (stage (j - k), ...);
    for (; j < n + depth - 1; ++j)
        ((j - k >= 0 && j - k < n ? stage (j - k) : void()), ...);
}

template <typename... Stage>
__attribute__ ((always_inline)) inline void runPipelined (int n, Stage&&... stage) noexcept
{
    runPipelinedSteps (std::make_integer_sequence<int, (int) sizeof...(Stage)> {}, n, stage...);
}

// A pipeline stage running one section pair over a chunk in place.
__attribute__ ((always_inline)) inline auto inPlace (SectionPair& section, StereoFrame* x) noexcept
{
    return [&section, x] (int i) __attribute__ ((always_inline)) { x[i] = section.tick (x[i]); };
}

} // namespace drevelry
