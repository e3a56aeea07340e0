/*
 * Tests the FIR convolution kernels and the histories that feed them. Each SIMD path (portable,
 * AVX with FMA, AVX-512) is checked against a scalar reference of its own rounding, and the paths
 * are checked against each other and against the public entries. Edge cases cover zero counts and
 * single taps. The convention throughout is out[k] = Σ taps[l] · input[k + taps − 1 − l], so input
 * holds taps − 1 earlier samples before the first output's, and its length is taps − 1 + count.
 * FirHistory and FirHistoryBank keep those earlier samples across chunks, so chunked convolution
 * must equal one whole convolution.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "modules/dsp/FirKernels.h"

using namespace drevelry;

namespace
{

// These are uniform values in [−1, 1) from a fixed seed, so every case sees the same data on each
// run.
std::vector<double> randomDoubles (int n, unsigned seed)
{
    std::mt19937 rng (seed);
    std::uniform_real_distribution<double> dist (-1.0, 1.0);
    std::vector<double> v ((size_t) n);
    for (auto& x : v)
        x = dist (rng);
    return v;
}

// Same sequence as randomDoubles for the same seed, rounded to float.
std::vector<float> randomFloats (int n, unsigned seed)
{
    const auto d = randomDoubles (n, seed);
    return std::vector<float> (d.begin(), d.end());
}

// Scalar references in the kernels' order: every output from 0, taps in ascending index.
double separateMultiplyAddOutput (const double* taps, int tapCount, const double* input, int k)
{
    double acc = 0.0;
    for (int l = 0; l < tapCount; ++l)
    {
        // Each product is rounded, then rounded again when added, which is two roundings per tap.
        // Tap 0 meets the newest sample: with 3 taps and k = 0, the terms are taps[0]·input[2],
        // taps[1]·input[1], taps[2]·input[0].
        const double product = taps[l] * input[k + tapCount - 1 - l];
        acc = acc + product;
    }
    return acc;
}

double fusedMultiplyAddOutput (const double* taps, int tapCount, const double* input, int k)
{
    double acc = 0.0;
    for (int l = 0; l < tapCount; ++l)
        acc = std::fma (taps[l], input[k + tapCount - 1 - l], acc);
    return acc;
}

float floatProductOutput (const float* taps, int tapCount, const float* input, int k)
{
    // Products are rounded to float, summed in double, and the sum is rounded to float once at the
    // end.
    double acc = 0.0;
    for (int l = 0; l < tapCount; ++l)
    {
        const float product = taps[l] * input[k + tapCount - 1 - l];
        acc += (double) product;
    }
    return (float) acc;
}

double absoluteProductSum (const double* taps, int tapCount, const double* input, int k)
{
    // Scale of the rounding bound in PathsAgreeWithinRoundingBound: machine epsilon times the sum
    // of the products' magnitudes.
    double sum = 0.0;
    for (int l = 0; l < tapCount; ++l)
        sum += std::abs (taps[l] * input[k + tapCount - 1 - l]);
    return sum;
}

struct KernelCase
{
    int taps;
    int count;
};

// Tap counts below, at and around the four-tap step; output counts around the 8- and 16-wide groups.
const KernelCase kernelCases[] = {
    { 1, 1 },    { 1, 17 },  { 2, 9 },    { 3, 15 },   { 4, 16 },   { 5, 7 },     { 7, 24 },
    { 8, 31 },   { 9, 33 },  { 31, 40 },  { 33, 100 }, { 255, 256 }, { 257, 129 }, { 1024, 64 },
};

// Each case derives its seeds from its counts and makes input long enough for count outputs.
class FirDoubleKernelTest : public ::testing::TestWithParam<KernelCase>
{
protected:
    void SetUp() override
    {
        const auto [tapCount, count] = GetParam();
        taps = randomDoubles (tapCount, 11u + (unsigned) tapCount);
        input = randomDoubles (tapCount - 1 + count, 23u + (unsigned) count);
    }

    std::vector<double> run (FirDoubleKernel kernel) const
    {
        const auto [tapCount, count] = GetParam();
        // One extra slot holding 12345 after the last output catches a kernel writing past count;
        // it is checked, then dropped.
        std::vector<double> out ((size_t) count + 1, 12345.0);
        kernel (taps.data(), tapCount, input.data(), out.data(), count);
        EXPECT_EQ (out[(size_t) count], 12345.0) << "kernel wrote past count";
        out.pop_back();
        return out;
    }

    std::vector<double> taps, input;
};

TEST_P (FirDoubleKernelTest, PortablePathMatchesSeparateMultiplyAddReference)
{
    const auto [tapCount, count] = GetParam();
    // Exact equality requires the portable path to add in ascending tap order with each product
    // rounded separately; summing lanes in another order would change bits.
    const auto out = run (firDoubleKernel (SimdPath::portable));
    for (int k = 0; k < count; ++k)
        ASSERT_EQ (out[(size_t) k], separateMultiplyAddOutput (taps.data(), tapCount, input.data(), k)) << "output " << k;
}

TEST_P (FirDoubleKernelTest, AvxPathMatchesFusedMultiplyAddReference)
{
    if (! cpuHasAvxAndFma())
        GTEST_SKIP() << "processor without AVX and FMA";

    const auto [tapCount, count] = GetParam();
    const auto out = run (firDoubleKernel (SimdPath::avx));
    for (int k = 0; k < count; ++k)
        ASSERT_EQ (out[(size_t) k], fusedMultiplyAddOutput (taps.data(), tapCount, input.data(), k)) << "output " << k;
}

// Its wider groups and their leftovers must not change a single sum.
TEST_P (FirDoubleKernelTest, Avx512PathMatchesAvxPathBitForBit)
{
    if (! cpuHasAvx512())
        GTEST_SKIP() << "processor without AVX-512";

    // Whole vectors are compared, so every output, including each group's leftovers, must match.
    EXPECT_EQ (run (firDoubleKernel (SimdPath::avx512)), run (firDoubleKernel (SimdPath::avx)));
}

TEST_P (FirDoubleKernelTest, PathsAgreeWithinRoundingBound)
{
    const auto [tapCount, count] = GetParam();
    // Fused and separate results differ only in rounding, so each output's gap must stay within
    // the bound computed for that output.
    const auto fused = run (firDoubleKernel (SimdPath::avx));
    const auto separate = run (firDoubleKernel (SimdPath::portable));
    const double eps = std::numeric_limits<double>::epsilon();
    for (int k = 0; k < count; ++k)
        ASSERT_LE (std::abs (fused[(size_t) k] - separate[(size_t) k]),
                   eps * absoluteProductSum (taps.data(), tapCount, input.data(), k))
            << "output " << k;
}

TEST_P (FirDoubleKernelTest, PublicEntryUsesTheProbedPath)
{
    const auto [tapCount, count] = GetParam();
    std::vector<double> out ((size_t) count);
    firConvolveDouble (taps.data(), tapCount, input.data(), out.data(), count);
    // The public entry must give the same outputs as the widest path, which the AVX-512 test ties
    // bit for bit to the AVX path.
    EXPECT_EQ (out, run (firDoubleKernel (SimdPath::avx512)));
}

TEST_P (FirDoubleKernelTest, FloatKernelMatchesFloatProductReference)
{
    const auto [tapCount, count] = GetParam();
    const std::vector<float> floatTaps (taps.begin(), taps.end());
    const std::vector<float> floatInput (input.begin(), input.end());
    std::vector<float> out ((size_t) count + 1, 12345.0f);
    // The float kernel is checked against floatProductOutput, including the sentinel after count.
    firConvolve (floatTaps.data(), tapCount, floatInput.data(), out.data(), count);
    EXPECT_EQ (out[(size_t) count], 12345.0f);
    for (int k = 0; k < count; ++k)
        ASSERT_EQ (out[(size_t) k], floatProductOutput (floatTaps.data(), tapCount, floatInput.data(), k)) << "output " << k;
}

INSTANTIATE_TEST_SUITE_P (TapAndOutputCounts, FirDoubleKernelTest, ::testing::ValuesIn (kernelCases),
                          [] (const auto& testInfo) {
                              // Names read like taps255_outputs256.
                              return "taps" + std::to_string (testInfo.param.taps) + "_outputs" + std::to_string (testInfo.param.count);
                          });

TEST (FirKernels, ZeroCountWritesNothing)
{
    // The input has only taps − 1 = 2 samples, enough for zero outputs; with count 0 every path
    // must leave out at −7.
    const double taps[3] = { 1.0, 2.0, 3.0 };
    const double input[2] = { 4.0, 5.0 };
    for (auto path : { SimdPath::portable, SimdPath::avx, SimdPath::avx512 })
    {
        double out = -7.0;
        firDoubleKernel (path) (taps, 3, input, &out, 0);
        EXPECT_EQ (out, -7.0);
    }
    const float floatTaps[3] = { 1.0f, 2.0f, 3.0f };
    const float floatInput[2] = { 4.0f, 5.0f };
    float floatOut = -7.0f;
    firConvolve (floatTaps, 3, floatInput, &floatOut, 0);
    EXPECT_EQ (floatOut, -7.0f);
}

TEST (FirKernels, SingleTapScalesTheInput)
{
    const auto input = randomDoubles (21, 5);
    const double tap = -0.375;
    for (auto path : { SimdPath::portable, SimdPath::avx, SimdPath::avx512 })
    {
        std::vector<double> out (input.size());
        // With one tap there are no earlier samples, and a lone product rounds the same whether
        // fused with 0 or not, so out[k] is exactly input[k] × tap on every path.
        firDoubleKernel (path) (&tap, 1, input.data(), out.data(), (int) input.size());
        for (size_t k = 0; k < input.size(); ++k)
            ASSERT_EQ (out[k], input[k] * tap);
    }
}

TEST (FirKernels, ProbeAgreesWithCompilerFeatureCheck)
{
#if defined(__x86_64__) || defined(__i386__)
    // The compiler's check also requires the OS to save YMM (and for AVX-512 ZMM and opmask) state.
    EXPECT_EQ (cpuHasAvxAndFma(), __builtin_cpu_supports ("avx") && __builtin_cpu_supports ("fma"));
    // AVX-512 is only reported where AVX and FMA are too.
    EXPECT_EQ (cpuHasAvx512(), cpuHasAvxAndFma() && __builtin_cpu_supports ("avx512f"));
#else
    // Off x86 both probes are false, so only the portable path applies.
    EXPECT_FALSE (cpuHasAvxAndFma());
    EXPECT_FALSE (cpuHasAvx512());
#endif
}

// A history fed in chunks, wrapping its room several times, must give exactly the outputs of one
// convolution over the whole signal with zeros before it.
struct HistoryCase
{
    int taps;
    // Room for new samples; each case's largest chunk is no larger than it.
    int capacity;
    std::vector<int> chunks;
};

class FirHistoryTest : public ::testing::TestWithParam<HistoryCase>
{
};

TEST_P (FirHistoryTest, ChunkedOutputMatchesOneConvolutionAcrossWraps)
{
    const auto& param = GetParam();
    int total = 0;
    // The chunk pattern is repeated six times so the history wraps its room several times.
    for (int repeat = 0; repeat < 6; ++repeat)
        for (int m : param.chunks)
            total += m;

    const auto taps = randomDoubles (param.taps, 3);
    const auto signal = randomFloats (total, 4);

    // taps − 1 leading zeros stand for the history before the first sample, as after prepare.
    std::vector<double> padded ((size_t) (param.taps - 1), 0.0);
    padded.insert (padded.end(), signal.begin(), signal.end());
    std::vector<double> expected ((size_t) total);
    firConvolveDouble (taps.data(), param.taps, padded.data(), expected.data(), total);

    FirHistory history;
    history.prepare (param.taps, param.capacity);
    std::vector<double> out ((size_t) total);
    int done = 0;
    for (int repeat = 0; repeat < 6; ++repeat)
        for (int m : param.chunks)
        {
            // append returns a window of taps − 1 earlier samples followed by the m new ones, the
            // input layout the kernel expects.
            const double* window = history.append (signal.data() + done, m);
            firConvolveDouble (taps.data(), param.taps, window, out.data() + done, m);
            done += m;
        }

    for (int k = 0; k < total; ++k)
        ASSERT_EQ (out[(size_t) k], expected[(size_t) k]) << "sample " << k;
}

INSTANTIATE_TEST_SUITE_P (ChunkPatterns, FirHistoryTest,
                          ::testing::Values (HistoryCase { 1, 16, { 5, 16, 1, 9 } },
                                             HistoryCase { 7, 16, { 5, 16, 1, 9 } },
                                             HistoryCase { 33, 32, { 32, 31, 2, 17 } },
                                             HistoryCase { 255, 64, { 64, 1, 63, 40 } },
                                             HistoryCase { 40, 8, { 3, 8, 8, 5 } }));

TEST (FirHistory, PrepareSizesAndClearRestarts)
{
    FirHistory history;
    EXPECT_TRUE (history.samples.empty());
    EXPECT_EQ (history.taps, 1);
    EXPECT_EQ (history.capacity, 1);

    // prepare sizes samples to taps − 1 + capacity: 8 + 32 for 9 taps and 32.
    history.prepare (9, 32);
    EXPECT_EQ (history.samples.size(), 8u + 32u);
    const float chunk[4] = { 1.0f, 2.0f, 3.0f, 4.0f };
    history.append (chunk, 4);
    // position counts the samples appended since prepare or clear.
    EXPECT_EQ (history.position, 4);

    history.clear();
    EXPECT_EQ (history.position, 0);
    const double* window = history.append (chunk, 4);
    // After clear, the window's first taps − 1 = 8 samples are zeros and the appended chunk
    // follows at index 8.
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ (window[i], 0.0);
    EXPECT_EQ (window[8], 1.0);
}

TEST (FirHistoryBank, UsesOneHistoryPerPhaseUpToEight)
{
    FirHistoryBank bank;
    EXPECT_EQ (bank.count, 1);
    // The first argument is held at 8 histories: 16 gives 8, and 2 gives 2.
    bank.prepare (16, 5, 64);
    EXPECT_EQ (bank.count, 8);
    bank.prepare (2, 5, 64);
    EXPECT_EQ (bank.count, 2);
    // Each history in use is sized taps − 1 + capacity = 4 + 64. A history past count is empty
    // again even though the earlier prepare had sized it, and counter restarts at 0.
    EXPECT_EQ (bank.histories[1].samples.size(), 4u + 64u);
    EXPECT_TRUE (bank.histories[2].samples.empty());
    EXPECT_EQ (bank.counter, 0);
}

} // namespace
