#pragma once

#include <algorithm>
#include <utility>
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

    // Below this delay, runs are too short to beat the sample loop.
    static constexpr int shortestRun = 16;

    // Writes two channel blocks into the ring as processBlock would, without reading the delayed pairs
    // back: for a block whose delayed copy nobody needs, while later blocks may.
    void pushBlock (const float* l, const float* r, int n, int delay) noexcept
    {
        if (delay < 1)
            return;
        int i = 0;
        // An index past the delay (left by a longer one) takes the first sample and then wraps.
        if (n > 0 && writeIndex > delay)
        {
            left[(size_t) writeIndex] = l[0];
            right[(size_t) writeIndex] = r[0];
            writeIndex = 0;
            i = 1;
        }
        const int period = delay + 1;
        while (i < n)
        {
            const int run = std::min (n - i, period - writeIndex);
            std::copy (l + i, l + i + run, left.begin() + writeIndex);
            std::copy (r + i, r + i + run, right.begin() + writeIndex);
            writeIndex = writeIndex + run == period ? 0 : writeIndex + run;
            i += run;
        }
    }

    // Delays two channel blocks in place, exactly as process() sample by sample would.
    void processBlock (float* l, float* r, int n, int delay) noexcept
    {
        if (delay < shortestRun)
        {
            for (int i = 0; i < n && delay >= 1; ++i)
                process (l[i], r[i], delay);
            return;
        }
        int i = 0;
        // An index past the delay (left by a longer one) wraps on the first sample.
        if (n > 0 && writeIndex > delay)
        {
            process (l[0], r[0], delay);
            i = 1;
        }

        // In runs of slots up to the ring's end: each sample swaps with its slot, and the slot after
        // it (the sample written `delay` samples ago) becomes the output.
        const int period = delay + 1;
        while (i < n)
        {
            const int run = std::min (n - i, period - writeIndex);
            const int after = writeIndex + run == period ? 0 : writeIndex + run;
            for (auto [x, ring] : { std::pair { l + i, left.data() }, std::pair { r + i, right.data() } })
            {
                std::swap_ranges (x, x + run, ring + writeIndex);
                std::copy (x + 1, x + run, x);
                x[run - 1] = ring[after];
            }
            writeIndex = after;
            i += run;
        }
    }
};

} // namespace drevelry
