#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/EngineTestUtils.h"
#include "modules/knock/KnockModule.h"

using namespace drevelry;
using namespace drevelry::test;

namespace
{
constexpr double rate = 48000.0;

KnockModule prepared (const KnockModule::Controls& controls, double sampleRate = rate)
{
    KnockModule module;
    module.prepare (sampleRate, 512, 1);
    module.update ({ true, controls }, 1.0f);
    return module;
}

std::array<std::vector<float>, 2> run (KnockModule& module, std::array<std::vector<float>, 2> signal)
{
    module.process (signal[0].data(), signal[1].data(), (int) signal[0].size());
    return signal;
}

std::array<std::vector<float>, 2> scaled (std::array<std::vector<float>, 2> signal, float gain)
{
    for (auto& channel : signal)
        for (auto& x : channel)
            x *= gain;
    return signal;
}
} // namespace

TEST (KnockModule, AddsExactlyNothingToSilenceOrWithoutHarmonics)
{
    struct Row
    {
        const char* name;
        std::array<std::vector<float>, 2> input;
        KnockModule::Controls controls;
    };
    const std::vector<float> silence (20000, 0.0f);
    const Row rows[] {
        { "silence, strongest harmonics", { silence, silence }, { 130.0, 2.5f, 2.5f } },
        { "drums, no harmonics", quorler::test::drumLoop (rate, 0.5), { 80.0, 0.0f, 0.0f } },
    };
    for (const auto& row : rows)
    {
        auto module = prepared (row.controls);
        EXPECT_EQ (run (module, row.input), row.input) << row.name;
    }
}

TEST (KnockModule, AddedKnockFollowsTheSourceLevelInTheKnockBand)
{
    // The shaper sees the band divided by its peak and its result is scaled back by the same peak, so
    // the knock added to a quiet kick is the loud kick's, scaled down.
    const auto kick = sine (24000, 80.0, rate, 0.8);
    auto loud = prepared ({}), quiet = prepared ({});
    const auto loudOut = run (loud, { kick, kick });
    const auto quietOut = run (quiet, scaled ({ kick, kick }, 0.01f));
    // Once the band has risen above the peak's floor, which the quiet band takes 100 times longer to pass.
    for (size_t i = 4800; i < kick.size(); ++i)
        ASSERT_NEAR ((quietOut[0][i] - 0.01f * kick[i]) * 100.0f, loudOut[0][i] - kick[i], 1e-4f) << i;

    // Both terms are odd functions of the band (the square keeps its sign), so a steady 80 Hz tone gains
    // 240 Hz inside the knock band and neither 160 Hz nor DC.
    std::vector<float> added (kick.size());
    for (size_t i = 0; i < kick.size(); ++i)
        added[i] = loudOut[0][i] - kick[i];
    EXPECT_GT (toneAmplitude (added, 12000, 24000, 240.0, rate), 0.05);
    EXPECT_LT (toneAmplitude (added, 12000, 24000, 160.0, rate), 1e-4);
    EXPECT_LT (std::abs (toneAmplitude (added, 12000, 24000, 0.0, rate)), 1e-4);
}

TEST (KnockModule, PeakDecayIsAdaptedToTheRateOnlyAbove44k)
{
    const std::pair<double, double> rows[] { { 22050.0, 0.99995 }, { 44100.0, 0.99995 }, { 48000.0, std::pow (0.99995, 44100.0 / 48000.0) },
                                             { 96000.0, std::pow (0.99995, 44100.0 / 96000.0) } };
    for (const auto& [sampleRate, decay] : rows)
    {
        auto module = prepared ({}, sampleRate);
        EXPECT_DOUBLE_EQ (module.peakDecay(), decay) << sampleRate;
        EXPECT_EQ (module.peak(), 1e-6) << sampleRate;
    }
}

TEST (KnockModule, EngineMixFollowsTheIntensityAndExtrapolatesAboveOne)
{
    // The frame's mix is "knock_mix" x intensity: nothing at intensity 0 whatever the mix, and above 1
    // the difference the module makes grows in proportion.
    const auto in = quorler::test::drumLoop (rate, 0.5);
    const auto outputFor = [&] (float intensity, float mix) {
        DrevelProcessor engine ((int) moduleBit (KNOCK), 0);
        setParameter (engine, "knock_on", 1.0f);
        setParameter (engine, "knock_mix", mix);
        setParameter (engine, "intensity", intensity);
        engine.prepareToPlay (rate, 512);
        return runEngine (engine, in[0], in[1], 512);
    };

    for (float mix : { 0.5f, 1.0f, 3.0f })
        EXPECT_EQ (outputFor (0.0f, mix), in) << mix;

    const auto once = outputFor (1.0f, 1.0f);
    double largest = 0.0;
    for (float mix : { 2.0f, 3.0f })
    {
        const auto out = outputFor (1.0f, mix);
        for (size_t ch = 0; ch < 2; ++ch)
            for (size_t i = 0; i < in[ch].size(); ++i)
            {
                const float difference = once[ch][i] - in[ch][i];
                largest = std::max (largest, (double) std::abs (difference));
                ASSERT_NEAR (out[ch][i] - in[ch][i], mix * difference, 1e-5f) << mix << " " << i;
            }
    }
    EXPECT_GT (largest, 0.01);
}
