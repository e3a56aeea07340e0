#include "plugin/QuorlerProcessor.h"

#include <cmath>

using drevelry::DrevelProcessor;

namespace
{
constexpr std::array<int, 2> oversamplingFactors { 2, 4 };

// The engine's chain latency with its current active modules.
int engineLatency (const DrevelProcessor& engine) noexcept
{
    return engine.dryDelayLength - 1;
}

int roundedOversampledLatency (const drevelry::HalfBandOversampler& oversampler, int factor)
{
    return (int) std::lround ((double) factor * (double) oversampler.getLatencyInSamples());
}
} // namespace

void QuorlerProcessor::prepareToPlay (double rate, int maximumBlockSize)
{
    sampleRate = rate;
    blockSize = maximumBlockSize < 2 ? 1 : maximumBlockSize;

    applyFlavor (getFlavor(), parameterValue ("extra") > 0.5f);
    const float lever = parameterValue ("quorl");
    for (size_t i = 0; i < engines.size(); ++i)
    {
        intensityValues[i]->store (lever);
        globalBypassValues[i]->store (0.0f);
    }

    mainEngine.setRateAndBufferSizeDetails (rate, blockSize);
    mainEngine.prepareToPlay (rate, blockSize);

    for (size_t mode = 0; mode < oversamplingFactors.size(); ++mode)
    {
        const int factor = oversamplingFactors[mode];
        oversamplers[mode] = std::make_unique<drevelry::HalfBandOversampler> (2, (int) mode + 1);
        oversamplers[mode]->initProcessing (blockSize);

        auto& fullRate = *fullRateEngines[mode];
        fullRate.oversamplingFactor = std::min (factor, 8);
        fullRate.setRateAndBufferSizeDetails (factor * rate, factor * blockSize);
        fullRate.prepareToPlay (factor * rate, factor * blockSize);

        for (int phase = 0; phase < factor; ++phase)
        {
            auto& engine = *polyphaseEngines[mode][(size_t) phase];
            engine.setRateAndBufferSizeDetails (rate, blockSize);
            engine.prepareToPlay (rate, blockSize);
        }
    }

    polyphaseScratch.setSize (2, blockSize);
    silenceScratch.setSize (2, 4 * blockSize);

    // Every flavour and mode is measured, and the longest path sets the one latency the host sees,
    // so switching either never changes it.
    maxLatency = 0;
    for (int m = 0; m < numOversamplingModes; ++m)
    {
        const int factor = m == 0 ? 1 : oversamplingFactors[(size_t) m - 1];
        const int oversamplerLatency = m == 0 ? 0 : roundedOversampledLatency (*oversamplers[(size_t) m - 1], factor);
        for (int f = 0; f < numFlavors; ++f)
        {
            int chainLatency = 0;
            if (m == 0)
            {
                mainEngine.setActiveModules (onMasks[(size_t) f]);
                chainLatency = engineLatency (mainEngine);
            }
            else
            {
                auto& fullRate = *fullRateEngines[(size_t) m - 1];
                auto& polyphase = *polyphaseEngines[(size_t) m - 1][0];
                fullRate.setActiveModules (fullRateMasks[(size_t) f]);
                polyphase.setActiveModules (polyphaseMasks[(size_t) f]);
                chainLatency = factor * engineLatency (polyphase) + engineLatency (fullRate);
            }
            const auto padded = padToFactor (chainLatency + oversamplerLatency, factor);
            padTable[(size_t) m][(size_t) f] = padded.pad;
            latencyTable[(size_t) m][(size_t) f] = padded.baseSamples;
            maxLatency = std::max (maxLatency, latencyTable[(size_t) m][(size_t) f]);
        }

        if (m == 0)
            mainEngine.setActiveModules (currentOnMask);
        else
        {
            fullRateEngines[(size_t) m - 1]->setActiveModules (currentFullRateMask);
            polyphaseEngines[(size_t) m - 1][0]->setActiveModules (currentPolyphaseMask);
        }
    }

    if (maxLatency != getLatencySamples())
        setLatencySamples (maxLatency);

    int longestPad = 0, longestFinal = 0;
    for (int m = 0; m < numOversamplingModes; ++m)
        for (int f = 0; f < numFlavors; ++f)
        {
            longestPad = std::max (longestPad, padTable[(size_t) m][(size_t) f]);
            longestFinal = std::max (longestFinal, maxLatency - latencyTable[(size_t) m][(size_t) f]);
        }
    padDelay.setSlots (longestPad + 1);
    finalDelay.setSlots (longestFinal + 1);
    dryDelay.setSlots (maxLatency + 1);

    dryBuffer.setSize (2, blockSize);
    osCrossfadeBuffer.setSize (2, blockSize);
    monoScratch.setSize (2, blockSize);
    processedSincePrepare = false;

    measureDryPaths();
    resetProcessingState();

    attackCoeff = 1.0f - std::exp (-1.0f / ((float) rate * 0.0005f));
    releaseCoeff = 1.0f - std::exp (-1.0f / ((float) rate * 0.06f));
    slowCoeff = 1.0f - std::exp (-1.0f / ((float) rate * 0.15f));
}

// With oversampling on, the wet signal passes the oversampler's filters; the dry signal is filtered
// by their measured round trip so that a partial mix does not comb.
void QuorlerProcessor::measureDryPaths()
{
    constexpr int measureBlock = 256;
    dryHistoryLength = 1;
    for (size_t j = 0; j < dryImpulses.size(); ++j)
    {
        const int factor = oversamplingFactors[j];
        // The same designs as the wet path's oversampler, so that the dry path gets the wet one's
        // filtering exactly.
        drevelry::HalfBandOversampler oversampler (1, (int) j + 1);
        oversampler.initProcessing (measureBlock);

        const auto [pad, padded] = padToFactor (roundedOversampledLatency (oversampler, factor), factor);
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
                padRing.process (upSamples[i], unused, pad);
            }
            oversampler.processSamplesDown (base);
            response.insert (response.end(), block.begin(), block.end());
        }

        size_t kept = 1;
        for (size_t i = 0; i < response.size(); ++i)
            if (std::abs (response[i]) > 1e-9)
                kept = i + 1;
        response.resize (kept);

        dryOffsets[j] = maxLatency - padded;
        filteredDry[j].setSize (2, blockSize);
        dryHistoryLength = std::max (dryHistoryLength, (int) response.size() + dryOffsets[j]);
    }

    for (auto& history : dryHistories)
        history.prepare (dryHistoryLength, 1024);
}

void QuorlerProcessor::resetProcessingState()
{
    osCrossfadeFrom = currentOs = truncatedIndex (parameterValue ("os"), numOversamplingModes - 1);
    osCrossfadeProgress = 1.0f;
    switchFadeState = 0;
    switchHoldSamples = 0;
    switchGain = 1.0f;
    inputGainPrev = outputGainPrev = compensationPrev = 1.0f;
    mixPrev = parameterValue ("mix");
    bypassFade = parameterValue ("bypass") > 0.5f ? 1.0f : 0.0f;
    fastEnvelope = slowEnvelope = 0.0f;
    detectorArmed = true;
}

void QuorlerProcessor::reset()
{
    if (dryDelay.left.empty() || ! processedSincePrepare)
        return;
    processedSincePrepare = false;

    applyFlavor (getFlavor(), parameterValue ("extra") > 0.5f);
    const float lever = parameterValue ("quorl");
    for (size_t i = 0; i < engines.size(); ++i)
    {
        intensityValues[i]->store (lever);
        globalBypassValues[i]->store (0.0f);
        engines[i]->resetDsp();
    }
    for (auto& oversampler : oversamplers)
        oversampler->reset();

    dryDelay.clear();
    padDelay.clear();
    finalDelay.clear();
    for (auto& history : dryHistories)
        history.clear();
    shelfZ1 = {};
    shelfZ2 = {};

    resetProcessingState();
    transientPeak.store (0.0f);
}
