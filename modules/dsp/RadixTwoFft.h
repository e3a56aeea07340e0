#pragma once

#include <cstddef>
#include <utility>
#include <vector>

namespace drevelry
{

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
    // The size is rounded up to a power of two.
    void prepare (int size);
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

private:
    void permute (double* re, double* im) const noexcept;

    int length = 0;
    std::vector<int> bitReverse;
    std::vector<std::pair<int, int>> swapPairs; // the permutation as swaps, each pair once
    std::vector<double> twiddleRe, twiddleIm;   // stage of length L starts at L / 2 - 1
};

} // namespace drevelry
