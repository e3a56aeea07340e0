/*
 * Tests DriveModule's stamp processing directly and the DRIVE module inside a DrevelProcessor.
 * processStamps works on a StampState and a pair of channel pointers in place, with a type, an
 * amount and six tweaks. Its tests cover the no-op threshold, which tweaks each stamp reads,
 * Inflate's curve, Transistor's clip, Ratty's slew limit and the trim tables. The engine tests fix
 * a latency of two samples for every type, both on and off, pass through the voice types whose
 * voice is not built, and clear a stamp's filters when the type changes.
 */
#include <gtest/gtest.h>

#include "engine/DrevelProcessor.h"
#include "engine/EngineTestUtils.h"
#include "modules/drive/DriveModule.h"

#include <cmath>
#include <limits>
#include <memory>

using namespace drevelry;
using namespace drevelry::test;

namespace
{
// The stamps are types 0 to 9, the ones processStamps handles without a voice.
constexpr int numStamps = 10;

// The vectors are taken by value, processed in place through the pointer pair and returned, so the
// caller's inputs stay untouched. The default tweaks of all 1 are the neutral setting.
std::array<std::vector<float>, 2> runStamps (DriveModule::StampState& state, std::vector<float> left,
                                             std::vector<float> right, float rate, int type, float amount,
                                             const DriveModule::Tweaks& tweaks = { 1, 1, 1, 1, 1, 1 })
{
    float* channels[] { left.data(), right.data() };
    DriveModule::processStamps (state, channels, (int) left.size(), rate, type, amount, tweaks);
    return { left, right };
}

// DRIVE alone, switched on; the engine carries no voice models.
std::unique_ptr<DrevelProcessor> makeDriveEngine (int type, float amount, double rate)
{
    auto engine = std::make_unique<DrevelProcessor> ((int) moduleBit (DRIVE), 0);
    setParameter (*engine, "drv_on", 1.0f);
    setParameter (*engine, "drv_type", (float) type);
    setParameter (*engine, "drv_amt", amount);
    engine->prepareToPlay (rate, 256);
    return engine;
}
} // namespace

TEST (DriveStamps, AmountAtMostOneThousandthLeavesBlockAndStateUntouched)
{
    for (int type = 0; type < numStamps; ++type)
        for (float amount : { 0.0f, 0.001f })
        {
            DriveModule::StampState state {};
            const auto left = noise (256, 1), right = noise (256, 2);
            const auto out = runStamps (state, left, right, 44100.0f, type, amount);
            EXPECT_EQ (out[0], left) << type;
            EXPECT_EQ (out[1], right) << type;
            // The state is compared with a value-initialised one, so even a single write to it at
            // these amounts fails the test.
            EXPECT_EQ (state, DriveModule::StampState {}) << type;
        }
}

TEST (DriveStamps, EachTweakReachesOnlyTheStampsThatUseIt)
{
    // Bit n set: tweak n + 1 changes the stamp. Transistor, Ratty and Grumpy ignore all tweaks, and
    // the sixth tweak changes nothing anywhere.
    const std::array<unsigned, numStamps> used { 0b01111, 0b11111, 0b11111, 0, 0b11111, 0b00111, 0b11110, 0, 0, 0b00111 };
    const auto left = noise (2048, 3), right = noise (2048, 4);
    for (int type = 0; type < numStamps; ++type)
    {
        DriveModule::StampState plainState {};
        const auto plain = runStamps (plainState, left, right, 48000.0f, type, 0.6f);
        for (size_t n = 0; n < 6; ++n)
        {
            DriveModule::Tweaks tweaks { 1, 1, 1, 1, 1, 1 };
            tweaks[n] = 1.7f;
            DriveModule::StampState state {};
            const auto tweaked = runStamps (state, left, right, 48000.0f, type, 0.6f, tweaks);
            // Only the left channel is compared. A tweak counts as used exactly when that output
            // differs in any sample from the all-ones run.
            EXPECT_EQ (tweaked[0] != plain[0], ((used[(size_t) type] >> n) & 1u) != 0)
                << "type " << type << ", tweak " << n + 1;
        }
    }
}

TEST (DriveStamps, InflateFoldsBackAboveFullScaleAndMixesHalfAtOneSixteenth)
{
    // Inflate has no memory. With tweak 2 at 1 its input gain is 10^(10 A / 20); beyond magnitude 1
    // the curve is 2a - a^2, and inputs beyond 2 are held at 2.
    struct Case { float magnitude, curve; };
    const Case cases[] { { 1.0f, 1.0f }, { 1.5f, 0.75f }, { 1.8f, 0.36f }, { 2.0f, 0.0f }, { 3.0f, 0.0f } };
    for (float amount : { 0.125f, 0.0625f })
    {
        // At amount 0.125 the input gain is 10^(1.25 / 20), about 1.155, and the mix is min(1, 1)
        // = 1. At 0.0625 the mix is 0.5.
        const float inputGain = std::pow (10.0f, 10.0f * amount / 20.0f);
        const float mix = std::min (8.0f * amount, 1.0f);
        for (const auto& c : cases)
            for (float sign : { 1.0f, -1.0f })
            {
                DriveModule::StampState state {};
                // Dividing by the input gain puts the sample, once the gain is applied, exactly at
                // the case's magnitude. For 1.5 the curve gives 2 * 1.5 - 2.25 = 0.75.
                const float x = sign * c.magnitude / inputGain;
                const auto out = runStamps (state, { x }, { x }, 44100.0f, driveInflate, amount);
                // The expected value is a linear mix from the input x to the signed curve value.
                // At half mix, 1.5 gives x + (0.75 - x) / 2.
                EXPECT_NEAR (out[0][0], x + (sign * c.curve - x) * mix, 2e-6f) << amount << " at " << sign * c.magnitude;
            }
    }
}

TEST (DriveStamps, InflateCurveMeetsItsFoldAtFullScaleForEveryCharacter)
{
    // The polynomial below full scale reaches 1 at magnitude 1 for every curvature the tweaks set.
    for (float tweak1 : { 0.25f, 1.0f, 2.0f })
        for (float tweak3 : { 0.25f, 1.0f, 2.0f })
        {
            const float amount = 0.5f;
            const float inputGain = std::pow (10.0f, 10.0f * amount / 20.0f);
            DriveModule::StampState state {};
            // After the input gain the first sample sits just under 1, so the output must be near
            // 1 for every pair of tweak 1 and tweak 3. The zero that follows must stay exactly
            // zero.
            const float below = 0.99999f / inputGain, zero = 0.0f;
            const auto out = runStamps (state, { below, zero }, { below, zero }, 44100.0f, driveInflate, amount,
                                        { tweak1, 1, tweak3, 1, 1, 1 });
            EXPECT_NEAR (out[0][0], 1.0f, 1e-4f) << tweak1 << " / " << tweak3;
            EXPECT_EQ (out[0][1], 0.0f);
        }
}

TEST (DriveStamps, TransistorClipsAtTwoThirdsBeforeItsOutputGain)
{
    DriveModule::StampState state {};
    auto loud = noise (4096, 5);
    for (auto& x : loud)
        x *= 8.0f;
    const float amount = 1.0f;
    // At amount 1 this is 1.6 * 10^(-0.7), about 0.319, so the clip at two thirds puts the peak
    // near 0.213.
    const float outGain = (1.0f + 0.6f * amount) * std::pow (10.0f, -14.0f * amount / 20.0f);
    const auto out = runStamps (state, loud, loud, 44100.0f, driveTransistor, amount);
    float peak = 0.0f;
    for (float x : out[0])
        peak = std::max (peak, std::abs (x));
    EXPECT_LE (peak, 2.0f / 3.0f * outGain + 1e-5f);
    // Noise scaled by 8 must actually reach the clip, within 1 percent, so the bound is met and
    // not merely stayed under.
    EXPECT_GT (peak, 2.0f / 3.0f * outGain * 0.99f);
}

TEST (DriveStamps, RattyFollowerSlewsAtMostHalfAMillionOverTheRate)
{
    for (float rate : { 44100.0f, 48000.0f, 96000.0f })
    {
        const float limit = 500000.0f / rate;
        DriveModule::StampState state {};
        float previous = 0.0f, largest = 0.0f;
        for (int i = 0; i < 64; ++i)
        {
            float one = 1.0f;
            float* channels[] { &one, &one };
            // Each call feeds one sample of 1. The follower is read from the left channel's state
            // slot 2.
            DriveModule::processStamps (state, channels, 1, rate, driveRatty, 1.0f, { 1, 1, 1, 1, 1, 1 });
            const float move = std::abs (state[0][2] - previous);
            if (i == 0)
            {
                // From rest the first step toward 1 is held to exactly the limit: 500000 / 44100,
                // about 11.34 per sample.
                EXPECT_FLOAT_EQ (move, limit) << rate; // a full-scale step asks for far more
            }
            largest = std::max (largest, move);
            previous = state[0][2];
        }
        EXPECT_LE (largest, limit * (1.0f + 1e-4f)) << rate;
    }
    EXPECT_NEAR (500000.0f / 44100.0f, 11.34f, 0.005f);
}

TEST (DriveStamps, TrimTablesInterpolateOverTheAmount)
{
    struct Case { const std::array<float, 11>* table; float amount, trimDb; };
    const Case cases[] {
        { &DriveModule::rattyTrimTable, 0.0f, 0.0f },
        { &DriveModule::rattyTrimTable, 0.35f, 11.365f },
        { &DriveModule::rattyTrimTable, 0.6f, 12.27f },
        { &DriveModule::rattyTrimTable, 1.0f, 12.11f + 0.03f * 0.999f }, // held just below the last point
        { &DriveModule::grumpyTrimTable, -0.2f, 0.0f },
        { &DriveModule::grumpyTrimTable, 0.15f, -1.955f },
        { &DriveModule::grumpyTrimTable, 0.95f, 4.435f },
    };
    for (const auto& c : cases)
        EXPECT_NEAR (DriveModule::trimDb (*c.table, c.amount), c.trimDb, 1e-4f) << c.amount;
}

TEST (DriveEngine, EveryTypeIsTwoSamplesLateAtEveryRate)
{
    std::vector<float> impulse (512, 0.0f);
    impulse[0] = 0.5f;
    for (double rate : { 44100.0, 48000.0, 96000.0, 192000.0 })
        for (int type = 0; type <= driveDecapE; ++type)
        {
            auto engine (makeDriveEngine (type, 0.5f, rate));
            EXPECT_EQ (engine->getLatencySamples(), DriveModule::latency);
            const auto out = runEngine (*engine, impulse, impulse, 128);
            // The first two outputs are exactly zero and the third is not, so the impulse arrives
            // at sample 2 whatever the type's own response.
            EXPECT_EQ (out[0][0], 0.0f) << rate << " type " << type;
            EXPECT_EQ (out[0][1], 0.0f) << rate << " type " << type;
            EXPECT_NE (out[0][2], 0.0f) << rate << " type " << type;

            // Switched off, the module keeps exactly that delay.
            setParameter (*engine, "drv_on", 0.0f);
            // The engine is prepared again after switching off, so the bypass output is checked
            // from cleared state.
            engine->prepareToPlay (rate, 256);
            EXPECT_EQ (runEngine (*engine, impulse, impulse, 128)[0], delayed (impulse, 2)) << rate << " type " << type;
        }
}

TEST (DriveEngine, VoiceTypesWithoutTheirVoicePassTheSignalWithTheModuleLatency)
{
    // This engine carries neither the Zener nor the Decap voice: those types delay the signal and
    // leave it otherwise unchanged, at any amount.
    for (int type : { (int) driveZenerThd, (int) driveDecapE })
        for (float amount : { 0.3f, 1.0f })
        {
            auto engine (makeDriveEngine (type, amount, 48000.0));
            const auto left = noise (1500, 6), right = noise (1500, 7);
            const auto out = runEngine (*engine, left, right, 256);
            // The engine is built with model 0, so these types find no voice. The output must
            // equal the input delayed by two samples exactly, at both amounts.
            EXPECT_EQ (out[0], delayed (left, 2)) << type;
            EXPECT_EQ (out[1], delayed (right, 2)) << type;
        }
}

TEST (DriveEngine, ChangingTheTypeStartsTheNewStampFromSilence)
{
    // After loud material, silence keeps ringing out of the same stamp's filters; a new type starts
    // with cleared filters, so silence stays silent (once the two delayed samples are out).
    for (bool change : { false, true })
    {
        auto engine (makeDriveEngine (driveTape, 0.8f, 44100.0));
        const auto loud = noise (512, 10);
        runEngine (*engine, loud, loud, 512);
        if (change)
            setParameter (*engine, "drv_type", (float) driveTwoInch);
        const std::vector<float> silence (512, 0.0f);
        const auto out = runEngine (*engine, silence, silence, 512);
        float tail = 0.0f;
        // The scan starts at index 2, which leaves out the two delayed samples of loud material
        // still in the module's delay line.
        for (size_t i = 2; i < out[0].size(); ++i)
            tail = std::max (tail, std::abs (out[0][i]));
        if (change)
            EXPECT_EQ (tail, 0.0f);
        else
            EXPECT_GT (tail, 1e-4f);
    }
}
