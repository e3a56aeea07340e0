/*
 * Exercises Fet76Voice: the settings computed from its knobs, the input filter and integrators it
 * adapts to each sample rate, its channel processing, and how DrevelProcessor runs it inside
 * SQUEEZE. preparedVoice always calls prepare before update, with the parameters and an amount.
 * computeSettings at 44.1 kHz serves as the recorded reference that the adapted filters are
 * measured against. response evaluates an FIR's frequency response at a given rate, so taps at
 * different rates can be compared at the same frequency in Hz.
 */
#include <gtest/gtest.h>

#include "engine/DrevelProcessor.h"
#include "engine/EngineTestUtils.h"

#include <cmath>
#include <complex>
#include <memory>
#include <vector>

using namespace drevelry;
using namespace drevelry::test;

namespace
{
// The tests fill Parameters in brace order as ratio, input knob, output knob.
Fet76Voice preparedVoice (double rate, const Fet76Voice::Parameters& p = {}, float amount = 1.0f)
{
    Fet76Voice voice;
    voice.prepare (rate);
    voice.update (p, amount);
    return voice;
}

std::complex<double> response (const std::vector<double>& taps, double hz, double rate)
{
    // The sum starts at 0 + 0i. Each tap is rotated by e^{-j2π·hz·k/rate}.
    std::complex<double> sum;
    for (size_t k = 0; k < taps.size(); ++k)
        sum += taps[k] * std::polar (1.0, -twoPi * hz * (double) k / rate);
    return sum;
}

double toDb (double gain)
{
    // A gain of exactly 0 gives minus infinity.
    return 20.0 * std::log10 (gain);
}
} // namespace

TEST (Fet76Voice, InputFilterTapsAndDelayAtEachRate)
{
    // Judging by the last test of the knob tables, the numeric arguments are input knob, output
    // knob and mix in percent; 50 yields a mix of 0.5.
    const auto recorded = Fet76Voice::computeSettings (false, 24.0, 30.0, 100.0);
    struct Case { double rate; size_t taps; int delay; };
    const Case cases[] { { 44100.0, 16, 16 }, { 48000.0, 34, 17 }, { 88200.0, 48, 32 }, { 96000.0, 51, 35 },
                         { 22050.0, 24, 8 }, { 192000.0, 86, 70 } };
    for (const auto& c : cases)
    {
        const auto voice = preparedVoice (c.rate);
        for (int ch = 0; ch < 2; ++ch)
        {
            const auto& channel = voice.channel (ch);
            EXPECT_EQ (channel.taps().size(), c.taps) << c.rate;
            EXPECT_EQ (channel.delaySamples(), c.delay) << c.rate;
            // The integrators keep their time constants and gain per second at every rate.
            const double r = c.rate / 44100.0;
            EXPECT_DOUBLE_EQ (channel.integratorGainA(), recorded.gainA / r) << c.rate;
            EXPECT_DOUBLE_EQ (channel.integratorPoleB(), std::pow (recorded.poleB, 1.0 / r)) << c.rate;
        }
    }
    const auto atRecordedRate = preparedVoice (44100.0);
    // At the recorded rate the taps must equal the recorded ones exactly, with no refit.
    EXPECT_EQ (atRecordedRate.channel (0).taps(),
               std::vector<double> (recorded.inputTaps.begin(), recorded.inputTaps.end()));
}

TEST (Fet76Voice, RefittedFilterMatchesTheRecordedResponseWithinTheBand)
{
    // Above 44.1 kHz the fit has taps to spare; at half the rate its 24 taps stand in for the recorded
    // filter's half-sample spacing only roughly, worst near the band's top.
    const auto recorded = Fet76Voice::computeSettings (false, 24.0, 30.0, 100.0);
    const std::vector<double> recordedTaps (recorded.inputTaps.begin(), recorded.inputTaps.end());
    struct Case { double rate, maxRelativeError, maxDbError; };
    const Case cases[] { { 22050.0, 0.25, 2.0 }, { 48000.0, 0.08, 0.4 }, { 88200.0, 1e-5, 1e-4 }, { 96000.0, 1e-5, 1e-4 },
                         { 176400.0, 1e-5, 1e-4 }, { 192000.0, 1e-5, 1e-4 } };
    for (const auto& c : cases)
    {
        const auto voice = preparedVoice (c.rate);
        const auto& taps = voice.channel (0).taps();
        // The band tops out at 0.45 of the rate, but never above 20 kHz: 22050 checks up to 9922.5
        // Hz, and 48000 up to 20000 Hz.
        const double top = std::min (0.45 * c.rate, 20000.0);
        double worstRelative = 0.0, worstDb = 0.0;
        for (double hz = 10.0; hz <= top; hz += 10.0)
        {
            const auto target = response (recordedTaps, hz, 44100.0);
            const auto fitted = response (taps, hz, c.rate);
            // The complex relative error counts phase as well as magnitude. The dB error counts
            // magnitude only.
            worstRelative = std::max (worstRelative, std::abs (fitted - target) / std::abs (target));
            worstDb = std::max (worstDb, std::abs (toDb (std::abs (fitted) / std::abs (target))));
        }
        EXPECT_LT (worstRelative, c.maxRelativeError) << c.rate;
        EXPECT_LT (worstDb, c.maxDbError) << c.rate;
    }
}

TEST (Fet76Voice, KnobTablesInterpolateBetweenEvenPositions)
{
    struct Case { double knob, inDb, outDb; };
    const Case cases[] {
        { -5.0, 15.784786370623408, 29.499103719413256 }, { 0.0, 15.784786370623408, 29.499103719413256 },
        { 1.0, 15.6854435, 29.499104 }, { 24.0, -1.717152, 9.696616 }, { 25.0, -2.715732, 8.442037 },
        { 30.0, -7.922404, 0.0 }, { 59.0, -119.6389735, -43.230909 }, { 60.0, -200.0, -44.480296419095296 },
        { 75.0, -200.0, -44.480296419095296 },
    };
    for (const auto& c : cases)
    {
        // The same knob value is fed to both input and output, so one table row checks both
        // curves.
        const auto s = Fet76Voice::computeSettings (false, c.knob, c.knob, 100.0);
        // Knob values outside 0 to 60 clamp: -5 matches 0 and 75 matches 60. Knob 25 lies between
        // the even entries 24 and 26.
        EXPECT_NEAR (toDb (s.inputGain), c.inDb, 1e-9) << c.knob;
        EXPECT_NEAR (toDb (s.outputGain), c.outDb, 1e-9) << c.knob;
    }
    // The two ends of the model: nothing into it, unity out of it.
    const auto s = Fet76Voice::computeSettings (true, 60.0, 30.0, 50.0);
    // An input gain of 1e-10 is the -200 dB entry at knob 60.
    EXPECT_NEAR (s.inputGain, 1e-10, 1e-22);
    EXPECT_EQ (s.outputGain, 1.0);
    EXPECT_EQ (s.mix, 0.5);
}

TEST (Fet76Voice, InputKnobAtTheTopSilencesTheModel)
{
    // Input knob 60 feeds the model 10^-10 of the signal: with the full mix only the residue of that
    // comes out, at unity output gain (knob 30).
    auto voice = preparedVoice (48000.0, { 0.0f, 60.0f, 30.0f });
    auto left = sine (48000, 200.0, 48000.0, 0.9);
    // A null right pointer makes the call mono.
    voice.process (left.data(), nullptr, (int) left.size());
    // A 0.9 amplitude scaled by 1e-10 is about -201 dB, so only a residue below -170 dB may come
    // out.
    EXPECT_LT (peakDb (left, 0, left.size()), -170.0);
    EXPECT_EQ (voice.channel (0).reductionLevel(), 0.0);
}

TEST (Fet76Voice, NoAmountIsTheIdentityAndAnyAmountWorks)
{
    const auto in = noise (8000, 91, 0.9f);
    struct Case { float amount; bool identity; };
    // An amount of zero or below must leave the signal bit-identical, with ratio either 0 or 1.
    // Amounts of 1 and 2 must change it and show gain reduction.
    for (const Case c : { Case { 0.0f, true }, Case { -1.0f, true }, Case { 1.0f, false }, Case { 2.0f, false } })
        for (float ratio : { 0.0f, 1.0f })
        {
            auto voice = preparedVoice (44100.0, { ratio, 10.0f, 30.0f }, c.amount);
            auto left = in, right = in;
            voice.process (left.data(), right.data(), (int) left.size());
            EXPECT_EQ (left == in, c.identity) << c.amount << " ratio " << ratio;
            // Both channels get the same input, so they must come out identical.
            EXPECT_EQ (left, right);
            if (! c.identity)
            {
                EXPECT_GT (voice.channel (0).reductionLevel(), 0.0) << c.amount << " ratio " << ratio;
            }
        }
}

TEST (Fet76Voice, MonoBlockProcessesOnlyTheLeftChannel)
{
    const auto in = noise (4000, 93, 0.9f);
    // The two voices are prepared identically. A mono call must give the left output of a stereo
    // call, while the right channel's state stays at zero reduction.
    auto mono = preparedVoice (48000.0, { 1.0f, 6.0f, 30.0f });
    auto stereo = preparedVoice (48000.0, { 1.0f, 6.0f, 30.0f });
    auto monoLeft = in, stereoLeft = in, stereoRight = in;
    mono.process (monoLeft.data(), nullptr, (int) in.size());
    stereo.process (stereoLeft.data(), stereoRight.data(), (int) in.size());
    EXPECT_EQ (monoLeft, stereoLeft);
    EXPECT_GT (mono.channel (0).reductionLevel(), 0.0);
    EXPECT_EQ (mono.channel (1).reductionLevel(), 0.0);
}

TEST (Fet76Voice, EngineRunsItOnlyWhereTheModelIsBuiltAndStartsItCleanOnATypeChange)
{
    const auto left = noise (6000, 95, 0.8f), right = noise (6000, 96, 0.8f);
    // Parameters are set before prepareToPlay. The first constructor argument is the module mask,
    // and the second is the mask of built models.
    const auto engineWith = [] (uint32_t models, float type, float amount) {
        auto engine = std::make_unique<DrevelProcessor> ((int) moduleBit (SQUEEZE), (int) models);
        const std::pair<const char*, float> settings[] { { "sq_on", 1.0f }, { "sq_type", type }, { "sq_amt", amount },
                                                         { "sq_punch", 0.0f }, { "sq_cla_in", 8.0f } };
        for (const auto& [id, value] : settings)
            setParameter (*engine, id, value);
        engine->prepareToPlay (48000.0, 512);
        return engine;
    };
    struct Case { uint32_t models; float amount; bool exactDelay; };
    for (const Case c : { Case { modelCla76Blue, 1.0f, false }, Case { modelCla76Blue, 0.0f, true }, Case { 0u, 1.0f, true } })
    {
        auto engine = engineWith (c.models, 9.0f, c.amount);
        const auto out = runEngine (*engine, left, right, 512);
        // With the model present and amount 1 the output must differ from a pure 192-sample delay.
        // With amount 0, or with no model built, it must be exactly that delay.
        EXPECT_EQ (out[0] == delayed (left, 192), c.exactDelay) << c.models << " amount " << c.amount;
        EXPECT_EQ (out[1] == delayed (right, 192), c.exactDelay) << c.models << " amount " << c.amount;
        EXPECT_TRUE (allFinite (out));
    }

    // After another type, the voice starts from rest as in a fresh engine.
    auto switching = engineWith (modelCla76Blue, 9.0f, 1.0f);
    auto fresh = engineWith (modelCla76Blue, 9.0f, 1.0f);
    // The switching engine runs 6000 noise samples at type 9, then 600 silent samples at type 2,
    // then returns to type 9. The fresh engine runs 6600 silent samples, the same total, so both
    // reach the comparison at the same sample count.
    runEngine (*switching, left, right, 512);
    setParameter (*switching, "sq_type", 2.0f);
    runEngine (*switching, std::vector<float> (600, 0.0f), std::vector<float> (600, 0.0f), 512);
    setParameter (*switching, "sq_type", 9.0f);
    runEngine (*fresh, std::vector<float> (6600, 0.0f), std::vector<float> (6600, 0.0f), 512);
    // Identical outputs mean nothing from the first noise run survives the type change.
    EXPECT_EQ (runEngine (*switching, left, right, 512), runEngine (*fresh, left, right, 512));
}
