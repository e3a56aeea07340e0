/*
 * Tests resampleImpulseTable and designRateMatchedFilter. A synthetic 1024-tap table at 44.1 kHz
 * is resampled to several target rates. Each result is checked for its length, its DC gain, and
 * its magnitude and phase response up to 19 kHz, with responses evaluated by direct Fourier sums.
 * At equal rates the resampler must return the taps unchanged followed by sixteen zeros. The
 * rate-matched biquad fit must be stable and must follow a one-pole low-pass designed at the
 * reference rate within 0.1 dB and 5% complex error. Closed-form answers are required at exactly
 * twice the reference rate and at the reference rate itself.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <vector>

#include "modules/dsp/ImpulseResampler.h"

using namespace drevelry;

namespace
{

constexpr double twoPi = 6.283185307179586;

// A tone-shaping response in the manner of the modules' tables: a direct part, a decaying resonance
// and a slow tail, over 1024 taps at 44.1 kHz.
std::vector<float> tableImpulse()
{
    // Tap 0 carries a direct 0.5. All taps carry a resonance of 0.05·e^(−i/60)·cos(0.3·i) and a
    // tail of 0.003·e^(−i/200).
    std::vector<float> taps (1024);
    for (int i = 0; i < 1024; ++i)
        taps[(size_t) i] = (float) ((i == 0 ? 0.5 : 0.0) + 0.05 * std::exp (-i / 60.0) * std::cos (0.3 * i)
                                    + 0.003 * std::exp (-i / 200.0));
    return taps;
}

// Evaluates the response at one frequency as the sum of taps[i]·e^(−j·2π·f·i/rate). The result is
// complex, so callers can compare phase as well as magnitude.
std::complex<double> responseAt (const std::vector<float>& taps, double frequency, double rate)
{
    std::complex<double> sum = 0.0;
    for (size_t i = 0; i < taps.size(); ++i)
        sum += (double) taps[i] * std::polar (1.0, -twoPi * frequency * (double) i / rate);
    return sum;
}

TEST (ResampleImpulseTable, EqualRatesReturnTheTapsFollowedBySixteenZeros)
{
    const auto taps = tableImpulse();
    for (double rate : { 44100.0, 48000.0 })
    {
        const auto out = resampleImpulseTable (taps.data(), (int) taps.size(), rate, rate);
        ASSERT_EQ (out.size(), taps.size() + 16);
        for (size_t i = 0; i < out.size(); ++i)
            ASSERT_NEAR (out[i], i < taps.size() ? taps[i] : 0.0f, 1e-7f) << "rate " << rate << " tap " << i;
    }
}

struct RateCase
{
    double targetRate;
    // These lengths agree with ceil(1024·rate/44100) + 16. For 48 kHz, 1024·48000/44100 ≈ 1114.6,
    // which rounds up to 1115, and 1115 + 16 = 1131.
    size_t expectedLength;
};

class ResampleImpulseRateTest : public ::testing::TestWithParam<RateCase>
{
};

TEST_P (ResampleImpulseRateTest, KeepsLengthDcGainAndPassBandResponse)
{
    const auto [rate, expectedLength] = GetParam();
    const auto taps = tableImpulse();
    const auto out = resampleImpulseTable (taps.data(), (int) taps.size(), 44100.0, rate);
    ASSERT_EQ (out.size(), expectedLength);

    double sourceDc = 0.0, resampledDc = 0.0;
    for (float t : taps)
        sourceDc += t;
    for (float t : out)
        resampledDc += t;
    // The DC gain is the sum of the taps, so the resampled impulse must sum to the same value even
    // though it has more, smaller taps.
    EXPECT_NEAR (resampledDc / sourceDc, 1.0, 1e-3);

    for (double frequency : { 100.0, 1000.0, 5000.0, 10000.0, 15000.0, 19000.0 })
    {
        const auto source = responseAt (taps, frequency, 44100.0);
        const auto resampled = responseAt (out, frequency, rate);
        EXPECT_NEAR (std::abs (resampled / source), 1.0, 1e-3) << frequency << " Hz";
        // A phase near zero means the resampled response is aligned in time with the source, not
        // only matched in level.
        EXPECT_NEAR (std::arg (resampled / source), 0.0, 1e-3) << frequency << " Hz";
    }
}

INSTANTIATE_TEST_SUITE_P (TargetRates, ResampleImpulseRateTest,
                          ::testing::Values (RateCase { 48000.0, 1131 }, RateCase { 88200.0, 2064 },
                                             RateCase { 96000.0, 2246 }, RateCase { 192000.0, 4475 }));

std::complex<double> onePoleAt (double cornerHz, double frequency, double referenceRate)
{
    // The pole p = e^(−2π·fc/ref) gives H(z) = (1 − p)/(1 − p·z^−1), which has unity gain at DC.
    // For example, a 1200 Hz corner at 44.1 kHz gives p ≈ e^(−0.171) ≈ 0.843.
    const double p = std::exp (-twoPi * cornerHz / referenceRate);
    return (1.0 - p) / (1.0 - p * std::polar (1.0, -twoPi * frequency / referenceRate));
}

// The coefficients are laid out as b0, b1, b2, a1, a2, with a0 taken as 1.
std::complex<double> biquadAt (const std::array<double, 5>& c, double frequency, double rate)
{
    const auto z1 = std::polar (1.0, -twoPi * frequency / rate);
    return (c[0] + c[1] * z1 + c[2] * z1 * z1) / (1.0 + c[3] * z1 + c[4] * z1 * z1);
}

class RateMatchedFitTest : public ::testing::TestWithParam<double>
{
};

TEST_P (RateMatchedFitTest, StableAndFollowsTheOnePoleWithinATenthOfADecibel)
{
    const double rate = GetParam();
    // Every rate tested here is at least 48 kHz, so 0.45·rate is at least 21.6 kHz and top is
    // always capped at 20 kHz.
    const double top = std::min (0.45 * rate, 20000.0);
    for (double corner : { 200.0, 400.0, 1200.0, 2200.0, 3200.0, 4500.0, 8000.0 })
    {
        const auto c = designRateMatchedFilter (corner, rate, 44100.0);
        // Both conditions together, |a2| < 1 and |a1| < 1 + a2, form the stability triangle that
        // keeps both poles inside the unit circle.
        EXPECT_LT (std::abs (c[4]), 1.0) << corner << " Hz";
        EXPECT_LT (std::abs (c[3]), c[4] + 1.0) << corner << " Hz";

        for (double f = 1.0; f <= top; f += 97.0)
        {
            const auto target = onePoleAt (corner, f, 44100.0);
            const auto fitted = biquadAt (c, f, rate);
            ASSERT_NEAR (20.0 * std::log10 (std::abs (fitted) / std::abs (target)), 0.0, 0.1)
                << corner << " Hz corner at " << f << " Hz";
            // The relative complex error also constrains phase, which the level check above does
            // not see.
            ASSERT_LT (std::abs (fitted - target) / std::abs (target), 0.05) << corner << " Hz corner at " << f << " Hz";
        }
    }
}

INSTANTIATE_TEST_SUITE_P (RunningRates, RateMatchedFitTest, ::testing::Values (48000.0, 96000.0, 176400.0, 192000.0));

// At twice the reference rate the one-pole is exactly a biquad in z^-2, which the fit must find.
TEST (RateMatchedFit, DoubleRateGivesTheOnePoleInSquaredDelay)
{
    for (double corner : { 1200.0, 3200.0 })
    {
        // At 88.2 kHz, one delay at 44.1 kHz equals two delays at the running rate. The target (1
        // − p)/(1 − p·z^−1) therefore becomes (1 − p)/(1 − p·z^−2), giving b0 = 1 − p and a2 = −p,
        // with every other coefficient zero.
        const double p = std::exp (-twoPi * corner / 44100.0);
        const auto c = designRateMatchedFilter (corner, 88200.0, 44100.0);
        EXPECT_NEAR (c[0], 1.0 - p, 1e-9);
        EXPECT_NEAR (c[1], 0.0, 1e-9);
        EXPECT_NEAR (c[2], 0.0, 1e-9);
        EXPECT_NEAR (c[3], 0.0, 1e-9);
        EXPECT_NEAR (c[4], -p, 1e-9);
    }
}

// At the reference rate the one-pole is exactly a biquad with its second pole and zero at 0, but the fit
// may cancel that pair anywhere and meets singular normal equations instead; just above it, still close
// to singular, it gave poles outside the unit circle.
TEST (RateMatchedFit, AtTheReferenceRateGivesThePlainOnePole)
{
    for (double reference : { 44100.0, 48000.0 })
    {
        // These rates are exactly the reference, 0.001 Hz above it, and 1 Hz above it; the first
        // two lie in the near-singular region the comment above describes.
        for (double rate : { reference, reference + 0.001, reference + 1.0 })
        {
            for (double corner : { 200.0, 400.0, 1200.0, 2200.0, 3200.0, 4500.0, 8000.0 })
            {
                const double p = std::exp (-twoPi * corner / reference);
                const auto c = designRateMatchedFilter (corner, rate, reference);
                // This is the plain one-pole filter: b0 = 1 − p, a1 = −p, and no second pole or
                // zero.
                const std::array<double, 5> expected { 1.0 - p, 0.0, 0.0, -p, 0.0 };
                for (size_t i = 0; i < c.size(); ++i)
                    ASSERT_NEAR (c[i], expected[i], 1e-12) << reference << " / " << rate << " Hz, " << corner
                                                           << " Hz corner, coefficient " << i;
            }
        }
    }
}

} // namespace
