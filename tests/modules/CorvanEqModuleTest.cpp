/*
 * Tests both paths of CorvanEqModule: the three-band EQ with a per-voice saturator on boosts, and
 * the Spectre model, an oversampled five-band SpectreEq. Helpers run each path in place over fixed
 * blocks and write Spectre's band parameters directly. Two more helpers evaluate biquad and
 * one-pole responses in closed form, for comparing fitted filters with their 44.1 kHz references.
 * Engine cases build a DrevelProcessor with only the CORVAN_EQ bit. They check the reported
 * five-sample latency, pass-through with that delay when nothing is built or boosted, the routing
 * of parameters into bands, and the scaling of block values by the intensity.
 */
#include <gtest/gtest.h>

#include "engine/DrevelProcessor.h"
#include "modules/ChainTestSignals.h"
#include "modules/corvaneq/CorvanEqModule.h"

#include <algorithm>
#include <cmath>
#include <complex>

using namespace drevelry;
using namespace drevelry::test;

namespace
{
// The signal runs in place in 256-sample blocks. Gains are in dB, and the voice is passed as an
// int.
void processThreeBand (CorvanEqModule& eq, std::vector<float>& left, std::vector<float>& right, double fs,
                       CorvanVoice voice, float lowDb, float midDb, float highDb)
{
    for (size_t start = 0; start < left.size(); start += 256)
    {
        const int n = (int) std::min<size_t> (256, left.size() - start);
        float* block[] { left.data() + start, right.data() + start };
        eq.processThreeBand (block, n, fs, (int) voice, lowDb, midDb, highDb);
    }
}

// The block size is a parameter so cases can run Spectre with different sizes, such as 100 or 200.
void processSpectre (SpectreEq& eq, std::vector<float>& left, std::vector<float>& right, int blockSize)
{
    for (size_t start = 0; start < left.size(); start += (size_t) blockSize)
    {
        const int n = (int) std::min<size_t> ((size_t) blockSize, left.size() - start);
        float* block[] { left.data() + start, right.data() + start };
        eq.process (block, n);
    }
}

// Band 0 is a low shelf, band 4 a high shelf and bands 1 to 3 are peaks, each at a fixed frequency
// with Q 0.707. Only the gains vary between cases.
void setSpectreGains (SpectreEq& eq, std::array<double, SpectreEq::numBands> gainsDb)
{
    const double hz[] { 200.0, 164.0, 632.0, 2460.0, 4500.0 };
    for (int b = 0; b < SpectreEq::numBands; ++b)
    {
        const int32_t type = b == 0 ? SpectreEq::lowShelf : b == 4 ? SpectreEq::highShelf : SpectreEq::peak;
        eq.bandParams[(size_t) b] = { type, hz[b], gainsDb[(size_t) b], 0.707 };
    }
}

// Biquad transfer function with a0 taken as one, evaluated at z⁻¹ = e^(−jω).
std::complex<double> sectionResponse (const Biquad& s, double f, double fs)
{
    const auto z1 = std::polar (1.0, -twoPi * f / fs);
    return (s.b0 + s.b1 * z1 + s.b2 * z1 * z1) / (1.0 + s.a1 * z1 + s.a2 * z1 * z1);
}

// The pole p = exp(−2π fc / fs) gives unity gain at DC.
std::complex<double> onePoleResponse (double corner, double f, double fs)
{
    const double p = std::exp (-twoPi * corner / fs);
    return (1.0 - p) / (1.0 - p * std::polar (1.0, -twoPi * f / fs));
}
} // namespace

TEST (CorvanEqEngine, LatencyIsFiveSamplesAtEveryRate)
{
    // The latency stays at five for every rate, whether or not the Spectre model is built. It is
    // reported both in the total and in the module's own slot.
    for (double rate : { 32000.0, 44100.0, 48000.0, 96000.0, 192000.0 })
        for (int models : { 0, (int) modelSpectre })
        {
            DrevelProcessor engine ((int) moduleBit (CORVAN_EQ), models);
            engine.prepareToPlay (rate, 256);
            EXPECT_EQ (engine.getLatencySamples(), 5) << rate;
            EXPECT_EQ (engine.getModuleLatencySamples()[latentCorvanEq], 5) << rate;
        }
}

// Flat gains, and Spectre chosen where the engine does not build it: the module only keeps its delay.
TEST (CorvanEqEngine, FlatOrUnbuiltSpectrePassesTheInputDelayedByFive)
{
    struct Case { float model; float low, mid, high; };
    // The first case has gains within ±0.04 dB, which count as flat. The second selects Spectre
    // with real boosts, but the engine is built without the Spectre model.
    const Case cases[] { { 0.0f, 0.04f, -0.04f, 0.0f }, { 1.0f, 4.0f, 0.0f, 6.0f } };
    for (const auto& c : cases)
    {
        DrevelProcessor engine ((int) moduleBit (CORVAN_EQ), 0);
        setParameter (engine, "ceq_on", 1.0f);
        setParameter (engine, "ceq_model", c.model);
        setParameter (engine, "ceq_low", c.low);
        setParameter (engine, "ceq_mid", c.mid);
        setParameter (engine, "ceq_high", c.high);
        engine.prepareToPlay (48000.0, 128);
        const auto left = noise (1000, 21), right = noise (1000, 22);
        const auto out = runEngine (engine, left, right, 128);
        // The delayed output must match bit for bit, so the module applies no gain or filtering on
        // this path.
        EXPECT_EQ (out[0], delayed (left, 5)) << c.model;
        EXPECT_EQ (out[1], delayed (right, 5)) << c.model;
    }
}

TEST (CorvanEqModule, NearlyFlatGainsLeaveBlockAndStatesUntouched)
{
    CorvanEqModule eq;
    eq.prepareThreeBand (44100.0);
    auto left = noise (1000, 1), right = noise (1000, 2);
    const auto inLeft = left, inRight = right;
    // Gains of ±0.05 and 0.04 dB count as flat. The zero low-pass states below show that no
    // filtering ran at all.
    processThreeBand (eq, left, right, 44100.0, CorvanVoice::Tape, 0.05f, -0.05f, 0.04f);
    EXPECT_EQ (left, inLeft);
    EXPECT_EQ (right, inRight);
    EXPECT_EQ (eq.channels[0].lp200, 0.0);
    EXPECT_EQ (eq.channels[1].lp4500, 0.0);
}

TEST (CorvanEqModule, CutsAreLinear)
{
    const double fs = 44100.0;
    CorvanEqModule eq;
    eq.prepareThreeBand (fs);
    auto left = noise (4000, 3), right = noise (4000, 4);
    const auto in = left;
    processThreeBand (eq, left, right, fs, CorvanVoice::Tube, -12.0f, 0.0f, 0.0f);

    double lp200 = 0.0;
    // 1256.6371 is 2π × 200, so c is the coefficient of a 200 Hz one-pole. Lowering by 12 dB
    // scales that low band by 10^(−0.6), about 0.251.
    const double c = 1.0 - std::exp (-1256.6371 / fs);
    for (size_t i = 0; i < in.size(); ++i)
    {
        lp200 += (in[i] - lp200) * c;
        // A cut only rescales the low band (in + lp × (g − 1)), with no saturation even in the
        // Tube voice.
        ASSERT_NEAR (left[i], in[i] + lp200 * (std::pow (10.0, -0.6) - 1.0), 1e-6) << i;
    }
}

TEST (CorvanEqModule, BoostsAreSaturatedByTheVoice)
{
    struct Case { CorvanVoice voice; double lowest, highest; };
    // Solid is a cubic clip worth at most +-0.4, Tape a tanh worth 0.4 behind a low-pass, Tube a tanh
    // biased by 0.2 with its resting value removed.
    const double tubeScale = 0.41666666, tubeBias = std::tanh (0.2);
    const Case cases[] { { CorvanVoice::Solid, -0.4, 0.4 }, { CorvanVoice::Tape, -0.4, 0.4 },
                         { CorvanVoice::Tube, (-1.0 - tubeBias) * tubeScale, (1.0 - tubeBias) * tubeScale } };
    for (const auto& c : cases)
    {
        CorvanEqModule eq;
        eq.prepareThreeBand (44100.0);
        // A loud 5 kHz square: its high band drives every saturator into its ceiling.
        auto left = sine (20000, 5000.0, 44100.0, 1.0);
        for (auto& x : left)
            x = x >= 0.0f ? 1.5f : -1.5f;
        auto right = left;
        const auto in = left;
        processThreeBand (eq, left, right, 44100.0, c.voice, 0.0f, 0.0f, 6.0f);
        double lowest = 0.0, highest = 0.0;
        for (size_t i = 0; i < in.size(); ++i)
        {
            const double added = (double) left[i] - in[i];
            lowest = std::min (lowest, added);
            highest = std::max (highest, added);
        }
        // The added signal must stay inside each voice's bounds, and must also come within 80% of
        // them, which proves the saturator really reached its ceiling.
        EXPECT_GE (lowest, c.lowest - 1e-6) << (int) c.voice;
        EXPECT_LE (highest, c.highest + 1e-6) << (int) c.voice;
        EXPECT_LT (lowest, 0.8 * c.lowest) << (int) c.voice << " " << lowest;
        EXPECT_GT (highest, 0.8 * c.highest) << (int) c.voice << " " << highest;
    }
}

// Above 44.1 kHz the band split is refitted so that it answers as the 44.1 kHz one-poles do.
TEST (CorvanEqModule, HigherRatesUseFitsMatchingTheOnePolesAt44k1)
{
    CorvanEqModule eq;
    eq.prepareThreeBand (44100.0);
    // At 44.1 kHz no fit is made, and fitRate stays at zero.
    EXPECT_EQ (eq.fitRate, 0.0);

    const double corners[] { 200.0, 400.0, 2200.0, 4500.0, 8000.0 };
    for (double rate : { 48000.0, 96000.0 })
    {
        // Preparing the same object again refits it and records the new rate in fitRate.
        eq.prepareThreeBand (rate);
        ASSERT_EQ (eq.fitRate, rate);
        for (int c = 0; c < CorvanEqModule::numCorners; ++c)
            for (double f : { 50.0, 500.0, 3000.0, 10000.0 })
            {
                // Fits are indexed in the same order as corners. Each fitted section at the engine
                // rate must match the 44.1 kHz one-pole within 0.3 dB at every probe frequency.
                const double fitted = std::abs (sectionResponse (eq.fits[(size_t) c], f, rate));
                const double reference = std::abs (onePoleResponse (corners[c], f, 44100.0));
                EXPECT_NEAR (20.0 * std::log10 (fitted / reference), 0.0, 0.3) << rate << " corner " << corners[c] << " at " << f;
            }
    }
}

TEST (SpectreEq, OversamplingFactorAndStagesFollowTheRate)
{
    struct Case { double rate; int factor, stages; };
    // The expected stages equal log2 of the factor. The oversampled rate stays between about 352
    // and 384 kHz, for example 44100 × 8 = 352800.
    const Case cases[] { { 44100.0, 8, 3 }, { 48000.0, 8, 3 }, { 88200.0, 4, 2 }, { 96000.0, 4, 2 },
                         { 192000.0, 2, 1 } };
    for (const auto& c : cases)
    {
        SpectreEq eq;
        EXPECT_FALSE (eq.isPrepared());
        eq.prepare (c.rate);
        EXPECT_TRUE (eq.isPrepared());
        EXPECT_EQ (eq.factor, c.factor) << c.rate;
        EXPECT_EQ (eq.stages, c.stages) << c.rate;
    }
}

TEST (SpectreEq, HalfBandCoefficientsAreOrderedAllPassPoles)
{
    struct Case { int count; double transition; };
    // Each coefficient count is paired with a transition width. The designed coefficients must lie
    // strictly inside (0, 1) and rise strictly.
    for (const auto& c : { Case { 8, 0.02631 }, Case { 4, 0.1366 }, Case { 3, 0.1933 }, Case { 10, 0.0727 } })
    {
        const auto coefficients = SpectreEq::designHalfBand (c.count, c.transition);
        for (int i = 0; i < c.count; ++i)
        {
            EXPECT_GT (coefficients[(size_t) i], 0.0) << c.count;
            EXPECT_LT (coefficients[(size_t) i], 1.0) << c.count;
            if (i > 0)
            {
                EXPECT_GT (coefficients[(size_t) i], coefficients[(size_t) i - 1]) << c.count;
            }
        }
    }
}

// A barely active band leaves the oversampling round trip: the pass band comes back at unity.
TEST (SpectreEq, OversamplingRoundTripKeepsThePassBand)
{
    for (double rate : { 44100.0, 96000.0, 192000.0 })
    {
        SpectreEq eq;
        eq.prepare (rate);
        // A 1e-4 dB high shelf keeps a band active, so the signal goes through the oversampling
        // path, while changing the level far less than the 0.05 dB tolerance.
        setSpectreGains (eq, { 0.0, 0.0, 0.0, 0.0, 1e-4 });
        const int n = (int) rate / 2;
        for (double f : { 100.0, 1000.0, 10000.0 })
        {
            auto left = sine (n, f, rate, 0.25), right = left;
            processSpectre (eq, left, right, 512);
            // Half a second of tone, measured over its second half.
            const double gain = toneAmplitude (left, (size_t) n / 2, (size_t) n, f, rate) / 0.25;
            EXPECT_NEAR (20.0 * std::log10 (gain), 0.0, 0.05) << rate << " " << f;
        }
    }
}

TEST (SpectreEq, NoBoostCrossfadesToTheInputDelayedByFive)
{
    SpectreEq eq;
    eq.prepare (48000.0);
    setSpectreGains (eq, { 6.0, 3.0, 0.0, 0.0, 6.0 });
    auto warmLeft = noise (2000, 7), warmRight = noise (2000, 8);
    processSpectre (eq, warmLeft, warmRight, 200);
    // The boosted run must leave the wet blend fully open.
    EXPECT_EQ (eq.blend, 1.0);

    setSpectreGains (eq, { 0.0, 0.0, 0.0, 0.0, 0.0 });
    auto left = noise (1000, 9), right = noise (1000, 10);
    const auto inLeft = left, inRight = right;
    processSpectre (eq, left, right, 100);
    // With every gain back at zero, the output must be exactly the input delayed by five from
    // sample 64 onward, so the fade must end within that span.
    for (size_t i = 64; i < left.size(); ++i)
    {
        ASSERT_EQ (left[i], inLeft[i - 5]) << i;
        ASSERT_EQ (right[i], inRight[i - 5]) << i;
    }

    // Silent from the start: no fade at all.
    SpectreEq fresh;
    // An instance that never saw a boost passes the delayed input from its very first sample.
    fresh.prepare (48000.0);
    auto freshLeft = inLeft, freshRight = inRight;
    processSpectre (fresh, freshLeft, freshRight, 100);
    EXPECT_EQ (freshLeft, delayed (inLeft, 5));
    EXPECT_EQ (freshRight, delayed (inRight, 5));
}

TEST (SpectreEngine, ChoosingSpectreResetsItAndWritesTheBands)
{
    DrevelProcessor engine ((int) moduleBit (CORVAN_EQ), (int) modelSpectre);
    setParameter (engine, "ceq_on", 1.0f);
    setParameter (engine, "ceq_model", 1.0f);
    // p2 maps to bandParams[2]. The checks below show its gain halved by intensity 0.5 (8 → 4 dB),
    // while its frequency passes through unscaled.
    setParameter (engine, "ceq_sp_p2_db", 8.0f);
    setParameter (engine, "ceq_sp_p2_hz", 1000.0f);
    setParameter (engine, "intensity", 0.5f);
    engine.prepareToPlay (48000.0, 256);
    const auto left = noise (2048, 31), right = noise (2048, 32);
    const auto out = runEngine (engine, left, right, 256);
    EXPECT_TRUE (allFinite (out[0]));

    const auto& band = engine.module<CorvanEqModule>().spectre.bandParams[2];
    EXPECT_EQ (band.type, SpectreEq::peak);
    EXPECT_NEAR (band.gainDb, 4.0, 1e-4);
    EXPECT_NEAR (band.frequency, 1000.0, 0.01);
    EXPECT_EQ (engine.module<CorvanEqModule>().spectre.bandParams[0].type, SpectreEq::lowShelf);
    EXPECT_EQ (engine.module<CorvanEqModule>().spectre.bandParams[4].type, SpectreEq::highShelf);
    // The output differs from a plain delay, so Spectre really processed the signal.
    EXPECT_NE (out[0], delayed (left, 5));
}

TEST (CorvanEqEngine, BlockValuesFollowTheIntensity)
{
    DrevelProcessor engine ((int) moduleBit (CORVAN_EQ), 0);
    setParameter (engine, "ceq_on", 1.0f);
    setParameter (engine, "ceq_voice", 2.0f);
    setParameter (engine, "ceq_low", -12.0f);
    setParameter (engine, "ceq_mid", 6.0f);
    setParameter (engine, "ceq_high", 3.0f);
    setParameter (engine, "intensity", 0.5f);
    engine.prepareToPlay (44100.0, 64);
    // One block of silence is enough for the engine to compute its block values.
    runEngine (engine, std::vector<float> (64, 0.0f), std::vector<float> (64, 0.0f), 64);
    // ceq_voice 2 selects Solid. Intensity 0.5 halves each gain: −12 → −6, 6 → 3 and 3 → 1.5.
    EXPECT_EQ (engine.module<CorvanEqModule>().voice, (int) CorvanVoice::Solid);
    EXPECT_NEAR (engine.module<CorvanEqModule>().lowGainDb, -6.0f, 1e-4);
    EXPECT_NEAR (engine.module<CorvanEqModule>().midGainDb, 3.0f, 1e-4);
    EXPECT_NEAR (engine.module<CorvanEqModule>().highGainDb, 1.5f, 1e-4);
    EXPECT_EQ (engine.module<CorvanEqModule>().model, 0);
}
