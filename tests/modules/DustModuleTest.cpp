#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>

#include "engine/EngineTestUtils.h"
#include "modules/dust/DustModule.h"

using namespace drevelry;
using namespace drevelry::test;

namespace
{
DustModule prepared (double sampleRate, float amount, float intensity = 1.0f)
{
    DustModule module;
    module.prepare (sampleRate, 512, 1);
    module.update ({ amount }, intensity);
    return module;
}

std::array<std::vector<float>, 2> run (DustModule& module, std::array<std::vector<float>, 2> signal)
{
    module.process (signal[0].data(), signal[1].data(), (int) signal[0].size());
    return signal;
}

std::array<std::vector<float>, 2> silence (size_t n) { return { std::vector<float> (n), std::vector<float> (n) }; }

// Where the left channel's dropouts start, in samples, one sample at a time: a new dropout's depth
// jumps above the dying one.
std::vector<size_t> dropoutStarts (DustModule& module, size_t n)
{
    std::vector<size_t> starts;
    float previous = 0.0f, left = 0.0f, right = 0.0f;
    for (size_t i = 0; i < n; ++i)
    {
        left = right = 0.0f;
        module.process (&left, &right, 1);
        if (module.dropoutDepth (0) > previous)
            starts.push_back (i);
        previous = module.dropoutDepth (0);
    }
    return starts;
}
} // namespace

TEST (DustModule, DrawsAreTheFrameworksRandomLeftBlockFirstWithADropoutRightAfterAReset)
{
    // Per sample one draw for the noise; on a dropout's first sample two more, for its interval and
    // its depth. The right channel's draws follow all of the left block's.
    const int n = 1000;
    const double sampleRate = 44100.0;
    auto module = prepared (sampleRate, 1.0f);
    run (module, silence ((size_t) n));

    juce::Random reference (230007070);
    DustModule::Generator generator;
    for (int i = 0; i < 100000; ++i)
        ASSERT_EQ (generator.next(), reference.nextFloat()) << i;

    reference.setSeed (230007070);
    const double period = 1.4 * sampleRate;
    for (int ch = 0; ch < 2; ++ch)
    {
        reference.nextFloat();
        const float u1 = reference.nextFloat(), u2 = reference.nextFloat();
        for (int i = 1; i < n; ++i)
            reference.nextFloat();
        EXPECT_EQ (module.samplesToNextDropout (ch), (int) ((u1 * 1.2f + 0.4f) * period) - (n - 1)) << ch;
        const float depthAtStart = std::min ((u2 * 0.35f + 0.18f), 0.55f);
        const double expectedDepth = depthAtStart * std::exp (-(double) n / (sampleRate * 0.055));
        EXPECT_NEAR (module.dropoutDepth (ch), expectedDepth, 1e-4 * expectedDepth) << ch;
    }
    EXPECT_EQ (module.generatorState(), reference.getSeed());

    // A reset starts the same pattern again.
    module.reset();
    EXPECT_EQ (module.generatorState(), 230007070);
    EXPECT_EQ (module.samplesToNextDropout (0), 0);
}

TEST (DustModule, AmountAtOrBelowAThousandthLeavesTheBlockAndTheGeneratorAlone)
{
    struct Row
    {
        float amount, intensity;
    };
    const auto in = quorler::test::drumLoop (48000.0, 0.2);
    for (const auto& row : { Row { 0.0f, 1.0f }, Row { 0.001f, 1.0f }, Row { 1.0f, 0.0f }, Row { 0.5f, 0.002f } })
    {
        auto module = prepared (48000.0, row.amount, row.intensity);
        EXPECT_EQ (run (module, in), in) << row.amount << " x " << row.intensity;
        EXPECT_EQ (module.generatorState(), DustModule::Generator::seed);
    }
    // Just above it, it works.
    auto module = prepared (48000.0, 0.0011f);
    EXPECT_NE (run (module, in), in);
}

TEST (DustModule, DropoutsComeAtIntervalsThatShortenWithTheAmount)
{
    // Intervals of 0.4 to 1.6 times 1.4 s / max(amount, 0.05), depths of (0.18 to 0.53) x amount as
    // they start, the first on the first sample.
    struct Row
    {
        float amount;
        double seconds, shortest, longest;
        size_t fewest;
    };
    const double sampleRate = 22050.0;
    const Row rows[] { { 1.0f, 60.0, 0.56, 2.24, 30 }, { 0.05f, 400.0, 11.2, 44.8, 10 }, { 0.01f, 400.0, 11.2, 44.8, 10 } };
    for (const auto& row : rows)
    {
        auto module = prepared (sampleRate, row.amount);
        const auto starts = dropoutStarts (module, (size_t) (row.seconds * sampleRate));
        ASSERT_GE (starts.size(), row.fewest) << row.amount;
        EXPECT_EQ (starts.front(), 0u);
        double shortest = 1e9, longest = 0.0;
        for (size_t k = 1; k < starts.size(); ++k)
        {
            const double interval = (double) (starts[k] - starts[k - 1]) / sampleRate;
            shortest = std::min (shortest, interval);
            longest = std::max (longest, interval);
        }
        EXPECT_GE (shortest, row.shortest) << row.amount;
        EXPECT_LT (longest, row.longest) << row.amount;
        // The spread of the draws shows within the range.
        EXPECT_LT (shortest, row.shortest + 0.3 * (row.longest - row.shortest)) << row.amount;
        EXPECT_GT (longest, row.longest - 0.3 * (row.longest - row.shortest)) << row.amount;
    }
}

TEST (DustModule, WobbleKeepsTheGainWithinTenPercent)
{
    // DC of 1 comes out as the wobble's gain, outside the dropouts, plus a trace of hiss.
    for (double sampleRate : { 44100.0, 192000.0 })
    {
        auto module = prepared (sampleRate, 1.0f);
        float lowest = 2.0f, highest = 0.0f;
        for (int i = 0; i < (int) (20 * sampleRate); ++i)
        {
            float left = 1.0f, right = 1.0f;
            module.process (&left, &right, 1);
            ASSERT_LT (left, 1.1f + 0.005f) << sampleRate << " " << i;
            if (module.dropoutDepth (0) < 1e-5f)
            {
                lowest = std::min (lowest, left);
                highest = std::max (highest, left);
            }
        }
        EXPECT_GT (lowest, 0.9f - 0.005f) << sampleRate;
        EXPECT_LT (lowest, 0.9f + 0.005f) << sampleRate;
        EXPECT_GT (highest, 1.1f - 0.005f) << sampleRate;
    }
}

TEST (DustModule, AboveTheReferenceRateFittedFiltersKeepTheHissOf44k)
{
    // The fits follow the 44.1 kHz one-poles through the audible band.
    for (double sampleRate : { 22050.0, 44100.0, 48000.0, 96000.0, 192000.0 })
    {
        auto module = prepared (sampleRate, 1.0f);
        EXPECT_EQ (module.usesFittedFilters(), sampleRate > 44100.0) << sampleRate;
        EXPECT_FLOAT_EQ (module.getNoiseGain(), (float) std::sqrt (sampleRate / 44100.0)) << sampleRate;
        if (! module.usesFittedFilters())
            continue;
        for (const auto& [section, cornerHz] : { std::pair { &module.fitted1200(), 1200.0 }, std::pair { &module.fitted3200(), 3200.0 } })
            for (double hz : { 50.0, 1000.0, 3000.0, 10000.0, 18000.0 })
            {
                const double p = std::exp (-twoPi * cornerHz / 44100.0);
                const double target = std::abs ((1.0 - p) / (1.0 - p * std::polar (1.0, -twoPi * hz / 44100.0)));
                EXPECT_NEAR (20.0 * std::log10 (biquadMagnitudeAt (*section, hz, sampleRate) / target), 0.0, 0.3)
                    << sampleRate << " " << cornerHz << " at " << hz;
            }
    }

    // The noise grows with the square root of the rate, so that the hiss, spread over a wider band of
    // which the filters keep the same audible part, comes out at the 44.1 kHz level below 20 kHz. (The
    // fits are free above 20 kHz, and at 96 kHz rise again towards Nyquist: there they add inaudible
    // hiss.) Measured through eight 8 kHz sections, steep enough to leave the fits' free band out.
    const auto hissDb = [] (double sampleRate) {
        auto module = prepared (sampleRate, 1.0f);
        auto out = run (module, silence ((size_t) (10 * sampleRate)))[0];
        std::array<Biquad, 8> audible;
        for (auto& section : audible)
            makeLowPass (section, 8000.0, sampleRate, 0.7071);
        for (auto& x : out)
            for (auto& section : audible)
                x = section.tick (x);
        return rmsDb (out, 0, out.size());
    };
    EXPECT_NEAR (hissDb (96000.0), hissDb (44100.0), 0.3);
}

TEST (DustModule, HissRisesWithTheProgrammeLevelToSixTimesThatOfSilence)
{
    // The draws do not depend on the input, and everything but the hiss is odd in it: half the sum of
    // the outputs for +c and -c is the hiss at level c, which is that of silence times
    // (min(2.2 c, 1) + 0.2) / 0.2 once the follower has settled.
    const double sampleRate = 44100.0;
    const size_t n = 13230, settled = 4410;
    auto quiet = prepared (sampleRate, 1.0f);
    const auto silentHiss = run (quiet, silence (n))[0];
    for (const float level : { 0.1f, 0.3f, 1.0f / 2.2f, 1.0f })
    {
        auto up = prepared (sampleRate, 1.0f), down = prepared (sampleRate, 1.0f);
        const auto plus = run (up, { std::vector<float> (n, level), std::vector<float> (n, level) })[0];
        const auto minus = run (down, { std::vector<float> (n, -level), std::vector<float> (n, -level) })[0];
        const double ratio = (std::min (2.2 * level, 1.0) + 0.2) / 0.2;
        for (size_t i = settled; i < n; ++i)
            ASSERT_NEAR (0.5 * (plus[i] + minus[i]), ratio * silentHiss[i], 1e-3 * ratio * std::abs (silentHiss[i]) + 2e-7)
                << level << " at " << i;
    }
}

TEST (DustModule, AnEngineRunsItOnlyWhereItIsBuilt)
{
    // Switched on, it hisses over silence in an engine that builds it; one that does not passes the
    // silence.
    const std::vector<float> quiet (4096, 0.0f);
    for (const bool built : { true, false })
    {
        DrevelProcessor engine ((int) (built ? moduleBit (DUST) : allModulesMask & ~moduleBit (DUST)), 0);
        for (int type = 0; type < numModules; ++type)
            setParameter (engine, juce::String (moduleIdPrefixes[(size_t) type].data()) + "_on", type == DUST ? 1.0f : 0.0f);
        engine.prepareToPlay (48000.0, 512);
        const auto out = runEngine (engine, quiet, quiet, 512);
        EXPECT_EQ (out[0] != quiet && out[1] != quiet, built);
    }
}
