/*
 * Keeps the dry input and mixes it into the wet signal with three ramps: one for the mix, one for
 * an oversampling change and one for bypass. Each oversampling mode gets a dry copy filtered by
 * that mode's measured up-and-down round trip. The per-block order matters: capture fills
 * dryBuffer, filter reads it undelayed into the histories, delay then shifts it in place by the
 * chain's latency, and mixInto and applyBypassCrossfade read the result.
 */
#include "plugin/DryPath.h"

#include "plugin/OversamplingLatency.h"

#include <algorithm>
#include <cmath>

void DryPath::prepare (int blockSize, int maxLatency)
{
    // One slot more than the largest delay, so a delay of maxLatency fits.
    dryDelay.setSlots (maxLatency + 1);
    dryBuffer.setSize (2, blockSize);
    osCrossfadeBuffer.setSize (2, blockSize);
    measureResponses (blockSize, maxLatency);
}

// With oversampling on, the wet signal passes the oversampler's filters; the dry signal is filtered
// by their measured round trip so that a partial mix does not comb.
void DryPath::measureResponses (int blockSize, int maxLatency)
{
    constexpr int measureBlock = 256;
    dryHistoryLength = 1;
    for (size_t j = 0; j < dryImpulses.size(); ++j)
    {
        const int factor = oversamplingFactors[j];
        // The same designs as the wet path's oversampler, so that the dry path gets the wet one's
        // filtering exactly.
        drevelry::HalfBandOversampler oversampler (1, (int) j + 1);
        // Each mode is measured on its own oversampler so that the wet path's running state is
        // left untouched.
        oversampler.initProcessing (measureBlock);

        const auto [pad, padded] = padToFactor (roundedOversampledLatency (oversampler, factor), factor);
        // The impulse is run long enough to pass twice the padded latency plus a margin, rounded
        // up to whole blocks: with padded = 40, (96 / 256) * 256 + 256 gives one block of 256.
        const int length = (2 * padded + 16) / measureBlock * measureBlock + measureBlock;

        drevelry::StereoDelayLine padRing;
        padRing.setSlots (pad + 1);
        std::vector<float> block ((size_t) measureBlock);
        auto& response = dryImpulses[j];
        response.clear();
        for (int start = 0; start < length; start += measureBlock)
        {
            std::fill (block.begin(), block.end(), 0.0f);
            if (start == 0)
                block[0] = 1.0f;
            float* channels[] { block.data() };
            juce::dsp::AudioBlock<float> base (channels, 1, (size_t) measureBlock);
            auto up = oversampler.processSamplesUp (base);
            float* upSamples = up.getChannelPointer (0);
            for (size_t i = 0; i < up.getNumSamples(); ++i)
            {
                float unused = 0.0f;
                // Pads the upsampled stream to a whole multiple of the factor, as the wet path's
                // pad delay does, so the measured response carries the same delay.
                padRing.process (upSamples[i], unused, pad);
            }
            oversampler.processSamplesDown (base);
            response.insert (response.end(), block.begin(), block.end());
        }

        // Trailing samples at or below 1e-9 are dropped, and at least one tap is always kept.
        size_t kept = 1;
        for (size_t i = 0; i < response.size(); ++i)
            if (std::abs (response[i]) > 1e-9)
                kept = i + 1;
        response.resize (kept);

        // The response already holds padded samples of delay; the history read supplies the rest
        // up to maxLatency.
        dryOffsets[j] = maxLatency - padded;
        filteredDry[j].setSize (2, blockSize);
        // The history must reach back over the longest kernel plus its offset for every mode.
        dryHistoryLength = std::max (dryHistoryLength, (int) response.size() + dryOffsets[j]);
    }

    for (auto& history : dryHistories)
        history.prepare (dryHistoryLength, 1024);
}

void DryPath::reset() noexcept
{
    dryDelay.clear();
    for (auto& history : dryHistories)
        history.clear();
}

void DryPath::resetCrossfades (int os, float mix, bool bypassed) noexcept
{
    skipCrossfade (os);
    mixPrev = mix;
    bypassFade = bypassed ? 1.0f : 0.0f;
}

void DryPath::skipCrossfade (int os) noexcept
{
    osCrossfadeFrom = os;
    osCrossfadeProgress = 1.0f;
}

void DryPath::capture (const juce::AudioBuffer<float>& buffer, int n)
{
    for (int c = 0; c < 2; ++c)
    {
        if (buffer.hasBeenCleared())
            dryBuffer.clear (c, 0, n);
        else
            dryBuffer.copyFrom (c, 0, buffer, c, 0, n);
    }
}

void DryPath::filter (int n, bool mixing, int currentOs, int requestedOs)
{
    const auto needs = [&] (int mode) {
        // Only modes that are in use, requested, or being faded from are filtered, and none at all
        // when the mix is fully wet.
        return mixing
            && (currentOs == mode || requestedOs == mode || (osCrossfadeProgress < 1.0f && osCrossfadeFrom == mode));
    };
    const std::array<bool, 2> needed { needs (1), needs (2) };
    // Matches the output array on the stack, so longer blocks are filtered in pieces of 1024.
    constexpr int chunkSize = 1024;
    double output[chunkSize];
    const float* inputs[] { dryBuffer.getReadPointer (0), dryBuffer.getReadPointer (1) };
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
                // The window starts taps + dryOffsets[j] back from the history's length mark, so
                // the output lags by the offset on top of the kernel's own delay.
                drevelry::firConvolveDouble (response.data(), taps, window + dryHistoryLength - dryOffsets[j] - taps,
                                             output, count);
                float* destination = filteredDry[j].getWritePointer (c, start);
                for (int k = 0; k < count; ++k)
                    destination[k] = (float) output[k];
            }
        }
    }
}

void DryPath::delay (int n) noexcept
{
    dryDelay.processBlock (dryBuffer.getWritePointer (0), dryBuffer.getWritePointer (1), n, dryDelay.delaySamples());
}

const float* DryPath::drySource (int mode, int channel) const noexcept
{
    return mode == 0 ? dryBuffer.getReadPointer (channel) : filteredDry[(size_t) mode - 1].getReadPointer (channel);
}

void DryPath::mixInto (juce::AudioBuffer<float>& wet, int n, float mix, int currentOs, double sampleRate)
{
    if (isMixing (mix))
        mixWithDry (wet, n, mix, currentOs, sampleRate);
    mixPrev = mix;
}

void DryPath::mixWithDry (juce::AudioBuffer<float>& buffer, int n, float mix, int currentOs, double sampleRate)
{
    std::array<const float*, 2> dry { drySource (currentOs, 0), drySource (currentOs, 1) };

    if (osCrossfadeProgress < 1.0f)
    {
        // The oversampling crossfade lasts 10 ms: at 48000 Hz the step is 1/480, so the fade takes
        // 480 samples.
        const auto step = (float) (1.0 / std::max (sampleRate * 0.01, 1.0));
        float progress = osCrossfadeProgress;
        for (int c = 0; c < 2; ++c)
        {
            const float* from = drySource (osCrossfadeFrom, c);
            const float* to = drySource (currentOs, c);
            float* out = osCrossfadeBuffer.getWritePointer (c);
            // Reset for each channel, so both channels follow the same ramp and the saved progress
            // is the one the last channel reached.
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
            // The mix reaches its new value exactly on the block's last sample, and the next block
            // starts from there.
            const float u = mixPrev + (mix - mixPrev) * (float) (k + 1) / (float) n;
            wet[k] = (1.0f - u) * dry[(size_t) c][k] + u * wet[k];
        }
    }
}

void DryPath::applyBypassCrossfade (juce::AudioBuffer<float>& buffer, int n, bool bypassed, double sampleRate)
{
    const float target = bypassed ? 1.0f : 0.0f;
    // Returns early only when fully engaged. A finished fade to bypass keeps running, and from
    // that point the output is dryBuffer.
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
            // An equal-power crossfade using cos and sin. At full bypass the delayed dry signal is
            // copied exactly, avoiding cos(π/2) rounding slightly above zero.
            wet[c][k] = bypassFade >= 1.0f ? dry : std::cos (a) * wet[c][k] + std::sin (a) * dry;
        }
    }
}
