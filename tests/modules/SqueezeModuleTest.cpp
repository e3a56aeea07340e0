/*
 * Checks the squeeze module at three levels: its main voice driven block by block, its punch stage
 * driven with an explicit side chain, and the whole DrevelProcessor configured only through
 * parameters. The helpers prepare a fresh module at 48 kHz, run copies of a stereo signal through
 * it in blocks with neutral tweaks, and read a settled level in dB from a constant or a sine
 * input. Expected values come from three kinds of check: closed-form static curves, exact equality
 * with a plain delayed input, or two runs that must agree sample for sample. Every test builds its
 * own module, stage or engine, so no state carries over between cases.
 */
#include <gtest/gtest.h>

#include "engine/DrevelProcessor.h"
#include "engine/EngineTestUtils.h"

#include <memory>

using namespace drevelry;
using namespace drevelry::test;

namespace
{
// All six tweak factors at 1; every main-voice run and each punch run that does not set its own
// tweaks passes this set.
constexpr SqueezeTweaks neutralTweaks { 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f };
// Sizes written as testRate samples mean one second of audio.
constexpr double testRate = 48000.0;

// Amplitude ratio to dB, for example 0.5 gives about -6.02; a zero gain gives minus infinity, so
// callers divide only by nonzero samples.
double toDb (double gain)
{
    return 20.0 * std::log10 (gain);
}

// Inverse of toDb: -20 dB gives 0.1 and 0 dB gives 1.
double fromDb (double gainDb)
{
    return std::pow (10.0, gainDb / 20.0);
}

// Each test gets its own heap module prepared at testRate; the tests that pass 64 do so in order
// to feed blocks longer than prepared.
std::unique_ptr<SqueezeModule> preparedModule (int blockSize = 512)
{
    auto module = std::make_unique<SqueezeModule>();
    module->prepareMainVoice (testRate, blockSize);
    return module;
}

// Runs the main voice over a stereo signal in blocks; returns both channels.
std::array<std::vector<float>, 2> runMainVoice (SqueezeModule& module, std::vector<float> left, std::vector<float> right,
                                                SqueezeType type, float amount, int mainDelay, int sideChainDelay,
                                                int blockSize = 512)
{
    // The last block may be short: 3000 samples in 512-sample blocks give five full blocks and one
    // of 440.
    for (size_t start = 0; start < left.size(); start += (size_t) blockSize)
    {
        const int n = (int) std::min ((size_t) blockSize, left.size() - start);
        // Processes the by-value copies in place, so the caller's vectors stay untouched, and
        // passes both delays again with every block.
        module.processMainVoice (left.data() + start, right.data() + start, n, type, amount, neutralTweaks, mainDelay,
                                 sideChainDelay);
    }
    return { left, right };
}

// Output level in dB of a long constant input once every detector has settled.
double settledDcOutDb (SqueezeType type, double amount, double levelDb)
{
    auto module = preparedModule();
    // One second of a constant, for example -6 dB is about 0.501.
    const std::vector<float> x ((size_t) testRate, (float) fromDb (levelDb));
    const auto out = runMainVoice (*module, x, x, type, (float) amount, 0, 0);
    // Only the last sample of the left channel is read; both channels get the same input, and by
    // then every envelope has had a second to settle.
    return toDb (out[0].back());
}

// Output peak in dB of a steady 1 kHz sine once every detector has settled.
double settledSinePeakDb (SqueezeType type, double amount, double levelDb)
{
    auto module = preparedModule();
    // 1.5 seconds of sine; the peak is taken over the last quarter second, samples 60000 to 72000.
    const auto x = sine ((int) (testRate * 1.5), 1000.0, testRate, fromDb (levelDb));
    const auto out = runMainVoice (*module, x, x, type, (float) amount, 0, 0);
    return peakDb (out[0], x.size() - (size_t) testRate / 4, x.size());
}

std::unique_ptr<DrevelProcessor> squeezeEngine (uint32_t models, std::initializer_list<std::pair<const char*, float>> settings,
                                                double rate = 44100.0, int blockSize = 512, int lookaheadMode = 2)
{
    // Only the SQUEEZE module bit is set; models picks which voice models get built.
    auto engine = std::make_unique<DrevelProcessor> ((int) moduleBit (SQUEEZE), (int) models);
    for (const auto& [id, value] : settings)
        setParameter (*engine, id, value);
    // Parameters and the look-ahead mode are applied before prepareToPlay; with the defaults of
    // 44.1 kHz and mode 2 the engine tests expect a latency of 176 samples.
    engine->setLookaheadMode (lookaheadMode);
    engine->prepareToPlay (rate, blockSize);
    return engine;
}
} // namespace

TEST (SqueezeModule, LookaheadChoiceSetsTheSideChainDelays)
{
    // A 192-sample latency with a 48-sample "1 ms" look-ahead, as at 48 kHz.
    struct Case { int look; int lookahead, mainSideChain, punchSideChain; };
    // Each side-chain delay equals the 192-sample latency minus the look-ahead, except that at
    // full look-ahead the punch side chain is not delayed at all.
    const Case cases[] { { 0, 0, 192, 192 }, { 1, 48, 144, 144 }, { 2, 192, 144, 0 } };
    DrevelProcessor engine ((int) moduleBit (SQUEEZE), 0);
    engine.prepareToPlay (48000.0, 512);
    for (const auto& c : cases)
    {
        setParameter (engine, "sq_look", (float) c.look);
        // Recomputing the settings directly from the stored parameters shows the delays without
        // running any audio; the second argument scales the amounts, as the next test shows.
        engine.module<SqueezeModule>().update (engine.moduleParameterValues().read<SqueezeModule>(), 1.0f);
        const auto& s = engine.module<SqueezeModule>().settings;
        EXPECT_EQ (s.lookaheadSamples, c.lookahead) << c.look;
        EXPECT_EQ (s.sideChainDelay, c.mainSideChain) << c.look;
        EXPECT_EQ (s.punchSideChainDelay, c.punchSideChain) << c.look;
    }
}

// With a scale of 0.5 the amount becomes 0.8 × 0.5 = 0.4, punch type 0 takes sq_punch to get 0.6 ×
// 0.5 = 0.3, and type 1 takes sq_punch2 to get 0.2 × 0.5 = 0.1.
TEST (SqueezeModule, AmountsScaleWithIntensityAndThePunchTypePicksItsDepth)
{
    DrevelProcessor engine ((int) moduleBit (SQUEEZE), 0);
    setParameter (engine, "sq_amt", 0.8f);
    setParameter (engine, "sq_punch", 0.6f);
    setParameter (engine, "sq_punch2", 0.2f);
    setParameter (engine, "sq_tw5", 1.5f);
    engine.prepareToPlay (44100.0, 512);
    for (int punchType : { 0, 1 })
    {
        setParameter (engine, "sq_ptype", (float) punchType);
        engine.module<SqueezeModule>().update (engine.moduleParameterValues().read<SqueezeModule>(), 0.5f);
        const auto& s = engine.module<SqueezeModule>().settings;
        EXPECT_FLOAT_EQ (s.amount, 0.4f);
        EXPECT_FLOAT_EQ (s.punchAmount, punchType == 1 ? 0.1f : 0.3f);
        EXPECT_FLOAT_EQ (s.tweaks[4], 1.5f); // tweaks are taken as stored
    }
}

TEST (SqueezeModule, CompressorTypesFollowTheirStaticCurveOnConstantInput)
{
    // On a constant input every envelope settles exactly, so the static curves can be solved.
    const auto compressorCurve = [] (double ratio, double thresholdDb, double makeupDb, double levelDb)
    {
        // Hard-knee curve with slope 1/ratio above the threshold; Smooth at a = 0.5 and -6 dB has
        // its threshold at -12 dB and makeup of 4 dB, giving -6 + 4 + 6 × (0.25 - 1) = -6.5 dB.
        return levelDb + makeupDb + (levelDb > thresholdDb ? (levelDb - thresholdDb) * (1.0 / ratio - 1.0) : 0.0);
    };
    // The FET type's feedback detector settles where its gain g satisfies
    // g (1.5 K (A g - theta) + 1) = 1; its output stage then shapes A g.
    const auto fetCurve = [] (double a, double levelDb)
    {
        const double amp = fromDb (levelDb);
        // Detector threshold as an amplitude, 0.134 at a = 0.5.
        const double theta = 0.05 + 0.12 * (1.0 - 0.6 * a);
        // Detector gain factor K, 23 at a = 0.5.
        const double k = 30.0 * a + 8.0;
        double g = 1.0;
        if (amp > theta)
        {
            const double b = 1.0 - 1.5 * k * theta;
            // Rewriting the settling condition gives 1.5 K A g² + b g - 1 = 0 with b = 1 - 1.5 K
            // theta; this is its positive root. At or below the threshold the gain stays 1.
            g = (-b + std::sqrt (b * b + 6.0 * k * amp)) / (3.0 * k * amp);
        }
        double y = amp * g;
        // Adds a second-order term weighted by the gain reduction 1 - g, so it vanishes while the
        // detector is idle.
        y += y * y * (1.0 - g) * a * 0.8;
        const double w = 1.05 * y;
        // The fourth-root divisor makes w over it approach 0.9 as w grows; the result then gets a
        // makeup of 9a + 4 dB and a factor of 0.92.
        const double z = (0.05 * y * y + w) / std::pow (std::pow (w * w / 0.81, 2.0) + 1.0, 0.25)
                       * fromDb (9.0 * a + 4.0) * 0.92;
        // Soft ceiling: roughly z for small z, approaching 1.25 for large z.
        return toDb (z / std::pow (std::pow (z / 1.25, 6.0) + 1.0, 1.0 / 6.0));
    };

    struct Case { SqueezeType type; double amount, levelDb; };
    const Case cases[] {
        { SqueezeType::smooth, 0.5, -30.0 }, { SqueezeType::smooth, 0.5, -6.0 }, { SqueezeType::smooth, 1.0, -3.0 },
        { SqueezeType::pump, 0.25, -20.0 }, { SqueezeType::pump, 0.5, -6.0 }, { SqueezeType::pump, 1.0, -1.0 },
        { SqueezeType::fet76, 0.5, -30.0 }, { SqueezeType::fet76, 0.5, -12.0 }, { SqueezeType::fet76, 0.2, -6.0 },
        { SqueezeType::fet76, 1.0, 0.0 },
    };
    for (const auto& c : cases)
    {
        const double a = c.amount;
        double expected = 0.0;
        // Smooth uses ratio 4, threshold -24a dB and makeup 8a dB; Pump uses ratio 12, threshold
        // -32a dB and makeup 12a dB.
        if (c.type == SqueezeType::smooth)
            expected = compressorCurve (4.0, -24.0 * a, 8.0 * a, c.levelDb);
        else if (c.type == SqueezeType::pump)
            expected = compressorCurve (12.0, -32.0 * a, 12.0 * a, c.levelDb);
        else
            expected = fetCurve (a, c.levelDb);
        // A tolerance of 0.01 dB means the settled output has to sit on the curve, not just near
        // it.
        EXPECT_NEAR (settledDcOutDb (c.type, a, c.levelDb), expected, 0.01)
            << "type " << (int) c.type << ", amount " << a << ", level " << c.levelDb;
    }
}

TEST (SqueezeModule, SpectraAddsMakeupBelowMinus22AndCompressesAboveIt)
{
    for (double a : { 0.25, 0.75 })
    {
        // At a = 0.25, s = 0.6225 and the slope above -22 dB is 0.3775; at a = 0.75, s = 0.8675
        // and the slope is 0.1325.
        const double s = 0.49 * a + 0.5;
        for (double level : { -50.0, -35.0 })
            EXPECT_NEAR (settledSinePeakDb (SqueezeType::spectra, a, level) - level, 8.0 * a, 0.05) << a;
        // Above -22 dB each input dB moves the output by 1 - s dB.
        const double slope = (settledSinePeakDb (SqueezeType::spectra, a, 0.0)
                              - settledSinePeakDb (SqueezeType::spectra, a, -12.0)) / 12.0;
        // The slope is measured between -12 and 0 dB, both above the knee.
        EXPECT_NEAR (slope, 1.0 - s, 0.03) << a;
    }
}

TEST (SqueezeModule, CharacterTypesHoldTheirLevelsOnSteadyTones)
{
    // Gives s = 1.01456, a floor of 8.6144 dB, a ceiling of 7.5936 dB and makeup of 4.2968 dB.
    const double a = 0.5104;

    // Omni rides the level towards -20 dB within its floor and ceiling, plus makeup.
    const double s = (a - 0.5) * 1.4 + 1.0;
    for (double level : { -40.0, -30.0, -20.0, -12.0, -6.0 })
    {
        // At -40 dB the ride of 20.29 dB is capped at 7.5936, so the expected output is about
        // -28.11 dB; at -6 dB the ride of -14.2 dB is floored at -8.6144, giving about -10.32 dB.
        const double rideDb = std::clamp ((-20.0 - level) * s, -(11.0 * a + 3.0), 9.0 * a + 3.0);
        EXPECT_NEAR (settledSinePeakDb (SqueezeType::omni, a, level), level + rideDb + 4.5 * a + 2.0, 1.5) << level;
    }

    // Devil's output meter follows its input meter, so loud material keeps its level through the drive.
    for (double level : { -6.0, -3.0, 0.0 })
        EXPECT_NEAR (settledSinePeakDb (SqueezeType::devil, a, level), level, 0.25) << level;

    // Gulp moves its gain with the crest factor only: a steady tone keeps one gain at any level.
    const double reference = settledSinePeakDb (SqueezeType::gulp, a, -20.0) + 20.0;
    // The gain measured at -20 dB is the reference; every other level must land within 0.1 dB of
    // it.
    for (double level : { -40.0, -30.0, -12.0, -6.0 })
        EXPECT_NEAR (settledSinePeakDb (SqueezeType::gulp, a, level) - level, reference, 0.1) << level;
}

TEST (SqueezeModule, LookaheadDetectorsReadTheSideChainEarly)
{
    // With main delay M and side-chain delay M - l, the output is the output of main delay l with an
    // undelayed side chain, delayed by M - l: the detectors of Spectra and Omni see l samples ahead.
    const int mainDelay = 192;
    // A second of silence first: Omni's level in dB starts at 0 and must settle on the silence the
    // delayed run sees first before the two runs can agree.
    const size_t start = (size_t) testRate;
    // Seeded noise, so both runs in each case see the same samples.
    const auto x = noise ((int) start + 6000, 41);
    std::vector<float> input (x.size(), 0.0f);
    // A quiet stretch at 0.05 of full level and then a jump after 3000 samples gives the detectors
    // a step to anticipate.
    for (size_t i = start; i < input.size(); ++i)
        input[i] = x[i] * (i > start + 3000 ? 1.0f : 0.05f);

    for (SqueezeType type : { SqueezeType::spectra, SqueezeType::omni })
        for (int lookahead : { 0, 48, mainDelay })
        {
            // Two fresh modules, so neither run inherits envelope state from the other.
            auto a = preparedModule(), b = preparedModule();
            // For l = 0 both delays are 192 and the comparison shift is 192; for l = 192 the two
            // runs are identical and the shift is 0.
            const auto late = runMainVoice (*a, input, input, type, 0.6f, mainDelay, mainDelay - lookahead);
            const auto early = runMainVoice (*b, input, input, type, 0.6f, lookahead, 0);
            const auto expected = delayed (early[0], mainDelay - lookahead);
            // Only samples from the end of the silence on are compared, because before that point
            // the two runs may still disagree.
            for (size_t i = start; i < x.size(); ++i)
                ASSERT_NEAR (late[0][i], expected[i], 1e-6f) << (int) type << " look-ahead " << lookahead << " at " << i;
        }
}

TEST (SqueezeModule, AmountAtOrBelowAThousandthIsAnExactDelay)
{
    const auto left = noise (3000, 42), right = noise (3000, 43);
    // Covers every type from the first enum value through gulp.
    for (int t = 0; t <= (int) SqueezeType::gulp; ++t)
    {
        auto module = preparedModule();
        // The 132-sample side-chain delay must not reach the output; only the 176-sample main
        // delay shows up.
        const auto out = runMainVoice (*module, left, right, (SqueezeType) t, 0.001f, 176, 132);
        // Exact equality: at this amount not even rounding from a gain may appear.
        EXPECT_EQ (out[0], delayed (left, 176)) << t;
        EXPECT_EQ (out[1], delayed (right, 176)) << t;
    }
}

TEST (SqueezeModule, SmallAmountsBlendTowardsTheDelayedDryBlock)
{
    // Below its threshold Smooth only applies its makeup of 8a dB, so the blend is visible exactly:
    // the amount a mixes the processed block in by 8a, fully from an eighth on.
    struct Case { float amount; double wetShare; };
    // The wet share is 8a capped at 1: 0.03125 gives 0.25, 0.0625 gives 0.5, and 0.125 and above
    // give all of it.
    const Case cases[] { { 0.03125f, 0.25 }, { 0.0625f, 0.5 }, { 0.125f, 1.0 }, { 0.5f, 1.0 } };
    for (const auto& c : cases)
    {
        auto module = preparedModule();
        // A constant of 0.1 is -20 dB, below Smooth's threshold of -24a dB for every amount
        // listed, so only the makeup applies.
        const std::vector<float> x (4096, 0.1f);
        const auto out = runMainVoice (*module, x, x, SqueezeType::smooth, c.amount, 0, 0);
        // At a = 0.0625 the makeup is 0.5 dB, about ×1.0593, so the expected output is 0.1 × (1 +
        // 0.0593 × 0.5) ≈ 0.10297.
        const double expected = 0.1 * (1.0 + (fromDb (8.0 * c.amount) - 1.0) * c.wetShare);
        EXPECT_NEAR (out[0].back(), expected, 1e-6) << c.amount;
    }
}

TEST (SqueezeModule, LongerBlockThanPreparedGrowsTheCopies)
{
    // Prepared for 64 samples, then fed 700 at once: the copies grow instead of overflowing, and the
    // result is the one of small blocks.
    const auto left = noise (2800, 44), right = noise (2800, 45);
    for (int t = 0; t <= (int) SqueezeType::gulp; ++t)
    {
        auto big = preparedModule (64), small = preparedModule (64);
        // 2800 samples are four 700-sample blocks; the 64-sample run needs 43 full blocks and one
        // of 48.
        const auto a = runMainVoice (*big, left, right, (SqueezeType) t, 0.7f, 96, 48, 700);
        const auto b = runMainVoice (*small, left, right, (SqueezeType) t, 0.7f, 96, 48, 64);
        // The copy buffers must have grown to at least the largest block seen.
        EXPECT_GE (big->sideChainCopy.getNumSamples(), 700);
        EXPECT_GE (big->dryCopy.getNumSamples(), 700);
        EXPECT_EQ (a[0], b[0]) << t;
        EXPECT_EQ (a[1], b[1]) << t;
    }
}

//==============================================================================
namespace
{
// Per-run arguments for runPunch; tweaks defaults to the neutral set, so a three-value brace list
// is enough.
struct PunchRun
{
    SqueezePunchType type;
    float amount;
    int sideChainDelay;
    SqueezeTweaks tweaks = neutralTweaks;
};

std::array<std::vector<float>, 2> runPunch (const PunchRun& run, std::vector<float> left, std::vector<float> right,
                                            const std::vector<float>& side, int blockSize = 512)
{
    // A fresh stage reset before its first block, so every run starts from rest.
    auto stage = std::make_unique<SqueezePunchStage>();
    stage->reset();
    // Both side-chain channels get the same slice of side each block; on a short last block only n
    // samples are refreshed, and only n are processed.
    juce::AudioBuffer<float> sideChain (2, blockSize);
    for (size_t start = 0; start < left.size(); start += (size_t) blockSize)
    {
        const int n = (int) std::min ((size_t) blockSize, left.size() - start);
        for (int c = 0; c < 2; ++c)
            sideChain.copyFrom (c, 0, side.data() + start, n);
        stage->process (left.data() + start, right.data() + start, n, testRate, run.type, run.amount, sideChain,
                        run.sideChainDelay, run.tweaks);
    }
    return { left, right };
}
} // namespace

TEST (SqueezePunchStage, CleanSettlesConstantInputAtThirtyPercentOfTheSteadyCut)
{
    // A constant lies wholly below 100 Hz, where the stage applies 30 % of its -6p dB target.
    for (float p : { 0.25f, 0.5f, 1.0f })
    {
        // The side chain is the input itself, as in most punch tests.
        const std::vector<float> x ((size_t) testRate, 0.5f);
        const auto out = runPunch ({ SqueezePunchType::clean, p, 0 }, x, x, x);
        // The target of -6p dB at 30 % gives -1.8p dB, for example about -0.9 dB or ×0.90 at p =
        // 0.5.
        EXPECT_NEAR (toDb (out[0].back() / 0.5), -1.8 * p, 1e-3) << p;
        EXPECT_NEAR (toDb (out[1].back() / 0.5), -1.8 * p, 1e-3) << p;
    }
}

TEST (SqueezePunchStage, CleanRaisesTheOnsetOfABurst)
{
    const float p = 1.0f;
    // A quarter second of silence followed by a quarter second of 1 kHz sine at 0.5.
    std::vector<float> x ((size_t) testRate / 2, 0.0f);
    const auto burst = sine ((int) x.size() / 2, 1000.0, testRate, 0.5);
    std::copy (burst.begin(), burst.end(), x.begin() + (long) x.size() / 2);
    const auto out = runPunch ({ SqueezePunchType::clean, p, 0 }, x, x, x);

    double onsetGainDb = -100.0, tailGainDb = 100.0;
    const size_t onset = x.size() / 2;
    for (size_t i = onset; i < x.size(); ++i)
    {
        // Samples near zero crossings are skipped so the gain ratio is not dominated by tiny
        // divisors.
        if (std::abs (x[i]) < 0.4f)
            continue;
        const double g = toDb (std::abs (out[0][i] / x[i]));
        // The onset window is the first 10 ms, 480 samples; the tail window is the last 2000
        // samples.
        if (i < onset + (size_t) (0.01 * testRate))
            onsetGainDb = std::max (onsetGainDb, g);
        else if (i > x.size() - 2000)
            tailGainDb = std::min (tailGainDb, g);
    }
    EXPECT_GT (onsetGainDb, 1.0);
    // The onset boost has to stay within 9p dB, plus a margin of 0.1.
    EXPECT_LE (onsetGainDb, 9.0 * p + 0.1);
    EXPECT_LT (tailGainDb, 0.0);
}

TEST (SqueezePunchStage, CleanSideChainDelayDelaysOnlyTheDetector)
{
    const auto x = noise (5000, 46);
    std::vector<float> side (x);
    for (size_t i = 0; i < side.size(); ++i)
        side[i] *= (i / 700) % 2 == 0 ? 1.0f : 0.1f;
    const int delay = 144;
    const auto late = runPunch ({ SqueezePunchType::clean, 0.8f, delay }, x, x, side);
    const auto early = runPunch ({ SqueezePunchType::clean, 0.8f, 0 }, x, x, delayed (side, delay));
    // Delaying the detector by 144 must equal delaying the side signal by 144 before it arrives,
    // sample for sample.
    EXPECT_EQ (late[0], early[0]);
}

TEST (SqueezePunchStage, ChokeDucksQuietMaterialDecibelForDecibel)
{
    struct Case { double levelDb; float p, tweak5; double expectedDb; };
    // The cut scales with p and with tweak 5: halving p halves -10 dB to -5 dB, and doubling tweak
    // 5 restores -10 dB.
    const Case cases[] {
        { -6.0, 1.0f, 1.0f, 0.0 },      // loud material passes
        { -23.0, 1.0f, 1.0f, -10.0 },
        { -23.0, 0.5f, 1.0f, -5.0 },
        { -23.0, 0.5f, 2.0f, -10.0 },
        { -60.0, 1.0f, 1.0f, -36.0 },   // the duck stops at 36 dB
    };
    for (const auto& c : cases)
    {
        SqueezeTweaks tweaks = neutralTweaks;
        tweaks[4] = c.tweak5;
        // Three seconds of a constant, so the duck has fully settled by the last sample.
        const std::vector<float> x ((size_t) testRate * 3, (float) fromDb (c.levelDb));
        const auto out = runPunch ({ SqueezePunchType::choke, c.p, 0, tweaks }, x, x, x);
        EXPECT_NEAR (toDb (out[0].back() / x.back()), c.expectedDb, 0.01) << c.levelDb << " dB, p " << c.p;
        // Both channels take one shared gain.
        EXPECT_EQ (out[0], out[1]);
    }
}

TEST (SqueezePunchStage, AmountAtOrBelowAThousandthLeavesTheBlockUnchanged)
{
    const auto x = noise (2000, 47);
    for (auto type : { SqueezePunchType::clean, SqueezePunchType::choke })
    {
        // Even with a side-chain delay of 10 the block has to come back unchanged.
        const auto out = runPunch ({ type, 0.001f, 10 }, x, x, x);
        EXPECT_EQ (out[0], x);
        EXPECT_EQ (out[1], x);
    }
}

//==============================================================================
TEST (SqueezeEngine, SwitchedOffDelaysEveryTypeAndLookaheadExactly)
{
    const auto left = noise (1500, 51), right = noise (1500, 52);
    // Runs with no models and with only the Omni model; all eleven types and all three look
    // choices give the same 176-sample delay at the default rate and mode.
    for (uint32_t models : { 0u, (uint32_t) modelOmnipressor })
        for (int type = 0; type <= 10; ++type)
            for (int look = 0; look <= 2; ++look)
            {
                auto engine = squeezeEngine (models, { { "sq_on", 0.0f }, { "sq_type", (float) type },
                                                       { "sq_look", (float) look } });
                // Processed in 256-sample blocks.
                const auto out = runEngine (*engine, left, right, 256);
                EXPECT_EQ (out[0], delayed (left, 176)) << "type " << type << " look " << look;
                EXPECT_EQ (out[1], delayed (right, 176)) << "type " << type << " look " << look;
            }
}

TEST (SqueezeEngine, NothingToDoIsAnExactDelayForEveryType)
{
    // Amount and punch at 0, or intensity 0 (which scales both), leave only the look-ahead delay,
    // also for the Omni voice with its own look-ahead in every look-ahead mode, and for the 76D voice.
    struct Case { double rate; int mode; int latency; };
    // The latency depends on both the rate and the look-ahead mode, as listed in each case.
    const Case rates[] { { 44100.0, 2, 176 }, { 44100.0, 0, 22 }, { 48000.0, 1, 48 }, { 96000.0, 2, 384 } };
    const auto left = noise (2500, 53), right = noise (2500, 54);
    for (const auto& r : rates)
        for (int type = 0; type <= 10; ++type)
            for (bool viaIntensity : { false, true })
            {
                // Either intensity 0 with amount 0.9 and punch 1, or intensity 1 with amount and
                // punch at 0.
                auto engine = squeezeEngine (
                    modelOmnipressor | model76D,
                    { { "sq_on", 1.0f }, { "sq_type", (float) type }, { "intensity", viaIntensity ? 0.0f : 1.0f },
                      { "sq_amt", viaIntensity ? 0.9f : 0.0f }, { "sq_punch", viaIntensity ? 1.0f : 0.0f } },
                    r.rate, 512, r.mode);
                // A wrong latency stops the case before the output comparison, which would
                // otherwise fail only because of the shift.
                ASSERT_EQ (engine->getSqueezeLatencySamples(), r.latency);
                const auto out = runEngine (*engine, left, right, 512);
                EXPECT_EQ (out[0], delayed (left, r.latency)) << r.rate << " type " << type << " intensity " << viaIntensity;
                EXPECT_EQ (out[1], delayed (right, r.latency)) << r.rate << " type " << type;
            }
}

TEST (SqueezeEngine, TypesWithoutTheirVoiceModelPassTheDelayedSignal)
{
    // Each of the manual, Omni, FET 76 and 76D voices exists only where its model is built: a type
    // whose model is missing never touches an unprepared voice.
    const auto left = noise (3000, 55), right = noise (3000, 56);
    // Each mask builds every model except one.
    const uint32_t withoutOmni = allModelsMask & ~(uint32_t) modelOmnipressor;
    const uint32_t withoutDmg = allModelsMask & ~(uint32_t) modelDmg;
    const uint32_t withoutCla = allModelsMask & ~(uint32_t) modelCla76Blue;
    const uint32_t without76D = allModelsMask & ~(uint32_t) model76D;
    struct Case { uint32_t models; int type; };
    // Types 7 to 10 run once with no models built and once with only their own model removed: 7
    // without Dmg, 8 without Omni, 9 without Cla76Blue and 10 without 76D.
    const Case cases[] { { 0u, 7 }, { 0u, 8 }, { 0u, 9 }, { 0u, 10 }, { withoutDmg, 7 }, { withoutOmni, 8 },
                         { withoutCla, 9 }, { without76D, 10 } };
    for (const auto& c : cases)
        for (float on : { 1.0f, 0.0f })
        {
            auto engine = squeezeEngine (c.models, { { "sq_on", on }, { "sq_type", (float) c.type },
                                                     { "sq_amt", 0.8f }, { "sq_punch", 0.0f } });
            const auto out = runEngine (*engine, left, right, 512);
            EXPECT_EQ (out[0], delayed (left, 176)) << "models " << c.models << " type " << c.type;
            EXPECT_EQ (out[1], delayed (right, 176)) << "models " << c.models << " type " << c.type;
            // The Omni voice never counts a sample in any of these cases.
            EXPECT_EQ (engine->module<SqueezeModule>().omni.sampleCount, 0) << "models " << c.models << " type " << c.type;
            if ((c.models & modelOmnipressor) == 0)
            {
                // Without the Omni model its work buffers are never allocated.
                EXPECT_TRUE (engine->module<SqueezeModule>().omni.work[0].empty()) << "models " << c.models << " type " << c.type;
            }
        }

    // The punch stage still follows the missing voice.
    auto engine = squeezeEngine (0u, { { "sq_on", 1.0f }, { "sq_type", 9.0f }, { "sq_punch", 1.0f } });
    // Type 9 with punch at full still changes the output even though none of its models are built.
    EXPECT_NE (runEngine (*engine, left, right, 512)[0], delayed (left, 176));
}

TEST (SqueezeEngine, OmniVoiceRunsOnlyWhileSelectedAndSwitchedOn)
{
    const auto left = noise (3000, 57), right = noise (3000, 58);
    auto off = squeezeEngine (modelOmnipressor, { { "sq_on", 0.0f }, { "sq_type", 8.0f } });
    runEngine (*off, left, right, 512);
    // While switched off the Omni voice counts no samples.
    EXPECT_EQ (off->module<SqueezeModule>().omni.sampleCount, 0);

    auto on = squeezeEngine (modelOmnipressor, { { "sq_on", 1.0f }, { "sq_type", 8.0f }, { "sq_punch", 0.0f } });
    const auto out = runEngine (*on, left, right, 512);
    // Switched on, it counts all 3000 samples.
    EXPECT_EQ (on->module<SqueezeModule>().omni.sampleCount, 3000);
    EXPECT_NE (out[0], delayed (left, 176));
    EXPECT_TRUE (allFinite (out[0]) && allFinite (out[1]));
}

TEST (SqueezeEngine, TypeChangeStartsTheNewTypeFromRest)
{
    // One engine runs FET 76, then switches to Gulp; the other delays only, then starts Gulp. Both
    // have delayed the same input, so once the new type starts from rest they agree exactly.
    const auto first = noise (20000, 59), second = noise (20000, 60);
    // The switching engine runs type 2 at amount 0.9; the fresh engine already sits on type 6 at
    // amount 0, so it only delays.
    auto switching = squeezeEngine (0u, { { "sq_on", 1.0f }, { "sq_type", 2.0f }, { "sq_amt", 0.9f }, { "sq_punch", 0.0f } });
    auto fresh = squeezeEngine (0u, { { "sq_on", 1.0f }, { "sq_type", 6.0f }, { "sq_amt", 0.0f }, { "sq_punch", 0.0f } });
    runEngine (*switching, first, first, 500);
    runEngine (*fresh, first, first, 500);
    // The switching engine changes type and the fresh one raises its amount, so both now run type
    // 6 at 0.9.
    setParameter (*switching, "sq_type", 6.0f);
    setParameter (*fresh, "sq_amt", 0.9f);
    // Exact equality on the second segment means type 6 kept no state from before the switch.
    EXPECT_EQ (runEngine (*switching, second, second, 500)[0], runEngine (*fresh, second, second, 500)[0]);
}

TEST (SqueezeEngine, LongerBlockThanPreparedMatchesSmallBlocks)
{
    const auto left = noise (4200, 61), right = noise (4200, 62);
    // Types 7 and 9 are left out because this mask builds only the Omni and 76D models.
    for (int type : { 0, 1, 2, 3, 4, 5, 6, 8, 10 })
    {
        std::array<std::vector<float>, 2> outputs[2];
        const int blockSizes[] { 700, 50 };
        for (int k = 0; k < 2; ++k)
        {
            // Prepared for 64 samples at 48 kHz, then fed 700-sample or 50-sample blocks; 4200
            // samples is six blocks of 700 or 84 blocks of 50.
            auto engine = squeezeEngine (modelOmnipressor | model76D, { { "sq_on", 1.0f }, { "sq_type", (float) type },
                                                             { "sq_look", 1.0f }, { "sq_amt", 0.8f } },
                                         48000.0, 64);
            outputs[k] = runEngine (*engine, left, right, blockSizes[k]);
        }
        EXPECT_EQ (outputs[0][0], outputs[1][0]) << type;
        EXPECT_EQ (outputs[0][1], outputs[1][1]) << type;
    }
}
