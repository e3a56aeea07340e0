/*
 * Tests ColorModule::process, a static call that keeps its filter memory in a caller-owned State
 * and works on two channel pointers in place. runColor feeds copies of a signal through in fixed
 * blocks, and onePoleLowPass gives the closed-form response of a one-pole low-pass. The cases
 * check the bypass threshold for the amount, then check types 0 and 1 against their
 * colorImprintTable rows, both in small-signal frequency response and in DC saturation. Further
 * cases cover the DC network of type 2, which types make mono input stereo, and the linear growth
 * of the added signal with the amount.
 */
#include <gtest/gtest.h>

#include "engine/EngineTestUtils.h"
#include "modules/color/ColorModule.h"

#include <cmath>
#include <complex>
#include <vector>

using namespace drevelry;
using namespace drevelry::test;

namespace
{
// The same State is reused across blocks, so a long signal split into blocks must behave as one
// stream. The last block is shorter when the length is not a multiple of blockSize.
std::array<std::vector<float>, 2> runColor (ColorModule::State& state, std::vector<float> left, std::vector<float> right,
                                            float rate, int type, float c, int blockSize = 512)
{
    for (size_t start = 0; start < left.size(); start += (size_t) blockSize)
    {
        const int n = (int) std::min ((size_t) blockSize, left.size() - start);
        float* channels[2] { left.data() + start, right.data() + start };
        ColorModule::process (state, channels, n, rate, type, c);
    }
    return { left, right };
}

std::complex<double> onePoleLowPass (double cornerHz, double frequency, double rate)
{
    // k = 1 − exp(−2π fc / fs) is the one-pole coefficient. The response k / (1 − (1 − k) z⁻¹) is
    // evaluated at z⁻¹ = e^(−jω).
    const double k = 1.0 - std::exp (-twoPi * cornerHz / rate);
    return k / (1.0 - (1.0 - k) * std::polar (1.0, -twoPi * frequency / rate));
}
} // namespace

TEST (ColorModule, AmountAtOrBelowOneThousandthLeavesBlockAndStateUntouched)
{
    for (int type : { 0, 1, 2 })
        for (float c : { 0.0f, 0.001f })
        {
            // Amounts up to and including 0.001 must bypass completely: the output is
            // bit-identical and the State still compares equal to a default one.
            ColorModule::State state {};
            const auto left = noise (1024, 1), right = noise (1024, 2);
            const auto out = runColor (state, left, right, 44100.0f, type, c);
            EXPECT_EQ (out[0], left) << type << " / " << c;
            EXPECT_EQ (out[1], right) << type << " / " << c;
            EXPECT_EQ (state, ColorModule::State {});
        }
}

// Small signals see only the linear part: x + c (gBand (LP_B - LP_A) + g0 LP_0 + gHigh (1 - LP_H)), each LP a
// one-pole low-pass at the row's corner; the saturation term adds nothing at the signal's own frequency.
TEST (ColorModule, ConsoleAndGritSmallSignalResponseFollowsEachChannelsImprint)
{
    constexpr double rate = 48000.0;
    constexpr float c = 0.8f;
    for (int type : { 0, 1 })
        for (double frequency : { 60.0, 376.0, 1500.0, 6000.0, 12000.0 })
        {
            ColorModule::State state {};
            // An amplitude of 0.01 keeps the saturation term negligible. One second at 48 kHz
            // leaves time for the filters to settle.
            const auto x = sine (48000, frequency, rate, 0.01);
            const auto out = runColor (state, x, x, (float) rate, type, c);
            for (size_t ch = 0; ch < 2; ++ch)
            {
                // Rows are indexed type × 2 + channel, so each type has its own left and right
                // imprint.
                const auto& p = colorImprintTable[(size_t) type * 2 + ch];
                const auto lp = [&] (float corner) { return onePoleLowPass (corner, frequency, rate); };
                const auto h = 1.0 + (double) c * ((double) p.gBand * (lp (p.fB) - lp (p.fA)) + (double) p.g0 * lp (p.f0)
                                                   + (double) p.gHigh * (1.0 - lp (p.fH)));
                // The tone is measured over the second half (samples 24000 to 48000) to skip the
                // settling, then divided by the input amplitude.
                const double measured = toneAmplitude (out[ch], 24000, 48000, frequency, rate) / 0.01;
                // Measured and predicted gains must agree to within 0.01 dB.
                EXPECT_NEAR (20.0 * std::log10 (measured), 20.0 * std::log10 (std::abs (h)), 0.01)
                    << "type " << type << " channel " << ch << " at " << frequency << " Hz";
            }
        }
}

// At DC every band term but the low one vanishes, leaving x (1 + c g0) plus the bias-corrected
// saturation tanh(x drive + bias) - tanh(bias) - x drive (1 - tanh^2(bias)), weighted by c gSat.
TEST (ColorModule, ConsoleAndGritSettleOnTheirSaturationCurveAtDc)
{
    for (int type : { 0, 1 })
        for (double x : { -0.6, 0.3, 0.9 })
        {
            constexpr double c = 0.5;
            ColorModule::State state {};
            // 20000 constant samples let every low-pass settle, so only the DC terms remain in the
            // last sample.
            const std::vector<float> dc (20000, (float) x);
            const auto out = runColor (state, dc, dc, 44100.0f, type, (float) c);
            for (size_t ch = 0; ch < 2; ++ch)
            {
                const auto& p = colorImprintTable[(size_t) type * 2 + ch];
                const double t0 = std::tanh ((double) p.bias);
                // With a bias of zero this reduces to tanh(x·drive) − x·drive. Removing tanh(bias)
                // and the slope term leaves zero output and zero slope at x = 0.
                const double sat = std::tanh (x * p.drive + p.bias) - t0 - x * p.drive * (1.0 - t0 * t0);
                EXPECT_NEAR (out[ch].back(), x + c * (x * p.g0 + sat * p.gSat), 2e-5)
                    << "type " << type << " channel " << ch << " at " << x;
            }
        }
}

TEST (ColorModule, NeveSettlesOnItsNetworkAtDcWithTheWetLawCappedAtOne)
{
    for (double c : { 0.1, 0.3, 0.625, 1.0 })
        for (double x : { -0.5, 0.2 })
        {
            ColorModule::State state {};
            // The longer run (60000 samples) lets this network settle fully before the last sample
            // is read.
            const std::vector<float> dc (60000, (float) x);
            const auto out = runColor (state, dc, dc, 44100.0f, 2, (float) c);
            // m is the wet share, 1.6c capped at one: c = 0.3 gives 0.48, and c = 0.625 or more
            // gives 1.
            const double h = 0.7 * c + 1.0, l = 2.2 * c / (2.2 * c + 1.0), m = std::min (1.6 * c, 1.0);
            // Trace: x is scaled by 2.2c + 1, driven through tanh with gain h and divided by h. It
            // is then scaled by (1 − l), and a quadratic and cubic term weighted by c is added.
            const double v = std::tanh ((2.2 * c * x + x) * h) / h;
            const double u = v - l * v;
            const double wet = (0.28 * u * u - 0.18 * u * u * u) * c + u;
            // The final output mixes dry and wet: x + (wet − x) × m.
            EXPECT_NEAR (out[0].back(), x + (wet - x) * m, 2e-5) << c << " at " << x;
        }
}

TEST (ColorModule, MonoInputComesOutDifferentOnlyForTheAsymmetricTypes)
{
    const auto x = noise (4096, 3);
    struct Case { int type; bool channelsDiffer; };
    for (const auto& t : { Case { 0, true }, Case { 1, true }, Case { 2, false } })
    {
        ColorModule::State state {};
        const auto out = runColor (state, x, x, 44100.0f, t.type, 1.0f);
        // Types 0 and 1 use different rows for each channel, so identical input comes out
        // different on the two sides. Type 2 treats both channels alike.
        EXPECT_EQ (out[0] != out[1], t.channelsDiffer) << t.type;
        // At amount 1, every type must change the signal.
        EXPECT_NE (out[0], x) << t.type;
    }
}

TEST (ColorModule, ImprintsScaleTheAddedSignalWithTheAmount)
{
    const auto left = noise (4096, 4), right = noise (4096, 5);
    for (int type : { 0, 1 })
    {
        ColorModule::State small {}, large {};
        const auto a = runColor (small, left, right, 44100.0f, type, 0.2f);
        const auto b = runColor (large, left, right, 44100.0f, type, 0.8f);
        for (size_t i = 0; i < left.size(); ++i)
            ASSERT_NEAR ((b[0][i] - left[i]), 4.0f * (a[0][i] - left[i]), 1e-5f) << type << " at " << i;
    }
}
