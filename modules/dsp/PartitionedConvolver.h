#pragma once

#include <array>
#include <cstddef>
#include <new>
#include <vector>

#include "modules/dsp/FirKernels.h"
#include "modules/dsp/RadixTwoFft.h"

namespace drevelry
{

struct TailKernels;

// Spectra start on a cache line: every partition's slot then does too, and the sums' wide loads
// never straddle two lines.
template <typename T>
struct CacheLineAllocator
{
    using value_type = T;
    static constexpr std::align_val_t alignment { 64 };

    CacheLineAllocator() = default;
    template <typename U>
    CacheLineAllocator (const CacheLineAllocator<U>&) noexcept
    {
    }

    T* allocate (std::size_t n) { return static_cast<T*> (::operator new (n * sizeof (T), alignment)); }
    void deallocate (T* p, std::size_t) noexcept { ::operator delete (p, alignment); }

    template <typename U>
    bool operator== (const CacheLineAllocator<U>&) const noexcept
    {
        return true;
    }
};

using SpectrumVector = std::vector<float, CacheLineAllocator<float>>;

// State of one input stream of a PartitionedConvolver.
struct ConvolverRow
{
    FirHistory history;
    std::vector<float> frame; // the last complete block, then the one being filled
    // Ring of the last frames' spectra, one slot of B per frame and one spare, so that the next
    // frame's spectrum can join while the current frame's sums still read the oldest.
    SpectrumVector spectrumRe, spectrumIm;
    std::vector<float> tailOutput;     // per impulse, the tail's share of the block being filled
    std::vector<float> nextTailOutput; // the same for the next block, when a call held its input ahead
    int fill = 0;
    int ringIndex = 0;
    bool nextTailReady = false;
};

// One stream's share of a call that steps two streams together.
struct ConvolverInput
{
    int row;
    const float* input;
    double* const* outputs; // outputs[k] receives impulse k
};

// Long impulse responses without latency: the first blockSize taps run as a direct FIR on every
// sample, the rest as equal partitions in the frequency domain (uniform overlap-save) whose output for
// the next block is computed each time an input block completes. blockSize is a power of two. Where a
// call already holds the whole next block, its tail is summed together with the completed one's: each
// impulse and ring spectrum then streams once for both frames.
class PartitionedConvolver
{
public:
    // `widest` caps the instruction set the kernels may use (the processor's widest by default), so
    // that tests can compare the paths on one machine.
    void prepare (int newBlockSize, int newImpulseCount, int newImpulseLength, int newRowCount,
                  SimdPath widest = SimdPath::avx512);

    // Taps beyond `count` are zero. Safe to call between blocks: the head changes from the next
    // sample on, the tail from the next completed block.
    void loadImpulseChannel (int impulse, const double* taps, int count) noexcept;
    void loadImpulse (const float* taps, int count) noexcept;

    // Convolves `count` samples of one stream with every impulse; outputs[k] receives impulse k.
    // Rows share the transform buffers, so they are processed one after another.
    void process (int row, const float* input, int count, double* const* outputs) noexcept;

    // The same for two streams fed in step, such as a stereo pair: each completed block's spectral
    // sums then read the impulse spectra once for both. Streams out of step, or one row twice, are
    // processed one after the other, with the same result.
    void processPair (ConvolverInput first, ConvolverInput second, int count) noexcept;

    void reset() noexcept;

    int blockSize = 64;
    int impulseCount = 1;
    int impulseLength = 1;
    int rowCount = 1;
    int tailPartitions = 0;
    int fftSize = 128;

    std::vector<double> headTaps;
    SpectrumVector impulseSpectrumRe, impulseSpectrumIm;
    std::vector<ConvolverRow> rows;

private:
    template <typename Sample>
    void loadTaps (int impulse, const Sample* taps, int count) noexcept;

    // The transform of frame into slot `slot` of a set of `slots` spectra.
    template <typename Sample>
    void forwardTransform (const Sample* frame, float* setRe, float* setIm, int slot, int slots) noexcept;
    void inverseTransform (const float* spectrumRe, const float* spectrumIm, float* lastHalf) noexcept;
    void run (const ConvolverInput* inputs, int inputCount, int count) noexcept;
    // `ahead`, when not null, holds each row's input for the whole next block.
    void computeTails (ConvolverRow* const* tailRows, int tailRowCount, const float* const* ahead) noexcept;

    const TailKernels* tailKernels = nullptr;
    FirDoubleKernel headKernel = nullptr;
    RadixTwoFft fft;                      // B points: the 2B real samples as B complex pairs
    std::vector<double> splitRe, splitIm; // cos and sin of -2 pi k / fftSize, k <= B / 2

    std::vector<double> workRe, workIm;
    std::vector<double> paddedTaps; // one partition of an impulse, zero-padded to the transform's length
    // A set of spectra (the partitions of an impulse, the ring of a row's frames) is stored in chunks
    // of chunkBins bins, each chunk holding its bins of every slot in turn: the sums then stream
    // through every array in order, however many rows share a pass.
    int chunkBins = 32;
    int ringSlots = 1;
    SpectrumVector transformRe, transformIm; // one transform's output before it is spread over the chunks
    std::array<SpectrumVector, 4> accumRe, accumIm; // per row, the completed frame's sums, then the next's
};

} // namespace drevelry
