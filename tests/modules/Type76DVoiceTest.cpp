/*
 * Tests the 76D compressor voice on its own, through prepare, update and process in blocks, and
 * inside the engine's squeeze module. buildVector turns the six knobs into the model vector.
 * Several tests check single slots of that vector against tabled values: knob nodes, time
 * interpolation, clamping at the knob ranges and the default vector. runVoice calls update before
 * every block. The audio tests cover the dry/wet amount, stereo linking of the detector, DC
 * removal, and whether the engine runs the voice only when its model is built and switched on.
 */
#include <gtest/gtest.h>

#include "engine/DrevelProcessor.h"
#include "engine/EngineTestUtils.h"

#include <cmath>
#include <memory>

using namespace drevelry;
using namespace drevelry::test;

namespace
{
// Rate shared by the standalone voices and by engine76D.
constexpr double testRate = 48000.0;

// The knobs at their defaults as stored in double precision.
Voice76D::Parameters defaultKnobs()
{
    // The attack and release values sit exactly on the nodes used in KnobsPickTheirTableRows,
    // 0.6894842982 and 0.5613512993.
    return { -28.0788860352, 0.0, 0.6894842982, 0.5613512993, 13.226034640000002, -1.686133444 };
}

std::unique_ptr<Voice76D> preparedVoice (double rate = testRate, int blockSize = 512)
{
    auto voice = std::make_unique<Voice76D>();
    // The blockSize given here is the prepared size; MixZero later feeds longer blocks to check
    // that they are still handled.
    voice->prepare (rate, blockSize);
    return voice;
}

// Runs both channels through the voice in blocks at the given amount; returns them.
std::array<std::vector<float>, 2> runVoice (Voice76D& voice, std::vector<float> left, std::vector<float> right,
                                            float amount, const Voice76D::Parameters& knobs = defaultKnobs(),
                                            int blockSize = 512)
{
    // The last block is shorter when the length is not a multiple of blockSize: 6000 samples in
    // blocks of 700 end with a block of 400.
    for (size_t start = 0; start < left.size(); start += (size_t) blockSize)
    {
        const int n = (int) std::min ((size_t) blockSize, left.size() - start);
        // Knobs and amount are re-sent before every block, so the voice sees the same settings
        // from the first sample on.
        voice.update (knobs, amount);
        voice.process (left.data() + start, right.data() + start, n);
    }
    return { left, right };
}

std::vector<float> scaled (std::vector<float> x, float factor)
{
    for (auto& v : x)
        v *= factor;
    return x;
}

std::unique_ptr<DrevelProcessor> engine76D (uint32_t models, std::initializer_list<std::pair<const char*, float>> settings)
{
    // Builds only the SQUEEZE module with the given model mask. Type 10 and punch 0 are set before
    // the case settings, so a case can override them, and prepareToPlay comes last.
    auto engine = std::make_unique<DrevelProcessor> ((int) moduleBit (SQUEEZE), (int) models);
    setParameter (*engine, "sq_on", 1.0f);
    setParameter (*engine, "sq_type", 10.0f);
    setParameter (*engine, "sq_punch", 0.0f);
    for (const auto& [id, value] : settings)
        setParameter (*engine, id, value);
    engine->prepareToPlay (testRate, 512);
    return engine;
}
} // namespace

TEST (Voice76D, DefaultKnobsGiveTheDefaultVector)
{
    // Through the engine, whose stored defaults are floats: the threshold knob leaves the input gain
    // within 2e-5 dB of 0, the rest within float rounding of the defaults.
    auto engine = engine76D (model76D, {});
    runEngine (*engine, noise (64, 1), noise (64, 2), 64);
    const auto& fromEngine = engine->module<SqueezeModule>().type76DVoice().modelVector();
    // Slot 9 gets an absolute bound of 2e-5 because it follows the threshold knob. Every other
    // slot gets 1e-6 relative, plus 1e-6 absolute near zero.
    for (size_t k = 0; k < fromEngine.size(); ++k)
        EXPECT_NEAR (fromEngine[k], voice76dDefaults[k], k == 9 ? 2e-5 : 1e-6 * (std::abs (voice76dDefaults[k]) + 1.0))
            << "V" << k;

    // The knobs as measured give the defaults up to double rounding.
    const auto exact = Voice76D::buildVector (defaultKnobs());
    // The double-precision knobs must reach the table to 1e-8 relative, a hundredfold tighter than
    // the bound through the engine.
    for (size_t k = 0; k < exact.size(); ++k)
        EXPECT_NEAR (exact[k], voice76dDefaults[k], 1e-8 * (std::abs (voice76dDefaults[k]) + 1.0)) << "V" << k;
}

TEST (Voice76D, KnobsPickTheirTableRows)
{
    struct Case
    {
        const char* label;
        Voice76D::Parameters knobs;
        size_t slot;
        double expected;
    };
    // Copies the defaults and lets one lambda change a single knob, so each case differs from the
    // defaults in only that knob.
    const auto knobs = [] (auto edit) {
        auto p = defaultKnobs();
        edit (p);
        return p;
    };
    // Times are interpolated in the log domain (geometric means half-way), their level changes linearly.
    const Case cases[] {
        { "attack at its node", knobs ([] (auto& p) { p.attack = 0.6894842982; }), 4, 3.39268797 },
        { "attack 0", knobs ([] (auto& p) { p.attack = 0.0; }), 4, 0.2505237804 },
        { "attack 1", knobs ([] (auto& p) { p.attack = 1.0; }), 4, 156.9454085 },
        { "attack half-way", knobs ([] (auto& p) { p.attack = 0.45; }), 4, std::sqrt (0.3776594565 * 0.6283625776) },
        { "attack change half-way", knobs ([] (auto& p) { p.attack = 0.45; }), 10, (-0.009968736193 + 0.04558626011) / 2 },
        { "release at its node", knobs ([] (auto& p) { p.release = 0.5613512993; }), 5, 156.0134344 },
        { "release 1", knobs ([] (auto& p) { p.release = 1.0; }), 5, 22796.4887 },
        { "release half-way", knobs ([] (auto& p) { p.release = 0.25; }), 5, std::sqrt (3.017149218 * 9.269700249) },
        { "release change 0", knobs ([] (auto& p) { p.release = 0.0; }), 8, -0.5091009963 },
        { "ratio 12:1 spacing", knobs ([] (auto& p) { p.ratio = 2.0; }), 15, 5.425043238 },
        { "ratio 20:1 curvature", knobs ([] (auto& p) { p.ratio = 3.0; }), 3, -0.3 },
        { "ratio 8:1 extra slope", knobs ([] (auto& p) { p.ratio = 1.0; }), 12, 9.270524664 },
        { "Q 0 base bias", knobs ([] (auto& p) { p.qBias = 0.0; }), 7, -0.01293265519 },
        { "Q 0 modulation reference", knobs ([] (auto& p) { p.qBias = 0.0; }), 32, 13.24515804 },
        { "Q 0 slope", knobs ([] (auto& p) { p.qBias = 0.0; }), 2, 4.165244651 },
        { "Q -5 threshold", knobs ([] (auto& p) { p.qBias = -5.0; }), 0, -13.31383134 },
        { "threshold -38.0789", knobs ([] (auto& p) { p.thresholdDb = -38.0788860352; }), 9, 10.0 },
        { "makeup +10 dB", knobs ([] (auto& p) { p.makeupDb += 10.0; }), 6, 9.337261467 + 10.0 },
        { "makeup leaves the reference", knobs ([] (auto& p) { p.makeupDb += 10.0; }), 32, 9.337261467 },
    };
    // Half-way between two attack nodes the time is sqrt(0.3777 · 0.6284) ≈ 0.487, while slot 10
    // takes the arithmetic mean of its two node values. Lowering the threshold by 10 dB makes slot
    // 9 exactly 10.0, and makeup adds to slot 6 but leaves slot 32 alone.
    for (const auto& c : cases)
        EXPECT_NEAR (Voice76D::buildVector (c.knobs)[c.slot], c.expected, 1e-8 * (std::abs (c.expected) + 1.0)) << c.label;
}

TEST (Voice76D, OutOfRangeKnobsAreClampedBeforeInterpolation)
{
    struct Case
    {
        const char* label;
        void (*outside) (Voice76D::Parameters&);
        void (*edge) (Voice76D::Parameters&);
    };
    // The edges are ratio 0 to 3, attack and release 0 to 1, and Q bias −5 to 0. A knob past
    // either edge must build the very same vector as the edge itself.
    const Case cases[] {
        { "ratio above", [] (auto& p) { p.ratio = 7.0; }, [] (auto& p) { p.ratio = 3.0; } },
        { "ratio below", [] (auto& p) { p.ratio = -2.0; }, [] (auto& p) { p.ratio = 0.0; } },
        { "attack above", [] (auto& p) { p.attack = 1.5; }, [] (auto& p) { p.attack = 1.0; } },
        { "attack below", [] (auto& p) { p.attack = -0.3; }, [] (auto& p) { p.attack = 0.0; } },
        { "release above", [] (auto& p) { p.release = 2.0; }, [] (auto& p) { p.release = 1.0; } },
        { "release below", [] (auto& p) { p.release = -1.0; }, [] (auto& p) { p.release = 0.0; } },
        { "Q above", [] (auto& p) { p.qBias = 0.7; }, [] (auto& p) { p.qBias = 0.0; } },
        { "Q below", [] (auto& p) { p.qBias = -9.0; }, [] (auto& p) { p.qBias = -5.0; } },
    };
    for (const auto& c : cases)
    {
        auto outside = defaultKnobs(), edge = defaultKnobs();
        c.outside (outside);
        c.edge (edge);
        const auto built = Voice76D::buildVector (outside);
        // The whole vectors are compared with EXPECT_EQ, so clamping must give bitwise equality,
        // not just closeness.
        EXPECT_EQ (built, Voice76D::buildVector (edge)) << c.label;
        EXPECT_TRUE (std::all_of (built.begin(), built.end(), [] (double x) { return std::isfinite (x); })) << c.label;
    }
}

TEST (Voice76D, MixZeroLeavesTheBlockUnchangedWhileTheDetectorRuns)
{
    // Scaled by 1.5 so the detector reaches more than the 1 dB of reduction checked below.
    const auto left = scaled (noise (6000, 3), 1.5f), right = scaled (noise (6000, 4), 1.5f);
    // 700 exceeds the 512 the voice was prepared for, so a block longer than prepared is covered
    // too.
    for (int blockSize : { 512, 700 })
    {
        auto voice = preparedVoice (testRate, 512);
        const auto out = runVoice (*voice, left, right, 0.0f, defaultKnobs(), blockSize);
        EXPECT_EQ (out[0], left) << blockSize;
        EXPECT_EQ (out[1], right) << blockSize;
        // The output equals the input bit for bit, yet the reduction reading shows the detector
        // kept running at amount 0.
        EXPECT_GT (voice->getReductionDb(), 1.0) << blockSize;
    }

    // A blended amount lies between the input and the fully processed block, also over blocks
    // longer than prepared.
    auto full = preparedVoice (testRate, 256), half = preparedVoice (testRate, 256);
    const auto processed = runVoice (*full, left, right, 1.0f, defaultKnobs(), 1000);
    const auto blended = runVoice (*half, left, right, 0.5f, defaultKnobs(), 1000);
    // With amount 0.5 the output is the average of the dry and the fully processed signal, to
    // 1e-5, checked at every 37th sample.
    for (size_t i = 0; i < left.size(); i += 37)
        EXPECT_NEAR (blended[0][i], 0.5f * (left[i] + processed[0][i]), 1e-5f) << i;
}

TEST (Voice76D, LeftOnlySignalAttenuatesTheRightByTheSameGain)
{
    // The right carries the left's signal 40 dB down, too quiet to drive the detector itself: linked,
    // it gets the same gain as the left, as in a run where both carry the loud signal.
    const auto loud = sine ((int) testRate, 220.0, testRate, 0.5);
    const auto quiet = scaled (loud, 0.01f);
    auto linkedVoice = preparedVoice(), bothLoudVoice = preparedVoice(), aloneVoice = preparedVoice();
    const auto linked = runVoice (*linkedVoice, loud, quiet, 1.0f);
    const auto bothLoud = runVoice (*bothLoudVoice, loud, loud, 1.0f);
    // A silent left shows what the quiet right gets with no loud channel linked to it.
    const auto alone = runVoice (*aloneVoice, std::vector<float> (loud.size(), 0.0f), quiet, 1.0f);

    // Only the second half is measured, after the detector has settled.
    const size_t from = loud.size() / 2, to = loud.size();
    // Exact equality: the quiet right does not change the left's gain at all.
    EXPECT_EQ (linked[0], bothLoud[0]);
    std::vector<float> difference (loud.size());
    for (size_t i = 0; i < loud.size(); ++i)
        difference[i] = linked[1][i] - 0.01f * bothLoud[1][i];
    // Subtracting 0.01 times the both-loud right leaves a residue more than 40 dB below the linked
    // right, so both runs applied the same gain.
    EXPECT_LT (rmsDb (difference, from, to) - rmsDb (linked[1], from, to), -40.0);
    // ...which is well below what the quiet signal gets on its own.
    EXPECT_LT (rmsDb (linked[1], from, to), rmsDb (alone[1], from, to) - 6.0);
}

TEST (Voice76D, DcIsRemovedAndTonesPass)
{
    for (double rate : { 44100.0, 96000.0 })
    {
        const int n = (int) (rate * 2.0);
        auto dcVoice = preparedVoice (rate), toneVoice = preparedVoice (rate);
        // Two seconds of constant 0.3; only the last 0.1 s is checked, after the DC removal has
        // settled.
        const std::vector<float> dc ((size_t) n, 0.3f);
        const auto dcOut = runVoice (*dcVoice, dc, dc, 1.0f);
        EXPECT_LT (peakDb (dcOut[0], (size_t) n - (size_t) rate / 10, (size_t) n), -80.0) << rate;
        EXPECT_LT (peakDb (dcOut[1], (size_t) n - (size_t) rate / 10, (size_t) n), -80.0) << rate;

        const auto tone = sine (n, 1000.0, rate, 0.3);
        const auto toneOut = runVoice (*toneVoice, tone, tone, 1.0f);
        // A 1 kHz tone at the same level must keep a peak above −30 dB, so the DC removal is not
        // simply muting the signal.
        EXPECT_GT (peakDb (toneOut[0], (size_t) n - (size_t) rate / 10, (size_t) n), -30.0) << rate;
    }
}

TEST (Voice76D, EngineRunsTheVoiceOnlyWhereItsModelIsBuilt)
{
    const auto left = noise (4000, 5, 0.8f), right = noise (4000, 6, 0.8f);
    // The engine's output is compared against the input delayed by 192 samples, both when the
    // voice runs and when it does not.
    const int latency = 192;
    auto built = engine76D (model76D, { { "sq_amt", 1.0f } });
    const auto out = runEngine (*built, left, right, 512);
    EXPECT_TRUE (allFinite (out));
    // The output differs from the delayed input, so the voice changed the signal.
    EXPECT_NE (out[0], delayed (left, latency));
    EXPECT_GT (built->module<SqueezeModule>().type76DVoice().getReductionDb(), 1.0);

    // Without the model the type is the delayed input; switched off, so is it with the model.
    auto missing = engine76D (allModelsMask & ~(uint32_t) model76D, { { "sq_amt", 1.0f } });
    EXPECT_EQ (runEngine (*missing, left, right, 512)[0], delayed (left, latency));
    auto off = engine76D (model76D, { { "sq_amt", 1.0f }, { "sq_on", 0.0f } });
    EXPECT_EQ (runEngine (*off, left, right, 512)[0], delayed (left, latency));
}
