/*
 * Tests DecapVoice on its own and inside a DrevelProcessor built with only DRIVE and the Decap
 * model. The partitioned convolution and the tone FIR stage are compared with direct sums over the
 * same taps while blocks of varied sizes cut across the partitions. Further tests pin how setTone
 * derives the curve, the FIR, the controls, the tone gain and the trim from drive and tone. They
 * also cover the curve lookup's interpolation and clamping, the guarded envelope gain, and the
 * engine latency at which the impulse peak arrives.
 */
#include <gtest/gtest.h>

#include "engine/DrevelProcessor.h"
#include "engine/EngineTestUtils.h"
#include "modules/drive/DecapTables.h"
#include "modules/drive/DecapVoice.h"

#include <cmath>
#include <cstring>
#include <memory>

using namespace drevelry;
using namespace drevelry::test;

namespace
{
// Returns a voice that has been prepared but has had no setTone call, so it runs with the settings
// prepare leaves it.
std::unique_ptr<DecapVoice> preparedVoice (double rate = 44100.0)
{
    auto voice = std::make_unique<DecapVoice>();
    voice->prepare (rate);
    return voice;
}

// DRIVE alone with the Decap voice, switched on at the Decap type.
std::unique_ptr<DrevelProcessor> makeDecapEngine (float amount, float tone, double rate)
{
    // The engine carries only the DRIVE module and the Decap model. The parameters are set before
    // prepareToPlay, so the voice is prepared with them already in place.
    auto engine = std::make_unique<DrevelProcessor> ((int) moduleBit (DRIVE), (int) modelDecapE);
    setParameter (*engine, "drv_on", 1.0f);
    setParameter (*engine, "drv_type", (float) driveDecapE);
    setParameter (*engine, "drv_amt", amount);
    setParameter (*engine, "drv_tone", tone);
    engine->prepareToPlay (rate, 256);
    return engine;
}
} // namespace

TEST (DecapVoice, ConvolutionAfterAResetEqualsDirectConvolutionWithTheImpulse)
{
    auto voice = preparedVoice();
    // Running a different signal first and then resetting makes any state that reset fails to
    // clear show up as a mismatch below.
    const auto used = noise (5000, 31, 1.0f);
    std::vector<double> scratch (used.size());
    voice->convolve (0, used.data(), scratch.data(), (int) used.size());
    voice->reset();

    // Longer than the impulse, in blocks that cut the partitions anywhere.
    const auto x = noise (decapImpulseLength + 3000, 32, 1.0f);
    std::vector<double> y (x.size());
    // The sizes cycle, so blocks land at offsets of 0, 1, 256, 512, 1212 and so on, on and off any
    // partition boundary. The last block is clipped to what remains of the signal.
    const int sizes[] { 1, 255, 256, 700, 3, 4096 };
    for (size_t start = 0, k = 0; start < x.size(); ++k)
    {
        const int n = (int) std::min ((size_t) sizes[k % std::size (sizes)], x.size() - start);
        voice->convolve (0, x.data() + start, y.data() + start, n);
        start += (size_t) n;
    }

    double worst = 0.0;
    for (size_t i = 0; i < x.size(); ++i)
    {
        double direct = 0.0;
        // The upper limit stops at the first sample for early outputs and at the impulse's last
        // tap for late ones, so the direct sum never indexes before x[0].
        for (size_t m = 0; m <= std::min (i, (size_t) decapImpulseLength - 1); ++m)
            direct += decapImpulse[m] * (double) x[i - m];
        worst = std::max (worst, std::abs (y[i] - direct));
    }
    // The partitions run in single precision; the signal's peak is about 2.
    EXPECT_LT (worst, 2e-6);
}

TEST (DecapVoice, ToneStageEqualsDirectFilteringWithTheBlendedImpulse)
{
    // Tones whose impulses end early, late, and at once (the unit impulse).
    for (double tone : { 0.0, 0.1, 0.5, 0.9, 1.0 })
    {
        auto voice = preparedVoice();
        // Drive stays at 0.5 while the tone varies. getToneFir gives the blended taps this setting
        // produced, and the direct sum uses those same taps.
        voice->setTone (0.5, tone);
        const auto& taps = voice->getToneFir();
        std::vector<double> x (6000);
        const auto source = noise ((int) x.size(), 51, 1.0f);
        std::copy (source.begin(), source.end(), x.begin());
        std::vector<double> y (x.size());
        const int sizes[] { 256, 1, 100, 2000, 37 };
        for (size_t start = 0, k = 0; start < x.size(); ++k)
        {
            const int n = (int) std::min ((size_t) sizes[k % std::size (sizes)], x.size() - start);
            // The tone stage runs in double precision on channel 1, which is why the tolerance is
            // 1e-12, far tighter than the convolution's.
            voice->filterTone (1, x.data() + start, y.data() + start, n);
            start += (size_t) n;
        }
        for (size_t i = 0; i < x.size(); ++i)
        {
            double direct = 0.0;
            for (size_t m = 0; m <= std::min (i, taps.size() - 1); ++m)
                direct += taps[m] * x[i - m];
            // ASSERT stops at the first mismatching sample, so a failure reports a single tone and
            // index.
            ASSERT_NEAR (y[i], direct, 1e-12) << "tone " << tone << ", sample " << i;
        }
    }
}

TEST (DecapVoice, MixZeroGivesTheInputDelayedByTwoWhileTheStatesRun)
{
    const auto x = noise (3000, 41, 0.8f);
    auto dry = x;
    auto voice = preparedVoice (48000.0);
    voice->setTone (0.4, 0.3);
    auto right = dry;
    // With mix 0 the left output must equal the input shifted by dryDelay samples, bit for bit,
    // while the filters and followers still take in the signal.
    voice->process (dry.data(), right.data(), (int) dry.size(), 0.0f);
    EXPECT_EQ (dry, delayed (x, DecapVoice::dryDelay));

    // The voice heard the input: what follows differs from a voice that did not.
    const auto next = noise (512, 42, 0.8f);
    auto fresh = preparedVoice (48000.0);
    fresh->setTone (0.4, 0.3);
    auto a = next, b = next, c = next, d = next;
    voice->process (a.data(), b.data(), 512, 1.0f);
    fresh->process (c.data(), d.data(), 512, 1.0f);
    // The two voices start from the same setting and receive the same block, so any difference can
    // only come from the state left by the earlier 3000 samples.
    EXPECT_NE (a, c);
}

TEST (DecapVoice, FullAmountGivesDriveOneHalfWithItsToneGainAndTrim)
{
    auto engine = makeDecapEngine (1.0f, 0.5f, 44100.0);
    runEngine (*engine, noise (256, 1), noise (256, 2), 256);
    // runEngine comes first because the engine passes the parameters to the voice while it runs.
    // Amount 1 lands at drive 0.5: by the formulas checked below, the tone gain is 10^0 * 3.2757
    // and the trim is 10^(0.5 * -15.9 / 20) = 10^(-7.95 / 20).
    const auto& voice = engine->module<DriveModule>().decap;
    EXPECT_NEAR (voice.getToneGain(), 3.2757, 1e-4);
    EXPECT_DOUBLE_EQ (voice.getTrim(), std::pow (10.0, -7.95 / 20.0));
}

TEST (DecapVoice, DrivesBelowOneQuarterUseItsDataButTheirOwnToneGainAndTrim)
{
    for (double tone : { 0.0, 0.3, 0.5, 1.0 })
        for (double drive : { 0.0, 0.1, 0.2 })
        {
            // Each pair is built fresh, so the comparison depends only on setTone and not on
            // earlier settings.
            auto low = preparedVoice(), quarter = preparedVoice();
            low->setTone (drive, tone);
            quarter->setTone (0.25, tone);
            EXPECT_EQ (low->getCurve(), quarter->getCurve());
            EXPECT_EQ (low->getToneFir(), quarter->getToneFir());
            // The Controls are compared byte for byte, so every field has to match exactly.
            EXPECT_EQ (std::memcmp (&low->getControls(), &quarter->getControls(), sizeof (DecapVoice::Controls)), 0);
            // The tone gain follows the voice's own drive. At drive 0 it is 10^(-0.825) * 3.2757,
            // about 0.490, and the trim is 10^0 = 1.
            EXPECT_NEAR (low->getToneGain(), std::pow (10.0, (drive - 0.5) * 33.0 / 20.0) * 3.27571832012664, 1e-12);
            EXPECT_NEAR (low->getTrim(), std::pow (10.0, drive * -15.9 / 20.0), 1e-12);
        }
}

TEST (DecapVoice, ToneOneHalfIsTheUnitImpulseAndAddsNothingToTheParameters)
{
    auto voice = preparedVoice();
    voice->setTone (0.5, 0.5);
    EXPECT_EQ (voice->getToneFir(), std::vector<double> (decapToneFirs[2], decapToneFirs[2] + decapToneTaps));
    EXPECT_EQ (voice->getCurve(), std::vector<double> (decapCurves[1], decapCurves[1] + decapCurvePoints));
    const auto& c = voice->getControls();
    EXPECT_EQ (c.posThreshold, decapDriveParams[1][0]);
    EXPECT_EQ (c.envThreshold, decapDriveParams[1][7]);
    // Row 1 holds the leak time as a logarithm, and the control is its exponential. Here
    // exp(-3.83664) is about 0.0216.
    EXPECT_EQ (c.leakTime, std::exp (decapDriveParams[1][4]));
    EXPECT_EQ (c.cutoffEnvScale, decapDriveParams[1][15]);
}

TEST (DecapVoice, CurveLookupInterpolatesBetweenAbscissaeAndHoldsTheEnds)
{
    auto voice = preparedVoice();
    const auto& curve = voice->getCurve();
    const int last = decapCurvePoints - 1;
    struct Case { double x, expected; };
    // The cases hold values outside both ends at the end values, pass exact abscissae through
    // unchanged, average at a midpoint, and give a quarter of curve[3201] a quarter of the way
    // from the zero abscissa, where the curve is 0. Together these require linear interpolation.
    const Case cases[] {
        { -1e9, curve[0] }, { decapCurveX[0], curve[0] }, { decapCurveX[last], curve[(size_t) last] }, { 1e9, curve[(size_t) last] },
        { 0.0, 0.0 }, { decapCurveX[4000], curve[4000] },
        { 0.5 * (decapCurveX[100] + decapCurveX[101]), 0.5 * (curve[100] + curve[101]) },
        { 0.25 * decapCurveX[3201], 0.25 * curve[3201] },
    };
    for (const auto& c : cases)
        EXPECT_NEAR (voice->lookupCurve (c.x), c.expected, 1e-12) << c.x;
}

TEST (DecapVoice, EnvelopeGainStaysPositiveAndFiniteWhenTheFactorIsNegative)
{
    // Drive 0.25 at tone 0 gives a negative gain factor below zero level: the plain formula divides
    // by zero at envelope 15.75 and turns negative beyond.
    auto voice = preparedVoice();
    voice->setTone (0.25, 0.0);
    const double factor = voice->getControls().negGainFactor;
    ASSERT_LT (factor, 0.0);
    // -1 / factor is the envelope where 1 / (envelope * factor + 1) would divide by zero. Every
    // value, including 1e300, must give a gain that is positive, finite and no larger than 1 /
    // minGainDenominator.
    for (double envelope : { 0.0, 1.0, 8.0, -1.0 / factor, 20.0, 1e6, 1e300 })
    {
        const double gain = DecapVoice::envelopeGain (envelope, factor);
        EXPECT_TRUE (std::isfinite (gain)) << envelope;
        EXPECT_GT (gain, 0.0) << envelope;
        EXPECT_LE (gain, 1.0 / DecapVoice::minGainDenominator) << envelope;
    }
    // Where the formula is sound it is kept.
    EXPECT_DOUBLE_EQ (DecapVoice::envelopeGain (8.0, factor), 1.0 / (8.0 * factor + 1.0));
    // A positive factor keeps the plain formula: 1 / (3 * 1.6 + 1) = 1 / 5.8.
    EXPECT_DOUBLE_EQ (DecapVoice::envelopeGain (3.0, 1.6), 1.0 / 5.8);

    // Loud negative swings at that setting drive the envelope through the pole and beyond; the output
    // stays finite and returns to normal.
    std::vector<float> left (48000, -900.0f);
    // Every seventh sample swings to +900 against a run of -900, which keeps the input mostly
    // negative at a large level.
    for (size_t i = 0; i < left.size(); i += 7)
        left[i] = 900.0f;
    auto right = left;
    voice->process (left.data(), right.data(), (int) left.size(), 1.0f);
    EXPECT_TRUE (allFinite (left));
    auto quiet = noise (44100, 43, 0.3f), quietRight = quiet;
    voice->process (quiet.data(), quietRight.data(), (int) quiet.size(), 1.0f);
    float peak = 0.0f;
    // The peak is measured only over the second half second, which leaves the voice time to
    // recover from the overload before the 2.0 bound applies.
    for (size_t i = 22050; i < quiet.size(); ++i)
        peak = std::max (peak, std::abs (quiet[i]));
    EXPECT_LT (peak, 2.0f);
}

TEST (DecapVoice, InAnEngineItsImpulsePeakLandsAtTheModuleLatency)
{
    for (double rate : { 44100.0, 96000.0 })
    {
        auto engine = makeDecapEngine (1.0f, 0.5f, rate);
        // The engine reports the module's fixed latency at each rate.
        EXPECT_EQ (engine->getLatencySamples(), DriveModule::latency);
        std::vector<float> click (256, 0.0f);
        click[0] = 0.01f;
        const auto out = runEngine (*engine, click, click, 256);
        size_t peakAt = 0;
        for (size_t i = 0; i < out[0].size(); ++i)
            if (std::abs (out[0][i]) > std::abs (out[0][peakAt]))
                peakAt = i;
        EXPECT_EQ (peakAt, (size_t) DriveModule::latency) << rate;
    }
}
