/*
 * Checks the biquad designers three ways: each designed section's magnitude against the cookbook's
 * analogue prototype read through frequency warping, exact coefficients in special cases (zero
 * gain, a corner above Nyquist), and the running filter's output from tick. A Design value carries
 * every designer's inputs, so one parameterised suite covers all five kinds. design dispatches
 * that value to the matching make function, and cookbookMagnitude computes the expected magnitude
 * from the same value.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <random>
#include <string>
#include <vector>

#include "modules/dsp/Biquad.h"

using namespace drevelry;

namespace
{

constexpr double pi = 3.141592653589793;

// The order here must match the names table in kindName, which indexes it by the enum's integer
// value.
enum class Kind
{
    lowPass,
    highPass,
    peak,
    lowShelf,
    highShelf
};

struct Design
{
    Kind kind;
    double frequency;
    double gainDb;
    double q; // unused by the shelves, whose slope is fixed
    double sampleRate;
};

// The argument orders differ between designers: the peak takes gain before q, the shelves take no
// q, and the low- and high-pass take no gain.
Biquad design (const Design& d)
{
    Biquad b;
    switch (d.kind)
    {
        case Kind::lowPass: makeLowPass (b, d.frequency, d.sampleRate, d.q); break;
        case Kind::highPass: makeHighPass (b, d.frequency, d.sampleRate, d.q); break;
        case Kind::peak: makePeak (b, d.frequency, d.gainDb, d.q, d.sampleRate); break;
        case Kind::lowShelf: makeLowShelf (b, d.frequency, d.gainDb, d.sampleRate); break;
        case Kind::highShelf: makeHighShelf (b, d.frequency, d.gainDb, d.sampleRate); break;
    }
    return b;
}

// The cookbook's analogue prototypes, read through the bilinear transform's frequency warping: the
// digital response at f equals the prototype at s = j tan(pi f / fs) / tan(pi f0 / fs).
double cookbookMagnitude (const Design& d, double frequency)
{
    const std::complex<double> s (0.0, std::tan (pi * frequency / d.sampleRate) / std::tan (pi * d.frequency / d.sampleRate));
    // a is the cookbook's amplitude 10^(gain/40), the square root of the linear gain; 6 dB gives a
    // ≈ 1.413, so a squared ≈ 1.995, which is 6 dB.
    const double a = std::pow (10.0, d.gainDb / 40.0);
    // The cookbook's shelf 1/Q = sqrt((A + 1/A)(1/S − 1) + 2) with the slope S fixed at 0.9; at 0
    // dB, A = 1 gives sqrt(2 × 0.111 + 2) ≈ 1.491.
    const double shelfInvQ = std::sqrt ((a + 1.0 / a) * (1.0 / 0.9 - 1.0) + 2.0);
    const double sqrtA = std::sqrt (a);
    switch (d.kind)
    {
        case Kind::lowPass: return std::abs (1.0 / (s * s + s / d.q + 1.0));
        case Kind::highPass: return std::abs (s * s / (s * s + s / d.q + 1.0));
        // At s = j both s² + 1 terms vanish, so the peak's magnitude at its centre is
        // (a/q)/(1/(a·q)) = a², the full gain.
        case Kind::peak: return std::abs ((s * s + s * (a / d.q) + 1.0) / (s * s + s / (a * d.q) + 1.0));
        // At s = 0 the low shelf gives a·a/1 = a², and as s grows it tends to a·s²/(a·s²) = 1; the
        // high shelf below is the same mirrored.
        case Kind::lowShelf: return std::abs (a * (s * s + sqrtA * shelfInvQ * s + a) / (a * s * s + sqrtA * shelfInvQ * s + 1.0));
        case Kind::highShelf: return std::abs (a * (a * s * s + sqrtA * shelfInvQ * s + 1.0) / (s * s + sqrtA * shelfInvQ * s + a));
    }
    return 0.0;
}

std::string kindName (Kind kind)
{
    const char* const names[] = { "lowPass", "highPass", "peak", "lowShelf", "highShelf" };
    return names[(int) kind];
}

class BiquadDesignTest : public ::testing::TestWithParam<Design>
{
};

TEST_P (BiquadDesignTest, MagnitudeFollowsTheCookbookPrototype)
{
    const Design d = GetParam();
    const Biquad b = design (d);
    // 20 Hz, 1 kHz and 0.45 of the rate are always probed; multiples of the corner are added only
    // below 0.499 of the rate, where the tangent stays finite. For a 21 kHz low-pass at 44.1 kHz,
    // the limit is 22005.9 Hz, so ratios up to 1.0 are kept and 1.1 (23.1 kHz) is dropped.
    std::vector<double> probes { 20.0, 1000.0, 0.45 * d.sampleRate };
    for (double ratio : { 0.01, 0.1, 0.5, 0.9, 1.0, 1.1, 2.0, 4.0 })
        if (ratio * d.frequency < 0.499 * d.sampleRate)
            probes.push_back (ratio * d.frequency);

    // Deep in a stop band the coefficients' evaluation cancels, so the bound has an absolute floor.
    for (double f : probes)
    {
        const double expected = cookbookMagnitude (d, f);
        // The bound is 1e-9 relative plus 1e-9 absolute: an expected 2.0 allows a difference of
        // 3e-9.
        EXPECT_NEAR (biquadMagnitudeAt (b, f, d.sampleRate), expected, 1e-9 * (1.0 + expected)) << f << " Hz";
    }
}

// Test names combine the kind with the index in this list, such as lowPass2 or peak5. The cases
// include a corner near Nyquist, an 18 Hz high-pass, and boosts and cuts at several rates.
INSTANTIATE_TEST_SUITE_P (
    Designers, BiquadDesignTest,
    ::testing::Values (Design { Kind::lowPass, 1000.0, 0.0, 0.7071, 44100.0 }, Design { Kind::lowPass, 250.0, 0.0, 0.5412, 96000.0 },
                       Design { Kind::lowPass, 21000.0, 0.0, 1.3066, 44100.0 }, Design { Kind::highPass, 18.0, 0.0, 0.7071, 48000.0 },
                       Design { Kind::highPass, 3000.0, 0.0, 2.0, 44100.0 }, Design { Kind::peak, 2500.0, 6.0, 0.8, 44100.0 },
                       Design { Kind::peak, 180.0, -9.0, 0.6, 96000.0 }, Design { Kind::lowShelf, 400.0, 4.0, 0.0, 44100.0 },
                       Design { Kind::lowShelf, 120.0, -12.0, 0.0, 192000.0 }, Design { Kind::highShelf, 6000.0, 6.0, 0.0, 44100.0 },
                       Design { Kind::highShelf, 10000.0, -8.0, 0.0, 48000.0 }),
    [] (const auto& testInfo) { return kindName (testInfo.param.kind) + std::to_string (testInfo.index); });

// At zero gain a = 1, so each prototype's numerator equals its denominator. The normalised section
// must then be exactly 1: b0 is 1, and b1 and b2 equal a1 and a2.
TEST (Biquad, ZeroGainPeakAndShelvesAreIdentity)
{
    for (Kind kind : { Kind::peak, Kind::lowShelf, Kind::highShelf })
    {
        const Biquad b = design ({ kind, 1500.0, 0.0, 0.9, 44100.0 });
        EXPECT_EQ (b.b0, 1.0);
        EXPECT_EQ (b.b1, b.a1);
        EXPECT_EQ (b.b2, b.a2);
    }
}

TEST (Biquad, LowPassPassesDcAndIsThreeDecibelsDownAtItsCorner)
{
    Biquad b;
    makeLowPass (b, 800.0, 44100.0, 0.7071);
    EXPECT_NEAR (biquadMagnitudeAt (b, 0.0, 44100.0), 1.0, 1e-12);
    // A low-pass prototype at s = j has magnitude 1/|j/q| = q, so q = 0.7071 puts the corner at
    // 1/sqrt(2), about −3 dB.
    EXPECT_NEAR (biquadMagnitudeAt (b, 800.0, 44100.0), 0.7071, 1e-4);
}

TEST (Biquad, ShelvesReachTheirGainInsideAndUnityOutside)
{
    Biquad low, high;
    makeLowShelf (low, 300.0, 6.0, 48000.0);
    makeHighShelf (high, 3000.0, 6.0, 48000.0);
    // 6 dB is a linear factor of 10^(6/20) ≈ 1.995. Each probe lies more than a decade from its
    // shelf's corner, where the response is within 0.01 of its plateau.
    EXPECT_NEAR (biquadMagnitudeAt (low, 10.0, 48000.0), std::pow (10.0, 6.0 / 20.0), 0.01);
    EXPECT_NEAR (biquadMagnitudeAt (low, 15000.0, 48000.0), 1.0, 0.01);
    EXPECT_NEAR (biquadMagnitudeAt (high, 20000.0, 48000.0), std::pow (10.0, 6.0 / 20.0), 0.01);
    EXPECT_NEAR (biquadMagnitudeAt (high, 30.0, 48000.0), 1.0, 0.01);
}

// A corner at or past Nyquist would give a section that rings up or turns non-finite; each designer
// holds it at 0.49 x the rate instead.
TEST (Biquad, CornerAboveNyquistIsHeldJustBelowIt)
{
    constexpr double rate = 32000.0;
    for (Kind kind : { Kind::lowPass, Kind::highPass, Kind::peak, Kind::lowShelf, Kind::highShelf })
    {
        // 20 kHz is above the 16 kHz Nyquist of this rate; the held design differs from tooHigh
        // only in its frequency.
        const Design tooHigh { kind, 20000.0, 6.0, 1.3066, rate };
        Design held = tooHigh;
        held.frequency = 0.49 * rate;

        Biquad b = design (tooHigh);
        const Biquad expected = design (held);
        EXPECT_EQ (b.b0, expected.b0);
        EXPECT_EQ (b.b1, expected.b1);
        EXPECT_EQ (b.b2, expected.b2);
        EXPECT_EQ (b.a1, expected.a1);
        EXPECT_EQ (b.a2, expected.a2);
        // With the denominator 1 + a1·z⁻¹ + a2·z⁻², the conditions |a2| < 1 and |a1| < 1 + a2
        // place both poles inside the unit circle.
        EXPECT_LT (std::abs (b.a2), 1.0);
        EXPECT_LT (std::abs (b.a1), 1.0 + b.a2);

        // The fixed seed repeats the same second of noise in [−1, 1] on every run. The limit of 20
        // only catches ringing up, not a particular gain.
        std::mt19937 rng (1);
        std::uniform_real_distribution<float> noise (-1.0f, 1.0f);
        float peak = 0.0f;
        for (int i = 0; i < 32000; ++i)
        {
            const float y = b.tick (noise (rng));
            ASSERT_TRUE (std::isfinite (y));
            peak = std::max (peak, std::abs (y));
        }
        EXPECT_LT (peak, 20.0f);
    }
}

TEST (Biquad, TickSettlesToTheDesignedMagnitudeAndRedesignKeepsState)
{
    constexpr double rate = 44100.0;
    constexpr double frequency = 2000.0;
    Biquad b;
    makePeak (b, frequency, 9.0, 1.2, rate);

    double peak = 0.0;
    // 8820 samples are 0.2 s; the first 4410 are skipped so the start-up transient has died. Over
    // the remaining periods some samples land near the sine's crest, so their peak approaches the
    // designed gain at 2 kHz.
    for (int i = 0; i < 8820; ++i)
    {
        const float y = b.tick ((float) std::sin (2.0 * pi * frequency * i / rate));
        if (i >= 4410)
            peak = std::max (peak, (double) std::abs (y));
    }
    EXPECT_NEAR (peak, biquadMagnitudeAt (b, frequency, rate), 2e-3);

    // Redesigning must replace only the coefficients. The delay state x1, x2, y1, y2 must carry
    // over, so a parameter change does not restart the filter.
    const Biquad before = b;
    makePeak (b, 500.0, -3.0, 0.7, rate);
    EXPECT_EQ (b.x1, before.x1);
    EXPECT_EQ (b.x2, before.x2);
    EXPECT_EQ (b.y1, before.y1);
    EXPECT_EQ (b.y2, before.y2);
}

} // namespace
