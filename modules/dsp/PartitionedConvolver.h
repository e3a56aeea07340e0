#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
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
using DoubleVector = std::vector<double, CacheLineAllocator<double>>;

// One piece of the work a far partition size does for each partition of input it completes: the
// transform of the input, the spectral sums, the inverse and the output, cut into steps of about the
// same cost so that they spread evenly over the blocks of the partition's period.
struct LevelStep
{
    enum class Kind : std::uint8_t
    {
        gather,        // input pairs into the transform, through its first two stages (quads first .. + count)
        forwardBlocks, // the stages up to the block transform's length, on blocks first .. + count
        forwardStage,  // butterflies first .. + count of one longer stage
        split,         // bins first .. + count of the input spectrum, into its ring slot
        sum,           // bins first .. + count of one impulse's spectral sums
        join,          // bins first .. + count of the same, ready for the inverse
        inverseStage,
        inverseBlocks,
        read           // quads first .. + count of the output, added where they sound
    };
    Kind kind;
    int impulse;
    int stage;
    int first;
    int count;
    double cost; // roughly in butterflies
};

// Partitions of one size beyond the uniform ones: `partitions` of `size` taps from tap `offset` on.
// A completed partition of input is transformed, summed and returned while the next one arrives, one
// slice of steps per block, so its output must sound no sooner than 2 size - blockSize samples after
// its first sample: the offset is at least that.
struct ConvolverLevel
{
    int size = 0;
    int partitions = 0;
    int offset = 0;
    int blocks = 0; // blocks per partition, and slices per job
    RadixTwoFft fft;      // size points: the 2 size real samples as size complex pairs
    RadixTwoFft blockFft; // the stages of a transform shorter than blockFft's length, one block at a time
    std::vector<double> splitRe, splitIm;
    DoubleVector impulseRe, impulseIm; // per impulse, per partition, size bins
    std::vector<LevelStep> steps;
    std::vector<int> sliceStart; // blocks + 1 entries: slice s runs steps sliceStart[s] .. sliceStart[s + 1] - 1
};

// One stream's state of one ConvolverLevel.
struct ConvolverLevelRow
{
    DoubleVector spectraRe, spectraIm; // ring of the last `partitions` input spectra
    std::vector<DoubleVector> workRe, workIm; // per impulse: the transform in flight (impulse 0's carries the input's first)
};

// State of one input stream of a PartitionedConvolver.
struct ConvolverRow
{
    FirHistory history;
    std::vector<float> frame; // the last complete block, then the one being filled
    // Ring of the last frames' spectra, one slot of B per frame and a spare for each frame a call can
    // sum ahead, so that the later frames' spectra can join while the completed frame's sums still
    // read the oldest.
    SpectrumVector spectrumRe, spectrumIm;
    // Per block, per impulse, the tail's share: slot tailSlot for the block being filled, the next
    // tailsAhead slots (wrapping) for the blocks after it whose input a call already held.
    std::vector<float> tailOutputs;
    int tailSlot = 0;
    int tailsAhead = 0;
    int fill = 0;
    int ringIndex = 0;

    // The far partitions: the recent input they transform, and per impulse their output ahead of time,
    // each a ring indexed by the sample's time since the reset.
    std::vector<float> recentInput;
    std::vector<DoubleVector> farOutput;
    std::vector<ConvolverLevelRow> levels;
    std::vector<double> readScratch;
    std::int64_t samples = 0;
};

// One stream's share of a call that steps two streams together.
struct ConvolverInput
{
    int row;
    const float* input;
    double* const* outputs; // outputs[k] receives impulse k
};

// Long impulse responses without latency: the first blockSize taps run as a direct FIR on every
// sample, the next up to uniformPartitions partitions of blockSize taps in the frequency domain (uniform
// overlap-save) whose output for the next block is computed each time an input block completes. Taps
// beyond those run in partitions growing in size (ConvolverLevel), up to largestPartition, in double
// precision; their work is spread over the blocks so that no block does much more than another, however
// the input is cut. blockSize is a power of two. Where a call already holds whole blocks after the one
// it completes (up to maxFrames - 1 of them), their uniform tails are summed together with the
// completed one's: each impulse and ring spectrum then streams once for all those frames. The output
// depends on the input only, never on how it is cut into calls.
class PartitionedConvolver
{
public:
    // `widest` caps the instruction set the kernels may use (the processor's widest by default), so
    // that tests can compare the paths on one machine.
    void prepare (int newBlockSize, int newImpulseCount, int newImpulseLength, int newRowCount,
                  SimdPath widest = SimdPath::avx512);

    // The most uniform partitions before the growing ones take over (set before prepare), and the
    // largest partition. The growing partitions' double-precision transforms pay off only for impulses
    // of hundreds of partitions; below that, all uniform is the faster choice at every rate.
    static constexpr int defaultUniformPartitions = 32;
    static constexpr int allUniform = std::numeric_limits<int>::max();
    static constexpr int largestPartition = 16384;
    int uniformPartitions = defaultUniformPartitions;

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

    // The most frames one pass of the tail's sums serves: the completed one and those after it.
    static constexpr int maxFrames = 4;

    int blockSize = 64;
    int impulseCount = 1;
    int impulseLength = 1;
    int rowCount = 1;
    int tailPartitions = 0;
    int fftSize = 128;
    std::vector<ConvolverLevel> levels;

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
    // ahead[r] holds row r's input for the next `blocksAhead` blocks, whose tails join the completed one's.
    void computeTails (ConvolverRow* const* tailRows, int tailRowCount, const float* const* ahead, int blocksAhead) noexcept;
    void planLevels();
    void prepareLevel (ConvolverLevel&, SimdPath widest);
    // Stores a piece of input for the far partitions and adds their output that falls due in it.
    void exchangeFar (ConvolverRow&, const float* input, double* const* outputs, int done, int m) noexcept;
    // The spectrum of the partition held in paddedTaps, as partition p of the impulse.
    void loadLevelPartition (ConvolverLevel&, int impulse, int p) noexcept;
    // The slice of every level's job due when the row completes a block.
    void runLevelSlices (ConvolverRow&) noexcept;
    void runLevelStep (ConvolverRow&, const ConvolverLevel&, ConvolverLevelRow&, const LevelStep&, std::int64_t job) noexcept;

    const TailKernels* tailKernels = nullptr;
    FirDoubleKernel headKernel = nullptr;
    RadixTwoFft fft;                      // B points: the 2B real samples as B complex pairs
    std::vector<double> splitRe, splitIm; // cos and sin of -2 pi k / fftSize, k <= B / 2

    std::vector<double> workRe, workIm;
    std::vector<double> paddedTaps; // one partition of an impulse, zero-padded to the transform's length
    DoubleVector levelLoadRe, levelLoadIm; // a far partition's transform as it loads
    // A set of spectra (the partitions of an impulse, the ring of a row's frames) is stored in chunks
    // of chunkBins bins, each chunk holding its bins of every slot in turn: the sums then stream
    // through every array in order, however many rows share a pass.
    int chunkBins = 32;
    int ringSlots = 1;
    SpectrumVector transformRe, transformIm; // one transform's output before it is spread over the chunks
    std::array<SpectrumVector, 2 * maxFrames> accumRe, accumIm; // frame f's sums of row r at 2 f + r
};

} // namespace drevelry
