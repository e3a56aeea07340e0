#pragma once

#include <algorithm>
#include <vector>

namespace drevelry
{

// True when the processor has AVX and FMA and the operating system saves the YMM registers.
// Probed once, on first use, and cached for the life of the process.
bool cpuHasAvxAndFma();

// True when the processor also has AVX-512 Foundation (all the 512-bit kernels use) and the operating
// system saves the opmask and ZMM registers.
bool cpuHasAvx512();

// The widest instruction set a kernel may use: avx stands for the 256-bit kernels (AVX and FMA, AVX2
// where the kernel needs it). A kernel takes the widest allowed one the processor has, so tests can
// compare the paths on one machine.
enum class SimdPath
{
    portable,
    avx,
    avx512
};

// output[k] = sum over l of taps[l] * input[k + tapCount - 1 - l]: `input` holds tapCount - 1 history
// samples followed by `count` new ones. Taps are accumulated in ascending order from 0, fused
// multiply-add on processors with AVX and FMA (the same sums, bit for bit, four or eight outputs at a
// time), separate multiply and add elsewhere.
void firConvolveDouble (const double* taps, int tapCount, const double* input, double* output, int count) noexcept;

// The same sum on floats: every product is rounded to float, then added to a double accumulator.
void firConvolve (const float* taps, int tapCount, const float* input, float* output, int count) noexcept;

// The widest path up to `widest` that the processor has.
SimdPath availablePath (SimdPath widest);

// One of a kernel's three builds: the widest up to `widest` that the processor has.
template <typename Kernel>
const Kernel& pickByPath (SimdPath widest, const Kernel& portable, const Kernel& avx, const Kernel& avx512)
{
    const SimdPath path = availablePath (widest);
    return path == SimdPath::avx512 ? avx512 : path == SimdPath::avx ? avx : portable;
}

using FirDoubleKernel = void (*) (const double*, int, const double*, double*, int) noexcept;

// The kernel behind firConvolveDouble: the widest allowed one the processor has.
FirDoubleKernel firDoubleKernel (SimdPath widest);

// Input history of one filtered stream: the last taps - 1 samples, then room for `capacity` new ones.
// Appending moves the kept history to the front only when a chunk would overrun the room, so a
// filter reads every chunk as one contiguous window.
template <typename Sample>
struct BasicFirHistory
{
    std::vector<Sample> samples;
    int taps = 1;
    int capacity = 1;
    int position = 0;

    void prepare (int tapCount, int newCapacity)
    {
        taps = std::max (tapCount, 1);
        capacity = std::max (newCapacity, 1);
        samples.assign ((size_t) (taps - 1 + capacity), Sample (0));
        position = 0;
    }

    void clear() noexcept
    {
        std::fill (samples.begin(), samples.end(), Sample (0));
        position = 0;
    }

    // Stores m <= capacity new samples and returns the start of their window (taps - 1 history
    // samples followed by the m new ones), which stays valid until the next append.
    template <typename Input>
    const Sample* append (const Input* input, int m) noexcept
    {
        Sample* newest = makeRoom (m);
        for (int k = 0; k < m; ++k)
            newest[k] = (Sample) input[k];
        return newest - (taps - 1);
    }

    // The same for a caller that writes the m new samples itself, to the returned place, before it
    // reads their window (which starts taps - 1 samples earlier).
    Sample* makeRoom (int m) noexcept
    {
        if (position + m > capacity)
        {
            if (taps > 1 && position > 0)
                std::copy (samples.begin() + position, samples.begin() + position + taps - 1, samples.begin());
            position = 0;
        }

        Sample* newest = samples.data() + position + taps - 1;
        position += m;
        return newest;
    }
};

using FirHistory = BasicFirHistory<double>;

// Per-phase histories of one channel whose signal runs oversampled through filters designed for the
// base rate: sample i of a chunk belongs to phase (counter + i) mod count.
struct FirHistoryBank
{
    static constexpr int maxPhases = 8;

    FirHistory histories[maxPhases];
    int count = 1;
    int counter = 0;

    void prepare (int factor, int taps, int capacity)
    {
        count = std::clamp (factor, 1, maxPhases);
        for (auto& history : histories)
            history = FirHistory();
        for (int phase = 0; phase < count; ++phase)
            histories[phase].prepare (taps, capacity);
        counter = 0;
    }

    void clear() noexcept
    {
        for (int phase = 0; phase < count; ++phase)
            histories[phase].clear();
        counter = 0;
    }
};

} // namespace drevelry
