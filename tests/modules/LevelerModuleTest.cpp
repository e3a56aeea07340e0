#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/EngineTestUtils.h"
#include "modules/leveler/LevelerModule.h"

using namespace drevelry;
using namespace drevelry::test;

namespace
{
constexpr double rate = 48000.0;

LevelerModule prepared (const LevelerModule::Controls& controls, double sampleRate = rate)
{
    LevelerModule module;
    module.prepare (sampleRate, 512, 1);
    module.update ({ true, controls }, 1.0f);
    return module;
}

// The same signal on both channels (so the mid is the signal itself), at a fixed intensity; returns
// the left channel.
std::vector<float> run (LevelerModule& module, const std::vector<float>& input, float u = 1.0f)
{
    auto left = input, right = input;
    const std::vector<float> intensity (input.size(), u);
    module.process (left.data(), right.data(), (int) input.size(), intensity.data());
    return left;
}

// A sine whose mean square lies levelDb above -23 dBFS, the default pivot.
double amplitudeAbovePivot (double levelDb) { return std::sqrt (2.0 * std::pow (10.0, (-23.0 + levelDb) / 10.0)); }

// Both bands ridden alike and no tilt: the output is the input times one lagged gain.
LevelerModule::Controls oneGain (float fold, float lagMs)
{
    LevelerModule::Controls controls;
    controls.foldLow = controls.foldHigh = fold;
    controls.tiltDb = 0.0f;
    controls.lagMs = lagMs;
    return controls;
}
} // namespace

TEST (LevelerModule, SettledBandGainsStayWithinTheLimitsAndTheLowBandGetsTheTilt)
{
    struct Row
    {
        const char* name;
        double levelDb; // of the tone's mean square above the pivot
        double hz;
        float tiltDb;
        double expectedDb;
    };
    // 12 dB above the pivot asks for -11.4 dB (low fold 0.95) and -9.4 dB (high fold 0.78): both
    // stop at the 6 dB cut. 80 dB below asks for far more than the 20 dB boost.
    const Row rows[] {
        { "loud high band", 12.0, 6000.0, 3.0f, -6.0 },
        { "loud low band with the tilt", 12.0, 30.0, 3.0f, -3.0 },
        { "loud low band without tilt", 12.0, 30.0, 0.0f, -6.0 },
        { "quiet high band", -80.0, 6000.0, 3.0f, 20.0 },
        { "quiet low band with the tilt", -80.0, 30.0, 3.0f, 23.0 },
    };
    const int n = 2 * (int) rate;
    for (const auto& row : rows)
    {
        LevelerModule::Controls controls;
        controls.tiltDb = row.tiltDb;
        auto module = prepared (controls);
        const double amplitude = amplitudeAbovePivot (row.levelDb);
        const auto out = run (module, sine (n, row.hz, rate, amplitude));
        const double gainDb = 20.0 * std::log10 (toneAmplitude (out, (size_t) n / 2, (size_t) n, row.hz, rate) / amplitude);
        // The low band's 30 Hz lags its crossover a little, which the other band's gain then sees.
        EXPECT_NEAR (gainDb, row.expectedDb, 0.05) << row.name;
    }
}

TEST (LevelerModule, LongSilenceLeavesTheLevelAt120DbBelowFullScale)
{
    // After the envelope has died away the level reads -120 dB, so the boost is fold x (120 + pivot)
    // up to the largest boost; a 1e-6 click then shows the gain without moving the level.
    struct Row
    {
        float fold, boostDb, pivotDb;
        double expectedDb;
    };
    const Row rows[] { { 0.95f, 20.0f, -23.0f, 20.0 }, { 0.2f, 24.0f, -23.0f, 19.4 }, { 0.2f, 24.0f, -45.0f, 15.0 },
                       { 0.0f, 24.0f, -23.0f, 0.0 } };
    for (const auto& row : rows)
    {
        auto controls = oneGain (row.fold, 0.0f);
        controls.maxBoostDb = row.boostDb;
        controls.pivotDb = row.pivotDb;
        auto module = prepared (controls);
        run (module, std::vector<float> (3 * (size_t) rate, 0.0f));
        EXPECT_LT (module.envelope(), 1e-16) << row.fold << " " << row.pivotDb;
        const auto out = run (module, { 1e-6f });
        EXPECT_NEAR (20.0 * std::log10 (out.back() / 1e-6), row.expectedDb, 0.01) << row.fold << " " << row.pivotDb;
    }
}

TEST (LevelerModule, GainsReachTheAudioAfterTheLag)
{
    // A step from quiet to loud DC: the gain falls as the envelope attacks, and each lag sees the same
    // gain curve that many samples later, the ring's 1.0 before it. Halves round away from zero.
    struct Row
    {
        double sampleRate;
        float lagMs;
        int lagSamples, ringLength;
    };
    const Row rows[] { { 48000.0, 0.0f, 0, 296 }, { 48000.0, 2.0f, 96, 296 }, { 48000.0, 5.0f, 240, 296 },
                       { 44100.0, 5.0f, 221, 273 } };
    for (const auto& row : rows)
    {
        std::vector<float> input (4800, 0.01f);
        input.resize (9600, 0.3f);
        auto controls = oneGain (0.5f, 0.0f);
        controls.pivotDb = -5.0f;
        auto reference = prepared (controls, row.sampleRate);
        controls.lagMs = row.lagMs;
        auto lagged = prepared (controls, row.sampleRate);
        EXPECT_EQ (lagged.lagSamples(), row.lagSamples);
        EXPECT_EQ (lagged.ringLength(), row.ringLength);

        const auto gainsNow = run (reference, input), gainsLagged = run (lagged, input);
        for (size_t i = 0; i < input.size(); ++i)
        {
            const double expected = i < (size_t) row.lagSamples ? 1.0 : gainsNow[i - (size_t) row.lagSamples] / input[i - (size_t) row.lagSamples];
            ASSERT_NEAR (gainsLagged[i] / input[i], expected, 2e-5 * expected) << row.lagMs << " ms, sample " << i;
        }
    }
}

TEST (LevelerModule, AtIntensityZeroTheOutputIsTheSumOfTheBands)
{
    LevelerModule::Controls controls;
    controls.maxBoostDb = 24.0f;
    controls.tiltDb = 6.0f;
    controls.crossoverHz = 120.0;
    const auto input = noise (4000, 5);
    auto module = prepared (controls);
    const auto out = run (module, input, 0.0f);

    Biquad split;
    makeLowPass (split, 120.0, rate, 0.7071);
    for (size_t i = 0; i < input.size(); ++i)
    {
        const float low = split.tick (input[i]);
        ASSERT_EQ (out[i], low + (input[i] - low)) << i;
        ASSERT_NEAR (out[i], input[i], 1e-6f) << i;
    }

    // Switched off it leaves the samples alone.
    LevelerModule off;
    off.prepare (rate, 512, 1);
    off.update ({ false, controls }, 1.0f);
    EXPECT_EQ (run (off, input), input);
}
