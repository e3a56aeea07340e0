/*
 * Adds cassette wear to a stereo block in place. prepare fixes the rate-dependent noise gain and,
 * above 44.1 kHz, the fitted biquads; update sets the amount; process runs each channel's
 * recursion over the block. Both channels draw from one generator, left first, so the right
 * channel's noise depends on how the stream is split into blocks.
 */
#include "modules/dust/DustModule.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "modules/dsp/ImpulseResampler.h"

namespace drevelry
{

namespace
{
constexpr double referenceRate = 44100.0;

void setCoefficients (Biquad& section, const std::array<double, 5>& fit) noexcept
{
    section.b0 = fit[0];
    section.b1 = fit[1];
    section.b2 = fit[2];
    section.a1 = fit[3];
    section.a2 = fit[4];
}

// 1 - exp(-2 pi f / fs): the step of a one-pole low-pass at f.
float onePoleStepAt (double frequencyHz, double sampleRate) noexcept
{
    return (float) (1.0 - std::exp (-2.0 * std::numbers::pi * frequencyHz / sampleRate));
}
} // namespace

void DustModule::prepare (double sampleRate, int, int)
{
    rate = sampleRate;
    // Scales the noise by sqrt(fs / 44100) so that its power per hertz matches 44.1 kHz; at 88.2
    // kHz the gain is about 1.414.
    noiseGain = (float) std::sqrt (sampleRate / referenceRate);
    // Only rates above 44.1 kHz use the fitted biquads; 44.1 kHz itself and lower rates keep the
    // one-pole filters.
    matchedRate = sampleRate > referenceRate + 0.000001 ? sampleRate : 0.0;
    if (matchedRate > 0.0)
    {
        setCoefficients (lp1200, designRateMatchedFilter (1200.0, sampleRate, referenceRate));
        setCoefficients (lp3200, designRateMatchedFilter (3200.0, sampleRate, referenceRate));
    }
    reset();
}

void DustModule::reset() noexcept
{
    channels = {};
    random = {};
}

void DustModule::update (const Parameters& parameters, float blockStartIntensity) noexcept
{
    amount = parameters.amount * blockStartIntensity;
}

void DustModule::process (float* left, float* right, int count) noexcept
{
    // At or below 0.001 the block passes untouched and the generator is not drawn from, so its
    // state does not advance.
    if (amount <= 0.001f)
        return;
    for (int ch = 0; ch < 2; ++ch)
    {
        float* samples = ch == 0 ? left : right;
        if (matchedRate > 0.0)
            processChannel<true> (channels[(size_t) ch], samples, count);
        else
            processChannel<false> (channels[(size_t) ch], samples, count);
    }
}

template <bool fitted>
void DustModule::processChannel (Channel& c, float* samples, int count) noexcept
{
    const double fs = rate;
    const float a = amount;
    const auto attack = (float) (1.0 - std::exp (-1.0 / (fs * 0.005)));
    const auto release = (float) (1.0 - std::exp (-1.0 / (fs * 0.08)));
    const float k1200 = onePoleStepAt (1200.0, fs);
    const float k3200 = onePoleStepAt (3200.0, fs);
    const float k30 = onePoleStepAt (30.0, fs);
    const auto decay = (float) std::exp (-1.0 / (fs * 0.055));
    // The mean spacing between dropouts in samples, with the amount floored at 0.05: at amount 0.5
    // and 44.1 kHz it is 2.8 s, or 123480 samples.
    const double period = 1.4 / std::max (a, 0.05f) * fs;
    const float hissLevel = a * 0.0028f;

    for (int i = 0; i < count; ++i)
    {
        float x = samples[i];
        const float magnitude = std::abs (x);
        c.levelEnv += (magnitude - c.levelEnv) * (magnitude > c.levelEnv ? attack : release);

        const float n = (2.0f * random.next() - 1.0f) * noiseGain;

        c.wobble += (n - c.wobble) * k30;
        x *= std::clamp (1.0f + c.wobble * 38.0f * a * 0.12f, 0.9f, 1.1f);

        // The count is compared before it is decremented, so a counter of 0 after reset fires on
        // the first sample. The next interval is 0.4 to 1.6 times the period, and the depth is
        // capped at 0.55.
        if (c.dropCounter-- <= 1)
        {
            const float u1 = random.next();
            const float u2 = random.next();
            c.dropCounter = (int32_t) ((u1 * 1.2f + 0.4f) * period);
            c.dropDepth = std::min ((u2 * 0.35f + 0.18f) * a, 0.55f);
        }
        c.dropDepth *= decay;

        float dulled, hiss;
        if constexpr (fitted)
        {
            dulled = (float) c.dullFit.tick (lp3200, x);
            const double h1 = c.hiss1Fit.tick (lp1200, n);
            const double h2 = c.hiss2Fit.tick (lp3200, (float) h1 * 0.95f + n * 0.05f);
            hiss = (float) c.hiss3Fit.tick (lp3200, (float) h2);
        }
        else
        {
            dulled = c.dull += (x - c.dull) * k3200;
            c.hiss1 += (n - c.hiss1) * k1200;
            c.hiss2 += (c.hiss1 * 0.95f + n * 0.05f - c.hiss2) * k3200;
            hiss = c.hiss3 += (c.hiss2 - c.hiss3) * k3200;
        }
        // Blends toward the dulled signal by 1.6 times the depth and lowers the level by the
        // depth; at depth 0, x is unchanged.
        x = ((dulled - x) * 1.6f * c.dropDepth + x) * (1.0f - c.dropDepth);
        // The hiss follows the programme envelope, from 0.2 times hissLevel at silence to 1.2
        // times once the envelope reaches about 0.45.
        samples[i] = x + hissLevel * (std::min (2.2f * c.levelEnv, 1.0f) + 0.2f) * hiss;
    }
}

} // namespace drevelry
