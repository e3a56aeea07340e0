#include <gtest/gtest.h>

#include "engine/DrevelProcessor.h"
#include "engine/EngineTestUtils.h"
#include "modules/drive/ZenerVoice.h"

#include <cmath>
#include <limits>
#include <memory>

using namespace drevelry;
using namespace drevelry::test;

namespace
{
// The drive's threshold J for an amount: inputs are divided by it before the table and the table's
// value multiplied by it after.
float thresholdFor (float amount)
{
    return std::pow (10.0f, (amount * -60.0f + 33.8f) / 20.0f);
}

ZenerVoice preparedVoice (double rate, float amount, float calibration)
{
    ZenerVoice voice;
    voice.prepare (rate);
    voice.update (amount, calibration);
    return voice;
}

std::vector<float> runVoice (ZenerVoice& voice, std::vector<float> x, float mix = 1.0f)
{
    auto y = x;
    voice.process (x.data(), y.data(), (int) x.size(), mix);
    return x;
}
} // namespace

TEST (ZenerCurves, HoldTheMeasuredPointsAndSilenceAtTheCentre)
{
    struct Anchor { int curve, point; float value; };
    const Anchor anchors[] {
        { 0, 0, -0.5854f }, { 0, 256, -0.9803f }, { 0, 384, -0.1009f }, { 0, 640, 0.1013f }, { 0, 768, 0.7916f }, { 0, 1024, 0.4026f },
        { 8, 0, -0.643f }, { 8, 256, -0.8263f }, { 8, 384, -0.0712f }, { 8, 640, 0.0713f }, { 8, 768, 0.8407f }, { 8, 1024, 0.448f },
        { 28, 0, -1.0015f }, { 28, 256, -0.3352f }, { 28, 384, -0.0326f }, { 28, 640, 0.0326f }, { 28, 768, 0.3356f }, { 28, 1024, 0.9215f },
    };
    for (const auto& a : anchors)
        EXPECT_EQ (zenerCurves[a.curve][a.point], a.value) << "curve " << a.curve << ", point " << a.point;
    for (int n = 0; n < zenerCurveCount; ++n)
        EXPECT_EQ (zenerCurves[n][512], 0.0f) << n;
}

TEST (ZenerCurves, AreAsymmetricSmoothAndMorphSmoothlyOverTheCalibration)
{
    for (int n = 0; n < zenerCurveCount; ++n)
    {
        const float* c = zenerCurves[n];
        float largestStep = 0.0f, asymmetry = 0.0f, largest = 0.0f;
        for (int k = 0; k < zenerCurvePoints; ++k)
        {
            ASSERT_TRUE (std::isfinite (c[k])) << n << ", " << k;
            largest = std::max (largest, std::abs (c[k]));
            if (k + 1 < zenerCurvePoints)
                largestStep = std::max (largestStep, std::abs (c[k + 1] - c[k]));
            asymmetry = std::max (asymmetry, std::abs (c[k] + c[zenerCurvePoints - 1 - k]));
        }
        // Odd symmetry would cancel the even harmonics the curves are measured for.
        EXPECT_GT (asymmetry, 0.05f) << n;
        // 1,024 steps over a range of about 2: no jump anywhere.
        EXPECT_LT (largestStep, 0.012f) << n;
        EXPECT_LT (largest, 1.05f) << n;
        // Small signals see a plain gain: the line through the centre and the level 1/4 below it.
        for (int k : { 520, 560, 600 })
        {
            const double level = std::sinh ((k - 512) / 512.0 * std::asinh (4800.0)) / 100.0;
            const double line = c[640] * level / (std::sinh (0.25 * std::asinh (4800.0)) / 100.0);
            EXPECT_NEAR (c[k], line, 1e-6) << n << ", " << k;
        }
        if (n + 1 < zenerCurveCount)
        {
            float largestChange = 0.0f;
            for (int k = 0; k < zenerCurvePoints; ++k)
                largestChange = std::max (largestChange, std::abs (zenerCurves[n + 1][k] - c[k]));
            EXPECT_LT (largestChange, 0.05f) << n;
        }
    }
}

TEST (ZenerVoice, BuildsItsTableOnlyWhenTheCalibrationMoves)
{
    struct Case { float calibration; int lower; float share; };
    // Outside -2 .. 5 the end curves serve; between curves the table is their linear morph.
    const Case cases[] { { -5.0f, 0, 0.0f }, { -2.0f, 0, 0.0f }, { 0.0f, 8, 0.0f }, { 1.3f, 13, 0.2f },
                         { 4.9f, 27, 0.6f }, { 5.0f, 27, 1.0f }, { 7.0f, 27, 1.0f } };
    ZenerVoice voice;
    voice.prepare (48000.0);
    uint32_t builds = 0;
    for (const auto& c : cases)
    {
        voice.update (0.3f, c.calibration);
        EXPECT_EQ (voice.tableBuilds(), ++builds) << c.calibration;
        for (int k = 0; k < zenerCurvePoints; k += 31)
            EXPECT_NEAR (voice.table()[(size_t) k],
                         (1.0f - c.share) * zenerCurves[c.lower][k] + c.share * zenerCurves[c.lower + 1][k], 1e-6f)
                << c.calibration << ", " << k;

        // The same calibration again, even with another drive, keeps the table.
        voice.update (0.8f, c.calibration);
        EXPECT_EQ (voice.tableBuilds(), builds) << c.calibration;
    }
    EXPECT_EQ (voice.table()[1024], zenerCurves[28][1024]);

    // A new preparation builds it again at the first update.
    voice.prepare (48000.0);
    voice.update (0.3f, 7.0f);
    EXPECT_EQ (voice.tableBuilds(), builds + 1);
}

TEST (ZenerVoice, DcStepDecaysWithTheThreeHertzHighPass)
{
    for (double rate : { 22050.0, 48000.0, 192000.0 })
    {
        auto voice = preparedVoice (rate, 0.5f, 0.0f);
        const auto n = (size_t) rate;
        const auto out = runVoice (voice, std::vector<float> (n, 0.001f));
        // One time constant of a 3 Hz high-pass is 1 / (6 pi) s; after a second almost nothing is left.
        const auto timeConstant = (size_t) std::lround (rate / (6.0 * M_PI));
        EXPECT_GT (out[0], 0.0f) << rate;
        EXPECT_NEAR (out[timeConstant] / out[0], std::exp (-1.0f), 0.01f) << rate;
        EXPECT_LT (std::abs (out[n - 1]), out[0] * 1e-7f) << rate;
    }
}

TEST (ZenerVoice, InputsAtOrBeyondTheClampMapToTheTableEnds)
{
    // The first output of a fresh voice is the shaped value through the high-pass's first step, so the
    // ratio of two first outputs is the ratio of their table values.
    for (float amount : { 0.0f, 0.4f, 1.0f })
    {
        const float J = thresholdFor (amount);
        const auto first = [&] (float x) {
            auto voice = preparedVoice (48000.0, amount, 0.0f);
            return runVoice (voice, { x })[0];
        };
        const float top = first (48.0f * J), bottom = first (-48.0f * J);
        EXPECT_NEAR (top / bottom, zenerCurves[8][1024] / zenerCurves[8][0], 1e-5f) << amount;
        for (float beyond : { 60.0f, 1.0e4f, 1.0e30f })
        {
            EXPECT_EQ (first (beyond * J), top) << amount << " x " << beyond;
            EXPECT_EQ (first (-beyond * J), bottom) << amount << " x " << beyond;
        }
        // A NaN is held to the table's first point on its way to the index, and leaves the states finite.
        EXPECT_EQ (first (std::numeric_limits<float>::quiet_NaN()), bottom) << amount;
        auto voice = preparedVoice (48000.0, amount, 0.0f);
        auto x = noise (64, 3);
        x[10] = std::numeric_limits<float>::quiet_NaN();
        EXPECT_TRUE (allFinite (runVoice (voice, x))) << amount;
    }
}

TEST (ZenerVoice, MixZeroLeavesTheBlockAndTheStatesUntouched)
{
    const auto loud = noise (500, 4, 0.9f), later = noise (500, 5);
    auto used = preparedVoice (44100.0, 0.7f, 2.0f);
    EXPECT_EQ (runVoice (used, loud, 0.0f), loud);
    auto fresh = preparedVoice (44100.0, 0.7f, 2.0f);
    EXPECT_EQ (runVoice (used, later), runVoice (fresh, later));
}

TEST (ZenerVoice, RunsOnlyInEnginesThatBuildIt)
{
    // With the model built the type shapes the signal (two samples late); the pass-through of an
    // engine without it is DriveModuleTest's.
    auto engine = std::make_unique<DrevelProcessor> ((int) moduleBit (DRIVE), (int) modelZenerThd);
    setParameter (*engine, "drv_on", 1.0f);
    setParameter (*engine, "drv_type", (float) driveZenerThd);
    setParameter (*engine, "drv_amt", 0.8f);
    setParameter (*engine, "drv_cal", 3.0f);
    engine->prepareToPlay (48000.0, 256);
    EXPECT_EQ (engine->getLatencySamples(), 2);
    const auto left = noise (2048, 6), right = noise (2048, 7);
    const auto out = runEngine (*engine, left, right, 256);
    EXPECT_EQ (out[0][0], 0.0f);
    EXPECT_EQ (out[0][1], 0.0f);
    EXPECT_NE (out[0], delayed (left, 2));
    EXPECT_GT (rms (out[0], 2, out[0].size()), 0.05);

    // The calibration reached the voice: 3 is curve 20.
    auto& drive = engine->module<DriveModule>();
    EXPECT_EQ (drive.zener.table()[0], zenerCurves[20][0]);
}
