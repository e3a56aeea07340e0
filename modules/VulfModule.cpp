/*
 * Computes a per-sample compression gain for each channel from a detector chain and applies the
 * smaller of the two gains to a look-ahead-delayed copy of both channels. It then soft-limits the
 * result and runs it through a fixed character FIR. The compression amount selects a row of
 * vulfSettingsTable that supplies the gain curve, times and thresholds; the reference sets the
 * detector's input gain. prepare must run first: it sets coefficients, builds the impulse, sizes
 * the delay rings, loads the convolver, then calls setCompression before reset. updateSettings
 * acts only on values that differ from the ones the caller keeps.
 */
#include "modules/VulfModule.h"
#include "modules/dsp/GainLaw.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>
#include <cmath>

#include "modules/VulfTables.h"
#include "modules/dsp/ImpulseResampler.h"
#include "modules/dsp/SoftCeiling.h"

namespace drevelry
{

namespace
{
// The soft limit of the gain stage, near +-2.954.
constexpr double softLimitLevel = 2.9539999961853027;
constexpr double softLimitPower = 14.430000305175781;
constexpr double softLimitRoot = 0.06930006783446276;
constexpr double longestTimeMs = 645.3805541992188;

float limited (double w) noexcept
{
    return (float) softCeiling (w, softLimitLevel, softLimitPower, softLimitRoot);
}
} // namespace

void VulfModule::bindParameters (juce::AudioProcessorValueTreeState& parameters)
{
    compressionValue = parameters.getRawParameterValue ("vulf_comp");
    referenceValue = parameters.getRawParameterValue ("vulf_ref");
}

void VulfModule::updateSettings (float& lastCompression, float& lastReference) noexcept
{
    const float newCompression = compressionValue->load();
    if (newCompression != lastCompression)
    {
        lastCompression = newCompression;
        setCompression (newCompression);
    }

    const float newReference = referenceValue->load();
    if (newReference != lastReference)
    {
        lastReference = newReference;
        // A non-finite reference keeps the current one; the shelves are redesigned only when the
        // clamped value actually changes.
        const float clamped = std::isfinite (newReference) ? std::clamp (newReference, 0.0f, 1.0f) : reference;
        if (clamped != reference)
        {
            reference = clamped;
            setReference();
        }
    }
}

double VulfModule::msCoefficient (double timeMs) const noexcept
{
    // One-pole coefficient for a time in ms: 10 ms at 48 kHz gives 1 - exp(-1/480) ≈ 0.00208, and
    // a zero or negative time gives 1, an instant follow.
    return timeMs > 0.0 ? 1.0 - std::exp (-1.0 / (timeMs * rate * 0.001)) : 1.0;
}

void VulfModule::prepare (double sampleRate, int oversamplingFactor)
{
    factor = std::max (1, oversamplingFactor);
    rate = sampleRate;
    // 16 samples at 44.1 kHz scaled to the rate and rounded: 17 at 48 kHz, 70 at 192 kHz.
    lookahead = std::max (1, (int32_t) std::lround (sampleRate / 44100.0 * 16.0));
    powerCoef = 1.0 - std::exp (-1.0 / (sampleRate * 0.001644117059186101 * 0.001));
    riseCoef = 1.0 - std::exp (-1.0 / (sampleRate * 0.003501933068037033 * 0.001));
    fallCoef = 1.0 - std::exp (-1.0 / (sampleRate * 1.6779488325119019 * 0.001));

    setReference();
    const double baseRate = sampleRate / factor;
    buildImpulse (baseRate / 44100.0, baseRate);

    for (auto& channel : channels)
        channel.delayRing.assign ((size_t) lookahead + 1, 0.0f);
    // At every rate the character filter runs partitioned: the same output as the direct FIR within
    // rounding, without latency, at a fraction of the cost of 1,008 taps per sample.
    convolver.prepare (64, 1, (int) impulse.size(), 2 * factor);
    convolver.loadImpulse (impulse.data(), (int) impulse.size());
    phaseOffset = 0;

    // The row first: the reset starts each channel's gain memory at the row's ceiling.
    setCompression (compression);
    reset();
}

void VulfModule::setCompression (float x) noexcept
{
    compression = std::isfinite (x) ? std::clamp (x, 0.0f, 1.0f) : 0.0f;
    // For example, compression 0.5 picks row 50.
    const auto row = (size_t) std::clamp (std::lround (100.0f * compression), 0L, (long) vulfSettingsRows - 1);
    std::copy (std::begin (vulfSettingsTable[row]), std::end (vulfSettingsTable[row]), settings.begin());

    attackCoef = msCoefficient (settings[10]);
    smoothCoef = msCoefficient (settings[12]);
    // decayCoef is the per-sample decay of the transient; 0 clears it on every sample.
    decayCoef = settings[13] > 0.0f ? std::exp (-1.0 / (settings[13] * rate * 0.001)) : 0.0;
}

void VulfModule::setReference() noexcept
{
    makeLowShelfQ (shelf1, 75.42469787597656, -4.317659854888916, 0.30000001192092896, rate);
    makeLowShelfQ (shelf2, 665.5850219726563, -1.208940029144287, 0.7070000171661377, rate);
    // The input gain in dB is 0.294 - (reference - 0.75) × 36: about +0.3 dB at 0.75, -8.7 dB at 1
    // and +27.3 dB at 0.
    inputGain = std::pow (10.0, (0.2943519949913025 - ((double) reference - 0.75) * 36.0) / 20.0);
}

void VulfModule::buildImpulse (double ratio, double baseRate)
{
    if (std::abs (ratio - 1.0) <= 1e-9)
    {
        impulse.assign (vulfImpulse, vulfImpulse + vulfImpulseLength);
        return;
    }
    if (ratio > 1.0)
    {
        impulse = resampleImpulseTable (vulfImpulse, vulfImpulseLength, 44100.0, baseRate);
        return;
    }

    // Below 44.1 kHz the taps are the table's windowed-sinc interpolant at the new spacing, divided by
    // the ratio so that the filter keeps its gain with fewer taps.
    impulse = interpolateImpulseTable (vulfImpulse, vulfImpulseLength, ratio, 8);
}

void VulfModule::reset() noexcept
{
    convolver.reset();
    phaseOffset = 0;

    const double ceilingDb = gainToDecibels ((double) settings[3]);
    for (auto& channel : channels)
    {
        // Tiny positive starts keep the square roots and the powers of envelope / s[4] away from
        // zero.
        channel.power = channel.smoothPower = 1e-14;
        channel.envelope = 1e-7;
        channel.transient = channel.transientSmooth = 0.0;
        channel.previousGainDb = ceilingDb;
        channel.shelf1State.reset();
        channel.shelf2State.reset();
        std::fill (channel.delayRing.begin(), channel.delayRing.end(), 0.0f);
        channel.delayIndex = 0;
    }
}

double VulfModule::channelGain (Channel& channel, float x) noexcept
{
    const auto& s = settings;
    const double a = (double) x * inputGain;
    const double y = channel.shelf2State.tick (shelf2, channel.shelf1State.tick (shelf1, a));

    channel.power += (y * y - channel.power) * powerCoef;
    channel.smoothPower += (channel.power - channel.smoothPower)
                           * (channel.smoothPower < channel.power ? riseCoef : fallCoef);
    const double e = std::sqrt (channel.smoothPower);
    const double f = std::sqrt (channel.power);

    // Release and attack times shorten as the level rises above the detector reference.
    const auto levelLaw = [&] (double v) { return std::pow (std::max (1e-7, v / s[4]), 0.9020084142684937); };
    double m;
    // A rise while the power exceeds s[9] uses the fixed attack. A smaller rise uses a
    // level-dependent attack, and a fall a level-dependent release, each time capped at
    // longestTimeMs.
    if (e > channel.envelope && f > s[9])
        m = attackCoef;
    else if (e > channel.envelope)
        m = msCoefficient (std::min (longestTimeMs, s[7] / levelLaw (e) + s[5]));
    else
        m = msCoefficient (std::min (longestTimeMs, s[8] / levelLaw (channel.envelope) + s[6]));
    channel.envelope += (e - channel.envelope) * m;

    // The gain curve is s[1] × (envelope / s[4])^-s[2], capped at s[3]; at envelope = s[4] it is
    // s[1], or s[3] if that is smaller.
    const double v = std::min ((double) s[3], s[1] * std::pow (std::max (1e-7, channel.envelope / s[4]), -(double) s[2]));
    const double vDb = gainToDecibels (v);
    // d is positive when the gain falls. Such falls while loud add s[11] dB per dB to a decaying
    // transient, and its smoothed value comes off the gain as extra attenuation before s[0] is
    // added.
    const double d = channel.previousGainDb - vDb;
    channel.previousGainDb = vDb;

    channel.transient *= decayCoef;
    if (f > s[9] && d > 0.0)
        channel.transient += s[11] * d;
    channel.transientSmooth += (channel.transient - channel.transientSmooth) * smoothCoef;

    return decibelsToGain (-channel.transientSmooth) * v + s[0];
}

float VulfModule::delayed (Channel& channel, float x) noexcept
{
    const auto slots = (int32_t) channel.delayRing.size();
    channel.delayRing[(size_t) channel.delayIndex] = x;
    channel.delayIndex = channel.delayIndex + 1 == slots ? 0 : channel.delayIndex + 1;
    return channel.delayRing[(size_t) channel.delayIndex];
}

void VulfModule::processConvolved (float* left, float* right, int m) noexcept
{
    std::array<float, chunkSize> phaseInput;
    std::array<double, chunkSize> phaseOutput;
    double* outputs[] { phaseOutput.data() };

    float* chunks[] { left, right };
    for (int c = 0; c < 2 && chunks[c] != nullptr; ++c)
        for (int j = 0; j < factor; ++j)
        {
            // The first index in this chunk that belongs to phase j, given the phase carried from
            // earlier chunks: with factor 2 and phaseOffset 1, phase 0 starts at index 1 and phase
            // 1 at 0.
            const int first = ((j - phaseOffset) % factor + factor) % factor;
            int count = 0;
            for (int k = first; k < m; k += factor)
                phaseInput[(size_t) count++] = chunks[c][k];
            convolver.process (j + c * factor, phaseInput.data(), count, outputs);
            count = 0;
            for (int k = first; k < m; k += factor)
                chunks[c][k] = (float) phaseOutput[(size_t) count++];
        }
    // Carrying the offset keeps each sample on its phase when a chunk length is not a multiple of
    // factor.
    phaseOffset = (phaseOffset + m) % factor;
}

void VulfModule::process (float* left, float* right, int n) noexcept
{
    for (int start = 0; start < n; start += chunkSize)
    {
        // Chunking keeps each pass within processConvolved's chunkSize arrays.
        const int m = std::min (chunkSize, n - start);
        float* l = left + start;
        float* r = right != nullptr ? right + start : nullptr;

        for (int i = 0; i < m; ++i)
        {
            // The gain comes from the undelayed input but is applied to the delayed one, so it
            // acts lookahead samples early; with a null right channel only the left runs.
            double gain = channelGain (channels[0], l[i]);
            if (r != nullptr)
                gain = std::min (gain, channelGain (channels[1], r[i]));

            l[i] = limited (delayed (channels[0], l[i]) * gain);
            if (r != nullptr)
                r[i] = limited (delayed (channels[1], r[i]) * gain);
        }

        processConvolved (l, r, m);
    }
}

} // namespace drevelry
