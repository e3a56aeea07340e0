#pragma once

#include <cstddef>
#include <utility>
#include <vector>

#include "modules/dsp/FirKernels.h"

namespace drevelry
{

struct ButterflyKernels;

// Radix-2 complex FFT on double pairs held as separate real and imaginary arrays, in place, with the
// twiddles of every stage computed once by prepare, so a design that runs many transforms of one size
// pays for its sines only once.
//
// forward and inverse take and give natural order: bit-reversal permutation, then butterfly stages of
// length 2, 4, ..., N. A caller chaining transforms can skip the permutation: inverseUnscaledToPermuted
// (stages N, ..., 2, decimation in frequency) leaves its output in bit-reversed order, which is the
// order forwardPermuted (decimation in time) expects as input.
class RadixTwoFft
{
public:
    // The size is rounded up to a power of two. The butterflies run on the widest allowed instruction
    // set the processor has; every path gives the same values.
    void prepare (int size, SimdPath widest = SimdPath::avx512);
    int size() const noexcept { return length; }

    // X[k] = sum x[n] e^(-2 pi i k n / N), unscaled.
    void forward (double* re, double* im) const noexcept;

    // x[n] = (1 / N) sum X[k] e^(+2 pi i k n / N).
    void inverse (double* re, double* im) const noexcept;

    // Element i of a permuted sequence sits at permutedIndex (i).
    int permutedIndex (int i) const noexcept { return bitReverse[(std::size_t) i]; }

    // forward, for input already in bit-reversed order.
    void forwardPermuted (double* re, double* im) const noexcept;

    // N x[n] (the 1 / N left to the caller), from natural-order input, output in bit-reversed order.
    void inverseUnscaledToPermuted (double* re, double* im) const noexcept;

    // The same two transforms, for size 4 or more, without the stages of length 2 and 4, which the
    // caller runs with quad on each group of four elements (4 g .. 4 g + 3) while it gathers the input
    // or reads the output: forwardPermuted after them, inverseUnscaledToPermuted before them.
    void forwardPermutedAfterQuads (double* re, double* im) const noexcept;
    void inverseUnscaledBeforeQuads (double* re, double* im) const noexcept;

    // Butterflies first .. first + count - 1 (numbered group after group) of the stage of length
    // `stage`, of forwardPermuted or of inverseUnscaledToPermuted, so that a long transform can be
    // spread over many calls. Stages shorter than S only ever combine elements of one block of S, and
    // there match the whole transform of a RadixTwoFft of S points on that block.
    void forwardStage (double* re, double* im, int stage, int first, int count) const noexcept;
    void inverseStage (double* re, double* im, int stage, int first, int count) const noexcept;

    // Stages of length 2 (twiddle 1) and 4 (twiddles 1 and -i, +i for the inverse) over one group of
    // four, without tables: decimation in time (forward) runs length 2 first, in frequency
    // (inverse) length 4 first. T is double, or a vector of doubles for several groups at once.
    template <bool inverse, bool inTime, typename T>
    __attribute__ ((always_inline)) static void quad (T& r0, T& m0, T& r1, T& m1, T& r2, T& m2, T& r3, T& m3) noexcept
    {
        // Multiplies (r, m) by -i, or by +i for the inverse.
        const auto rotate = [] (T& r, T& m)
        {
            const T t = r;
            r = inverse ? -m : m;
            m = inverse ? t : -t;
        };
        const auto add = [] (T& ar, T& ai, T& br, T& bi)
        {
            const T dr = ar - br, di = ai - bi;
            ar += br;
            ai += bi;
            br = dr;
            bi = di;
        };
        if constexpr (inTime)
        {
            add (r0, m0, r1, m1);
            add (r2, m2, r3, m3);
            add (r0, m0, r2, m2);
            rotate (r3, m3);
            add (r1, m1, r3, m3);
        }
        else
        {
            add (r0, m0, r2, m2);
            add (r1, m1, r3, m3);
            rotate (r3, m3);
            add (r0, m0, r1, m1);
            add (r2, m2, r3, m3);
        }
    }

private:
    void permute (double* re, double* im) const noexcept;

    int length = 0;
    const ButterflyKernels* kernels = nullptr;
    std::vector<int> bitReverse;
    std::vector<std::pair<int, int>> swapPairs; // the permutation as swaps, each pair once
    std::vector<double> twiddleRe, twiddleIm;   // stage of length L starts at L / 2 - 1
};

} // namespace drevelry
