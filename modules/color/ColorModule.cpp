/*
 * Colours a stereo pair of float buffers in place. processNeve runs a low shelf around a tanh,
 * then a polynomial and a 16 kHz low-pass. processImprint mixes low, band, high and curvature-only
 * saturation terms into the input, using different coefficients for each channel. The filter
 * memory lives in State: framesOf copies it into local frames for a block and storeFrames writes
 * it back. update zeroes State whenever the type changes, because the two paths read its slots
 * differently. In both paths the per-sample recursions sit in the two lambdas given to
 * stereoTanhChunks: the first builds the tanh input and the second receives the result.
 */
#include "modules/color/ColorModule.h"

#include <algorithm>
#include <cmath>

#include "modules/dsp/StereoTanhChunks.h"
#include "modules/dsp/WideClone.h"

namespace drevelry
{

// Rows are read in pairs: type t takes row 2t for the left channel and row 2t + 1 for the right,
// so the two channels get slightly different values.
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
    // At 50 Hz and 48 kHz this is about 0.0065.
    return 1.0f - std::exp (-twoPi * frequency / sampleRate);
}

// One-pole low-pass step on a frame of both channels, by one coefficient or by one per channel.
template <typename Value, typename Coefficient>
__attribute__ ((always_inline)) inline Value lowPass (Value& s, Value v, Coefficient k) noexcept
{
    s += (v - s) * k;
    return s;
}

// Only the one-pole recursions run per sample, the tanh between them over arrays. The filters run on
// local frames of the state: the samples are floats too, and the compiler would otherwise reload the
// state after every sample it writes.
__attribute__ ((always_inline)) inline void processNeve (ColorModule::State& colorState, float* const* x, int count,
                                                         float sampleRate, float c) noexcept
{
    const float k50 = lowPassCoefficient (50.0f, sampleRate);
    const float k16000 = lowPassCoefficient (16000.0f, sampleRate);
    // With c = 0.5: h = 1.35, l = 1.1 / 2.1 ≈ 0.524 and m = 0.8. From c = 0.625 on, m is 1 and
    // only the processed signal is heard.
    const float h = 0.7f * c + 1.0f;
    const float l = 2.2f * c / (2.2f * c + 1.0f);
    const float m = std::min (1.6f * c, 1.0f);

    auto s = framesOf (colorState);
    stereoTanhChunks (
        count,
        [&] (int i) __attribute__ ((always_inline)) {
            const StereoFrame in { x[0][i], x[1][i] };
            lowPass (s[0], in, k50);
            // A 50 Hz low shelf raised by 2.2c goes in before the tanh. At DC, where the tanh is
            // near linear, the later cut by l leaves a gain of (1 + 2.2c) / (1 + 2.2c) = 1.
            return (2.2f * c * s[0] + in) * h;
        },
        [&] (int i, StereoFrame y) __attribute__ ((always_inline)) {
            const StereoFrame in { x[0][i], x[1][i] };
            // Dividing by h brings the saturated signal back to the input's scale.
            const StereoFrame v = y / h;
            lowPass (s[1], v, k50);
            const StereoFrame u = v - l * s[1];
            // The square term adds even-order colour and the cube term odd-order colour, both
            // scaled by c, before the 16 kHz low-pass.
            lowPass (s[2], (0.28f * u * u - 0.18f * u * u * u) * c + u, k16000);
            const StereoFrame out = in + (s[2] - in) * m;
            x[0][i] = out[0];
            x[1][i] = out[1];
        });
    storeFrames (colorState, s);
}

__attribute__ ((always_inline)) inline void processImprint (ColorModule::State& colorState, int type, float* const* x,
                                                            int count, float sampleRate, float c) noexcept
{
    // Each coefficient as a frame of its left and right value.
    const auto& left = colorImprintTable[(size_t) std::max (type, 0) * 2];
    const auto& right = colorImprintTable[(size_t) std::max (type, 0) * 2 + 1];
    const auto frame = [&] (float ColorImprint::*value) { return StereoFrame { left.*value, right.*value }; };
    const auto coefficient = [&] (float ColorImprint::*frequency) {
        return StereoFrame { lowPassCoefficient (left.*frequency, sampleRate), lowPassCoefficient (right.*frequency, sampleRate) };
    };
    const StereoFrame g0 = frame (&ColorImprint::g0), gBand = frame (&ColorImprint::gBand),
                      gHigh = frame (&ColorImprint::gHigh), bias = frame (&ColorImprint::bias),
                      drive = frame (&ColorImprint::drive), gSat = frame (&ColorImprint::gSat);
    const StereoFrame k0 = coefficient (&ColorImprint::f0), kA = coefficient (&ColorImprint::fA),
                      kB = coefficient (&ColorImprint::fB), kH = coefficient (&ColorImprint::fH);
    // The saturation's offset and its slope at zero are removed, so it adds only curvature.
    const StereoFrame t0 { std::tanh (left.bias), std::tanh (right.bias) };
    // Near x = 0, tanh(bias + drive·x) ≈ tanh(bias) + (1 - tanh²(bias))·drive·x, which is why
    // subtracting t0 and in·drive·slope leaves only the curvature.
    const StereoFrame slope = 1.0f - t0 * t0;

    auto s = framesOf (colorState);
    stereoTanhChunks (
        count, [&] (int i) __attribute__ ((always_inline)) { return StereoFrame { x[0][i], x[1][i] } * drive + bias; },
        [&] (int i, StereoFrame y) __attribute__ ((always_inline)) {
            const StereoFrame in { x[0][i], x[1][i] };
            const StereoFrame low = lowPass (s[0], in, k0);
            const StereoFrame bandLow = lowPass (s[1], in, kA);
            const StereoFrame bandHigh = lowPass (s[2], in, kB);
            const StereoFrame high = lowPass (s[3], in, kH);
            const StereoFrame sat = y - t0 - in * drive * slope;
            // The band term is the difference of two low-passes, and in - high is the part above
            // fH. The whole sum is scaled by c and added to the dry input.
            const StereoFrame out = in + c * ((bandHigh - bandLow) * gBand + low * g0 + (in - high) * gHigh + sat * gSat);
            x[0][i] = out[0];
            x[1][i] = out[1];
        });
    storeFrames (colorState, s);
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
    // lastType -1 matches no type, so the next update clears the state again and records the type.
    lastType = -1;
}

void ColorModule::update (const Parameters& parameters, float blockStartIntensity) noexcept
{
    type = parameters.type;
    amount = parameters.amount * blockStartIntensity;
    if (type != lastType)
    {
        // The two paths use the state's slots differently, so this keeps one type's filter memory
        // out of another's.
        state = {};
        lastType = type;
    }
}

void ColorModule::process (float* left, float* right, int count) noexcept
{
    float* channels[2] { left, right };
    process (state, channels, count, (float) rate, type, amount, simdPath);
}

void ColorModule::process (State& state, float* const* channels, int count, float sampleRate, int type, float c,
                           SimdPath widest) noexcept
{
    // An amount at or below 0.001, or a NaN amount, leaves the block untouched and the state
    // unchanged.
    if (! (c > 0.001f))
        return;

    runCloned (widest, [&] () DREVELRY_INLINE_BODY {
        // Types from ColorType::Neve upward take processNeve; lower ones index colorImprintTable.
        if (type >= (int) ColorType::Neve)
            processNeve (state, channels, count, sampleRate, c);
        else
            processImprint (state, type, channels, count, sampleRate, c);
    });
}

} // namespace drevelry
