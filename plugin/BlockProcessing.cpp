#include "plugin/QuorlerProcessor.h"

#include "modules/dsp/GainLaw.h"

#include <cmath>

namespace
{
using CompensationRow = std::array<float, 5>;

// dB of input-gain compensation per dB of input gain, at lever 0, 0.25, 0.5, 0.75 and 1: the chain
// compresses more of a louder input as the lever rises, so less of the gain needs taking back.
const std::array<std::array<CompensationRow, 2>, QuorlerProcessor::numFlavors> inputCompensationTable { {
    { { { 1.0f, 0.855f, 0.71f, 0.591f, 0.501f }, { 1.0f, 0.759f, 0.578f, 0.404f, 0.362f } } },
    { { { 1.0f, 0.853f, 0.746f, 0.668f, 0.576f }, { 1.0f, 0.796f, 0.663f, 0.549f, 0.433f } } },
    { { { 1.0f, 0.869f, 0.758f, 0.65f, 0.52f }, { 1.0f, 0.822f, 0.666f, 0.515f, 0.41f } } },
    { { { 1.0f, 0.596f, 0.426f, 0.334f, 0.251f }, { 1.0f, 0.503f, 0.352f, 0.27f, 0.186f } } },
} };

struct BrightnessShelf
{
    double frequencyHz;
    float gainDb;
    double slope;
};

// Per flavour, variant and oversampling mode (2x, 4x): the high shelf that gives the oversampled
// chain the brightness it has without oversampling.
const std::array<std::array<std::array<BrightnessShelf, 2>, 2>, QuorlerProcessor::numFlavors> brightnessMatchTable { {
    { { { { { 5355, -0.05f, 2.0 }, { 5110, -0.2f, 0.5 } } }, { { { 16506, 0.45f, 2.0 }, { 8168, -0.15f, 0.5 } } } } },
    { { { { { 4236, -0.1f, 2.0 }, { 5355, -0.15f, 0.5 } } }, { { { 16506, 0.2f, 2.0 }, { 5612, -0.05f, 2.0 } } } } },
    { { { { { 19000, 2.0f, 1.5 }, { 18129, 1.3f, 1.5 } } }, { { { 17299, 1.1f, 2.0 }, { 18129, 1.1f, 2.0 } } } } },
    { { { { { 13683, 2.9f, 0.5 }, { 13056, 3.35f, 0.5 } } }, { { { 13056, 2.65f, 0.5 }, { 13056, 3.25f, 0.5 } } } } },
} };

// Moves the block's gain linearly from the last target to the new one, so automation never clicks.
void applyGainRamp (juce::AudioBuffer<float>& buffer, int n, float& previous, float target)
{
    if ((target == 1.0f && previous == 1.0f) || buffer.hasBeenCleared())
    {
        previous = target;
        return;
    }
    const float step = (target - previous) / (float) n;
    for (int c = 0; c < 2; ++c)
    {
        float* samples = buffer.getWritePointer (c);
        for (int k = 0; k < n; ++k)
            samples[k] *= previous + (float) k * step;
    }
    previous = target;
}
} // namespace

void QuorlerProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;
    const int n = buffer.getNumSamples();
    const int channels = buffer.getNumChannels();
    if (n == 0 || channels == 0)
        return;

    if (channels >= 2)
    {
        if (getMainBusNumInputChannels() == 1)
            buffer.copyFrom (1, 0, buffer, 0, 0, n);
        if (n <= blockSize)
        {
            processStereo (buffer);
            return;
        }
        // A host may send more than it announced: pieces of the prepared size keep every buffer at
        // the size preparation gave it, and sound exactly as the same audio in announced blocks.
        float* const* stereo = buffer.getArrayOfWritePointers();
        for (int start = 0; start < n; start += blockSize)
        {
            juce::AudioBuffer<float> piece (stereo, 2, start, std::min (blockSize, n - start));
            processStereo (piece);
        }
        return;
    }

    if (monoScratch.getNumChannels() < 2 || monoScratch.getNumSamples() < 1)
        return;
    float* mono = buffer.getWritePointer (0);
    for (int start = 0; start < n; start += monoScratch.getNumSamples())
    {
        const int count = std::min (monoScratch.getNumSamples(), n - start);
        monoScratch.copyFrom (0, 0, mono + start, count);
        monoScratch.copyFrom (1, 0, mono + start, count);
        juce::AudioBuffer<float> view (monoScratch.getArrayOfWritePointers(), 2, count);
        processStereo (view);
        for (int k = 0; k < count; ++k)
            mono[start + k] = (view.getSample (0, k) + view.getSample (1, k)) * 0.5f;
    }
}

void QuorlerProcessor::processStereo (juce::AudioBuffer<float>& buffer)
{
    // Unprepared, there are no engines to run, whatever the parameters say.
    if (dryDelay.left.empty())
        return;

    const int n = buffer.getNumSamples();
    jassert (n <= blockSize);
    processedSincePrepare = true;

    const int flavor = getFlavor();
    const bool extra = parameterValue ("extra") > 0.5f;
    const int os = truncatedIndex (parameterValue ("os"), numOversamplingModes - 1);
    const bool bypassed = parameterValue ("bypass") > 0.5f;
    const float lever = parameterValue ("quorl");
    const float inputDb = parameterValue ("input");
    const float outputDb = parameterValue ("output");
    const float mix = parameterValue ("mix");

    if (flavor != currentFlavor || (extra ? 1 : 0) != currentExtra || os != currentOs)
    {
        if (bypassed)
        {
            applyFlavor (flavor, extra);
            if (os != currentOs)
            {
                setOversamplingMode (os);
                osCrossfadeFrom = os;
                osCrossfadeProgress = 1.0f;
            }
            switchFadeState = 0;
            switchGain = 1.0f;
        }
        else if (switchFadeState == 0 || switchFadeState == 3)
        {
            switchFadeState = 1;
        }
    }

    for (int c = 0; c < 2; ++c)
    {
        if (buffer.hasBeenCleared())
            dryBuffer.clear (c, 0, n);
        else
            dryBuffer.copyFrom (c, 0, buffer, c, 0, n);
    }

    // The filtered dry history is fed on every block, so a mix lowered later never replays old audio.
    const bool mixing = mix < 0.9999f || mixPrev < 0.9999f;
    const auto needs = [&] (int mode) {
        return mixing && (currentOs == mode || os == mode || (osCrossfadeProgress < 1.0f && osCrossfadeFrom == mode));
    };
    filterDryPath (dryBuffer.getReadPointer (0), dryBuffer.getReadPointer (1), n, needs (1), needs (2));

    applyGainRamp (buffer, n, inputGainPrev, bypassed ? 1.0f : drevelry::gainFromDb (inputDb));
    updateTransientDetector (buffer.getReadPointer (0), n);

    for (size_t i = 0; i < engines.size(); ++i)
    {
        intensityValues[i]->store (lever);
        globalBypassValues[i]->store (0.0f);
    }

    runChain (buffer);
    applyBrightnessMatch (buffer, lever, parameterValue ("bright") > 0.5f);

    if (switchFadeState != 0)
    {
        applySwitchFade (buffer, n);
        if (switchFadeState == 2)
        {
            applyFlavor (flavor, extra);
            switchFadeState = 3;
            if (os == currentOs)
                switchHoldSamples = (int) (sampleRate * 0.01);
            else
            {
                setOversamplingMode (os);
                osCrossfadeProgress = 0.0f;
                switchHoldSamples = (int) (sampleRate * 0.06);
            }
        }
    }

    float compensation = 1.0f;
    if (! bypassed)
    {
        const float t = juce::jlimit (0.0f, 1.0f, lever) * 4.0f;
        const int i = std::min ((int) std::floor (t), 3);
        const auto& q = inputCompensationTable[(size_t) currentFlavor][(size_t) currentExtra];
        const float perDb = q[(size_t) i] + (q[(size_t) i + 1] - q[(size_t) i]) * (t - (float) i);
        compensation = drevelry::gainFromDb (-perDb * inputDb);
    }
    applyGainRamp (buffer, n, compensationPrev, compensation);

    dryDelay.processBlock (dryBuffer.getWritePointer (0), dryBuffer.getWritePointer (1), n, maxLatency);

    if (mixing)
        mixWithDry (buffer, n, mix);
    mixPrev = mix;

    applyGainRamp (buffer, n, outputGainPrev, bypassed ? 1.0f : drevelry::gainFromDb (outputDb));
    applyBypassCrossfade (buffer, n, bypassed);
}

void QuorlerProcessor::updateTransientDetector (const float* samples, int n)
{
    float peak = 0.0f;
    for (int k = 0; k < n; ++k)
    {
        // A non-finite sample would stick in both envelopes for good.
        if (! std::isfinite (samples[k]))
            continue;
        const float x = std::abs (samples[k]);
        slowEnvelope += (x - slowEnvelope) * slowCoeff;
        fastEnvelope += (x - fastEnvelope) * (fastEnvelope < x ? attackCoeff : releaseCoeff);
        if (detectorArmed && fastEnvelope > 2.2f * slowEnvelope + 0.015f)
        {
            detectorArmed = false;
            peak = std::max (peak, juce::jlimit (0.4f, 1.0f, 3.0f * fastEnvelope));
        }
        else if (! detectorArmed && fastEnvelope < 1.4f * slowEnvelope + 0.01f)
        {
            detectorArmed = true;
        }
    }
    if (peak > transientPeak.load())
        transientPeak.exchange (peak);
}

void QuorlerProcessor::applySwitchFade (juce::AudioBuffer<float>& buffer, int n)
{
    const auto step = (float) (1.0 / (sampleRate * 0.005));
    float* left = buffer.getWritePointer (0);
    float* right = buffer.getWritePointer (1);
    for (int k = 0; k < n; ++k)
    {
        if (switchFadeState == 1)
        {
            switchGain -= step;
            if (switchGain <= 0.0f)
            {
                switchGain = 0.0f;
                switchFadeState = 2;
            }
        }
        else if (switchFadeState == 2)
        {
            switchGain = 0.0f;
        }
        else if (switchFadeState == 3)
        {
            if (switchHoldSamples > 0)
            {
                switchGain = 0.0f;
                --switchHoldSamples;
            }
            else
            {
                switchGain += step;
                if (switchGain >= 1.0f)
                {
                    switchGain = 1.0f;
                    switchFadeState = 0;
                }
            }
        }
        const float g = switchGain >= 1.0f ? 1.0f : 0.5f - 0.5f * std::cos (juce::MathConstants<float>::pi * switchGain);
        left[k] *= g;
        right[k] *= g;
    }
}

void QuorlerProcessor::setOversamplingMode (int mode)
{
    currentOs = mode;
    padDelay.clear();
    finalDelay.clear();
}

void QuorlerProcessor::filterDryPath (const float* left, const float* right, int n, bool needs2x, bool needs4x)
{
    const std::array<bool, 2> needed { needs2x, needs4x };
    constexpr int chunkSize = 1024;
    double output[chunkSize];
    const float* inputs[] { left, right };
    for (int start = 0; start < n; start += chunkSize)
    {
        const int count = std::min (chunkSize, n - start);
        for (int c = 0; c < 2; ++c)
        {
            const double* window = dryHistories[(size_t) c].append (inputs[c] + start, count);
            for (size_t j = 0; j < needed.size(); ++j)
            {
                if (! needed[j])
                    continue;
                const auto& response = dryImpulses[j];
                const int taps = (int) response.size();
                drevelry::firConvolveDouble (response.data(), taps, window + dryHistoryLength - dryOffsets[j] - taps,
                                             output, count);
                float* destination = filteredDry[j].getWritePointer (c, start);
                for (int k = 0; k < count; ++k)
                    destination[k] = (float) output[k];
            }
        }
    }
}

void QuorlerProcessor::applyBrightnessMatch (juce::AudioBuffer<float>& buffer, float lever, bool on)
{
    const BrightnessShelf* row = currentOs == 0 ? nullptr
                                                : &brightnessMatchTable[(size_t) currentFlavor][(size_t) currentExtra]
                                                                       [(size_t) currentOs - 1];
    const float targetDb = on && row != nullptr ? juce::jlimit (0.0f, 1.0f, lever) * row->gainDb : 0.0f;
    if (targetDb == 0.0f && shelfGainDb == 0.0f)
    {
        shelfZ1 = {};
        shelfZ2 = {};
        return;
    }
    if (row != nullptr)
    {
        shelfFrequency = row->frequencyHz;
        shelfSlope = row->slope;
    }

    const int n = buffer.getNumSamples();
    for (int start = 0; start < n; start += 32)
    {
        const int count = std::min (32, n - start);
        shelfGainDb += juce::jlimit (-0.25f, 0.25f, targetDb - shelfGainDb);

        // Held below the Nyquist frequency: at low host rates the table's corners would not be.
        const double A = std::pow (10.0, shelfGainDb / 40.0);
        const double w0 = juce::MathConstants<double>::twoPi * std::min (shelfFrequency, 0.49 * sampleRate) / sampleRate;
        const double cosW0 = std::cos (w0);
        const double alpha = std::sin (w0) / 2.0 * std::sqrt (std::max ((1.0 / shelfSlope - 1.0) * (A + 1.0 / A) + 2.0, 0.0));
        const double twoSqrtAAlpha = 2.0 * std::sqrt (A) * alpha;
        const double a0 = (A + 1.0) - (A - 1.0) * cosW0 + twoSqrtAAlpha;
        shelfB0 = A * ((A + 1.0) + (A - 1.0) * cosW0 + twoSqrtAAlpha) / a0;
        shelfB1 = -2.0 * A * ((A - 1.0) + (A + 1.0) * cosW0) / a0;
        shelfB2 = A * ((A + 1.0) + (A - 1.0) * cosW0 - twoSqrtAAlpha) / a0;
        shelfA1 = 2.0 * ((A - 1.0) - (A + 1.0) * cosW0) / a0;
        shelfA2 = ((A + 1.0) - (A - 1.0) * cosW0 - twoSqrtAAlpha) / a0;

        for (int c = 0; c < 2; ++c)
        {
            float* samples = buffer.getWritePointer (c, start);
            double z1 = shelfZ1[(size_t) c], z2 = shelfZ2[(size_t) c];
            for (int k = 0; k < count; ++k)
            {
                const double x = samples[k];
                const double y = shelfB0 * x + z1;
                z1 = shelfB1 * x - shelfA1 * y + z2;
                z2 = shelfB2 * x - shelfA2 * y;
                samples[k] = (float) y;
            }
            shelfZ1[(size_t) c] = z1;
            shelfZ2[(size_t) c] = z2;
        }
    }
}

const float* QuorlerProcessor::drySource (int mode, int channel) const noexcept
{
    return mode == 0 ? dryBuffer.getReadPointer (channel) : filteredDry[(size_t) mode - 1].getReadPointer (channel);
}

void QuorlerProcessor::mixWithDry (juce::AudioBuffer<float>& buffer, int n, float mix)
{
    std::array<const float*, 2> dry { drySource (currentOs, 0), drySource (currentOs, 1) };

    if (osCrossfadeProgress < 1.0f)
    {
        const auto step = (float) (1.0 / std::max (sampleRate * 0.01, 1.0));
        float progress = osCrossfadeProgress;
        for (int c = 0; c < 2; ++c)
        {
            const float* from = drySource (osCrossfadeFrom, c);
            const float* to = drySource (currentOs, c);
            float* out = osCrossfadeBuffer.getWritePointer (c);
            progress = osCrossfadeProgress;
            for (int k = 0; k < n; ++k)
            {
                progress = std::min (progress + step, 1.0f);
                out[k] = from[k] + (to[k] - from[k]) * progress;
            }
            dry[(size_t) c] = out;
        }
        osCrossfadeProgress = progress;
        if (osCrossfadeProgress >= 1.0f)
            osCrossfadeFrom = currentOs;
    }

    for (int c = 0; c < 2; ++c)
    {
        float* wet = buffer.getWritePointer (c);
        for (int k = 0; k < n; ++k)
        {
            const float u = mixPrev + (mix - mixPrev) * (float) (k + 1) / (float) n;
            wet[k] = (1.0f - u) * dry[(size_t) c][k] + u * wet[k];
        }
    }
}

void QuorlerProcessor::applyBypassCrossfade (juce::AudioBuffer<float>& buffer, int n, bool bypassed)
{
    const float target = bypassed ? 1.0f : 0.0f;
    if (bypassFade == target && target == 0.0f)
        return;

    const auto step = (float) (1.0 / std::max (sampleRate * 0.01, 1.0));
    float* const* wet = buffer.getArrayOfWritePointers();
    for (int k = 0; k < n; ++k)
    {
        bypassFade = bypassFade < target ? std::min (target, bypassFade + step) : std::max (target, bypassFade - step);
        const float a = bypassFade * juce::MathConstants<float>::halfPi;
        for (int c = 0; c < 2; ++c)
        {
            const float dry = dryBuffer.getSample (c, k);
            wet[c][k] = bypassFade >= 1.0f ? dry : std::cos (a) * wet[c][k] + std::sin (a) * dry;
        }
    }
}
