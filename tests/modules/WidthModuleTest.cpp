/*
 * Checks the stereo width module: the lengths and gain of its four diffuser delays at several
 * rates, that processing never changes the sum of the two channels, the neutral and mono settings,
 * the bass-mono high-pass on the side, how the synthesised side scales with the amount above 1,
 * and the timing of the gate that closes on transients. The helpers run a freshly prepared module
 * over copied buffers in blocks and split the result into its side, half the channel difference.
 * The gate test instead steps one sample at a time so it can read the gate state after every
 * sample.
 */
#include <gtest/gtest.h>

#include "engine/EngineTestUtils.h"
#include "modules/width/WidthModule.h"

#include <cmath>
#include <complex>
#include <vector>

using namespace drevelry;
using namespace drevelry::test;

namespace
{
// The three per-call controls that process takes: width amount, mode index and bass-mono amount.
struct Settings
{
    float amount;
    int mode;
    float mono;
};

// Takes both channels by value and processes the copies in place, so callers' input vectors stay
// unchanged for later comparison.
std::array<std::vector<float>, 2> runWidth (WidthModule& module, std::vector<float> left, std::vector<float> right,
                                            double rate, Settings s, int blockSize = 512)
{
    for (size_t start = 0; start < left.size(); start += (size_t) blockSize)
    {
        // The last block is shorter when the length is not a multiple of the block size.
        const int n = (int) std::min ((size_t) blockSize, left.size() - start);
        module.process (left.data() + start, right.data() + start, n, rate, s.amount, s.mode, s.mono);
    }
    return { left, right };
}

WidthModule preparedWidth (double rate)
{
    WidthModule module;
    module.prepare (rate, 512, 1);
    return module;
}

// Half the channel difference, the side signal of a stereo pair.
std::vector<float> halfDifference (const std::vector<float>& a, const std::vector<float>& b)
{
    std::vector<float> out (a.size());
    for (size_t i = 0; i < a.size(); ++i)
        out[i] = (a[i] - b[i]) * 0.5f;
    return out;
}
} // namespace

TEST (WidthModule, DiffuserDelaysFollowTheRateAndNeverDropBelowTwo)
{
    struct Case { double rate; std::array<size_t, 4> lengths; };
    // Expected delay lengths in samples for each rate; at 1000 Hz the two shortest stages come out
    // at 2 rather than smaller.
    const Case cases[] {
        { 44100.0, { 48, 101, 163, 233 } },
        { 48000.0, { 52, 110, 177, 254 } },
        { 96000.0, { 105, 220, 355, 508 } },
        { 1000.0, { 2, 2, 3, 5 } },
    };
    for (const auto& c : cases)
    {
        const auto module = preparedWidth (c.rate);
        for (size_t i = 0; i < 4; ++i)
        {
            EXPECT_EQ (module.diffusers[i].delay.size(), c.lengths[i]) << c.rate << " stage " << i;
            // All four stages use the same diffuser gain, compared exactly.
            EXPECT_EQ (module.diffusers[i].gain, 0.6f);
        }
    }
}

TEST (WidthModule, MonoFoldDownIsAlwaysTheInputs)
{
    const auto left = noise (8192, 1), right = noise (8192, 2);
    for (int mode : { 0, 1 })
        for (float amount : { 0.0f, 0.5f, 1.0f, 1.5f, 2.0f })
            for (float mono : { 0.0f, 1.0f })
            {
                auto module = preparedWidth (44100.0);
                // Every mode, amount from 0 to 2 and both bass-mono settings are checked against
                // the mid: whatever the module does to the side, the sum of the outputs must equal
                // the sum of the inputs to within 1e-6.
                const auto out = runWidth (module, left, right, 44100.0, { amount, mode, mono });
                for (size_t i = 0; i < left.size(); ++i)
                    ASSERT_NEAR (out[0][i] + out[1][i], left[i] + right[i], 1e-6f)
                        << mode << " / " << amount << " / " << mono << " at " << i;
            }
}

TEST (WidthModule, AmountZeroIsMonoAndAmountOneWithoutBassMonoIsTransparent)
{
    const auto left = noise (4096, 3), right = noise (4096, 4);
    for (int mode : { 0, 1 })
    {
        auto narrow = preparedWidth (48000.0);
        // With amount 0 the two outputs must be identical in every sample, so no side at all
        // survives.
        const auto mono = runWidth (narrow, left, right, 48000.0, { 0.0f, mode, 1.0f });
        EXPECT_EQ (mono[0], mono[1]) << mode;

        auto neutral = preparedWidth (48000.0);
        // Amount 1 with bass mono off must return both inputs exactly, not merely closely.
        const auto same = runWidth (neutral, left, right, 48000.0, { 1.0f, mode, 0.0f });
        EXPECT_EQ (same[0], left) << mode;
        EXPECT_EQ (same[1], right) << mode;
    }
}

TEST (WidthModule, BassMonoTakesTheSideLowsOutAndLeavesTheRest)
{
    constexpr double rate = 48000.0;
    for (double frequency : { 20.0, 40.0, 150.0, 1000.0, 5000.0 })
    {
        auto module = preparedWidth (rate);
        const auto side = sine (96000, frequency, rate, 0.25);
        std::vector<float> negated (side.size());
        for (size_t i = 0; i < side.size(); ++i)
            negated[i] = -side[i];
        // The right channel is the negated left, so the mid is zero and the side is the sine
        // itself at amplitude 0.25.
        const auto out = runWidth (module, side, negated, rate, { 1.0f, 0, 1.0f });

        // The side passes 1 - LP150, a one-pole high-pass.
        const double k = 1.0 - std::exp (-twoPi * 150.0 / rate);
        // The low-pass response k / (1 - (1 - k) e^(-jw)) at the test frequency, taken from 1 to
        // give the complementary high-pass.
        const auto expected = 1.0 - k / (1.0 - (1.0 - k) * std::polar (1.0, -twoPi * frequency / rate));
        // The measured side amplitude divided by the input amplitude 0.25 is the side's gain at
        // this frequency.
        const double measured = toneAmplitude (halfDifference (out[0], out[1]), 48000, 96000, frequency, rate) / 0.25;
        // Compared in decibels within 0.02 dB, from 20 Hz, where the high-pass cuts deeply, to 5
        // kHz, where it barely acts.
        EXPECT_NEAR (20.0 * std::log10 (measured), 20.0 * std::log10 (std::abs (expected)), 0.02) << frequency;
    }
}

TEST (WidthModule, SynthesisedSideStartsAboveOneThousandthAndGrowsWithTheExtraAmount)
{
    const auto mid = noise (16384, 5);
    for (int mode : { 0, 1 })
    {
        for (float amount : { 1.0f, 1.0009f })
        {
            auto module = preparedWidth (44100.0);
            // Both channels carry the same signal, so any side in the output is synthesised by the
            // module.
            const auto out = runWidth (module, mid, mid, 44100.0, { amount, mode, 1.0f });
            // At amount 1 and at 1.0009, an excess of 0.0009, no side is produced and the channels
            // stay identical.
            EXPECT_EQ (out[0], out[1]) << mode << " / " << amount;
        }

        auto half = preparedWidth (44100.0), full = preparedWidth (44100.0);
        const auto a = runWidth (half, mid, mid, 44100.0, { 1.5f, mode, 1.0f });
        const auto b = runWidth (full, mid, mid, 44100.0, { 2.0f, mode, 1.0f });
        const auto sideA = halfDifference (a[0], a[1]), sideB = halfDifference (b[0], b[1]);
        double energy = 0.0;
        for (size_t i = 0; i < mid.size(); ++i)
        {
            // The excess over 1 is 0.5 at amount 1.5 and 1.0 at amount 2, so the synthesised side
            // must exactly double, sample by sample, within 1e-6.
            ASSERT_NEAR (sideB[i], 2.0f * sideA[i], 1e-6f) << mode << " at " << i;
            energy += (double) sideB[i] * sideB[i];
        }
        // The side at amount 2 must also have an RMS above 0.01, so the doubling is not satisfied
        // by silence.
        EXPECT_GT (std::sqrt (energy / (double) mid.size()), 0.01) << mode;
    }
}

TEST (WidthModule, TailsGateClosesOnATransientAndReopensOverAboutFiftyFiveMs)
{
    constexpr double rate = 48000.0;
    const int burstStart = 24000, burstLength = 960; // 20 ms, 20 times louder
    // A 200 Hz tone at 0.05; the burst raises it to 1.0 for 960 samples starting at 0.5 s.
    auto x = sine (60000, 200.0, rate, 0.05);
    for (int i = burstStart; i < burstStart + burstLength; ++i)
        x[(size_t) i] *= 20.0f;

    auto module = preparedWidth (rate);
    std::vector<float> gate;
    for (size_t i = 0; i < x.size(); ++i)
    {
        float l = x[i], r = x[i];
        // One sample per call so the gate state can be read after every sample, in mode 1 at
        // amount 2 with bass mono off.
        module.process (&l, &r, 1, rate, 2.0f, 1, 0.0f);
        gate.push_back (module.states.gate);
    }

    EXPECT_GT (gate[(size_t) burstStart - 1], 0.95f);
    // 48 samples are 1 ms at 48 kHz, so the gate must close within a millisecond of the burst's
    // start.
    EXPECT_LT (gate[(size_t) burstStart + 48], 0.3f); // 1 ms in

    // Once the detector calls the signal quiet again the gate rises with a 55 ms time constant.
    size_t reopen = burstStart + burstLength;
    // Skips the samples after the burst where the gate still falls or holds; the loop stops at the
    // first sample where it rises.
    while (reopen < gate.size() && gate[reopen] <= gate[reopen - 1])
        ++reopen;
    // 2640 samples are 55 ms at 48 kHz; one time constant after the rise must still lie inside the
    // recording.
    ASSERT_LT (reopen + 2640, gate.size());
    const float closed = gate[reopen - 1];
    EXPECT_LT (closed, 0.05f);
    // After one time constant the gate covers 1 - e^-1, about 63 %, of the gap from its closed
    // value to 1.
    EXPECT_NEAR (gate[reopen - 1 + 2640], closed + (1.0f - closed) * (1.0f - std::exp (-1.0f)), 0.02f); // 55 ms
}
