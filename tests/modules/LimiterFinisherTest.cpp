/*
 * Probes the limiter and finisher one sample at a time against closed forms. The helpers send x on
 * the left and -x on the right, assert that the right output is the negated left, and return the
 * left. Limiter cases cover unity at full scale, the small-signal gain d / tanh d, pass-through,
 * and per-sample intensity inside a block. Finisher cases cover the hard clip at intensity zero,
 * the two knee ends, and how intensity scales drive, knee and trim.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "modules/finisher/FinisherModule.h"
#include "modules/limiter/LimiterModule.h"

using namespace drevelry;

namespace
{
// Spans both signs, zero, tiny values, points just inside full scale and values well beyond it.
const float probeInputs[] { -5.0f, -1.0f, -0.999f, -0.3f, -1e-4f, 0.0f, 1e-4f, 0.3f, 0.999f, 1.0f, 1.7f, 5.0f };

// Runs a block of one sample with a one-element intensity array, so later block output can be
// compared with it exactly.
float limited (const LimiterModule& module, float x, float u)
{
    float l = x, r = -x;
    module.process (&l, &r, 1, &u);
    EXPECT_EQ (r, -l); // odd, and the same curve on both channels
    return l;
}

float finished (const FinisherModule& module, float x, float u)
{
    float l = x, r = -x;
    module.processSample (l, r, u);
    EXPECT_EQ (r, -l);
    return l;
}

// Converts decibels to a linear gain, for example db(-9) ≈ 0.355.
double db (double gainDb) { return std::pow (10.0, gainDb / 20.0); }
} // namespace

TEST (LimiterModule, FullScaleStaysFullScaleAndSmallSignalsGainDriveOverTanhDrive)
{
    for (float amount : { 0.0f, 0.2f, 0.5f, 1.0f })
    {
        LimiterModule module;
        module.design (true, amount);
        // Amount 0 gives d = 0.4 and amount 1 gives d = 3.0, whose small-signal gain is 3 / tanh 3
        // ≈ 3.015.
        const double d = 0.4 + 2.6 * amount;
        EXPECT_NEAR (limited (module, 1.0f, 1.0f), 1.0f, 1e-6f) << amount;
        EXPECT_NEAR (limited (module, 1e-4f, 1.0f) / 1e-4, d / std::tanh (d), 1e-4) << amount;
        // For d = 3 the bound 1 / tanh d is about 1.005.
        EXPECT_LT (limited (module, 5.0f, 1.0f), 1.0f / std::tanh ((float) d) + 1e-6f) << amount;
    }

    LimiterModule lightest;
    lightest.design (true, 0.0f);
    // d = 0.4: 0.4 / tanh 0.4 ≈ 0.4 / 0.380 ≈ 1.053.
    EXPECT_NEAR (limited (lightest, 1e-4f, 1.0f) / 1e-4, 1.053, 1e-3);
}

TEST (LimiterModule, IntensityZeroOrSwitchedOffPassesTheInput)
{
    LimiterModule atZero, off;
    atZero.design (true, 1.0f);
    off.design (false, 1.0f);
    for (float x : probeInputs)
    {
        EXPECT_EQ (limited (atZero, x, 0.0f), x);
        EXPECT_EQ (limited (off, x, 1.0f), x);
    }

    // Half intensity is halfway between input and full effect.
    const float x = 0.8f;
    EXPECT_NEAR (limited (atZero, x, 0.5f), 0.5f * (x + limited (atZero, x, 1.0f)), 1e-6f);
}

// Each sample of a block blends by its own intensity, across the module's internal chunks.
TEST (LimiterModule, BlockFollowsThePerSampleIntensity)
{
    LimiterModule module;
    module.design (true, 0.6f);
    std::vector<float> left (300), right (300), intensity (300);
    for (size_t i = 0; i < left.size(); ++i)
    {
        // An amplitude of 1.5 drives the left channel past full scale, and the right channel at a
        // quarter of that stays mostly in the small-signal range.
        left[i] = std::sin (0.05f * (float) i) * 1.5f;
        right[i] = 0.25f * left[i];
        // Rises from exactly 0 at the first sample to exactly 1 at the last (i / 299).
        intensity[i] = (float) i / (float) (left.size() - 1);
    }
    auto l = left, r = right;
    module.process (l.data(), r.data(), (int) l.size(), intensity.data());
    for (size_t i = 0; i < left.size(); ++i)
    {
        // Exact equality, so the block path has to match the one-sample path bit for bit.
        ASSERT_EQ (l[i], limited (module, left[i], intensity[i])) << i;
        ASSERT_EQ (r[i], limited (module, right[i], intensity[i])) << i;
    }
}

TEST (FinisherModule, IntensityZeroIsAUnityHardClipWhateverTheSettings)
{
    FinisherModule module;
    module.design (true, 30.0f, 0.0f, -30.0f);
    for (float x : probeInputs)
        EXPECT_EQ (finished (module, x, 0.0f), std::clamp (x, -1.0f, 1.0f)) << x;
}

TEST (FinisherModule, KneeOneClipsAfterTheDriveAndKneeZeroIsTheNormalisedTanh)
{
    struct Case { float driveDb, trimDb; };
    const Case cases[] { { 0.0f, 0.0f }, { 6.0f, -9.0f }, { 30.0f, -30.0f }, { 12.0f, 6.0f } };

    for (const auto& c : cases)
    {
        // For the case {6, -9}: g ≈ 1.995 and t ≈ 0.355.
        const double g = db (c.driveDb), t = db (c.trimDb);
        FinisherModule hard, soft;
        hard.design (true, c.driveDb, 1.0f, c.trimDb);
        soft.design (true, c.driveDb, 0.0f, c.trimDb);
        for (float x : probeInputs)
        {
            const double z = x * g;
            EXPECT_NEAR (finished (hard, x, 1.0f), std::clamp (z, -1.0, 1.0) * t, 1e-5 * t) << x;
            // Dividing by tanh 1.3 makes z = 1 land on exactly 1 before the trim.
            EXPECT_NEAR (finished (soft, x, 1.0f), std::tanh (1.3 * z) / std::tanh (1.3) * t, 1e-5 * t) << x;
        }
        // With knee 0, z = 1 comes out at exactly the trim.
        EXPECT_NEAR (finished (soft, (float) (1.0 / g), 1.0f), t, 1e-5 * t);
    }
}

TEST (FinisherModule, SmallSignalSlopeScalesDriveTrimAndKneeWithIntensity)
{
    // Slope = drive x (k + (1 - k) x 1.3 / tanh 1.3) x trim, with drive and trim in dB and the knee's
    // distance from 1 all scaled by the intensity.
    const double softSlope = 1.3 / std::tanh (1.3);
    struct Case { float u, driveDb, knee, trimDb; };
    const Case cases[] { { 1.0f, 12.0f, 0.35f, -9.0f }, { 0.5f, 12.0f, 0.35f, -9.0f },
                         { 0.25f, 30.0f, 0.0f, -30.0f }, { 1.0f, 0.0f, 1.0f, 6.0f } };

    for (const auto& c : cases)
    {
        FinisherModule module;
        module.design (true, c.driveDb, c.knee, c.trimDb);
        // The knee moves from 1 at u = 0 towards its setting; knee 0.35 at u = 0.5 gives k =
        // 0.675.
        const double k = 1.0 + (c.knee - 1.0) * c.u;
        // For the second case: 6 dB ≈ 1.995, softSlope ≈ 1.509, 0.675 + 0.325 × 1.509 ≈ 1.165, and
        // -4.5 dB ≈ 0.596, so the slope is ≈ 1.385.
        const double expected = db (c.u * c.driveDb) * (k + (1.0 - k) * softSlope) * db (c.u * c.trimDb);
        EXPECT_NEAR (finished (module, 1e-5f, c.u) / 1e-5, expected, 1e-4 * expected) << c.u;
    }

    // The defaults: +12 dB drive, a slope of about 1.33 after it, -9 dB trim.
    FinisherModule defaults;
    defaults.design (true, 12.0f, 0.35f, -9.0f);
    // Dividing by the 3 dB net of drive and trim leaves 0.35 + 0.65 × 1.509 ≈ 1.331.
    EXPECT_NEAR (finished (defaults, 1e-5f, 1.0f) / 1e-5 / db (12.0 - 9.0), 1.33, 0.005);
}

TEST (FinisherModule, SwitchedOffLeavesTheSample)
{
    FinisherModule off;
    // The most extreme drive, knee and trim show that the settings are ignored when the module is
    // off.
    off.design (false, 30.0f, 0.0f, -30.0f);
    for (float x : probeInputs)
        EXPECT_EQ (finished (off, x, 1.0f), x);
}
