#include "modules/ColorModule.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>
#include <cmath>

namespace drevelry
{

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
    return 1.0f - std::exp (-twoPi * frequency / sampleRate);
}

float lowPass (float& s, float v, float k) noexcept
{
    s += (v - s) * k;
    return s;
}

void processNeve (std::array<float, 4>& s, float* x, int count, float sampleRate, float c) noexcept
{
    const float k50 = lowPassCoefficient (50.0f, sampleRate);
    const float k16000 = lowPassCoefficient (16000.0f, sampleRate);
    const float h = 0.7f * c + 1.0f;
    const float l = 2.2f * c / (2.2f * c + 1.0f);
    const float m = std::min (1.6f * c, 1.0f);

    for (int i = 0; i < count; ++i)
    {
        const float in = x[i];
        lowPass (s[0], in, k50);
        const float v = std::tanh ((2.2f * c * s[0] + in) * h) / h;
        lowPass (s[1], v, k50);
        const float u = v - l * s[1];
        lowPass (s[2], (0.28f * u * u - 0.18f * u * u * u) * c + u, k16000);
        x[i] = in + (s[2] - in) * m;
    }
}

void processImprint (std::array<float, 4>& s, const ColorImprint& p, float* x, int count, float sampleRate, float c) noexcept
{
    const float k0 = lowPassCoefficient (p.f0, sampleRate);
    const float kA = lowPassCoefficient (p.fA, sampleRate);
    const float kB = lowPassCoefficient (p.fB, sampleRate);
    const float kH = lowPassCoefficient (p.fH, sampleRate);
    // The saturation's offset and its slope at zero are removed, so it adds only curvature.
    const float t0 = std::tanh (p.bias);
    const float slope = 1.0f - t0 * t0;

    for (int i = 0; i < count; ++i)
    {
        const float in = x[i];
        const float low = lowPass (s[0], in, k0);
        const float bandLow = lowPass (s[1], in, kA);
        const float bandHigh = lowPass (s[2], in, kB);
        const float high = lowPass (s[3], in, kH);
        const float sat = std::tanh (in * p.drive + p.bias) - t0 - in * p.drive * slope;
        x[i] = in + c * ((bandHigh - bandLow) * p.gBand + low * p.g0 + (in - high) * p.gHigh + sat * p.gSat);
    }
}
} // namespace

void ColorModule::bindParameters (juce::AudioProcessorValueTreeState& parameters)
{
    typeValue = parameters.getRawParameterValue ("col_type");
    amountValue = parameters.getRawParameterValue ("col_amt");
}

void ColorModule::updateSettings (float blockStartIntensity, int& lastType) noexcept
{
    type = (int) typeValue->load();
    amount = amountValue->load() * blockStartIntensity;
    if (type != lastType)
    {
        clearState();
        lastType = type;
    }
}

void ColorModule::process (State& state, float* const* channels, int count, float sampleRate, int type, float c) noexcept
{
    if (! (c > 0.001f))
        return;

    for (size_t ch = 0; ch < 2; ++ch)
    {
        if (type >= (int) ColorType::Neve)
            processNeve (state[ch], channels[ch], count, sampleRate, c);
        else
        {
            const auto row = (size_t) std::max (type, 0) * 2 + ch;
            processImprint (state[ch], colorImprintTable[row], channels[ch], count, sampleRate, c);
        }
    }
}

} // namespace drevelry
