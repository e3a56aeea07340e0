/*
 * Tests three saturation helpers and the Q-parametrised shelving biquads. softCeiling must start
 * with slope 1, be continuous where its two forms meet at the ceiling, be non-decreasing and
 * exactly odd, stay below the ceiling, and tend to the ceiling for huge input. Its block form must
 * match the scalar form, including on zeros, infinities, NaN and subnormals. tanhDifference must
 * match tanh(a) − tanh(b) to 1e-14 and be exactly zero when a equals b, in scalar and in-place
 * block form. The shelves must reach their gain at the far end and unity at the other, and a
 * transposed direct-form-II state must reproduce the direct-form-I output.
 */
#include <gtest/gtest.h>

#include "modules/dsp/Biquad.h"
#include "modules/dsp/SoftCeiling.h"
#include "modules/dsp/TanhDifference.h"

#include <cmath>
#include <limits>
#include <random>
#include <tuple>
#include <vector>

using namespace drevelry;

// The soft ceilings of VULF's gain stage (+-2.954) and CLIP's V72 (+-0.88) and VCME/Iron (+-1). VULF's
// power and root multiply to a hair below 1, so its ceiling is approached to within about 1e-5 only.
TEST (SoftCeiling, IsOddMonotoneAndBelowItsCeiling)
{
    // The second and third cases use root = 1/power, so power·root is exactly 1 there.
    struct Case { double ceiling, power, root; };
    const Case cases[] { { 2.9539999961853027, 14.430000305175781, 0.06930006783446276 },
                         { 0.88, 6.0, 1.0 / 6.0 }, { 1.0, 8.0, 1.0 / 8.0 } };
    for (const auto& c : cases)
    {
        const auto f = [&] (double y) {
            softCeilingBlock (&y, 1, c.ceiling, c.power, c.root);
            return y;
        };
        // At 1e-4 of the ceiling, output divided by input must be 1 to within 1e-9, so the curve
        // starts with unit slope.
        EXPECT_NEAR (f (1e-4 * c.ceiling) / (1e-4 * c.ceiling), 1.0, 1e-9);
        // Both forms agree where they meet.
        EXPECT_NEAR (f (c.ceiling * (1.0 - 1e-12)), f (c.ceiling * (1.0 + 1e-12)), 1e-9);
        // The sweep runs from 0 to 40 ceilings in steps of 0.001 ceiling, about 40000 points. Each
        // point must stay under the ceiling by the 1e-5 allowance, be no less than the previous
        // point, and be exactly odd.
        double previous = 0.0;
        for (double y = 0.0; y < 40.0 * c.ceiling; y += 0.001 * c.ceiling)
        {
            const double v = f (y);
            ASSERT_LE (v, c.ceiling * (1.0 + 1e-5)) << c.ceiling << " at " << y;
            ASSERT_GE (v, previous) << c.ceiling << " at " << y;
            ASSERT_EQ (f (-y), -v) << c.ceiling << " at " << y;
            previous = v;
        }
        // Far past the sweep, up to 1e300, the output must still lie within 1e-4 of the ceiling.
        for (double huge : { 1e20, 1e40, 1e300 })
            EXPECT_NEAR (f (huge), c.ceiling, 1e-4 * c.ceiling) << c.ceiling << " at " << huge;
    }
}

// The block form against the scalar one, over blocks long enough to cross its internal chunks, with
// the samples a broken input can bring.
TEST (SoftCeiling, BlockFormMatchesTheScalarForm)
{
    // The fixed seed makes the random inputs the same on every run.
    std::mt19937 rng (11);
    std::uniform_real_distribution<double> level (-12.0, 3.0);
    std::vector<double> input (300);
    for (auto& y : input)
        y = std::copysign (std::pow (10.0, level (rng)), level (rng) + 4.5);
    const double inf = std::numeric_limits<double>::infinity();
    // The edge inputs are appended after the 300 random ones: both zeros, both infinities, a quiet
    // NaN and the subnormal 1e-310.
    input.insert (input.end(), { 0.0, -0.0, inf, -inf, std::numeric_limits<double>::quiet_NaN(), 1e-310 });

    for (const auto& [ceiling, power, root] : { std::tuple { 2.9539999961853027, 14.430000305175781, 0.06930006783446276 },
                                                std::tuple { 0.88, 6.0, 1.0 / 6.0 }, std::tuple { 1.0, 8.0, 1.0 / 8.0 } })
    {
        auto block = input;
        softCeilingBlock (block.data(), (int) block.size(), ceiling, power, root);
        // NaN must stay NaN and infinities must match exactly. Other values must agree to 1e-14
        // relative, so a zero reference allows no difference at all.
        for (size_t i = 0; i < input.size(); ++i)
        {
            const double want = softCeiling (input[i], ceiling, power, root);
            if (std::isnan (want))
                EXPECT_TRUE (std::isnan (block[i]));
            else if (std::isinf (want))
                EXPECT_EQ (block[i], want);
            else
                EXPECT_NEAR (block[i], want, 1e-14 * std::abs (want)) << input[i];
        }
    }
}

TEST (TanhDifference, MatchesTheDifferenceAndIsExactlyZeroWhereTheyMeet)
{
    for (double b : { 0.06, 0.2 })
    {
        // Equal arguments must give exactly 0, not merely a value near 0.
        EXPECT_EQ (tanhDifference (b, b), 0.0);
        for (double a : { -30.0, -3.0, -0.5, 0.0, 0.1, 0.7, 2.0, 19.0, 21.0, 1e30 })
            EXPECT_NEAR (tanhDifference (a, b), std::tanh (a) - std::tanh (b), 1e-14) << a;
    }
}

// In place over more than one of the block form's chunks, with a = b at every chunk position.
TEST (TanhDifference, BlockFormMatchesTheScalarFormAndStaysExactlyZeroWhereTheyMeet)
{
    const double inputs[] { -30.0, -3.0, -0.5, 0.0, 0.1, 0.7, 2.0, 19.0, 21.0, 1e30, -1e30 };
    for (double b : { 0.06, 0.2 })
    {
        std::vector<double> a;
        // Thirteen copies of the 11 inputs, each followed by b, make 156 elements, with b at every
        // twelfth position from index 11.
        for (int k = 0; k < 13; ++k)
        {
            a.insert (a.end(), std::begin (inputs), std::end (inputs));
            a.push_back (b);
        }
        auto block = a;
        // The output pointer equals the input pointer, so this checks the in-place use.
        tanhDifferenceBlock (block.data(), b, block.data(), (int) block.size());
        for (size_t i = 0; i < a.size(); ++i)
        {
            // Where a equals b the result must be exactly 0. Every element must also lie within
            // 1e-14 of the scalar form.
            if (a[i] == b)
            {
                ASSERT_EQ (block[i], 0.0) << i;
            }
            ASSERT_NEAR (block[i], tanhDifference (a[i], b), 1e-14) << a[i];
        }
    }
}

TEST (BiquadShelvesWithQ, ReachTheirGainAndRunTheSameInTransposedForm)
{
    const double rate = 48000.0;
    for (double gainDb : { -4.3, 0.0, 6.0, 12.0 })
    {
        Biquad low, high;
        // A low shelf at 200 Hz with Q 0.707 and a high shelf at 4500 Hz with Q 0.3, both at 48
        // kHz.
        makeLowShelfQ (low, 200.0, gainDb, 0.707, rate);
        makeHighShelfQ (high, 4500.0, gainDb, 0.3, rate);
        // Decibels to linear gain, for example 6 dB gives 10^0.3 ≈ 1.995 and −4.3 dB gives about
        // 0.61.
        const double gain = std::pow (10.0, gainDb / 20.0);
        EXPECT_NEAR (biquadMagnitudeAt (low, 2.0, rate), gain, 1e-3 * gain) << gainDb;
        EXPECT_NEAR (biquadMagnitudeAt (low, 20000.0, rate), 1.0, 1e-3) << gainDb;
        // 23.9 kHz sits just under the 24 kHz Nyquist frequency, so it gets the looser tolerance
        // of 2e-3.
        EXPECT_NEAR (biquadMagnitudeAt (high, 23900.0, rate), gain, 2e-3 * gain) << gainDb;
        EXPECT_NEAR (biquadMagnitudeAt (high, 5.0, rate), 1.0, 1e-3) << gainDb;

        // Transposed direct form II on the same coefficients gives the direct-form-I output.
        std::mt19937 rng (3);
        std::uniform_real_distribution<float> dist (-1.0f, 1.0f);
        // Tdf2State keeps its own state but reads low's coefficients. low.tick advances low's
        // direct-form-I state, so both forms see the same 2000 samples.
        Tdf2State state;
        for (int i = 0; i < 2000; ++i)
        {
            const float x = dist (rng);
            const double transposed = state.tick (low, x);
            ASSERT_NEAR (transposed, low.tick (x), 1e-6) << i;
        }
    }
}
