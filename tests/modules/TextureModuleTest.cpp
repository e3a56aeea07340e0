/*
 * Tests the texture module's bit crusher and vintage stage, both directly through
 * TextureModule::process and through the engine with only TEXTURE built. runTexture takes its
 * channels by value, so the module works on copies and each test can compare the result with its
 * untouched input. Every run gets a fresh State, so no hold or filter history carries over between
 * cases. The crusher tests pin the hold rate, which crushRateHz derives from the crush alone, and
 * the quantisation step. The vintage test checks that a loud square stays bounded, and the engine
 * test checks that intensity 0 passes the signal bit for bit.
 */
#include <gtest/gtest.h>

#include "engine/DrevelProcessor.h"
#include "engine/EngineTestUtils.h"
#include "modules/texture/TextureModule.h"

#include <cmath>

using namespace drevelry;
using namespace drevelry::test;

namespace
{
std::array<std::vector<float>, 2> runTexture (TextureModule::State& record, std::vector<float> left,
                                              std::vector<float> right, double rate, float crush, float vintage)
{
    TextureModule::process (record, left.data(), right.data(), (int) left.size(), rate, crush, vintage);
    return { left, right };
}
} // namespace

TEST (TextureCrusher, BelowBothThresholdsTheBlockIsUntouchedAndTheHoldRateFollowsTheCrush)
{
    struct Case { float crush, vintage; bool untouched; };
    // The thresholds lie between the listed values. Crush 0.001 with vintage 1.005 still passes
    // the block exactly, while crush 0.0011 or vintage 1.006 on its own is enough to change it.
    const Case cases[] { { 0.0f, 1.0f, true }, { 0.001f, 1.005f, true }, { 0.0011f, 1.0f, false }, { 0.0f, 1.006f, false } };
    for (const auto& c : cases)
    {
        TextureModule::State record;
        const auto left = noise (512, 1), right = noise (512, 2);
        const auto out = runTexture (record, left, right, 44100.0, c.crush, c.vintage);
        EXPECT_EQ (out[0] == left && out[1] == right, c.untouched) << c.crush << " / " << c.vintage;
        // The hold rate runs geometrically from 44100 Hz at crush 0 to 8000 Hz at crush 1; at
        // crush 0.5 it is sqrt(44100 · 8000) ≈ 18783 Hz.
        EXPECT_NEAR (TextureModule::crushRateHz (c.crush), 44100.0 * std::pow (8000.0 / 44100.0, (double) c.crush), 1e-9);
    }
}

TEST (TextureCrusher, HoldRateAndQuantisationStepFollowTheCrush)
{
    struct Case { double rate; float crush; double holdRate; double step; };
    // Across the cases the step is 2^(6·crush − 15): crush 1 gives 2^−9, 0.5 gives 2^−12 and 0.25
    // gives 2^−13.5. The hold rate depends only on the crush, so at 96 kHz a hold spans more
    // samples.
    const Case cases[] {
        { 44100.0, 1.0f, 8000.0, std::exp2 (-9.0) },       // 10 bits
        { 44100.0, 0.5f, 18782.971010998, std::exp2 (-12.0) },
        { 96000.0, 0.9f, 9489.0961503, std::exp2 (-9.6) },
        { 96000.0, 0.25f, 28780.7057173, std::exp2 (-13.5) },
    };
    for (const auto& c : cases)
    {
        TextureModule::State record;
        const auto left = noise (8192, 3), right = noise (8192, 4);
        const auto out = runTexture (record, left, right, c.rate, c.crush, 1.0f);
        EXPECT_NEAR (TextureModule::crushRateHz (c.crush), c.holdRate, 1e-3) << c.crush;

        // Every output is a quantisation level, held for fs / holdRate samples (rounded either way)
        // once the first hold has happened.
        const double period = c.rate / c.holdRate;
        size_t runStart = 0;
        while (runStart < out[0].size() && out[0][runStart] == 0.0f)
            ++runStart;
        // At 44.1 kHz and crush 1 the period is 44100 / 8000 = 5.51 samples, so the output stays
        // at its zero start for ceil(5.51) − 1 = 5 samples.
        EXPECT_EQ (runStart, (size_t) std::ceil (period) - 1) << c.crush << " at " << c.rate;
        for (size_t i = runStart + 1; i < out[0].size(); ++i)
        {
            // Each sample from runStart on must be a whole number of steps, to within 1e-3 of a
            // step.
            const double levels = out[0][i - 1] / c.step;
            ASSERT_NEAR (levels, std::round (levels), 1e-3) << i;
            if (out[0][i] != out[0][i - 1])
            {
                const auto length = (double) (i - runStart);
                // Equal neighbouring levels can merge two holds; each hold lasts floor or ceil of the period.
                const double holds = std::round (length / period);
                ASSERT_GE (length, holds * std::floor (period)) << i;
                ASSERT_LE (length, holds * std::ceil (period)) << i;
                runStart = i;
            }
        }
    }
}

TEST (TextureCrusher, HeldValuesAtFullCrushLastFiveOrSixSamplesAt44kHz)
{
    TextureModule::State record;
    // A ramp never repeats a quantisation level, so every hold shows.
    std::vector<float> ramp (4000);
    for (size_t i = 0; i < ramp.size(); ++i)
        ramp[i] = -0.9f + 1.8f * (float) i / (float) ramp.size();
    const auto out = runTexture (record, ramp, ramp, 44100.0, 1.0f, 1.0f);
    size_t start = 5; // the first hold happens on the sixth sample
    for (size_t i = start + 1; i < out[0].size(); ++i)
        if (out[0][i] != out[0][i - 1])
        {
            // Each hold advances the ramp by about 5.5 × 1.8 / 4000 ≈ 0.0025, more than one 2^−9 ≈
            // 0.00195 step, so consecutive holds always differ and every hold length shows.
            EXPECT_TRUE (i - start == 5 || i - start == 6) << i - start << " at " << i;
            start = i;
        }
}

TEST (TextureVintage, ShapesTheSignalAndStaysBoundedForLoudInput)
{
    // At full vintage a +24 dB square stays bounded by the network's soft clip.
    TextureModule::State record;
    std::vector<float> loud (4096);
    for (size_t i = 0; i < loud.size(); ++i)
        loud[i] = (i / 20) % 2 == 0 ? 15.85f : -15.85f;
    const auto out = runTexture (record, loud, loud, 48000.0, 0.0f, 2.0f);
    float peak = 0.0f;
    for (float x : out[0])
        peak = std::max (peak, std::abs (x));
    EXPECT_GT (peak, 0.1f);
    // The peak must stay above 0.1, so the signal is not muted, and below 3, far under the 15.85
    // input.
    EXPECT_LT (peak, 3.0f);
    // Identical channels with identical settings must come out identical, so the stage treats left
    // and right alike.
    EXPECT_EQ (out[0], out[1]);
}

TEST (TextureEngine, IntensityZeroLeavesTheSignalUntouched)
{
    // Intensity scales the crush to 0 and the vintage to 1: both below their thresholds.
    DrevelProcessor engine ((int) moduleBit (TEXTURE), 0);
    setParameter (engine, "tex_on", 1.0f);
    setParameter (engine, "tex_crush", 1.0f);
    setParameter (engine, "intensity", 0.0f);
    engine.prepareToPlay (44100.0, 256);
    const auto left = noise (2048, 5), right = noise (2048, 6);
    const auto out = runEngine (engine, left, right, 256);
    EXPECT_EQ (out[0], left);
    EXPECT_EQ (out[1], right);
    // crushRateHz(0) is 44100 · (8000/44100)^0 = 44100 exactly, which is why an exact comparison
    // can be used.
    EXPECT_EQ (TextureModule::crushRateHz (engine.module<TextureModule>().crush), 44100.0);
}
