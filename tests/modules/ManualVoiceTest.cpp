/*
 * Checks ManualCompVoice against worked numbers: its static gain curve through gainReductionDb,
 * the level a constant tone settles at through process, the attack and release behaviour read back
 * through heldDb, smoothedDb and the coefficients, the side-chain filter's 10 Hz switch-off, and
 * the RMS detector. The last test builds a DrevelProcessor with only SQUEEZE and checks when the
 * engine runs the voice at all. Every voice is made by preparedVoice, which prepares at 48 kHz
 * before applying the parameters, so any coefficient read back is one for that rate.
 */
#include <gtest/gtest.h>

#include "engine/DrevelProcessor.h"
#include "engine/EngineTestUtils.h"

#include <cmath>
#include <memory>
#include <vector>

using namespace drevelry;
using namespace drevelry::test;

namespace
{
constexpr double testRate = 48000.0;

// Defaults of the parameters, the side-chain filter off so that a constant level reaches the detector.
ManualCompVoice::Parameters plainSettings()
{
    return { -31.4f, 5.44f, 0.0f, 214.0f, 0.0f, 10.0f, 0.0f };
}

ManualCompVoice preparedVoice (const ManualCompVoice::Parameters& p)
{
    ManualCompVoice voice;
    voice.prepare (testRate);
    voice.update (p);
    return voice;
}

// Converts decibels to linear amplitude, e.g. 20 dB gives 10 and -20 dB gives 0.1.
float fromDb (double gainDb)
{
    return (float) std::pow (10.0, gainDb / 20.0);
}
} // namespace

TEST (ManualVoice, GainComputerFollowsTheRatioSlopeAndTheKnee)
{
    // The knee spans twice its setting: 6 dB gives a quadratic from 6 dB below the threshold to 6 dB
    // above it, meeting the ratio's slope at both ends.
    const double slope2 = (1.052 - 0.0435) * 0.5;
    struct Case { float ratio, kneeDb, overDb; double reductionDb; };
    // Ratios of 1 or below never reduce, and with no knee a level under the threshold is
    // untouched. Inside a 6 dB knee the reduction grows as (over + 6)² / 24 times slope2: at -4 dB
    // over, 2² / 24 of it; at 0 dB, 36 / 24; at 6 dB, 144 / 24, which is the straight line's 6 ×
    // slope2.
    const Case cases[] {
        { 1.0f, 0.0f, 30.0f, 0.0 }, { 1.0f, 12.0f, 5.0f, 0.0 }, { 0.5f, 0.0f, 20.0f, 0.0 },
        { 2.0f, 0.0f, 10.0f, 5.0425 }, { 2.0f, 0.0f, -0.5f, 0.0 },
        { 20.0f, 0.0f, 10.0f, 10.0 * (1.052 - 0.95 * 0.087) * 0.95 },
        { 2.0f, 6.0f, -6.5f, 0.0 }, { 2.0f, 6.0f, -6.0f, 0.0 }, { 2.0f, 6.0f, -4.0f, 4.0 * slope2 / 24.0 },
        { 2.0f, 6.0f, 0.0f, 36.0 * slope2 / 24.0 }, { 2.0f, 6.0f, 4.0f, 100.0 * slope2 / 24.0 },
        { 2.0f, 6.0f, 6.0f, 6.0 * slope2 }, { 2.0f, 6.0f, 8.0f, 8.0 * slope2 },
    };
    for (const auto& c : cases)
    {
        auto p = plainSettings();
        p.ratio = c.ratio;
        p.kneeDb = c.kneeDb;
        // gainReductionDb is called on a const voice, so it reads the curve without touching the
        // detector state.
        const auto voice = preparedVoice (p);
        EXPECT_NEAR (voice.gainReductionDb (c.overDb), c.reductionDb, 1e-5)
            << "ratio " << c.ratio << " knee " << c.kneeDb << " over " << c.overDb;
    }
}

TEST (ManualVoice, SettledGainOfAConstantLevel)
{
    struct Case { float ratio, amount; double overDb, gainDb; };
    // Amount scales the reduction in decibels: half of -5.0425 dB is -2.52125 dB, and an amount of
    // zero or below leaves the gain at unity.
    const Case cases[] {
        { 2.0f, 1.0f, 10.0, -5.0425 }, { 2.0f, 0.5f, 10.0, -2.52125 }, { 2.0f, 1.0f, -3.0, 0.0 },
        { 1.0f, 1.0f, 20.0, 0.0 }, { 20.0f, 0.0f, 20.0, 0.0 }, { 20.0f, -0.5f, 20.0, 0.0 },
    };
    for (const auto& c : cases)
    {
        auto p = plainSettings();
        p.ratio = c.ratio;
        auto voice = preparedVoice (p);
        // One second of a constant level, overDb above the threshold, in both channels; the right
        // channel starts as a copy, so equal outputs show that both channels take the same gain.
        std::vector<float> left ((size_t) testRate, fromDb (p.thresholdDb + c.overDb)), right = left;
        const auto in = left;
        voice.process (left.data(), right.data(), (int) left.size(), c.amount);
        // Only the last sample is measured, after the gain has had a second to settle.
        EXPECT_NEAR (20.0 * std::log10 (left.back() / in.back()), c.gainDb, 1e-4) << "ratio " << c.ratio << " amount " << c.amount;
        EXPECT_EQ (left, right);
        // Nothing to do leaves every sample exactly as it was.
        if (c.gainDb == 0.0)
        {
            EXPECT_EQ (left, in) << "ratio " << c.ratio << " amount " << c.amount;
        }
    }
}

TEST (ManualVoice, AttackZeroIsInstantAndTheHeldLevelDecaysBySampleByTheRelease)
{
    struct Case { float attackMs, releaseMs; };
    for (const Case c : { Case { 0.0f, 5.0f }, Case { 0.0f, 214.0f }, Case { 10.0f, 2000.0f } })
    {
        auto p = plainSettings();
        p.ratio = 4.0f;
        p.attackMs = c.attackMs;
        p.releaseMs = c.releaseMs;
        auto voice = preparedVoice (p);
        // For 214 ms at 48 kHz the time constant is 0.214 × 0.5 × 48000 = 5136 samples, so the
        // coefficient is exp(-1/5136), about 0.999805.
        const double releaseCoef = std::exp (-1.0 / (c.releaseMs * 0.001 * 0.5 * testRate));
        EXPECT_NEAR (voice.releaseCoefficient(), releaseCoef, 1e-7);

        // A step 20 dB over the threshold: an instant attack reduces its first sample fully.
        float x = fromDb (p.thresholdDb + 20.0);
        const float in = x;
        // Only a left channel is passed, with nullptr for the right.
        voice.process (&x, nullptr, 1, 1.0f);
        const double fullDb = voice.gainReductionDb (20.0f);
        // The held level takes the full reduction on the first sample even when the attack is not
        // zero; only the smoothed level lags behind it.
        EXPECT_NEAR (voice.heldDb (0), fullDb, 1e-4);
        if (c.attackMs == 0.0f)
        {
            EXPECT_EQ (voice.attackCoefficient(), 0.0f);
            EXPECT_NEAR (20.0 * std::log10 (x / in), -fullDb, 1e-4);
        }
        else
        {
            // With a 10 ms attack, one sample moves the smoothed level by less than 1% of the held
            // one.
            EXPECT_LT (voice.smoothedDb (0), 0.01 * fullDb);
        }

        // Silence after it: each sample keeps the release's share of the held level.
        float held = voice.heldDb (0);
        for (int i = 0; i < 200; ++i)
        {
            float silence = 0.0f;
            voice.process (&silence, nullptr, 1, 1.0f);
            // The tolerance is relative to the held level, so it stays tight as the level decays
            // over 200 samples.
            ASSERT_NEAR (voice.heldDb (0), held * releaseCoef, 1e-6 * held) << c.releaseMs << " ms, sample " << i;
            held = voice.heldDb (0);
        }
    }
}

TEST (ManualVoice, SideChainFilterIsOffAtOrBelowTenHertz)
{
    // A constant level passes an unfiltered detector and is reduced; a filtered one never sees it.
    struct Case { float hpfHz; bool filtered; };
    // 5 Hz and 10 Hz leave the filter off; 10.5 Hz is the first setting here that switches it on.
    for (const Case c : { Case { 5.0f, false }, Case { 10.0f, false }, Case { 10.5f, true }, Case { 70.0f, true },
                          Case { 1000.0f, true } })
    {
        auto p = plainSettings();
        p.ratio = 4.0f;
        p.hpfHz = c.hpfHz;
        auto voice = preparedVoice (p);
        EXPECT_EQ (voice.sideChainFiltered(), c.filtered) << c.hpfHz;
        std::vector<float> x ((size_t) testRate * 2, fromDb (p.thresholdDb + 20.0));
        const float in = x.back();
        voice.process (x.data(), nullptr, (int) x.size(), 1.0f);
        if (c.filtered)
        {
            // A filtered detector blocks the constant level, so after two seconds the output is
            // within 0.1% of the input.
            EXPECT_NEAR (x.back(), in, 1e-3 * in) << c.hpfHz;
        }
        else
        {
            EXPECT_NEAR (20.0 * std::log10 (x.back() / in), -voice.gainReductionDb (20.0f), 1e-3) << c.hpfHz;
        }
    }
}

TEST (ManualVoice, RmsDetectorAveragesTheLevel)
{
    // A full-scale sine reads 3 dB below its peak through the RMS detector, so a ratio that settles on
    // its mean square reduces it less than a peak detector does at its crests.
    auto p = plainSettings();
    p.ratio = 20.0f;
    p.thresholdDb = -20.0f;
    p.rmsMs = 100.0f;
    auto voice = preparedVoice (p);
    EXPECT_TRUE (voice.rmsDetector());
    auto x = sine ((int) testRate * 2, 1000.0, testRate, 1.0);
    voice.process (x.data(), nullptr, (int) x.size(), 1.0f);
    // With the threshold at -20 dB a full-scale sine peaks 20 dB over it, but its RMS reads 3.0103
    // dB lower, so the voice settles at the reduction for about 16.99 dB over.
    EXPECT_NEAR (voice.smoothedDb (0), voice.gainReductionDb (20.0f - 3.0103f), 0.05);
}

TEST (ManualVoice, EngineRunsItOnlyWhereTheModelIsBuiltAndTheAmountIsAboveZero)
{
    const auto left = noise (6000, 81, 0.8f), right = noise (6000, 82, 0.8f);
    const auto engineWith = [] (uint32_t models, float amount) {
        auto engine = std::make_unique<DrevelProcessor> ((int) moduleBit (SQUEEZE), (int) models);
        const std::pair<const char*, float> settings[] { { "sq_on", 1.0f }, { "sq_type", 7.0f }, { "sq_amt", amount },
                                                         { "sq_punch", 0.0f }, { "sq_thr", -40.0f } };
        for (const auto& [id, value] : settings)
            setParameter (*engine, id, value);
        engine->prepareToPlay (44100.0, 512);
        return engine;
    };
    struct Case { uint32_t models; float amount; bool exactDelay; };
    // Only a built model with an amount above zero is processed; an amount of zero, or no model
    // built, must give the input delayed by 176 samples, bit for bit.
    for (const Case c : { Case { modelDmg, 1.0f, false }, Case { modelDmg, 0.0f, true }, Case { 0u, 1.0f, true } })
    {
        auto engine = engineWith (c.models, c.amount);
        const auto out = runEngine (*engine, left, right, 512);
        EXPECT_EQ (out[0] == delayed (left, 176), c.exactDelay) << c.models << " amount " << c.amount;
        EXPECT_EQ (out[1] == delayed (right, 176), c.exactDelay) << c.models << " amount " << c.amount;
        EXPECT_TRUE (allFinite (out));
        if (! c.exactDelay)
        {
            // The first 1000 output samples are skipped, and the input range is shifted back by
            // the 176-sample delay, so the two RMS readings cover the same audio; the processed
            // output must be more than 3 dB quieter.
            EXPECT_LT (rmsDb (out[0], 1000, out[0].size()), rmsDb (left, 1000 - 176, left.size() - 176) - 3.0);
        }
    }
}
