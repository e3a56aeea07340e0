/*
 * Checks the BOOM module on its own and inside the DrevelProcessor engine. runBoom drives one
 * fresh module through a stereo signal in 512-sample blocks at a single intensity, handing it the
 * unprocessed block as its Own source, and boomOf builds the parameter sets it takes. The pure
 * pieces vogWeight, boomLevelCurve and BoomResonantLoop are tested directly against tables of
 * worked values. The last test runs BOOM behind DRIVE in the engine to compare its two sources.
 */
#include <gtest/gtest.h>

#include "engine/DrevelProcessor.h"
#include "engine/EngineTestUtils.h"
#include "modules/boom/BoomModule.h"

#include <cmath>
#include <limits>
#include <memory>

using namespace drevelry;
using namespace drevelry::test;

namespace
{
// Sample rate shared by every test here; the expected filters and one-pole coefficients are
// designed at it too.
constexpr double rate = 48000.0;

// Two channels of equal length; runBoom takes the block count from left's size alone.
struct Stereo
{
    std::vector<float> left, right;
};

// Runs the module alone in blocks of 512 with the Own source, at a steady intensity.
Stereo runBoom (const BoomModule::Parameters& parameters, float intensity, Stereo in, double sampleRate = rate)
{
    // A fresh module per call, so no filter or loop state carries from one case into the next.
    BoomModule boom;
    boom.prepare (sampleRate, 512, 1);
    boom.update (parameters, intensity);
    // One block's worth of the same intensity; a short last block reads only its first n entries.
    const std::vector<float> intensities (512, intensity);
    // source holds the dry signal: each block is copied from in just before in is processed in
    // place, so the module's Own source is never the already-processed output.
    Stereo source = in;
    for (size_t start = 0; start < in.left.size(); start += 512)
    {
        // The final block may be short: 3000 samples run as five blocks of 512 and one of 440.
        const int n = (int) std::min<size_t> (512, in.left.size() - start);
        std::copy_n (in.left.begin() + (long) start, n, source.left.begin() + (long) start);
        std::copy_n (in.right.begin() + (long) start, n, source.right.begin() + (long) start);
        boom.setSource (source.left.data() + start, source.right.data() + start);
        boom.process (in.left.data() + start, in.right.data() + start, n, intensities.data());
    }
    // in has been overwritten block by block, so it now holds the processed output.
    return in;
}

// Fields other than type, amount and air keep the defaults of BoomModule::Parameters.
BoomModule::Parameters boomOf (int type, float amount, float air = 0.0f)
{
    BoomModule::Parameters p;
    p.type = type;
    p.amount = amount;
    p.air = air;
    return p;
}
} // namespace

// The table pins the curve: inputs at or below 0 give 0, at or above 1 give 1, 0.2 gives exactly
// one half, and 0.5 gives 1 − 0.5^3.1062837, about 0.884.
TEST (BoomModule, VogWeightPassesHalfAtOneFifthOfTheIntensity)
{
    struct Case { float u, w; };
    const Case cases[] { { -1.0f, 0.0f }, { 0.0f, 0.0f }, { 0.2f, 0.5f }, { 0.5f, 1.0f - std::pow (0.5f, 3.1062837f) },
                         { 1.0f, 1.0f }, { 3.0f, 1.0f } };
    for (const auto& c : cases)
        EXPECT_NEAR (BoomModule::vogWeight (c.u), c.w, 1e-6f) << c.u;
}

TEST (BoomModule, VogAtIntensityZeroPassesTheSignalOrSolosTheCrossoverBand)
{
    const auto left = noise (3000, 1), right = noise (3000, 2);
    for (const bool solo : { false, true })
        for (const float crossoverHz : { 80.0f, 180.0f, 400.0f })
        {
            auto p = boomOf (boomVog, 1.0f);
            p.solo = solo;
            p.crossoverHz = crossoverHz;
            p.decaySeconds = 1.0f;
            // Intensity is 0 for every sample and decay is fixed at 1 s, so only solo and the
            // crossover vary between runs.
            const auto out = runBoom (p, 0.0f, { left, right });
            // Muted, the voice hands on its input, or with solo the crossover's low band alone.
            std::array<Biquad, 2> band;
            // One freshly designed low-pass per channel, since each section keeps its own state;
            // the comparison is exact, so this reference must follow the same arithmetic sample by
            // sample.
            for (auto& section : band)
                makeLowPass (section, crossoverHz, rate, 0.7071);
            for (size_t i = 0; i < left.size(); ++i)
            {
                ASSERT_EQ (out.left[i], solo ? band[0].tick (left[i]) : left[i]) << crossoverHz << ", " << i;
                ASSERT_EQ (out.right[i], solo ? band[1].tick (right[i]) : right[i]) << crossoverHz << ", " << i;
            }
        }
}

TEST (BoomModule, BankAtOrBelowOneThousandthIsSkippedWhileAirRuns)
{
    const auto left = noise (2000, 3), right = noise (2000, 4);
    struct Case { int type; float amount, intensity; };
    // The bank's amount is "boom_amt" times the block-start intensity; VOG has no bank.
    const Case cases[] { { boomResonant, 0.001f, 1.0f }, { boomTight, 0.0f, 1.0f }, { boomRBass, 0.5f, 0.002f },
                         { boomRBassHp, 1.0f, 0.001f }, { boomResonant, 1.0f, 0.0f } };
    // Every case makes the bank's amount at most 0.001: 0.001 × 1, 0 × 1, 0.5 × 0.002 = 0.001, 1 ×
    // 0.001 and 1 × 0. With air 0 the left channel must come back unchanged bit for bit.
    for (const auto& c : cases)
    {
        EXPECT_EQ (runBoom (boomOf (c.type, c.amount), c.intensity, { left, right }).left, left) << c.type;

        // Air at 0.5 of the intensity: x + tanh((x - its 8 kHz one-pole) 1.8) air 0.9.
        const float air = 0.5f / c.intensity > 1.0f ? 1.0f : 0.5f / c.intensity;
        // air is chosen so that air × intensity is 0.5 where possible, capped at 1. Intensity 1
        // gives 0.5. Intensity 0.002 gives 250, capped to 1, so only 0.002 applies. Intensity 0
        // divides to infinity, is capped to 1, and applies 0.
        const auto out = runBoom (boomOf (c.type, c.amount, air), c.intensity, { left, right });
        // One-pole coefficient for 8 kHz at 48 kHz: 1 − exp(−2π·8000/48000) ≈ 0.649.
        const auto coefficient = (float) (1.0 - std::exp (-twoPi * 8000.0 / rate));
        const float applied = air * c.intensity;
        // Applied air at or below 0.001 is skipped like the bank, which catches the intensity
        // 0.001 and 0 cases.
        if (applied <= 0.001f)
        {
            EXPECT_EQ (out.left, left) << c.type;
            continue;
        }
        // Starts from 0, as the freshly prepared module's filter is expected to; the high-passed
        // part is the input minus this running low-pass.
        float lowPass = 0.0f;
        for (size_t i = 0; i < left.size(); ++i)
        {
            lowPass += (left[i] - lowPass) * coefficient;
            ASSERT_NEAR (out.left[i], left[i] + std::tanh ((left[i] - lowPass) * 1.8f) * applied * 0.9f, 1e-6f) << c.type << ", " << i;
        }
    }
}

TEST (BoomModule, RBassHpWithItsOwnSourceAtFullAmountReplacesTheBandBelowTheTune)
{
    // The source's own band below about 1.2 x tune is taken out whole; what comes back there is the
    // generated bass and its harmonics. Well above the tune the signal passes.
    struct Case { double hz, lowestDb, highestDb; };
    const Case cases[] { { 30.0, -60.0, -12.0 }, { 1000.0, -1.0, 1.0 } };
    for (const auto& c : cases)
    {
        // Each tone is measured over the second half of a one-second run, after the filters have
        // settled, against the 0.3 input amplitude. 30 Hz must fall by between 12 and 60 dB, and
        // 1000 Hz must stay within 1 dB.
        const auto x = sine (48000, c.hz, rate, 0.3);
        auto p = boomOf (boomRBassHp, 1.0f);
        p.tuneHz = 100.0f;
        const auto out = runBoom (p, 1.0f, { x, x });
        const double changeDb = 20.0 * std::log10 (toneAmplitude (out.left, 24000, 48000, c.hz, rate) / 0.3);
        EXPECT_GT (changeDb, c.lowestDb) << c.hz;
        EXPECT_LT (changeDb, c.highestDb) << c.hz;
    }
    // A tone inside the harmonic band comes back with its second and third harmonics.
    const auto x = sine (48000, 60.0, rate, 0.3);
    auto p = boomOf (boomRBassHp, 1.0f);
    p.tuneHz = 100.0f;
    const auto out = runBoom (p, 1.0f, { x, x });
    EXPECT_GT (toneAmplitude (out.left, 24000, 48000, 120.0, rate), 0.3 * 0.1);
    EXPECT_GT (toneAmplitude (out.left, 24000, 48000, 180.0, rate), 0.3 * 0.05);
    // The input itself holds almost nothing at 120 Hz, so the harmonics found above must come from
    // the module.
    EXPECT_LT (toneAmplitude (x, 24000, 48000, 120.0, rate), 1e-4);
}

TEST (BoomModule, LevelCurveInterpolatesAndHoldsItsEnds)
{
    struct Case { float levelDb, correctionDb; };
    // Below −60 dB and above 3 dB the ends hold at 4.3 and −6.9 dB, and NaN takes the low end.
    // Between points the curve is linear: 1.5 dB lies halfway from 0 dB (−5.5) to 3 dB (−6.9),
    // giving −6.2.
    const Case cases[] { { -100.0f, 4.3f }, { -60.0f, 4.3f }, { -54.0f, 4.2f }, { -45.0f, 3.95f }, { -21.0f, 0.9f },
                         { -10.5f, -1.55f }, { 0.0f, -5.5f }, { 1.5f, -6.2f }, { 3.0f, -6.9f }, { 40.0f, -6.9f },
                         { std::numeric_limits<float>::quiet_NaN(), 4.3f } };
    for (const auto& c : cases)
        EXPECT_NEAR (boomLevelCurve (c.levelDb), c.correctionDb, 1e-5f) << c.levelDb;
}

TEST (BoomModule, NonFiniteValueInTheResonantLoopResetsIt)
{
    BoomResonantLoop::Coefficients c;
    c.lowPass60 = 0.0078f;
    c.smoothing = 0.02f;
    c.band = 0.08f;
    c.rise = 0.004f;
    c.fall = 0.0002f;
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    // A pointer to member lets the same run poison first the feedback state and then the low-pass
    // state, each with NaN, +inf and −inf in turn.
    for (float BoomResonantLoop::*state : { &BoomResonantLoop::feedback, &BoomResonantLoop::lowPass60 })
        for (float poison : { nan, inf, -inf })
        {
            BoomResonantLoop loop;
            // 200 steps of a sine give both states nonzero values before one of them is poisoned.
            for (int i = 0; i < 200; ++i)
                loop.step (0.6f * std::sin (0.05f * (float) i), c);
            loop.*state = poison;
            const float out = loop.step (0.5f, c);
            EXPECT_TRUE (std::isfinite (out));
            // The loop counts as 0 and starts again from cleared states.
            EXPECT_EQ (loop.feedback, 0.0f);
            EXPECT_EQ (loop.lowPass60, 0.0f);
            // After 500 clean steps the output must be finite and nonzero, showing the reset loop
            // runs again rather than staying stuck at 0.
            float next = 0.0f;
            for (int i = 0; i < 500; ++i)
                next = loop.step (0.6f * std::sin (0.05f * (float) i), c);
            EXPECT_TRUE (std::isfinite (next));
            EXPECT_NE (next, 0.0f);
        }
}

TEST (BoomEngine, ChainInAfterALatentModuleLinesUpWithTheChainSignal)
{
    // DRIVE at amount 0 only delays by its latency, so BOOM behind it sees the chain input delayed as
    // much as its own input: both sources give the same output.
    const auto left = noise (4000, 5), right = noise (4000, 6);
    // Indexed by the source value, so boomOwn and boomChainIn must be 0 and 1 in some order.
    std::array<std::vector<float>, 2> outputs[2];
    for (int source : { boomOwn, boomChainIn })
    {
        auto engine = std::make_unique<DrevelProcessor> ((int) (moduleBit (BOOM) | moduleBit (DRIVE)), 0);
        for (const auto& [id, value] : { std::pair { "boom_on", 1.0f }, { "boom_type", (float) boomRBassHp },
                                         { "boom_src", (float) source }, { "boom_pos", 5.0f }, { "boom_amt", 1.0f },
                                         { "drv_on", 1.0f }, { "drv_amt", 0.0f }, { "drv_pos", 1.0f } })
            setParameter (*engine, id, value);
        // Prepared for blocks of 300 samples, the same size runEngine uses below.
        engine->prepareToPlay (rate, 300);
        outputs[source] = runEngine (*engine, left, right, 300);
    }
    EXPECT_EQ (outputs[boomOwn], outputs[boomChainIn]);
    // The RMS check keeps the equality from passing on two silent outputs.
    EXPECT_GT (rms (outputs[boomOwn][0], 2, 4000), 0.01);
}
