#include <gtest/gtest.h>

#include "engine/DrevelProcessor.h"
#include "engine/EngineTestUtils.h"

#include <memory>

using namespace drevelry;
using namespace drevelry::test;

namespace
{
constexpr double sqrt2 = 1.4142135623730951;

// An engine only for its parameter tree and its Omni voice.
std::unique_ptr<DrevelProcessor> omniEngine (std::initializer_list<std::pair<const char*, float>> settings)
{
    auto engine = std::make_unique<DrevelProcessor> ((int) moduleBit (SQUEEZE), (int) modelOmnipressor);
    for (const auto& [id, value] : settings)
        setParameter (*engine, id, value);
    engine->module<SqueezeModule>().omni.prepareWithLookahead (44100.0, 176, 512);
    engine->module<SqueezeModule>().omni.update (engine->moduleParameterValues().read<SqueezeModule>().omni, 1.0f);
    return engine;
}

// Detector gain in dB once it has settled on a constant input whose detected level is levelDb.
double settledGainDb (OmniVoice& voice, double levelDb)
{
    // A constant A reads as A sqrt 2 times the ceiling.
    const double amplitude = std::pow (10.0, levelDb / 20.0) / (sqrt2 * voice.ceiling);
    double gainDb = 0.0;
    for (int i = 0; i < 44100; ++i)
        gainDb = voice.detectLevel (amplitude);
    return gainDb;
}
} // namespace

TEST (OmniVoice, RateSetsDecimationAndLookahead)
{
    struct Case { double rate; int decimation, latency; };
    const Case cases[] { { 44100.0, 4, 22 }, { 48000.0, 4, 24 }, { 88200.0, 8, 44 }, { 96000.0, 9, 48 },
                         { 384000.0, 35, 192 } };
    for (const auto& c : cases)
    {
        OmniVoice voice;
        voice.prepareWithLookahead (c.rate, 4 * c.latency, 256);
        EXPECT_EQ (voice.decimation, c.decimation) << c.rate;
        EXPECT_EQ (voice.voiceLatency, c.latency) << c.rate;
        EXPECT_EQ (voice.preDelay, 3 * c.latency) << c.rate;
    }
}

TEST (OmniVoice, FunctionSetsTheStaticGainWithinItsLimits)
{
    struct Case { float function, thresholdDb, attenLimitDb, gainLimitDb; double levelDb, expectedDb; };
    const Case cases[] {
        { 0.0f, -35.0f, 28.9f, 28.9f, -5.0, 0.0 },     // "1:1": no gain change at any level
        { 0.0f, -35.0f, 28.9f, 28.9f, -60.0, 0.0 },
        { 20.0f, -35.0f, 28.9f, 28.9f, -25.0, -10.0 }, // "inf:1": 10 dB over gives -10 dB
        { 20.0f, -35.0f, 5.0f, 28.9f, -25.0, -5.0 },   // ... within the attenuation limit
        { 14.0f, -35.0f, 28.9f, 28.9f, -55.0, 10.0 },  // "2:1": 20 dB under lifts by 10 dB
        { 14.0f, -35.0f, 28.9f, 6.0f, -55.0, 6.0 },    // ... up to the gain limit
        { 16.0f, -20.0f, 28.9f, 28.9f, -8.0, -9.0 },   // "4:1": 12 dB over gives -9 dB
    };
    for (const auto& c : cases)
    {
        auto engine = omniEngine ({ { "sq_om_func", c.function }, { "sq_om_thr", c.thresholdDb },
                                    { "sq_om_atten", c.attenLimitDb }, { "sq_om_gain", c.gainLimitDb } });
        EXPECT_NEAR (settledGainDb (engine->module<SqueezeModule>().omni, c.levelDb), c.expectedDb, 1e-3)
            << "function " << c.function << " at " << c.levelDb << " dB";
    }
}

TEST (OmniVoice, BassSwitchHidesConstantInputFromTheDetector)
{
    auto plain = omniEngine ({ { "sq_om_func", 20.0f } });
    auto bass = omniEngine ({ { "sq_om_func", 20.0f }, { "sq_om_bass", 1.0f } });
    EXPECT_NEAR (settledGainDb (plain->module<SqueezeModule>().omni, -15.0), -20.0, 1e-3);
    // The detector sees nothing: below every threshold, so the gain rises to its limit.
    EXPECT_NEAR (settledGainDb (bass->module<SqueezeModule>().omni, -15.0), 28.9, 1e-3);
}

TEST (OmniVoice, LevelChoicesSetTheInputAndOutputStages)
{
    const double inDb[] { 0.0, -10.0, -20.0, -30.0 };
    const double outDb[] { 0.0, 10.0, 20.0, 24.0 };
    for (int i = 0; i < 4; ++i)
    {
        auto engine = omniEngine ({ { "sq_om_inlvl", (float) i }, { "sq_om_outlvl", (float) i },
                                    { "sq_om_in", 3.0f }, { "sq_om_out", -2.0f } });
        EXPECT_NEAR (engine->module<SqueezeModule>().omni.inputGain, std::pow (10.0, (inDb[i] + 3.0) / 20.0), 1e-12) << i;
        EXPECT_NEAR (engine->module<SqueezeModule>().omni.outputGain, std::pow (10.0, (outDb[i] - 2.0) / 20.0), 1e-12) << i;
    }
}

TEST (OmniVoice, ZeroMixIsTheRawInputDelayedBySqueezeLatency)
{
    struct Case { double rate; int squeezeLatency; };
    const Case cases[] { { 44100.0, 176 }, { 44100.0, 22 }, { 48000.0, 48 }, { 96000.0, 384 } };
    const auto left = noise (3000, 71), right = noise (3000, 72);
    for (const auto& c : cases)
    {
        OmniVoice voice;
        voice.prepareWithLookahead (c.rate, c.squeezeLatency, 256);
        voice.mix = 0.0;
        std::array<std::vector<float>, 2> out { std::vector<float> (left.size()), std::vector<float> (left.size()) };
        for (size_t start = 0; start < left.size(); start += 256)
        {
            const int n = (int) std::min<size_t> (256, left.size() - start);
            voice.pushLookahead (left.data() + start, right.data() + start, n);
            voice.process (voice.work[0].data(), voice.work[1].data(), n);
            std::copy_n (voice.work[0].begin(), n, out[0].begin() + (long) start);
            std::copy_n (voice.work[1].begin(), n, out[1].begin() + (long) start);
        }
        EXPECT_EQ (out[0], delayed (left, c.squeezeLatency)) << c.rate << " / " << c.squeezeLatency;
        EXPECT_EQ (out[1], delayed (right, c.squeezeLatency)) << c.rate << " / " << c.squeezeLatency;
    }
}

TEST (OmniVoice, BlocksShorterOrLongerThanTheLookaheadGiveTheSameOutput)
{
    // At 96 kHz the look-ahead is 48 samples: blocks of 7 and 23 reach back past their own start,
    // 200 runs as a full and a partial chunk.
    const auto left = noise (3000, 74), right = noise (3000, 75);
    const auto run = [&] (double rate, int block) {
        OmniVoice voice;
        voice.prepareWithLookahead (rate, 4 * 48, 512);
        voice.mix = 0.8;
        std::array<std::vector<float>, 2> out { left, right };
        for (size_t start = 0; start < left.size(); start += (size_t) block)
        {
            const int n = (int) std::min<size_t> ((size_t) block, left.size() - start);
            voice.process (out[0].data() + start, out[1].data() + start, n);
        }
        return out;
    };
    for (const double rate : { 44100.0, 96000.0 })
    {
        const auto whole = run (rate, 512);
        for (const int block : { 1, 7, 23, 200 })
            EXPECT_EQ (run (rate, block), whole) << rate << " / " << block;
    }
}

TEST (OmniVoice, SaturatorTopsOutAtTwoThirdsOfRootTwoTimesTheMix)
{
    // With "1:1" the gain stage is exactly sqrt 2, so an input of 1 or more reaches the ceiling.
    for (double mix : { 1.0, 0.5 })
        for (float input : { 1.0f, -3.0f })
        {
            auto engine = omniEngine ({ { "sq_om_func", 0.0f } });
            auto& voice = engine->module<SqueezeModule>().omni;
            voice.mix = mix;
            std::vector<float> l (200, input), r (200, input);
            voice.process (l.data(), r.data(), 200);
            const double top = std::copysign (2.0 * sqrt2 / 3.0, input);
            EXPECT_NEAR (l.back(), (1.0 - mix) * input + mix * top, 1e-6) << mix << " " << input;
            EXPECT_NEAR (r.back(), (1.0 - mix) * input + mix * top, 1e-6) << mix << " " << input;
        }
}

TEST (OmniVoice, LeftOnlyBlockFeedsTheDetectorFromTheLeftChannel)
{
    const auto x = noise (2000, 73);
    auto mono = omniEngine ({});
    auto stereo = omniEngine ({});
    std::vector<float> monoLeft (x), stereoLeft (x), stereoRight (x);
    mono->module<SqueezeModule>().omni.process (monoLeft.data(), nullptr, (int) x.size());
    stereo->module<SqueezeModule>().omni.process (stereoLeft.data(), stereoRight.data(), (int) x.size());
    EXPECT_EQ (monoLeft, stereoLeft);
}

TEST (OmniVoice, DetectorHoldsItsFirstValueUntilASecondExists)
{
    // At high rates the read-back position passes zero before the detector has run twice; the level
    // must then hold the one value there is instead of reading before the start of the history.
    for (double rate : { 44100.0, 192000.0, 384000.0, 768000.0 })
    {
        OmniVoice voice;
        voice.prepare (rate);
        voice.reset();
        double first = 0.0;
        for (int64_t i = 0; i < voice.decimation; ++i)
        {
            voice.detectLevel (0.5);
            if (i == 0)
                first = voice.level;
            ASSERT_EQ (voice.level, first) << rate << " at sample " << i;
        }
        for (int i = 0; i < 10000; ++i)
            ASSERT_TRUE (std::isfinite (voice.detectLevel (0.5)));
    }
}
