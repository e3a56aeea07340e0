/*
 * Applies a crusher (sample and hold at a lowered clock plus rounding to a coarser step) and a
 * vintage filter network, each skipped when its amount is near neutral. bindParameters must run
 * before updateSettings, which reads both parameters scaled by the block-start intensity. The
 * static process takes those amounts and keeps every channel's phase, held value and filter state
 * in the caller's TextureFilterRecord, so each call continues where the last left off.
 */
#include "modules/TextureModule.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>
#include <cmath>

namespace drevelry
{

void TextureModule::bindParameters (juce::AudioProcessorValueTreeState& parameters)
{
    crushValue = parameters.getRawParameterValue ("tex_crush");
    vintageValue = parameters.getRawParameterValue ("tex_vintage");
}

void TextureModule::updateSettings (float blockStartIntensity) noexcept
{
    crush = crushValue->load() * blockStartIntensity;
    vintage = (vintageValue->load() - 1.0f) * blockStartIntensity + 1.0f;
}

double TextureModule::crushRateHz (float crush) noexcept
{
    // For example, crush 0.5 gives 44100 × 0.426 ≈ 18783 Hz.
    return 44100.0 * std::pow (0.18140589569160998, (double) crush); // (8000 / 44100)^crush
}

void TextureModule::process (TextureFilterRecord& record, float* left, float* right, int count, double fs,
                             float crush, float vintage) noexcept
{
    // Stored even when nothing else runs: FILTER's cap reads the rate of the latest block.
    const double holdRate = crushRateHz (crush);
    record.crushRate = holdRate;

    const bool crushOn = crush > 0.001f;
    const bool vintageOn = vintage > 1.005f;
    if (! crushOn && ! vintageOn)
        return;

    // At 48 kHz and crush 1 the step is 1/6, so a new value is held every sixth sample; the cap of
    // 1 makes a rate at or above fs take every sample.
    const double clockStep = std::min (holdRate / fs, 1.0);
    // q runs from 2^-15 at crush 0 to 2^-9 at crush 1.
    const float q = std::exp2 (-(15.0f - 6.0f * crush)); // 16 - 6 x crush bits
    const float f = vintage - 1.0f;

    const float u = 7.0f * f, t = 2.2f * f + 1.0f, k = 0.35f * f, G = 0.3f * f;
    const float H = -(u / (u + 1.0f)) * (1.0f - 0.12f * f);
    // One-pole coefficient: 160 Hz at 48 kHz gives 1 - exp(-0.02094) ≈ 0.0207.
    const auto c = [fs] (double hz) { return (float) (1.0 - std::exp (-2.0 * juce::MathConstants<double>::pi * hz / fs)); };
    const float cPresence = c (2122.0), cBody = c (160.0), cWarmth = c (300.0), cCut = c (2122.0 - 620.0 * f);
    const auto lp = [] (float& s, float x, float coefficient) { return s += (x - s) * coefficient; };

    float* channels[2] { left, right };
    for (size_t ch = 0; ch < 2; ++ch)
    {
        double& phase = record.crushPhase[ch];
        float& held = record.crushHeld[ch];
        auto& s = record.vintageState[ch];
        float* samples = channels[ch];

        for (int i = 0; i < count; ++i)
        {
            float sample = samples[i];
            if (crushOn)
            {
                phase += clockStep;
                if (phase >= 1.0)
                {
                    phase -= 1.0;
                    held = std::floor (sample / q + 0.5f) * q;
                }
                sample = held;
            }

            if (vintageOn)
            {
                const float a = lp (s[0], sample, cPresence);
                const float N = sample + (sample - a) * u;
                const float b = lp (s[1], N, cBody);
                // Dividing by t keeps the slope near 1 for small signals while t raises the drive
                // into the curve.
                float P = std::tanh ((N - k * b) * t) / t;
                const float c2 = lp (s[2], P, cCut);
                P = P + (P - c2) * H;
                const float r = lp (s[3], P, cWarmth);
                sample = P + G * r;
            }
            samples[i] = sample;
        }
    }
}

} // namespace drevelry
