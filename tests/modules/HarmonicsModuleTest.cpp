#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/EngineTestUtils.h"
#include "modules/harmonics/HarmonicsModule.h"

using namespace drevelry;
using namespace drevelry::test;

namespace
{
constexpr double rate = 48000.0;

HarmonicsModule designed (const HarmonicsModule::Controls& controls)
{
    HarmonicsModule module;
    module.design (true, controls, rate);
    return module;
}

// Left channel through the module at a fixed intensity; the right channel carries a copy.
std::vector<float> run (HarmonicsModule& module, const std::vector<float>& input, float u)
{
    std::vector<float> out (input.size());
    for (size_t i = 0; i < input.size(); ++i)
    {
        float l = input[i], r = input[i];
        module.processSample (l, r, u);
        out[i] = l;
    }
    return out;
}
} // namespace

TEST (HarmonicsModule, WithoutHarmonicsSmallSignalGainIsKneeOverTanhKneeAtAnyDrive)
{
    const float knees[] { 0.5f, 1.15f, 3.0f };
    const float drivesDb[] { -12.0f, 0.0f, 12.0f };
    const int n = 9600; // 0.2 s; the last 0.1 s holds 100 whole cycles of 1 kHz
    const auto input = sine (n, 1000.0, rate, 1e-3);

    for (float knee : knees)
        for (float driveDb : drivesDb)
        {
            auto module = designed ({ driveDb, 0.0f, 0.0f, 300.0, knee });
            const auto out = run (module, input, 1.0f);
            const double gain = toneAmplitude (out, (size_t) n / 2, (size_t) n, 1000.0, rate) / 1e-3;
            EXPECT_NEAR (gain, knee / std::tanh (knee), 2e-3) << knee << " " << driveDb;
        }

    // The default knee lifts small signals by about 3 dB.
    EXPECT_NEAR (20.0 * std::log10 (1.15 / std::tanh (1.15)), 3.0, 0.05);
}

TEST (HarmonicsModule, FullScaleAfterTheDriveComesBackAtTheInputLevel)
{
    // 750 Hz at 48 kHz puts a sample on every crest: x = 1 at the crest maps to 1 / drive.
    for (float driveDb : { -12.0f, 0.0f, 6.0f, 12.0f })
    {
        const double drive = std::pow (10.0, driveDb / 20.0);
        auto module = designed ({ driveDb, 0.0f, 0.0f, 300.0, 1.15f });
        const auto out = run (module, sine (48000, 750.0, rate, 1.0 / drive), 1.0f);
        float peak = 0.0f;
        for (size_t i = 24000; i < out.size(); ++i)
            peak = std::max (peak, std::abs (out[i]));
        EXPECT_NEAR (peak * drive, 1.0, 2e-3) << driveDb;
    }
}

TEST (HarmonicsModule, SecondHarmonicFollowsEvenAndItsDcIsRemoved)
{
    // A 100 Hz tone of amplitude A squared in the low band gives even x A^2 / 2 at 200 Hz and the
    // same again as DC; the knee lifts the 200 Hz part by k / tanh k and the high-pass takes the DC.
    const double amplitude = 0.1, knee = 1.15;
    const int n = 48000;
    const auto input = sine (n, 100.0, rate, amplitude);

    for (float even : { 0.0f, 0.3f, 0.6f, 1.2f })
    {
        auto module = designed ({ 0.0f, 0.0f, even, 300.0, (float) knee });
        const double lowBand = biquadMagnitudeAt (module.evenLowPass[0], 100.0, rate);
        const auto out = run (module, input, 1.0f);

        const double h2 = toneAmplitude (out, (size_t) n / 2, (size_t) n, 200.0, rate);
        const double expected = knee / std::tanh (knee) * even * amplitude * amplitude * lowBand * lowBand / 2.0;
        EXPECT_NEAR (h2, expected, 0.03 * expected + 1e-6) << even;
        EXPECT_LT (std::abs (toneAmplitude (out, (size_t) n / 2, (size_t) n, 0.0, rate)), 1e-5) << even;
    }
}

TEST (HarmonicsModule, IntensityBlendsTheEffectBackToTheInput)
{
    const auto input = noise (4096, 11);
    HarmonicsModule::Controls controls { 9.0f, 1.2f, 1.2f, 500.0, 2.5f };

    auto atZero = designed (controls);
    EXPECT_EQ (run (atZero, input, 0.0f), input);

    auto full = designed (controls), half = designed (controls);
    const auto wet = run (full, input, 1.0f);
    const auto blended = run (half, input, 0.5f);
    for (size_t i = 0; i < input.size(); ++i)
        ASSERT_NEAR (blended[i], 0.5f * (input[i] + wet[i]), 1e-6f) << i;

    // Switched off it leaves the samples alone.
    HarmonicsModule off;
    off.design (false, controls, rate);
    EXPECT_EQ (run (off, input, 1.0f), input);
}

TEST (HarmonicsModule, BlocksGiveWhatSampleBySampleGives)
{
    // Any block length, with the intensity moving inside the blocks, and both channels.
    const auto left = noise (3000, 12), right = noise (3000, 13);
    std::vector<float> intensity (left.size());
    for (size_t i = 0; i < intensity.size(); ++i)
        intensity[i] = std::min (1.0f, (float) i / 2000.0f);
    const HarmonicsModule::Controls controls { 9.0f, 1.2f, 1.2f, 500.0, 2.5f };

    auto bySample = designed (controls);
    auto expectedLeft = left, expectedRight = right;
    for (size_t i = 0; i < left.size(); ++i)
        bySample.processSample (expectedLeft[i], expectedRight[i], intensity[i]);

    for (size_t blockLength : { 1u, 7u, 64u, 65u, 512u })
    {
        auto byBlock = designed (controls);
        auto l = left, r = right;
        for (size_t start = 0; start < l.size(); start += blockLength)
            byBlock.process (l.data() + start, r.data() + start, (int) std::min (blockLength, l.size() - start),
                                  intensity.data() + start);
        for (size_t i = 0; i < l.size(); ++i)
        {
            ASSERT_NEAR (l[i], expectedLeft[i], 1e-6f) << blockLength << " at " << i;
            ASSERT_NEAR (r[i], expectedRight[i], 1e-6f) << blockLength << " at " << i;
        }
    }
}
