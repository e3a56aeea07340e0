/*
 * Exercises the echo-buss tone impulse table and the EchoBussModule that runs it. The first two
 * tests check the stored taps and their frequency response. The rest prepare modules at several
 * rates and oversampling factors and check the convolution output, the width, compressor knee,
 * detector and clip stages, and the controls. preparedModule always sets the controls before
 * prepare. runModule then feeds copies of the stereo buffers through process in block-sized chunks
 * and returns the processed copies. Expected values are computed in place, by direct convolution
 * with the table or by mid/side arithmetic.
 */
#include <gtest/gtest.h>

#include "engine/EngineTestUtils.h"
#include "modules/echobuss/EchoBussImpulse.h"
#include "modules/echobuss/EchoBussModule.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <vector>

using namespace drevelry;
using namespace drevelry::test;

namespace
{
// Evaluates the table's discrete-time Fourier transform at one frequency, using the table's own
// rate, and returns the magnitude in dB. At 0 Hz every phasor is 1, so the result is 20·log10 of
// the tap sum: 0.0457 gives about -26.8 dB. A sum of exactly zero would give minus infinity.
double impulseLevelDb (double frequency)
{
    std::complex<double> sum = 0.0;
    for (int i = 0; i < echoBussImpulseLength; ++i)
        sum += (double) echoBussImpulse[i] * std::polar (1.0, -twoPi * frequency * i / echoBussImpulseRate);
    return 20.0 * std::log10 (std::abs (sum));
}

// A module prepared at a rate with the given depths (width dB, comp, clip, tone).
EchoBussModule preparedModule (double rate, int factor, float widthDb, float comp, float clip, float tone)
{
    EchoBussModule module;
    module.setControls (widthDb, comp, clip, tone);
    module.prepare (rate, 512, factor);
    return module;
}

std::array<std::vector<float>, 2> runModule (EchoBussModule& module, std::vector<float> left, std::vector<float> right,
                                             int blockSize)
{
    // The buffers are processed in place, one chunk at a time, in the same module, so state
    // carries across chunk boundaries. 1500 samples in blocks of 1000 run as 1000 then 500; right
    // must be at least as long as left.
    for (size_t start = 0; start < left.size(); start += (size_t) blockSize)
    {
        // Only the final chunk can be shorter than blockSize.
        const int n = (int) std::min ((size_t) blockSize, left.size() - start);
        module.process (left.data() + start, right.data() + start, n);
    }
    return { left, right };
}
} // namespace

TEST (EchoBussImpulse, KeepsItsRecordedLeadingTapsLengthSumAndNegativeZeroEnd)
{
    const float leading[] { 1.1582284f, 0.07051544f, 0.055102266f, 0.042912234f, 0.03327157f,
                            0.02564734f, 0.019618023f, 0.014850235f, 0.011080257f };
    // ASSERT rather than EXPECT, so a wrong length stops the test before the loops below index up
    // to tap 1023.
    ASSERT_EQ (echoBussImpulseLength, 1024);
    EXPECT_EQ (echoBussImpulseRate, 44100.0);
    for (size_t i = 0; i < std::size (leading); ++i)
        EXPECT_EQ (echoBussImpulse[i], leading[i]) << "tap " << i;

    double sum = 0.0;
    for (float x : echoBussImpulse)
        sum += x;
    // This sum is the table's DC gain, which the next test requires to sit at least 26 dB below
    // the top octave.
    EXPECT_NEAR (sum, 0.0457, 1e-6);

    const float last = echoBussImpulse[echoBussImpulseLength - 1];
    EXPECT_EQ (last, 0.0f);
    // EXPECT_EQ treats -0.0f and +0.0f as equal, so the sign bit is checked separately to pin the
    // stored value.
    EXPECT_TRUE (std::signbit (last));
    // The tail decays into that zero instead of stopping short.
    for (int i = echoBussImpulseLength - 64; i < echoBussImpulseLength; ++i)
        EXPECT_LE (std::abs (echoBussImpulse[i]), 1e-6f) << "tap " << i;
}

TEST (EchoBussImpulse, CutsTheLowsHardAndLeansTowardsTheHighs)
{
    // The reference level is the mean in dB of 8 kHz and 16 kHz. Every cut and slope below is
    // measured against it.
    const double top = (impulseLevelDb (8000.0) + impulseLevelDb (16000.0)) / 2.0;
    struct Case { double frequency, minimumDbBelowTop; };
    // Each frequency must lie at least this many dB under the top: DC at least 26 dB, 50 Hz at
    // least 5 dB.
    const Case cuts[] { { 0.0, 26.0 }, { 10.0, 18.0 }, { 20.0, 12.0 }, { 50.0, 5.0 } };
    for (const auto& c : cuts)
        EXPECT_GE (top - impulseLevelDb (c.frequency), c.minimumDbBelowTop) << c.frequency << " Hz";

    // The cut is a slope, not a notch: the level only rises from DC up to 250 Hz.
    for (double f = 10.0; f <= 250.0; f += 10.0)
        EXPECT_GT (impulseLevelDb (f), impulseLevelDb (f - 10.0)) << f << " Hz";

    const double highs = (impulseLevelDb (2000.0) + impulseLevelDb (4000.0) + impulseLevelDb (8000.0)
                          + impulseLevelDb (16000.0)) / 4.0;
    const double lows = (impulseLevelDb (31.5) + impulseLevelDb (63.0) + impulseLevelDb (125.0)) / 3.0;
    // The mean of four high bands from 2 to 16 kHz must exceed the mean of three low bands by more
    // than 4 dB.
    EXPECT_GT (highs - lows, 4.0);
    // The top octave passes at about the level of the first tap.
    EXPECT_NEAR (top, 20.0 * std::log10 (echoBussImpulse[0]), 0.5);
}

// bussBaseRate is rate / factor, so 88200 / 2 and 176400 / 4 both land on 44100 and use the table
// unchanged. Band-limited rates scale the length: 32000 gives ceil(1024 × 32000 / 44100) =
// ceil(743.04) = 744. Refitted rates add 16: 48000 gives ceil(1114.56) + 16 = 1131.
TEST (EchoBussModule, ToneImpulseLengthFollowsTheBaseRate)
{
    struct Case { double rate; int factor; int taps; };
    const Case cases[] {
        { 44100.0, 1, 1024 },  { 88200.0, 2, 1024 }, { 176400.0, 4, 1024 }, // the table itself
        { 48000.0, 1, 1131 },  { 96000.0, 1, 2246 }, { 192000.0, 2, 2246 }, // least-squares refit, + 16
        { 32000.0, 1, 744 },   { 22050.0, 1, 512 },                         // band-limited, ceil(1024 M)
    };
    for (const auto& c : cases)
    {
        const auto module = preparedModule (c.rate, c.factor, 0.0f, 0.0f, 0.0f, 1.0f);
        EXPECT_EQ (module.toneTaps, c.taps) << c.rate << " / " << c.factor;
        EXPECT_EQ ((int) module.toneImpulse->size(), c.taps);
        EXPECT_EQ (module.bussBaseRate, c.rate / c.factor);

        // At every rate the impulse keeps the table's response, its low cut included.
        for (double f : { 0.0, 200.0, 1000.0, 5000.0 })
        {
            std::complex<double> sum = 0.0;
            for (int i = 0; i < module.toneTaps; ++i)
                sum += (*module.toneImpulse)[(size_t) i] * std::polar (1.0, -twoPi * f * i / module.bussBaseRate);
            // DC lies about 27 dB down, and it gets the looser 0.3 dB bound; the other frequencies
            // must match within 0.1 dB.
            EXPECT_NEAR (20.0 * std::log10 (std::abs (sum)), impulseLevelDb (f), f == 0.0 ? 0.3 : 0.1)
                << c.rate << " / " << c.factor << " at " << f << " Hz";
        }
    }
}

// A unit impulse goes through with width, compressor and clip at zero and tone full. The output
// must reproduce the 1024 taps on both channels from sample 0, with zeros for the remaining 476
// samples. Block sizes range from 1 to 1000.
TEST (EchoBussModule, AtTheTableRateTheImpulseResponseIsTheTableWithNoDelay)
{
    std::vector<float> impulse (1500, 0.0f);
    impulse[0] = 1.0f;
    for (int blockSize : { 1, 37, 256, 1000 })
    {
        auto module = preparedModule (44100.0, 1, 0.0f, 0.0f, 0.0f, 1.0f);
        EXPECT_EQ (module.toneTaps, echoBussImpulseLength);
        const auto out = runModule (module, impulse, impulse, blockSize);
        for (size_t i = 0; i < impulse.size(); ++i)
        {
            // The partitioned convolution gives the table within rounding.
            const float expected = i < (size_t) echoBussImpulseLength ? echoBussImpulse[i] : 0.0f;
            ASSERT_NEAR (out[0][i], expected, 1e-7f) << "block " << blockSize << " sample " << i;
            ASSERT_NEAR (out[1][i], expected, 1e-7f) << "block " << blockSize << " sample " << i;
        }
    }
}

TEST (EchoBussModule, OversampledEachPhaseRunsTheBaseRateImpulse)
{
    // At factor F the tone stage is the base-rate impulse spread over every F-th sample.
    for (int factor : { 2, 4 })
        for (int blockSize : { 1, 61, 512 })
        {
            // The rate is 44100 × factor, so the base rate stays 44100 and the table is used as
            // is.
            auto module = preparedModule (44100.0 * factor, factor, 0.0f, 0.0f, 0.0f, 1.0f);
            const auto left = noise (3000, 5), right = noise (3000, 6);
            const auto out = runModule (module, left, right, blockSize);
            for (int ch = 0; ch < 2; ++ch)
            {
                const auto& x = ch == 0 ? left : right;
                // Only every 7th output sample is checked.
                for (size_t n = 0; n < x.size(); n += 7)
                {
                    double expected = 0.0;
                    // Stopping at k × factor ≤ n keeps the input index non-negative. At factor 2,
                    // output 5 sums taps 0 to 2 over inputs 5, 3 and 1.
                    for (size_t k = 0; k < (size_t) echoBussImpulseLength && k * (size_t) factor <= n; ++k)
                        expected += (double) echoBussImpulse[k] * x[n - k * (size_t) factor];
                    ASSERT_NEAR (out[(size_t) ch][n], expected, 2e-5) << factor << " / " << blockSize << " at " << n;
                }
            }
        }
}

// Every stage is active here: 4.79 dB width, full compressor and clip, and tone 0.8. Per-sample
// processing must equal 300-sample block processing bit for bit.
TEST (EchoBussModule, SampleBySampleMatchesBlocks)
{
    for (int factor : { 1, 2 })
    {
        auto blocks = preparedModule (48000.0 * factor, factor, 4.79f, 1.0f, 1.0f, 0.8f);
        auto samples = preparedModule (48000.0 * factor, factor, 4.79f, 1.0f, 1.0f, 0.8f);
        const auto left = noise (2000, 7), right = noise (2000, 8);
        const auto expected = runModule (blocks, left, right, 300);
        for (size_t i = 0; i < left.size(); ++i)
        {
            float l = left[i], r = right[i];
            samples.processSample (l, r);
            ASSERT_EQ (l, expected[0][i]) << factor << " at " << i;
            ASSERT_EQ (r, expected[1][i]) << factor << " at " << i;
        }
    }
}

TEST (EchoBussModule, ToneZeroBypassesTheImpulseButKeepsTheWidth)
{
    // Tone is zero, so only width acts. The tests below read it as a mid/side stage: the sum of
    // the channels passes unchanged, and the difference is scaled by 10^(6/20) ≈ 1.995.
    auto module = preparedModule (44100.0, 1, 6.0f, 0.0f, 0.0f, 0.0f);
    const auto left = noise (2048, 9), right = noise (2048, 10);
    const auto out = runModule (module, left, right, 512);
    const float sideGain = std::pow (10.0f, 6.0f / 20.0f);
    for (size_t i = 0; i < left.size(); ++i)
    {
        ASSERT_NEAR (out[0][i] + out[1][i], left[i] + right[i], 1e-6f) << i;
        ASSERT_NEAR (out[0][i] - out[1][i], (left[i] - right[i]) * sideGain, 1e-6f) << i;
    }

    // With every depth at zero the module passes the signal.
    auto idle = preparedModule (44100.0, 1, 0.0f, 0.0f, 0.0f, 0.0f);
    const auto same = runModule (idle, left, right, 512);
    for (size_t i = 0; i < left.size(); ++i)
    {
        ASSERT_NEAR (same[0][i], left[i], 1e-7f) << i;
        ASSERT_NEAR (same[1][i], right[i], 1e-7f) << i;
    }
}

// Clip is clamped to [0, 1], so 1.5 is stored as 1 and -0.5 as 0. sideGain is 10^(widthDb / 20): 6
// dB gives 1.9952623 and 12 dB gives 3.9810717.
TEST (EchoBussModule, SetControlsClampsTheClipAndDerivesTheSideGain)
{
    struct Case { float widthDb, clip, clipStored, sideGain; };
    const Case cases[] { { 0.0f, 1.5f, 1.0f, 1.0f }, { 6.0f, -0.5f, 0.0f, 1.9952623f }, { 12.0f, 0.4f, 0.4f, 3.9810717f } };
    for (const auto& c : cases)
    {
        EchoBussModule module;
        module.setControls (c.widthDb, 1.0f, c.clip, 1.0f);
        EXPECT_EQ (module.clip, c.clipStored);
        EXPECT_NEAR (module.sideGain, c.sideGain, 1e-6f);
    }
}

// kneeDb is static and maps a level in dB to a gain reduction in dB. The reduction is zero up to
// -10.73975, rises through 2.4491 at 0 dB, and reaches 9.7966 at the upper edge.
TEST (EchoBussModule, KneeIsSilentBelowItsWidthAndMeetsTheRatioAtTheTop)
{
    struct Case { double levelDb, reductionDb; };
    const Case cases[] {
        { -40.0, 0.0 }, { -10.73975, 0.0 }, { 0.0, 2.4491 }, { 10.73975, 9.7966 }, { 20.0, 18.2437 },
    };
    for (const auto& c : cases)
        EXPECT_NEAR (EchoBussModule::kneeDb (c.levelDb), c.reductionDb, 1e-4) << c.levelDb;

    // Both branches agree at the top of the knee, so the curve has no step.
    EXPECT_NEAR (EchoBussModule::kneeDb (10.73975 - 1e-9), EchoBussModule::kneeDb (10.73975), 1e-7);
}

TEST (EchoBussModule, DetectorHearsOnlyTheHighs)
{
    struct Case { double frequency; double minimumDb, maximumDb; };
    const Case cases[] { { 60.0, -0.05, 0.05 }, { 6000.0, -12.0, -3.0 } };
    for (const auto& c : cases)
    {
        // Only the compressor is on. A full-scale sine runs for one second.
        auto module = preparedModule (44100.0, 1, 0.0f, 1.0f, 0.0f, 0.0f);
        const auto x = sine (44100, c.frequency, 44100.0, 1.0);
        const auto out = runModule (module, x, x, 512);
        // The RMS ratio is taken over the second half, from sample 22050, after the detector has
        // settled. The 60 Hz tone must stay within ±0.05 dB, while the 6 kHz tone must lose
        // between 3 and 12 dB.
        const double gainDb = 20.0 * std::log10 (rms (out[0], 22050, out[0].size()) / rms (x, 22050, x.size()));
        EXPECT_GT (gainDb, c.minimumDb) << c.frequency;
        EXPECT_LT (gainDb, c.maximumDb) << c.frequency;
    }
}

TEST (EchoBussModule, ClipIsTransparentWhenSmallAndLimitsTheLowPassedSignal)
{
    auto quiet = preparedModule (44100.0, 1, 0.0f, 0.0f, 1.0f, 0.0f);
    // A sine of amplitude 0.01 must pass the clip stage within 1e-7.
    const auto x = sine (4096, 1000.0, 44100.0, 0.01);
    const auto out = runModule (quiet, x, x, 512);
    for (size_t i = 0; i < x.size(); ++i)
        ASSERT_NEAR (out[0][i], x[i], 1e-7f) << i;

    for (int factor : { 1, 4 })
    {
        auto loud = preparedModule (44100.0 * factor, factor, 0.0f, 0.0f, 1.0f, 0.0f);
        // The length scales with the factor, so each run spans 4096 base-rate samples.
        const std::vector<float> dc ((size_t) (4096 * factor), 10.0f);
        const auto limited = runModule (loud, dc, dc, 512);
        // A DC input of 10 must settle near 1 / 0.6213 ≈ 1.6095 at both factors.
        EXPECT_NEAR (limited[0].back(), 1.0 / 0.6213, 1e-3) << factor;
        for (float y : limited[0])
            ASSERT_TRUE (std::isfinite (y));
    }
}
