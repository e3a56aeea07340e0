/*
 * Tests PartitionedConvolver against a long-double direct convolution and against itself. A
 * convolver is prepared with a block size, an impulse count, the longest impulse length, a row
 * count and optionally a SIMD path. It is then loaded with impulses and fed one row at a time
 * through process, or two rows at once through processPair, in pieces of any size. Each call
 * writes one output stream per impulse for the given row. The tests cover lengths around partition
 * boundaries, every instruction set, exact agreement however the input is cut and whether rows are
 * paired, row and impulse independence, reset, and the float loadImpulse. They also cover long
 * impulses whose later partitions grow in levels, including where those levels start and how their
 * work is sliced over blocks.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <random>
#include <vector>

#include "modules/dsp/PartitionedConvolver.h"

using namespace drevelry;

namespace
{

// Returns n values drawn uniformly from −1 to 1, reproducible for a given seed.
std::vector<double> randomSignal (int n, unsigned seed)
{
    std::mt19937 rng (seed);
    std::uniform_real_distribution<double> dist (-1.0, 1.0);
    std::vector<double> v ((size_t) n);
    for (auto& x : v)
        x = dist (rng);
    return v;
}

std::vector<float> toFloat (const std::vector<double>& v) { return std::vector<float> (v.begin(), v.end()); }

// Full linear convolution from silence, in long double.
std::vector<double> directConvolution (const std::vector<double>& taps, const std::vector<float>& input)
{
    std::vector<double> out (input.size());
    for (size_t n = 0; n < input.size(); ++n)
    {
        long double sum = 0;
        // Only taps with t <= n contribute, so input before sample 0 counts as silence; this
        // matches a convolver that starts from reset. Summing in long double keeps the reference's
        // own rounding far below any tolerance used.
        for (size_t t = 0; t < taps.size() && t <= n; ++t)
            sum += (long double) taps[t] * input[n - t];
        out[n] = (double) sum;
    }
    return out;
}

// The tail runs through single-precision spectra, so it is exact only to float rounding of the
// impulse's overall size.
double tailTolerance (const std::vector<double>& taps)
{
    double sum = 0.0;
    for (double t : taps)
        sum += std::abs (t);
    // For example, 255 random taps in −1 to 1 have an absolute sum near 127, which gives a
    // tolerance of about 1.3e-3.
    return 1e-5 * sum;
}

// Feeds one row in pieces cycling through `pieces`, collecting every impulse's output.
std::vector<std::vector<double>> processInPieces (PartitionedConvolver& convolver, int row, const std::vector<float>& input,
                                                  const std::vector<int>& pieces)
{
    // There is one output vector per loaded impulse slot, each as long as the input.
    std::vector<std::vector<double>> outputs ((size_t) convolver.impulseCount, std::vector<double> (input.size()));
    std::vector<double*> pointers (outputs.size());
    size_t done = 0;
    for (size_t piece = 0; done < input.size(); ++piece)
    {
        // Piece sizes cycle through the list, and the final piece is clipped to the samples that
        // remain.
        const int m = std::min (pieces[piece % pieces.size()], (int) (input.size() - done));
        for (size_t k = 0; k < outputs.size(); ++k)
            pointers[k] = outputs[k].data() + done;
        convolver.process (row, input.data() + done, m, pointers.data());
        done += (size_t) m;
    }
    return outputs;
}

struct LengthCase
{
    int blockSize;
    int impulseLength;
};

class ConvolverLengthTest : public ::testing::TestWithParam<LengthCase>
{
};

TEST_P (ConvolverLengthTest, MatchesDirectConvolutionWithoutLatency)
{
    const auto [blockSize, length] = GetParam();
    const auto taps = randomSignal (length, 100u + (unsigned) length);
    const auto input = toFloat (randomSignal (6 * blockSize + 2 * length + 37, 7));

    PartitionedConvolver convolver;
    convolver.prepare (blockSize, 1, length, 1);
    convolver.loadImpulseChannel (0, taps.data(), length);
    // The expected uniform tail count is (length − 1)/blockSize capped at the default. With
    // 32-sample blocks, 32 taps give 0, 33 give 1 and 65 give 2; longer impulses stop at
    // defaultUniformPartitions.
    EXPECT_EQ (convolver.tailPartitions, std::min (std::max ((length - 1) / blockSize, 0), PartitionedConvolver::defaultUniformPartitions));

    // The pieces mix single samples, sizes shorter than a block, exactly a block, and calls
    // spanning many blocks.
    const auto out = processInPieces (convolver, 0, input, { 1, 7, blockSize, 3, 1000 })[0];
    const auto expected = directConvolution (taps, input);
    const double tolerance = tailTolerance (taps);
    // Output sample n is compared with expected sample n directly, which checks that the convolver
    // adds no delay.
    for (size_t n = 0; n < input.size(); ++n)
        ASSERT_NEAR (out[n], expected[n], tolerance) << "sample " << n;
}

// Lengths on and around the partition boundaries, the sizes the modules use, and blocks narrower
// than the widest vector of bins.
INSTANTIATE_TEST_SUITE_P (PartitionBoundaries, ConvolverLengthTest,
                          ::testing::Values (LengthCase { 32, 1 }, LengthCase { 32, 31 }, LengthCase { 32, 32 },
                                             LengthCase { 32, 33 }, LengthCase { 32, 63 }, LengthCase { 32, 64 },
                                             LengthCase { 32, 65 }, LengthCase { 32, 255 }, LengthCase { 64, 64 },
                                             LengthCase { 64, 65 }, LengthCase { 64, 129 }, LengthCase { 64, 1024 },
                                             LengthCase { 256, 1300 }, LengthCase { 16, 100 }, LengthCase { 8, 50 },
                                             LengthCase { 4, 23 }, LengthCase { 1, 9 }),
                          [] (const auto& testInfo) {
                              // The test name is built from the case, e.g. block32_taps33.
                              return "block" + std::to_string (testInfo.param.blockSize) + "_taps"
                                     + std::to_string (testInfo.param.impulseLength);
                          });

// Each instruction set's kernels (head, transforms, sums, widening), forced on this machine: all
// convolve within rounding, and the two fused-multiply-add builds to the same bits.
TEST (PartitionedConvolver, EveryInstructionSetConvolvesAlike)
{
    // The shapes run from a small 8-sample block up to impulses long enough to need many
    // partitions.
    for (const LengthCase shape : { LengthCase { 8, 50 }, LengthCase { 32, 1111 }, LengthCase { 64, 4389 } })
    {
        const int blockSize = shape.blockSize, length = shape.impulseLength;
        const auto taps = randomSignal (length, 60u + (unsigned) length);
        const auto input = toFloat (randomSignal (2 * length + 5 * blockSize + 11, 61));
        const auto run = [&] (SimdPath path) {
            PartitionedConvolver convolver;
            convolver.prepare (blockSize, 1, length, 1, path);
            convolver.loadImpulseChannel (0, taps.data(), length);
            return processInPieces (convolver, 0, input, { 5, blockSize, 1, 300 })[0];
        };

        const auto expected = directConvolution (taps, input);
        const double tolerance = tailTolerance (taps);
        // The AVX output is computed once, used for its own tolerance check in the loop, and
        // reused as the bit-exact reference for AVX-512.
        const auto avx = run (SimdPath::avx);
        for (const SimdPath path : { SimdPath::portable, SimdPath::avx, SimdPath::avx512 })
        {
            const auto out = path == SimdPath::avx ? avx : run (path);
            for (size_t n = 0; n < input.size(); ++n)
            {
                ASSERT_NEAR (out[n], expected[n], tolerance) << length << " taps, path " << (int) path << ", sample " << n;
            }
            if (path == SimdPath::avx512)
            {
                // Only the two fused-multiply-add builds must match bit for bit; the portable path
                // is held to the tolerance alone.
                EXPECT_EQ (out, avx) << length << " taps";
            }
        }
    }
}

TEST (PartitionedConvolver, ImpulseWithinOneBlockIsExactlyTheDirectFir)
{
    // Every length here is at most the block size, so (length − 1)/blockSize is 0 and no tail
    // partitions are used.
    for (const auto [blockSize, length] : { LengthCase { 32, 1 }, LengthCase { 32, 31 }, LengthCase { 32, 32 }, LengthCase { 64, 64 } })
    {
        const auto taps = randomSignal (length, 5);
        const auto input = toFloat (randomSignal (5 * blockSize + 11, 6));

        PartitionedConvolver convolver;
        convolver.prepare (blockSize, 1, length, 1);
        convolver.loadImpulseChannel (0, taps.data(), length);
        const auto out = processInPieces (convolver, 0, input, { 7, 1, 19 })[0];

        // Prefixing length − 1 zeros supplies the history the first output needs as silence.
        // Output n of firConvolveDouble then lines up with input n, as it does for the convolver.
        std::vector<double> padded ((size_t) (length - 1), 0.0);
        padded.insert (padded.end(), input.begin(), input.end());
        std::vector<double> expected (input.size());
        firConvolveDouble (taps.data(), length, padded.data(), expected.data(), (int) input.size());
        // Bit equality with firConvolveDouble is required here, not closeness.
        EXPECT_EQ (out, expected) << "block " << blockSize << " taps " << length;
    }
}

TEST (PartitionedConvolver, UnitImpulseDelaysByItsIndexOnly)
{
    constexpr int blockSize = 32;
    constexpr int length = 160;
    const auto input = toFloat (randomSignal (700, 9));

    // The delays fall on both sides of the block edges at 32 and 64, at the first tap, and at the
    // last tap, 159.
    for (int delay : { 0, 1, 31, 32, 33, 63, 64, 100, 159 })
    {
        std::vector<double> taps (length, 0.0);
        taps[(size_t) delay] = 1.0;
        PartitionedConvolver convolver;
        convolver.prepare (blockSize, 1, length, 1);
        convolver.loadImpulseChannel (0, taps.data(), length);
        const auto out = processInPieces (convolver, 0, input, { 5, 32, 1 })[0];

        for (size_t n = 0; n < input.size(); ++n)
        {
            const double expected = n >= (size_t) delay ? input[n - (size_t) delay] : 0.0;
            ASSERT_NEAR (out[n], expected, 1e-6) << "delay " << delay << " sample " << n;
        }
    }
}

// A call that holds the next block whole sums its tail together with the completed block's; calls of
// one sample never can. Every build, alone and paired, gives the same bits however the input is cut.
TEST (PartitionedConvolver, PieceSizesDoNotChangeTheOutput)
{
    for (const LengthCase shape : { LengthCase { 8, 50 }, LengthCase { 64, 300 }, LengthCase { 32, 1111 }, LengthCase { 64, 4389 } })
    {
        const int blockSize = shape.blockSize, length = shape.impulseLength;
        const auto taps = randomSignal (length, 1);
        // Two different inputs, one for each of rows 0 and 1.
        const std::array<std::vector<float>, 2> inputs { toFloat (randomSignal (length + 20 * blockSize + 3, 2)),
                                                         toFloat (randomSignal (length + 20 * blockSize + 3, 3)) };
        const size_t total = inputs[0].size();

        for (const SimdPath path : { SimdPath::portable, SimdPath::avx, SimdPath::avx512 })
            for (const bool paired : { false, true })
            {
                const auto runWith = [&] (const std::vector<int>& pieces) {
                    PartitionedConvolver convolver;
                    // The convolver is prepared with two rows sharing impulse 0.
                    convolver.prepare (blockSize, 1, length, 2, path);
                    convolver.loadImpulseChannel (0, taps.data(), length);
                    // The unpaired run feeds all of row 0 first and then all of row 1, each cut
                    // into the same pieces.
                    if (! paired)
                        return std::array { processInPieces (convolver, 0, inputs[0], pieces)[0],
                                            processInPieces (convolver, 1, inputs[1], pieces)[0] };
                    std::array<std::vector<double>, 2> outputs { std::vector<double> (total), std::vector<double> (total) };
                    for (size_t done = 0, piece = 0; done < total; ++piece)
                    {
                        const int m = std::min (pieces[piece % pieces.size()], (int) (total - done));
                        double* left[] { outputs[0].data() + done };
                        double* right[] { outputs[1].data() + done };
                        // Each argument bundles a row, its input and its output pointers, and both
                        // rows advance by the same m samples.
                        convolver.processPair ({ 0, inputs[0].data() + done, left }, { 1, inputs[1].data() + done, right }, m);
                        done += (size_t) m;
                    }
                    return outputs;
                };

                // Calls of one sample never hold a whole block, so this result serves as the
                // reference every other cutting must equal.
                const auto sampleBySample = runWith ({ 1 });
                // The cuttings are the whole input in one call, sevens, alternating 3·blockSize +
                // 2 and blockSize − 1 (which moves the boundary crossings around), and thousands.
                for (const std::vector<int>& pieces : { std::vector<int> { (int) total }, std::vector<int> { 7 },
                                                        std::vector<int> { 3 * blockSize + 2, blockSize - 1 },
                                                        std::vector<int> { 1000 } })
                    EXPECT_EQ (runWith (pieces), sampleBySample)
                        << blockSize << "-sample blocks, " << length << " taps, path " << (int) path << (paired ? ", paired" : "")
                        << ", pieces of " << pieces.front();
            }
    }
}

TEST (PartitionedConvolver, RowsAndImpulsesAreIndependent)
{
    constexpr int blockSize = 32;
    constexpr int rows = 4;
    const std::vector<std::vector<double>> impulses = { randomSignal (255, 30), randomSignal (100, 31), randomSignal (20, 32) };

    PartitionedConvolver convolver;
    // The convolver is prepared for 255 taps, the longest of the three impulses; the shorter ones
    // exercise impulses below the prepared length.
    convolver.prepare (blockSize, 3, 255, rows);
    for (int k = 0; k < 3; ++k)
        convolver.loadImpulseChannel (k, impulses[(size_t) k].data(), (int) impulses[(size_t) k].size());

    std::vector<std::vector<float>> inputs;
    std::vector<std::vector<std::vector<double>>> outputs;
    for (int r = 0; r < rows; ++r)
    {
        inputs.push_back (toFloat (randomSignal (900, 40u + (unsigned) r)));
        outputs.emplace_back (3, std::vector<double> (900));
    }

    // Interleave the rows chunk by chunk, as a module does with its channels and phases.
    for (int done = 0; done < 900; done += 45)
        for (int r = 0; r < rows; ++r)
        {
            double* pointers[3];
            for (int k = 0; k < 3; ++k)
                pointers[k] = outputs[(size_t) r][(size_t) k].data() + done;
            // The 900 samples split into 20 chunks of 45, and each chunk goes to all four rows
            // before the next chunk begins.
            convolver.process (r, inputs[(size_t) r].data() + done, 45, pointers);
        }

    for (int r = 0; r < rows; ++r)
        for (int k = 0; k < 3; ++k)
        {
            // Every row is compared against every impulse, so any state leaking between rows or
            // impulses would show.
            const auto expected = directConvolution (impulses[(size_t) k], inputs[(size_t) r]);
            const double tolerance = tailTolerance (impulses[(size_t) k]);
            for (size_t n = 0; n < expected.size(); ++n)
                ASSERT_NEAR (outputs[(size_t) r][(size_t) k][n], expected[n], tolerance)
                    << "row " << r << " impulse " << k << " sample " << n;
        }
}

// Two rows stepped together give each row's output alone to the bit, on every instruction set: in
// step (the sums share a pass) and with one row ahead (out of step, one after the other). Shapes
// cover blocks narrower than a chunk of bins, one chunk and two.
TEST (PartitionedConvolver, PairedRowsMatchRowsProcessedAlone)
{
    struct PairCase
    {
        LengthCase shape;
        int leadSamples; // fed to row 0 alone first
    };
    for (const PairCase& pairCase : { PairCase { { 8, 50 }, 0 }, PairCase { { 32, 1111 }, 0 }, PairCase { { 64, 4389 }, 0 },
                                      PairCase { { 64, 700 }, 5 } })
    {
        const int blockSize = pairCase.shape.blockSize, length = pairCase.shape.impulseLength, lead = pairCase.leadSamples;
        // The second impulse is half as long, so the two impulse slots use different partition
        // counts.
        const std::vector<std::vector<double>> impulses = { randomSignal (length, 70u), randomSignal (length / 2, 71u) };
        const std::array<std::vector<float>, 2> inputs = { toFloat (randomSignal (length + 7 * blockSize + 9, 72)),
                                                           toFloat (randomSignal (length + 7 * blockSize + 9, 73)) };
        const size_t total = inputs[0].size();

        for (const SimdPath path : { SimdPath::portable, SimdPath::avx, SimdPath::avx512 })
        {
            const auto run = [&] (bool paired) {
                PartitionedConvolver convolver;
                convolver.prepare (blockSize, 2, length, 2, path);
                for (int k = 0; k < 2; ++k)
                    convolver.loadImpulseChannel (k, impulses[(size_t) k].data(), (int) impulses[(size_t) k].size());
                std::array<std::array<std::vector<double>, 2>, 2> outputs;
                for (auto& row : outputs)
                    for (auto& impulse : row)
                        impulse.assign (total, 0.0);
                const auto pointersAt = [&] (size_t row, size_t at) {
                    return std::array<double*, 2> { outputs[row][0].data() + at, outputs[row][1].data() + at };
                };

                auto leadPointers = pointersAt (0, 0);
                // With a lead of 0 this call covers no samples. With a lead of 5, row 0 gets five
                // samples ahead, so the paired calls afterwards reach block boundaries at
                // different points in the two rows.
                convolver.process (0, inputs[0].data(), lead, leadPointers.data());
                const std::vector<int> pieces { 1, blockSize, 13, 3 * blockSize + 2 };
                for (size_t done = (size_t) lead, piece = 0; done < total; ++piece)
                {
                    const int m = std::min (pieces[piece % pieces.size()], (int) (total - done));
                    auto left = pointersAt (0, done), right = pointersAt (1, done);
                    if (paired)
                        convolver.processPair ({ 0, inputs[0].data() + done, left.data() },
                                               { 1, inputs[1].data() + done, right.data() }, m);
                    else
                    {
                        convolver.process (0, inputs[0].data() + done, m, left.data());
                        convolver.process (1, inputs[1].data() + done, m, right.data());
                    }
                    done += (size_t) m;
                }
                return outputs;
            };
            // The paired and separate runs must produce identical bits in every output.
            EXPECT_EQ (run (true), run (false)) << blockSize << "-sample blocks, " << length << " taps, path " << (int) path;
        }
    }
}

TEST (PartitionedConvolver, ResetStartsFromSilenceWithTheSameImpulse)
{
    const auto taps = randomSignal (200, 50);
    const auto first = toFloat (randomSignal (777, 51));
    const auto second = toFloat (randomSignal (500, 52));

    PartitionedConvolver used;
    used.prepare (64, 1, 200, 1);
    used.loadImpulseChannel (0, taps.data(), 200);
    // The first input's output is discarded; only the history it leaves behind is meant to be
    // cleared by reset.
    processInPieces (used, 0, first, { 13 });
    used.reset();

    PartitionedConvolver fresh;
    fresh.prepare (64, 1, 200, 1);
    fresh.loadImpulseChannel (0, taps.data(), 200);

    // Both convolvers get the same second input in the same pieces of 17.
    EXPECT_EQ (processInPieces (used, 0, second, { 17 }), processInPieces (fresh, 0, second, { 17 }));
}

TEST (PartitionedConvolver, FloatImpulseReplacesImpulseZeroWithTapsBeyondCountZero)
{
    const auto full = randomSignal (150, 60);
    const std::vector<float> floatTaps (full.begin(), full.end());
    const auto input = toFloat (randomSignal (600, 61));

    PartitionedConvolver convolver;
    convolver.prepare (32, 1, 150, 1);
    convolver.loadImpulseChannel (0, full.data(), 150);
    convolver.loadImpulse (floatTaps.data(), 90); // replaces impulse 0; taps 90 and later become zero

    // The expected taps are the first 90 float taps widened to double, the same values the
    // convolver received.
    std::vector<double> expectedTaps (floatTaps.begin(), floatTaps.begin() + 90);
    const auto out = processInPieces (convolver, 0, input, { 32 })[0];
    const auto expected = directConvolution (expectedTaps, input);
    for (size_t n = 0; n < input.size(); ++n)
        ASSERT_NEAR (out[n], expected[n], tailTolerance (expectedTaps)) << "sample " << n;
}

// Long impulses: the uniform partitions, then partitions growing to the largest, whose work is spread
// over the blocks. One sample at a time matches the direct convolution (checked on a sample in every
// few, and on every sample of the first partitions), with the far taps to double precision; every
// other way of cutting the input, from blocks of 16 to one call of everything, gives the same bits,
// including calls that cross every block and partition boundary.
TEST (PartitionedConvolver, GrowingPartitionsMatchDirectConvolutionHoweverTheInputIsCut)
{
    for (const LengthCase shape : { LengthCase { 64, 40000 }, LengthCase { 8, 5000 }, LengthCase { 256, 13230 },
                                    LengthCase { 64, 100000 } })
    {
        const int blockSize = shape.blockSize, length = shape.impulseLength;
        const auto taps = randomSignal (length, 80u + (unsigned) length);
        // The input runs past the end of the impulse by three of the largest partitions plus 123,
        // so the growing levels run through several full periods.
        const auto input = toFloat (randomSignal (length + 3 * PartitionedConvolver::largestPartition + 123, 81));
        const int total = (int) input.size();

        const auto run = [&] (const std::vector<int>& pieces) {
            PartitionedConvolver convolver;
            convolver.prepare (blockSize, 1, length, 1);
            convolver.loadImpulseChannel (0, taps.data(), length);
            return processInPieces (convolver, 0, input, pieces)[0];
        };

        // This convolver is prepared only to read its layout; it is never loaded or fed.
        PartitionedConvolver planned;
        planned.prepare (blockSize, 1, length, 1);
        ASSERT_FALSE (planned.levels.empty()) << length << " taps";
        // Taps before uniformEnd fall in the first block or the uniform partitions. Taps from
        // uniformEnd on go through the growing levels, whose larger single-precision transforms
        // the test holds to a tighter tolerance.
        const int uniformEnd = (planned.tailPartitions + 1) * blockSize;
        double nearSum = 0.0, farSum = 0.0;
        for (int t = 0; t < length; ++t)
            (t < uniformEnd ? nearSum : farSum) += std::abs (taps[(size_t) t]);
        // Near taps are allowed float rounding at 1e-5 of their absolute sum; far taps must match
        // to 1e-9, close to double precision.
        const double tolerance = 1e-5 * nearSum + 1e-9 * farSum;

        const auto sampleBySample = run ({ 1 });
        // Every sample is checked up to two blocks past uniformEnd, and every 97th sample after
        // that, to bound the cost of the direct sums.
        for (int n = 0; n < total; n += n < uniformEnd + 2 * blockSize ? 1 : 97)
        {
            long double sum = 0;
            for (int t = 0; t < length && t <= n; ++t)
                sum += (long double) taps[(size_t) t] * input[(size_t) (n - t)];
            ASSERT_NEAR (sampleBySample[(size_t) n], (double) sum, tolerance) << length << " taps, sample " << n;
        }

        // Every block boundary inside a call of two.
        std::vector<int> straddling { blockSize - 1 };
        // After the first blockSize − 1, each call of two covers the last sample of one block and
        // the first of the next; for example, with 64-sample blocks the first call of two covers
        // samples 63 and 64.
        for (int i = 0; i < 8; ++i)
            straddling.insert (straddling.end(), { 2, blockSize - 2 });
        // With 2-sample blocks, blockSize − 2 would be a zero-length piece, so ones and twos are
        // used instead.
        if (blockSize == 2)
            straddling = { 1, 2 };
        for (const std::vector<int>& pieces : { std::vector<int> { 16 }, std::vector<int> { 32 }, std::vector<int> { 512 },
                                                std::vector<int> { 1, 7, 64, 3, 1000, 33, 4099 }, straddling,
                                                std::vector<int> { total } })
            EXPECT_EQ (run (pieces), sampleBySample) << length << " taps in pieces of " << pieces.front() << ", " << pieces.back();
    }
}

// Each growing size starts where the uniform or the smaller partitions end, late enough for its job,
// spread over the blocks of one partition, to be over before its first output sounds; the sizes stop
// at the largest and cover the impulse; no block of the period does more than about twice its share
// of the job, however long the partition.
TEST (PartitionedConvolver, GrowingPartitionsTileTheImpulseAndSpreadTheirWork)
{
    // The shapes include single-sample blocks and an impulse of 1.2 million taps, where the levels
    // reach the largest partition.
    for (const LengthCase shape : { LengthCase { 64, 4389 }, LengthCase { 64, 288000 }, LengthCase { 1, 9000 },
                                    LengthCase { 32, 1200000 }, LengthCase { 256, 13230 } })
    {
        PartitionedConvolver convolver;
        convolver.prepare (shape.blockSize, 2, shape.impulseLength, 1);
        ASSERT_FALSE (convolver.levels.empty());
        // The first level must begin exactly where the first block and the uniform partitions end.
        int offset = (convolver.tailPartitions + 1) * shape.blockSize;
        int size = 0;
        for (const auto& level : convolver.levels)
        {
            EXPECT_EQ (level.offset, offset);
            EXPECT_GT (level.size, size);
            EXPECT_LE (level.size, PartitionedConvolver::largestPartition);
            EXPECT_EQ (level.size % shape.blockSize, 0);
            // The whole job of a level's partition is spread over one partition's worth of blocks,
            // so it must finish before its first output is due. With 64-sample blocks and
            // 512-sample partitions, the offset must be at least 960.
            EXPECT_GE (level.offset, 2 * level.size - shape.blockSize);

            double total = 0.0;
            for (const auto& step : level.steps)
                total += step.cost;
            // sliceStart has one more entry than there are blocks: slice s runs the steps from
            // sliceStart[s] up to, but not including, sliceStart[s + 1], so together the slices
            // cover every step once and in order.
            ASSERT_EQ (level.sliceStart.size(), (size_t) level.blocks + 1);
            EXPECT_EQ (level.sliceStart.front(), 0);
            EXPECT_EQ (level.sliceStart.back(), (int) level.steps.size());
            for (int slice = 0; slice < level.blocks; ++slice)
            {
                double cost = 0.0;
                for (int i = level.sliceStart[(size_t) slice]; i < level.sliceStart[(size_t) slice + 1]; ++i)
                    cost += level.steps[(size_t) i].cost;
                // No block may take more than twice the mean cost per block of the level's steps.
                EXPECT_LE (cost, 2.0 * total / level.blocks) << level.size << "-sample partitions, block " << slice;
            }
            size = level.size;
            // The next level must start right after this level's partitions.
            offset += level.partitions * level.size;
        }
        EXPECT_GE (offset, shape.impulseLength);
        // The last partition of the last level must start before the end of the impulse, so it
        // holds at least one tap.
        EXPECT_LT (offset - convolver.levels.back().size, shape.impulseLength);
    }
}

} // namespace
