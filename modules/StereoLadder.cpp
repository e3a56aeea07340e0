/*
 * Runs a stereo ladder-style lowpass: four one-pole stages per channel, a tanh-shaped input and a
 * saturated negative feedback path from the last stage. setCutoffHz turns a cutoff into the pole
 * coefficient exp(-2π·fc/fs) and glides the running coefficient to it linearly. prepare must come
 * first, since it sets the scaler and glide length those steps use. process works on local copies
 * of the stages and glide state and writes them back, so the state carries across blocks.
 */
#include "modules/StereoLadder.h"

#include <cmath>

namespace drevelry
{

namespace
{
constexpr int tablePoints = 128;
constexpr float tableLow = -5.0f, tableHigh = 5.0f;
// The scaler is 127 / 10 = 12.7 and the offset 63.5, so -5 maps to index 0, 0 to 63.5 and 5 to
// 127.
constexpr float tableScaler = float (tablePoints - 1) / (tableHigh - tableLow);
constexpr float tableOffset = -tableLow * tableScaler;

// tanh at 128 points over [-5, 5] and a guard entry repeating the last. The entries come from the C
// library's tanhf at run time, as the framework's do; the compiler's own folding rounds some of them
// differently.
const std::array<float, tablePoints + 1> tanhTable = [] {
    // Calling through a volatile pointer keeps the compiler from evaluating the calls itself.
    float (*volatile tanhOf) (float) = ::tanhf;
    std::array<float, tablePoints + 1> table {};
    for (int i = 0; i < tablePoints; ++i)
        table[(size_t) i] = tanhOf (tableLow + ((tableHigh - tableLow) * (float) i) / float (tablePoints - 1));
    // saturate reads entry i + 1 even at index 127 (input clamped to 5), so the guard keeps that
    // read in range with zero slope.
    table[tablePoints] = table[tablePoints - 1];
    return table;
}();

inline float saturate (float x) noexcept
{
    const float clamped = x < tableLow ? tableLow : (tableHigh < x ? tableHigh : x);
    const float index = tableScaler * clamped + tableOffset;
    // Clamping keeps the index at or above 0, so truncation acts as floor; input 0 gives i = 63, f
    // = 0.5, halfway between entries 63 and 64.
    const auto i = (unsigned int) index;
    const float f = index - (float) i;
    const float x0 = tanhTable[i];
    return x0 + f * (tanhTable[i + 1] - x0);
}

constexpr float drive = 1.2f;
constexpr float drive2 = drive * 0.04f + 0.96f;
constexpr float outputGain = 1.2f;
constexpr float compensation = 0.5f;
constexpr float resonance = 0.1f;
constexpr float scaledResonance = 0.1f + resonance * (1.0f - 0.1f);
const float gain = std::pow (drive, -2.642f) * 0.6103f + 0.3903f;
const float gain2 = std::pow (drive2, -2.642f) * 0.6103f + 0.3903f;
const float feedback = scaledResonance * -4.0f;
// The framework's glide length, its float 0.05 s in double.
constexpr double glideSeconds = (double) 0.05f;
} // namespace

void StereoLadder::prepare (double sampleRate) noexcept
{
    const auto rate = (float) sampleRate;
    cutoffScaler = (float) (-2.0 * 3.141592653589793) / rate;
    // At 48 kHz: floor(0.0500000007 × 48000) = 2400 samples.
    glideSteps = (int32_t) std::floor (glideSeconds * (double) rate);
    // Recomputed from the stored cutoff so a cutoff set earlier follows the new rate; reset copies
    // it into the running coefficient, so it must come first.
    targetCoefficient = std::exp (cutoffHz * cutoffScaler);
    reset();
}

void StereoLadder::reset() noexcept
{
    for (auto& channel : stages)
        channel.fill (0.0f);
    coefficient = targetCoefficient;
    glideLeft = 0;
}

void StereoLadder::setCutoffHz (float newCutoffHz) noexcept
{
    cutoffHz = newCutoffHz;
    const float target = std::exp (cutoffHz * cutoffScaler);
    if (target == targetCoefficient)
        return;
    targetCoefficient = target;
    if (glideSteps <= 0)
    {
        coefficient = target;
        glideLeft = 0;
        return;
    }
    glideLeft = glideSteps;
    coefficientStep = (target - coefficient) / (float) glideLeft;
}

void StereoLadder::process (float* left, float* right, int n) noexcept
{
    // The stages and the glide run on copies, which stay in registers where the channel arrays
    // could otherwise alias them.
    float* const channels[2] { left, right };
    auto s = stages;
    float a1 = coefficient;
    int32_t glide = glideLeft;
    for (int i = 0; i < n; ++i)
    {
        if (glide > 0)
        {
            --glide;
            // The last step lands exactly on the target, so rounding in the summed steps cannot
            // leave the coefficient off it.
            a1 = glide > 0 ? a1 + coefficientStep : targetCoefficient;
        }
        const float g = a1 * -1.0f + 1.0f;
        const float b0 = g * 0.76923076923f;
        // b0 + b1 equals g = 1 - a1, so each stage has unity gain at DC.
        const float b1 = g * 0.23076923076f;

        for (size_t ch = 0; ch < 2; ++ch)
        {
            auto& z = s[ch];
            const float dx = gain * saturate (drive * channels[ch][i]);
            // With feedback = -0.76, the input gets -0.76 times the saturated last stage plus 0.38
            // of the driven input.
            const float a = dx + feedback * (gain2 * saturate (drive2 * z[4]) - dx * compensation);
            const float b = b1 * z[0] + a1 * z[1] + b0 * a;
            const float c = b1 * z[1] + a1 * z[2] + b0 * b;
            const float d = b1 * z[2] + a1 * z[3] + b0 * c;
            const float e = b1 * z[3] + a1 * z[4] + b0 * d;
            z = { a, b, c, d, e };
            channels[ch][i] = e * outputGain;
        }
    }
    stages = s;
    coefficient = a1;
    glideLeft = glide;
}

} // namespace drevelry
