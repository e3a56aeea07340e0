/*
 * Tests the punch transient shaper: its look-ahead latency at each rate, the shape of its soft
 * clipper, how attack and sustain move the peaks and tails of drum-like hits, its behaviour on
 * steady tones and silence, and how the engine wraps it. runPunch feeds the module in 512-sample
 * blocks and returns the processed left channel. hitLevels then compares that output, shifted by
 * punch.lead, with the input, hit by hit.
 */
#include <gtest/gtest.h>

#include "engine/DrevelProcessor.h"
#include "modules/ChainTestSignals.h"
#include "modules/punch/PunchModule.h"

#include <algorithm>
#include <cmath>

using namespace drevelry;
using namespace drevelry::test;

namespace
{
constexpr double rate = 44100.0;

// Drum-like hits every 250 ms: a decaying noise burst over a quiet noise floor (never digital silence).
std::vector<float> hits (int n)
{
    auto out = noise (n, 5);
    const auto floorNoise = noise (n, 6);
    // 0.25 s at 44100 Hz is 11025 samples between hits.
    const int period = (int) (rate * 0.25);
    for (int i = 0; i < n; ++i)
    {
        const double t = (i % period) / rate;
        // t restarts at each period, so every hit is a noise burst scaled by 1.6 that decays with
        // a 30 ms time constant.
        out[(size_t) i] = (float) (out[(size_t) i] * 1.6 * std::exp (-t / 0.03) + floorNoise[(size_t) i] * 0.002);
    }
    return out;
}

std::vector<float> runPunch (PunchModule& punch, std::vector<float> x, float attack, float sustain, float clip)
{
    // The right channel is processed alongside the left and then dropped; only the left is
    // returned.
    auto right = x;
    for (size_t start = 0; start < x.size(); start += 512)
    {
        // The last block may be shorter than 512 when the length is not a multiple of it.
        const int n = (int) std::min<size_t> (512, x.size() - start);
        float* channels[] { x.data() + start, right.data() + start };
        punch.process (channels, n, attack, sustain, clip);
    }
    return x;
}

// Peak and tail level of every hit after the first second (detectors settled), in dB against the
// input's, with the output aligned by the look-ahead.
struct HitLevels
{
    double attackDb, tailDb;
};

HitLevels hitLevels (const std::vector<float>& in, const std::vector<float>& out, int lead)
{
    const int period = (int) (rate * 0.25);
    double inPeak = 0, outPeak = 0, inTail = 0, outTail = 0;
    // Hits start at one second and the loop steps by whole periods; it stops early enough that
    // out[i + lead] stays inside the output for the last hit's tail.
    for (int start = (int) rate; start + period <= (int) in.size() - lead; start += period)
    {
        // The attack window is the first 4 ms of a hit (176 samples at 44100 Hz). Sums of
        // magnitudes are used, so the sample count cancels in the ratio.
        for (int i = start; i < start + (int) (rate * 0.004); ++i)
        {
            inPeak += std::abs (in[(size_t) i]);
            outPeak += std::abs (out[(size_t) (i + lead)]);
        }
        // The tail window runs from 60 ms to 200 ms after each onset (samples 2646 to 8820 of the
        // period) and sums energy.
        for (int i = start + (int) (rate * 0.06); i < start + (int) (rate * 0.2); ++i)
        {
            inTail += (double) in[(size_t) i] * in[(size_t) i];
            outTail += (double) out[(size_t) (i + lead)] * out[(size_t) (i + lead)];
        }
    }
    // The attack ratio is of amplitude sums, so it takes 20 log10; the tail ratio is of energies,
    // so it takes 10 log10. Both are in dB against the input.
    return { 20.0 * std::log10 (outPeak / inPeak), 10.0 * std::log10 (outTail / inTail) };
}
} // namespace

TEST (PunchModule, LookAheadIsTheLatencyAtEveryRate)
{
    struct Case { double rate; int32_t lead; };
    // Lead is the latency in samples; the table also pins the extremes of 1 MHz and 100 Hz.
    const Case cases[] { { 22050.0, 60 }, { 44100.0, 120 }, { 48000.0, 131 }, { 96000.0, 262 },
                         { 192000.0, 525 }, { 1.0e6, 2047 }, { 100.0, 1 } };
    for (const auto& c : cases)
    {
        PunchModule punch;
        punch.prepare (c.rate, 512, 1);
        EXPECT_EQ (punch.lead, c.lead) << c.rate;
    }

    // The engine must report the module's lead as its own latency at the common host rates.
    for (const auto& c : { Case { 44100.0, 120 }, Case { 48000.0, 131 }, Case { 96000.0, 262 } })
    {
        DrevelProcessor engine ((int) moduleBit (PUNCH), 0);
        engine.prepareToPlay (c.rate, 256);
        EXPECT_EQ (engine.getLatencySamples(), c.lead) << c.rate;
    }
}

TEST (PunchModule, SoftClipIsOddContinuousAndBelowItsCeiling)
{
    // The knee is probed from both sides with a step of 1e-7 to show that the value and the slope
    // meet there.
    const double knee = 0.992, h = 1e-7;
    EXPECT_NEAR (PunchModule::softClip (knee - h), PunchModule::softClip (knee + h), 1e-6);
    const double slopeBelow = (PunchModule::softClip (knee - h) - PunchModule::softClip (knee - 2 * h)) / h;
    const double slopeAbove = (PunchModule::softClip (knee + 2 * h) - PunchModule::softClip (knee + h)) / h;
    EXPECT_NEAR (slopeBelow, PunchModule::clipSlope, 1e-4);
    EXPECT_NEAR (slopeAbove, PunchModule::clipSlope, 1e-4);
    EXPECT_NEAR (PunchModule::softClip (knee), PunchModule::clipKnee, 1e-7);
    // The slope at zero is 1.1171, the same small-signal gain the engine test below expects with
    // the clip stage fully on.
    EXPECT_NEAR (PunchModule::softClip (1e-6) / 1e-6, 1.1171, 1e-6);

    double previous = 0.0;
    // The sweep to 50 in steps of 0.001 checks that the output stays under 0.989, never falls, and
    // is exactly odd.
    for (double y = 0.0; y < 50.0; y += 0.001)
    {
        const double z = PunchModule::softClip (y);
        EXPECT_LE (z, 0.989) << y;
        EXPECT_GE (z, previous) << y;
        EXPECT_EQ (PunchModule::softClip (-y), -z) << y;
        previous = z;
    }
    EXPECT_NEAR (PunchModule::softClip (1e30), 0.989, 1e-9);
}

TEST (PunchModule, AttackAndSustainShapeHitsAndTails)
{
    const auto in = hits ((int) rate * 4);
    struct Case { float attack, sustain; double minAttackDb, maxAttackDb, minTailDb, maxTailDb; };
    // Attack and sustain run from 0 to 1 with 0.5 neutral. The bounds are one-sided ranges in dB,
    // and the neutral row allows only 1e-6 dB either way.
    const Case cases[] {
        { 0.5f, 0.5f, -1e-6, 1e-6, -1e-6, 1e-6 }, // neutral: the input, delayed
        { 1.0f, 0.5f, 1.5, 20.0, -1.0, 20.0 },    // +100 % attack raises the hits
        { 0.0f, 0.5f, -20.0, -1.5, -20.0, 1.0 },  // -100 % attack lowers them
        { 0.5f, 1.0f, -1.0, 20.0, 1.0, 30.0 },    // +100 % sustain raises the tails
        { 0.5f, 0.0f, -20.0, 1.0, -30.0, -1.0 },  // -100 % sustain lowers them
    };
    for (const auto& c : cases)
    {
        PunchModule punch;
        punch.prepare (rate, 512, 1);
        // Clip 0 keeps the clipper out, so only the shaping is measured.
        const auto out = runPunch (punch, in, c.attack, c.sustain, 0.0f);
        const auto levels = hitLevels (in, out, punch.lead);
        EXPECT_GE (levels.attackDb, c.minAttackDb) << c.attack << " " << c.sustain;
        EXPECT_LE (levels.attackDb, c.maxAttackDb) << c.attack << " " << c.sustain;
        EXPECT_GE (levels.tailDb, c.minTailDb) << c.attack << " " << c.sustain;
        EXPECT_LE (levels.tailDb, c.maxTailDb) << c.attack << " " << c.sustain;
    }
}

TEST (PunchModule, SteadySineGetsNoAttackGain)
{
    PunchModule punch;
    punch.prepare (rate, 512, 1);
    const auto in = sine ((int) rate * 2, 1000.0, rate, 0.5);
    const auto out = runPunch (punch, in, 1.0f, 0.5f, 0.0f);
    EXPECT_LT (std::abs (punch.attackGainDb), 0.1);
    // The comparison skips the first second and shifts the output by the lead so matching samples
    // line up.
    const size_t from = (size_t) rate, to = in.size() - (size_t) punch.lead;
    EXPECT_NEAR (rms (out, from + (size_t) punch.lead, to + (size_t) punch.lead) / rms (in, from, to), 1.0, 0.01);
}

TEST (PunchModule, TenMillisecondsOfSilenceClearTheDetectorsButNotTheAttackGain)
{
    PunchModule punch;
    punch.prepare (rate, 512, 1);
    auto signal = hits ((int) (rate * 1.01));
    runPunch (punch, signal, 1.0f, 1.0f, 1.0f);
    ASSERT_NE (punch.attackGainDb, 0.0);

    // One sample short of silenceTime, the detectors still hold a level.
    std::vector<float> silence ((size_t) punch.silenceTime - 1, 0.0f);
    runPunch (punch, silence, 1.0f, 1.0f, 1.0f);
    EXPECT_GT (punch.peakLevel, 0.0);
    EXPECT_GT (punch.transientHold, 0.0);

    // The one further sample reaches silenceTime and clears every detector and counter, while
    // attackGainDb keeps its value.
    silence.assign (1, 0.0f);
    runPunch (punch, silence, 1.0f, 1.0f, 1.0f);
    for (double level : { punch.transientHold, punch.lowState, punch.floorLevel, punch.peakLevel, punch.holdLevel,
                          punch.tailLevelFast, punch.tailPeakFast, punch.tailLevelSlow, punch.tailPeakSlow })
        EXPECT_EQ (level, 0.0);
    EXPECT_EQ (punch.holdCount, 0);
    EXPECT_EQ (punch.transientHoldCount, 0);
    EXPECT_NE (punch.attackGainDb, 0.0);

    // Only reset clears attackGainDb and rewinds the write index; after it, silence in must give
    // exact silence out.
    punch.reset();
    EXPECT_EQ (punch.attackGainDb, 0.0);
    EXPECT_EQ (punch.writeIndex, 0);
    const auto out = runPunch (punch, std::vector<float> (300, 0.0f), 1.0f, 1.0f, 1.0f);
    EXPECT_EQ (out, std::vector<float> (300, 0.0f));
}

TEST (PunchEngine, OffIsAPureDelayAndOnAtNeutralPassesSmallSignals)
{
    struct Case { bool on; float clip; double gain; };
    // With the clip stage blended in, small signals see the clipper's slope at 0.
    const Case cases[] { { false, 1.0f, 1.0 }, { true, 0.0f, 1.0 }, { true, 1.0f, 1.1171 } };
    for (const auto& c : cases)
    {
        DrevelProcessor engine ((int) moduleBit (PUNCH), 0);
        setParameter (engine, "pun_on", c.on ? 1.0f : 0.0f);
        setParameter (engine, "pun_clip", c.clip);
        engine.prepareToPlay (44100.0, 512);

        auto left = noise (3000, 11), right = noise (3000, 12);
        for (auto* channel : { &left, &right })
            for (auto& x : *channel)
                x *= 0.002f;
        const auto out = runEngine (engine, left, right, 512);
        // 120 samples is the lead at 44100 Hz from the table above.
        const auto expectedLeft = delayed (left, 120), expectedRight = delayed (right, 120);
        for (size_t i = 0; i < out[0].size(); ++i)
        {
            if (c.gain == 1.0)
            {
                ASSERT_EQ (out[0][i], expectedLeft[i]) << i;
                ASSERT_EQ (out[1][i], expectedRight[i]) << i;
            }
            else
            {
                ASSERT_NEAR (out[0][i], expectedLeft[i] * c.gain, 1e-7) << i;
                ASSERT_NEAR (out[1][i], expectedRight[i] * c.gain, 1e-7) << i;
            }
        }
    }
}

TEST (PunchEngine, BlockValuesFollowTheIntensity)
{
    DrevelProcessor engine ((int) moduleBit (PUNCH), 0);
    setParameter (engine, "pun_on", 1.0f);
    setParameter (engine, "pun_attack", 80.0f);
    setParameter (engine, "pun_sustain", -60.0f);
    setParameter (engine, "pun_clip", 0.6f);
    setParameter (engine, "intensity", 0.5f);
    engine.prepareToPlay (44100.0, 64);
    // One block is played so that the engine computes the module's values for that block.
    runEngine (engine, std::vector<float> (64, 0.0f), std::vector<float> (64, 0.0f), 64);
    // Percent controls map as value × intensity / 200 + 0.5: 80 at intensity 0.5 gives 0.7, and
    // -60 gives 0.35; clip simply scales, 0.6 × 0.5 = 0.3.
    EXPECT_FLOAT_EQ (engine.module<PunchModule>().attackAmount, 80.0f * 0.5f / 200.0f + 0.5f);
    EXPECT_FLOAT_EQ (engine.module<PunchModule>().sustainAmount, -60.0f * 0.5f / 200.0f + 0.5f);
    EXPECT_FLOAT_EQ (engine.module<PunchModule>().clipAmount, 0.3f);
}
