#pragma once

#include <algorithm>
#include <vector>

namespace drevelry
{

// Two channels of slots sharing one write index. Delaying by d uses the first d + 1 slots, so one
// ring sized for the longest delay serves every shorter one.
struct StereoDelayLine
{
    std::vector<float> left, right;
    int writeIndex = 0;

    void setSlots (int slots)
    {
        left.assign ((size_t) std::max (slots, 1), 0.0f);
        right.assign ((size_t) std::max (slots, 1), 0.0f);
        writeIndex = 0;
    }

    void clear() noexcept
    {
        std::fill (left.begin(), left.end(), 0.0f);
        std::fill (right.begin(), right.end(), 0.0f);
        writeIndex = 0;
    }

    int slots() const noexcept { return (int) left.size(); }

    // The longest delay this ring holds.
    int delaySamples() const noexcept { return slots() - 1; }

    // Replaces the pair by the pair written `delay` samples ago; a delay below 1 passes it unchanged.
    void process (float& l, float& r, int delay) noexcept
    {
        if (delay < 1)
            return;

        const int next = writeIndex + 1 > delay ? 0 : writeIndex + 1;
        const float outL = left[(size_t) next];
        const float outR = right[(size_t) next];
        left[(size_t) writeIndex] = l;
        right[(size_t) writeIndex] = r;
        writeIndex = next;
        l = outL;
        r = outR;
    }

    void process (float& l, float& r) noexcept { process (l, r, delaySamples()); }

    // Delays two channel blocks in place.
    void processBlock (float* l, float* r, int n, int delay) noexcept
    {
        if (delay < 1)
            return;
        for (int i = 0; i < n; ++i)
            process (l[i], r[i], delay);
    }
};

} // namespace drevelry
