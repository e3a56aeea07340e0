/*
 * Colours a stereo block in place with one of three console characters, scaled by an amount. The
 * static process chooses the path by type: types from Neve upwards run a saturating filter
 * network, and any lower type reads one left and one right row of colorImprintTable and adds
 * filtered bands plus a curvature-only saturation term. Both paths split each sample into two
 * callbacks for stereoTanhChunks and keep the one-pole states in a local copy of State that is
 * written back afterwards. update zeroes that state whenever the type changes.
 */
#include "modules/ColorModule.h"

#include <algorithm>
#include <cmath>

#include "modules/dsp/StereoTanhChunks.h"

namespace drevelry
{

// Rows are indexed by type * 2 + channel, so Console uses rows 0 and 1 and Grit uses rows 2 and 3.
const std::array<ColorImprint, 4> colorImprintTable { {
    { 95.0f, 0.9f, 300.0f, 700.0f, -0.5f, 6000.0f, 0.75f, 0.6f, 1.3f, 1.4f },
    { 115.0f, 0.8f, 350.0f, 800.0f, -0.42f, 5000.0f, 0.85f, 0.0f, 1.55f, 1.2f },
    { 90.0f, -0.3f, 1000.0f, 3000.0f, 0.6f, 9500.0f, 0.2f, 0.0f, 1.6f, 1.3f },
    { 105.0f, -0.25f, 1200.0f, 3400.0f, 0.55f, 9000.0f, 0.24f, 0.1f, 1.55f, 1.2f },
} };

namespace
{
constexpr float twoPi = 6.28318530717958647692f;

// Step of the one-pole low-pass at frequency f.
float lowPassCoefficient (float frequency, float sampleRate) noexcept
{
    // Example: 50 Hz at 48 kHz gives 1 - exp(-0.006545), about 0.00652.
    return 1.0f - std::exp (-twoPi * frequency / sampleRate);
}

float lowPass (float& s, float v, float k) noexcept
{
    s += (v - s) * k;
    return s;
}

// Only the one-pole recursions run per sample, the tanh between them over arrays. The filters run on a
// local copy of the state: the samples are floats too, and the compiler would otherwise reload the
// state after every sample it writes.
void processNeve (ColorModule::State& colorState, float* const* x, int count, float sampleRate, float c) noexcept
{
    const float k50 = lowPassCoefficient (50.0f, sampleRate);
    const float k16000 = lowPassCoefficient (16000.0f, sampleRate);
    // With c = 0.5 this gives h = 1.35, l = 1.1 / 2.1 (about 0.524) and m = 0.8. From c = 0.625
    // upwards m is 1, so the output is fully the network.
    const float h = 0.7f * c + 1.0f;
    const float l = 2.2f * c / (2.2f * c + 1.0f);
    const float m = std::min (1.6f * c, 1.0f);

    auto state = colorState;
    stereoTanhChunks (
        count,
        [&] (int ch, int i) {
            const float in = x[ch][i];
            lowPass (state[(size_t) ch][0], in, k50);
            // The low shelf is scaled by h before tanh, and the second callback divides by h
            // again, so h changes how hard the curve bends without changing small-signal level.
            return (2.2f * c * state[(size_t) ch][0] + in) * h;
        },
        [&] (int ch, int i, float y) {
            auto& s = state[(size_t) ch];
            float& sample = x[ch][i];
            const float in = sample;
            const float v = y / h;
            lowPass (s[1], v, k50);
            const float u = v - l * s[1];
            lowPass (s[2], (0.28f * u * u - 0.18f * u * u * u) * c + u, k16000);
            sample = in + (s[2] - in) * m;
        });
    // Without this write-back, every block would restart its filters from the state the block
    // began with.
    colorState = state;
}

void processImprint (ColorModule::State& colorState, int type, float* const* x, int count, float sampleRate,
                     float c) noexcept
{
    struct Channel
    {
        ColorImprint p;
        float k0, kA, kB, kH, t0, slope;
    };
    const auto channel = [&] (size_t ch) {
        // std::max sends negative types to the Console rows.
        const auto& p = colorImprintTable[(size_t) std::max (type, 0) * 2 + ch];
        // The saturation's offset and its slope at zero are removed, so it adds only curvature.
        const float t0 = std::tanh (p.bias);
        // slope is the derivative of tanh at bias, 1 - tanh²(bias); with bias 0.6, t0 is about
        // 0.537 and slope about 0.712.
        return Channel { p,
                         lowPassCoefficient (p.f0, sampleRate),
                         lowPassCoefficient (p.fA, sampleRate),
                         lowPassCoefficient (p.fB, sampleRate),
                         lowPassCoefficient (p.fH, sampleRate),
                         t0,
                         1.0f - t0 * t0 };
    };
    const std::array<Channel, 2> channels { channel (0), channel (1) };

    auto state = colorState;
    stereoTanhChunks (
        count, [&] (int ch, int i) { return x[ch][i] * channels[(size_t) ch].p.drive + channels[(size_t) ch].p.bias; },
        [&] (int ch, int i, float y) {
            const auto& [p, k0, kA, kB, kH, t0, slope] = channels[(size_t) ch];
            auto& s = state[(size_t) ch];
            float& sample = x[ch][i];
            const float in = sample;
            const float low = lowPass (s[0], in, k0);
            const float bandLow = lowPass (s[1], in, kA);
            const float bandHigh = lowPass (s[2], in, kB);
            const float high = lowPass (s[3], in, kH);
            const float sat = y - t0 - in * p.drive * slope;
            sample = in + c * ((bandHigh - bandLow) * p.gBand + low * p.g0 + (in - high) * p.gHigh + sat * p.gSat);
        });
    colorState = state;
}
} // namespace

void ColorModule::prepare (double sampleRate, int, int) noexcept
{
    rate = sampleRate;
    reset();
}

void ColorModule::reset() noexcept
{
    state = {};
    // No type from 0 upwards equals -1, so the first update after reset also takes the type-change
    // path.
    lastType = -1;
}

void ColorModule::update (const Parameters& parameters, float blockStartIntensity) noexcept
{
    type = parameters.type;
    amount = parameters.amount * blockStartIntensity;
    if (type != lastType)
    {
        state = {};
        lastType = type;
    }
}

void ColorModule::process (float* left, float* right, int count) noexcept
{
    float* channels[2] { left, right };
    process (state, channels, count, (float) rate, type, amount);
}

void ColorModule::process (State& state, float* const* channels, int count, float sampleRate, int type, float c) noexcept
{
    // Because it is written as ! (c > 0.001f), a NaN amount also returns early and leaves the
    // block and the state unchanged.
    if (! (c > 0.001f))
        return;

    if (type >= (int) ColorType::Neve)
        processNeve (state, channels, count, sampleRate, c);
    else
        processImprint (state, type, channels, count, sampleRate, c);
}

} // namespace drevelry
