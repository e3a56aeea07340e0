#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "engine/EngineTestUtils.h"
#include "modules/tape/TapeModule.h"
#include "modules/dsp/SoftCeiling.h"

using namespace drevelry;
using namespace drevelry::test;

namespace
{
TapeModule::Controls controlsFor (int model, float amount, float driveDb, float levers)
{
    return { model, amount, driveDb, levers, levers, levers, levers };
}

// Runs a stereo signal through the module, designing once per block as the engine does.
std::array<std::vector<float>, 2> run (TapeModule& module, const TapeModule::Controls& controls, double rate,
                                        const std::vector<float>& left, const std::vector<float>& right,
                                        float u0 = 1.0f, size_t blockSize = 256)
{
    std::array<std::vector<float>, 2> out { left, right };
    for (size_t i = 0; i < left.size(); ++i)
    {
        if (i % blockSize == 0)
            module.design (controls, rate, u0);
        module.processSample (out[0][i], out[1][i]);
    }
    return out;
}

// Sum of |h| of the de-emphasis cascade: no output can exceed the clip threshold times this.
double deEmphasisGainBound (const TapeModule& module)
{
    auto sections = module.channels[0].deEmphasis;
    for (auto& s : sections)
        s.resetState();
    double sum = 0.0;
    for (int i = 0; i < 1 << 16; ++i)
    {
        double y = i == 0 ? 1.0 : 0.0;
        for (int j = 0; j < module.emphasisCount; ++j)
            y = sections[(size_t) j].tick ((float) y);
        sum += std::abs (y);
    }
    return sum;
}

struct ModelColumn
{
    double values[numTapeModels];
};
} // namespace

TEST (TapeModule, PassesTheInputExactlyWithoutAmountAndDrive)
{
    struct Case { float amount, driveDb, u0; };
    const Case cases[] { { 0.0f, 0.0f, 1.0f }, { 0.0f, 0.0f, 0.3f }, { 2.0f, 18.0f, 0.0f }, { 1.0f, -12.0f, 0.0f } };
    const auto left = noise (3000, 21), right = noise (3000, 22);

    for (int model = 0; model < numTapeModels; ++model)
        for (const auto& c : cases)
        {
            TapeModule module;
            const auto out = run (module, { model, c.amount, c.driveDb, 1.0f, 1.0f, 1.0f, 1.0f }, 44100.0, left, right, c.u0);
            EXPECT_TRUE (module.bypass);
            EXPECT_EQ (out[0], left) << model << " " << c.amount;
            EXPECT_EQ (out[1], right) << model << " " << c.amount;
        }

    // Drive alone is enough to engage the machine.
    TapeModule driven;
    const auto out = run (driven, controlsFor (0, 0.0f, -6.0f, 0.5f), 44100.0, left, right);
    EXPECT_FALSE (driven.bypass);
    EXPECT_NE (out[0], left);
}

TEST (TapeModule, AmountOneUsesThePlainColumnsAndAmountTwoTheXColumns)
{
    const ModelColumn clipTX { { 0.56, 0.55, 0.58, 0.56, 0.44, 0.3 } };
    const ModelColumn levelDbX { { 2.69, 6.34, 5.12, 4.66, 5.48, 3.73 } };
    const ModelColumn clipNX { { 2.85, 2.54, 2.78, 2.53, 2.22, 5.67 } };
    const float sag = 0.5f;

    for (int m = 0; m < numTapeModels; ++m)
    {
        const TapeModel& r = tapeModels[(size_t) m];
        TapeModule module;

        module.design (controlsFor (m, 1.0f, 0.0f, sag), 48000.0, 1.0f);
        EXPECT_NEAR (module.levelDb, r.levelDb, 1e-12) << m;
        EXPECT_NEAR (module.clipThreshold, r.clipT, 1e-6) << m;
        EXPECT_NEAR (module.clipExponent, r.clipN, 1e-6) << m;
        EXPECT_NEAR (module.sagThreshold, r.sagTh, 1e-12) << m;
        EXPECT_NEAR (module.sagAmount, r.sagAmt * 2.0 * sag, 1e-12) << m;

        module.design (controlsFor (m, 2.0f, 0.0f, sag), 48000.0, 1.0f);
        EXPECT_NEAR (module.levelDb, levelDbX.values[m], 1e-12) << m;
        EXPECT_NEAR (module.clipThreshold, clipTX.values[m], 1e-6) << m;
        EXPECT_NEAR (module.clipExponent, clipNX.values[m], 1e-6) << m;
        EXPECT_NEAR (module.sagThreshold, r.sagThX, 1e-12) << m;
        EXPECT_NEAR (module.sagAmount, r.sagAmtX * 2.0 * sag, 1e-12) << m;
        EXPECT_NEAR (module.sagKnee, std::max (r.sagKneeX, 0.5), 1e-12) << m;
        EXPECT_EQ (module.emphasisCount, r.emphDbX > 0.05 ? r.emphCountX : 0) << m;

        // Halfway above 1: linear in the level, geometric in the clip threshold.
        module.design (controlsFor (m, 1.5f, 0.0f, sag), 48000.0, 1.0f);
        EXPECT_NEAR (module.levelDb, 0.5 * (r.levelDb + r.levelDbX), 1e-12) << m;
        EXPECT_NEAR (module.clipThreshold, std::sqrt (r.clipT * r.clipTX), 1e-6) << m;
        EXPECT_NEAR (module.sagKnee, std::max (0.5 * (r.sagKnee + r.sagKneeX), 0.5), 1e-12) << m;

        // Below 1 the amount fades the level in and lifts the clip threshold out of the way.
        module.design (controlsFor (m, 0.5f, 0.0f, sag), 48000.0, 1.0f);
        EXPECT_NEAR (module.levelDb, 0.5 * r.levelDb, 1e-12) << m;
        EXPECT_NEAR (module.clipThreshold, 2.0 * r.clipT, 1e-5) << m;
    }
}

TEST (TapeModule, DriveReachesTheTwelveDbColumnsAndGoesHalfwayToTwentyFourAtEighteen)
{
    const ModelColumn levelDb12 { { 4.65, 6.02, 5.29, 5.35, 6.73, 7.09 } };
    const ModelColumn clipT24 { { 0.26, 0.32, 0.24, 0.28, 0.21, 0.24 } };
    const float sag = 1.0f;

    for (int m = 0; m < numTapeModels; ++m)
    {
        const TapeModel& r = tapeModels[(size_t) m];
        TapeModule module;

        module.design (controlsFor (m, 1.0f, 12.0f, sag), 48000.0, 1.0f);
        EXPECT_NEAR (module.levelDb, levelDb12.values[m], 1e-12) << m;
        EXPECT_NEAR (module.clipThreshold, r.clipT12, 1e-6) << m;
        EXPECT_NEAR (module.clipExponent, std::max (r.clipN12, 1.2), 1e-6) << m;
        EXPECT_NEAR (module.sagThreshold, r.sagTh12, 1e-12) << m;
        EXPECT_NEAR (module.sagAmount, r.sagAmt12 * 2.0, 1e-12) << m;
        EXPECT_NEAR (module.sagKnee, r.sagKnee12, 1e-12) << m;

        module.design (controlsFor (m, 1.0f, 18.0f, sag), 48000.0, 1.0f);
        EXPECT_NEAR (module.levelDb, 0.5 * (r.levelDb12 + r.levelDb24), 1e-12) << m;
        EXPECT_NEAR (module.clipThreshold, std::sqrt (r.clipT12 * clipT24.values[m]), 1e-6) << m;
        EXPECT_NEAR (module.clipExponent, 0.5 * (r.clipN12 + r.clipN24), 1e-6) << m;
        EXPECT_NEAR (module.sagThreshold, 0.5 * (r.sagTh12 + r.sagTh24), 1e-12) << m;
        EXPECT_NEAR (module.sagAmount, (r.sagAmt12 + r.sagAmt24), 1e-12) << m;

        // Negative drive raises the clip threshold by the same dB and fades the sag out.
        module.design (controlsFor (m, 1.0f, -12.0f, sag), 48000.0, 1.0f);
        EXPECT_NEAR (module.clipThreshold, r.clipT * std::pow (10.0, 12.0 / 20.0), 1e-5) << m;
        EXPECT_EQ (module.sagAmount, 0.0) << m;
    }
}

TEST (TapeModule, OnlyTheLastTwoModelsApplyGritAndErase)
{
    const auto left = noise (6000, 31), right = noise (6000, 32);
    for (int m = 0; m < numTapeModels; ++m)
        for (float amount : { 0.5f, 1.0f, 2.0f })
        {
            TapeModule withLevers, withoutLevers;
            const auto a = run (withLevers, { m, amount, 6.0f, 0.5f, 0.0f, 1.0f, 1.0f }, 48000.0, left, right);
            const auto b = run (withoutLevers, { m, amount, 6.0f, 0.5f, 0.0f, 0.0f, 0.0f }, 48000.0, left, right);
            const bool applies = m >= 4;
            EXPECT_EQ (withLevers.grit > 0.0, applies) << m;
            EXPECT_EQ (withLevers.eraseAmount > 0.0 && withLevers.eraseUpperSlope > 0.0, applies) << m;
            EXPECT_EQ (a[0] != b[0], applies) << m << " " << amount;
        }
}

TEST (TapeModule, ClipperApproachesItsThresholdWithoutACorner)
{
    // The lightest machine's clipper: T = 1.71, n = 2.21.
    TapeModule module;
    module.design (controlsFor (0, 1.0f, 0.0f, 0.5f), 48000.0, 1.0f);
    const double t = module.clipThreshold, n = module.clipExponent, e = module.clipInverseExponent;
    ASSERT_NEAR (t, 1.71, 1e-12);
    ASSERT_NEAR (n, 2.21, 1e-12);

    const double step = 1.0 / 4096.0;
    double previousSlope = 1.0, largestBend = 0.0;
    for (int i = -8 * 4096; i <= 8 * 4096; ++i)
    {
        const double x = i * step;
        const double y = softCeiling (x, t, n, e);
        ASSERT_LT (std::abs (y), t) << x;
        ASSERT_LE (std::abs (y), std::abs (x)) << x;
        const double slope = (softCeiling (x + step, t, n, e) - y) / step;
        if (i > -8 * 4096)
            largestBend = std::max (largestBend, std::abs (slope - previousSlope));
        previousSlope = slope;
    }
    // A corner would turn the slope by a finite amount within one step.
    EXPECT_LT (largestBend, 0.01);

    // A full-scale sine's crest comes out below full scale and the threshold; far beyond, at T.
    EXPECT_LT (softCeiling (1.0, t, n, e), 1.0);
    EXPECT_GT (softCeiling (1.0, t, n, e), 0.8);
    EXPECT_NEAR (softCeiling (1e6, t, n, e), t, 1e-4);
}

TEST (TapeModule, DeEmphasisUndoesTheEmphasis)
{
    const auto input = noise (8192, 41);
    for (double rate : { 44100.0, 96000.0 })
        for (int m = 0; m < numTapeModels; ++m)
            for (float amount : { 0.4f, 1.0f, 1.7f, 2.0f })
            {
                TapeModule module;
                module.design (controlsFor (m, amount, 0.0f, 0.0f), rate, 1.0f);
                auto& c = module.channels[0];
                double worst = 0.0;
                for (float x : input)
                {
                    float y = x;
                    for (int i = 0; i < module.emphasisCount; ++i)
                        y = c.emphasis[(size_t) i].tick (y);
                    for (int i = 0; i < module.emphasisCount; ++i)
                        y = c.deEmphasis[(size_t) i].tick (y);
                    worst = std::max (worst, (double) std::abs (y - x));
                }
                EXPECT_LT (worst, 1e-5) << rate << " " << m << " " << amount;
            }
}

TEST (TapeModule, OneKilohertzComesOutAtTheLevelOfTheModel)
{
    // With the nonlinear stages idle the equalisers are normalised at 1 kHz and the emphasis pair
    // cancels, so a quiet 1 kHz tone leaves at the design's level. The normaliser leaves out the
    // record high-pass and low cut, which take up to 0.07 dB at 1 kHz (model 4 at amount 2).
    const double rate = 48000.0, amplitude = 1e-3;
    const int n = 19200;
    const auto tone = sine (n, 1000.0, rate, amplitude);
    for (int m = 0; m < numTapeModels; ++m)
        for (float amount : { 0.5f, 1.0f, 2.0f })
            for (float driveDb : { 0.0f, 12.0f })
            {
                TapeModule module;
                const auto out = run (module, { m, amount, driveDb, 0.0f, 0.0f, 0.0f, 0.0f }, rate, tone, tone);
                const double gainDb = 20.0 * std::log10 (toneAmplitude (out[0], (size_t) n / 2, (size_t) n, 1000.0, rate) / amplitude);
                EXPECT_NEAR (gainDb, module.levelDb, 0.1) << m << " " << amount << " " << driveDb;
            }
}

TEST (TapeModule, BumpRideDipsTheLowShelfByHowCloseTheLevelSitsToTheThreshold)
{
    // The shelf dips by ride x amount x 8 dB once the sag level reaches the clip threshold, half of
    // that 7.5 dB below it, and not at all 15 dB below it. The first design sees a silent detector;
    // the second, with the same controls, the case's level: the dip follows the detector.
    struct Case { double levelBelowThresholdDb, expectedDipDb; };
    const Case cases[] { { 0.0, 8.0 }, { -7.5, 4.0 }, { -15.0, 0.0 }, { -40.0, 0.0 } };
    const TapeModule::Controls riding { 2, 1.0f, 0.0f, 0.0f, 0.75f, 0.0f, 0.0f };
    for (const auto& c : cases)
    {
        TapeModule module;
        module.design (riding, 48000.0, 1.0f);
        const double level = module.clipThreshold * std::pow (10.0, c.levelBelowThresholdDb / 20.0);
        module.tapeSagEnvelope = level * level;
        module.design (riding, 48000.0, 1.0f);
        const double lowGainDb = 20.0 * std::log10 (biquadMagnitudeAt (module.channels[1].lowShelf400, 5.0, 48000.0));
        EXPECT_NEAR (lowGainDb, -0.75 * c.expectedDipDb, 0.02) << c.levelBelowThresholdDb;
    }
}

TEST (TapeModule, StaysFiniteAndUnderTheClipAtEveryLeverPositionAndRate)
{
    // Full-scale low tone plus broadband noise plus a full-scale square burst: every stage is
    // pushed. At 32 kHz the 16 kHz and 20 kHz corners sit above Nyquist and must be held below it.
    const int n = 3072;
    std::vector<float> left = sine (n, 60.0, 48000.0, 1.0), right = noise (n, 51);
    for (int i = 2048; i < 2304; ++i)
        left[(size_t) i] = right[(size_t) i] = (i / 4) % 2 == 0 ? 1.0f : -1.0f;

    for (double rate : { 32000.0, 48000.0, 192000.0 })
        for (int m = 0; m < numTapeModels; ++m)
            for (float amount : { 0.0f, 0.5f, 1.0f, 1.5f, 2.0f })
                for (float driveDb : { -12.0f, 0.0f, 12.0f, 18.0f })
                    for (float levers : { 0.0f, 0.5f, 1.0f })
                    {
                        TapeModule module;
                        const auto out = run (module, controlsFor (m, amount, driveDb, levers), rate, left, right);
                        const double bound = module.bypass ? 1.0 : module.clipThreshold * deEmphasisGainBound (module);
                        double peak = 0.0;
                        for (const auto& channel : out)
                            for (float y : channel)
                            {
                                ASSERT_TRUE (std::isfinite (y)) << rate << " " << m << " " << amount << " " << driveDb << " " << levers;
                                peak = std::max (peak, (double) std::abs (y));
                            }
                        EXPECT_LE (peak, bound * (1.0 + 1e-5)) << rate << " " << m << " " << amount << " " << driveDb << " " << levers;
                    }
}

TEST (TapeModule, PortableAndWideChunksGiveTheSameSamples)
{
    // Every stage on (amounts past 1 bring in the second high-pass and the top cuts, the FE90s grit
    // and erase), a full-scale burst to push the sag and the clipper, and blocks that end mid-chunk.
    const int n = 4000;
    std::vector<float> left = noise (n, 61), right = noise (n, 62);
    for (int i = 1000; i < 1300; ++i)
        left[(size_t) i] = right[(size_t) i] = (i / 5) % 2 == 0 ? 1.0f : -1.0f;

    for (int m = 0; m < numTapeModels; ++m)
        for (float amount : { 0.6f, 1.5f, 2.0f })
            for (float driveDb : { -6.0f, 18.0f })
            {
                std::array<std::array<std::vector<float>, 2>, 2> out;
                for (int path = 0; path < 2; ++path)
                {
                    TapeModule module;
                    module.simdPath = path == 0 ? SimdPath::portable : SimdPath::avx512;
                    module.prepare (48000.0, 1000, 1);
                    out[(size_t) path] = { left, right };
                    for (int start = 0; start < n; start += 1000)
                    {
                        module.update ({ true, controlsFor (m, amount, driveDb, 0.5f) }, 1.0f);
                        module.process (out[(size_t) path][0].data() + start, out[(size_t) path][1].data() + start, 1000);
                    }
                }
                EXPECT_TRUE (out[0] == out[1]) << m << " " << amount << " " << driveDb;
            }
}
