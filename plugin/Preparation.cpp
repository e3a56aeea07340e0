/*
 * Brings the processor to a known state before playback and after a host reset. The chain is given
 * its flavour and lever before it is prepared, its largest latency becomes the reported latency
 * and sizes the dry path and histories, and resetProcessingState clears fades and detectors.
 */
#include "plugin/QuorlerProcessor.h"

#include <algorithm>
#include <cmath>

void QuorlerProcessor::prepareToPlay (double rate, int maximumBlockSize)
{
    sampleRate = rate;
    // At least one sample and never more than largestInternalBlock, whatever the host asks for.
    blockSize = std::clamp (maximumBlockSize, 1, drevelry::largestInternalBlock);

    applyFlavor (getFlavor(), parameterValue ("extra") > 0.5f);
    chain.setLever (parameterValue ("quorl"));
    chain.prepare (rate, blockSize, flavors);

    const int maxLatency = chain.getMaxLatency();
    if (maxLatency != getLatencySamples())
        setLatencySamples (maxLatency);

    dry.prepare (blockSize, maxLatency);
    compensationDelay = maxLatency;
    // Latency plus one block plus one slot, rounded up to a power of two: latency 37 with block
    // 512 gives 550, so 1024.
    const auto historyLength = (size_t) juce::nextPowerOfTwo (maxLatency + blockSize + 1);
    inputGainHistory.assign (historyLength, 1.0f);
    inputDbHistory.assign (historyLength, 0.0f);
    monoScratch.setSize (2, blockSize);
    processedSincePrepare = false;

    resetProcessingState();

    // One-pole coefficients for 0.5 ms, 60 ms and 150 ms; at 48 kHz the attack's is 1 -
    // exp(-1/24), about 0.041.
    attackCoeff = 1.0f - std::exp (-1.0f / ((float) rate * 0.0005f));
    releaseCoeff = 1.0f - std::exp (-1.0f / ((float) rate * 0.06f));
    slowCoeff = 1.0f - std::exp (-1.0f / ((float) rate * 0.15f));
}

void QuorlerProcessor::resetProcessingState()
{
    const int os = truncatedIndex (parameterValue ("os"), numOversamplingModes - 1);
    chain.setOversamplingMode (os);
    dry.resetCrossfades (os, parameterValue ("mix"), parameterValue ("bypass") > 0.5f);
    switchFadeState = 0;
    switchHoldSamples = 0;
    switchGain = 1.0f;
    inputGainPrev = outputGainPrev = compensationPrev = 1.0f;
    // Before the first block the input was taken at unity, and so is what the chain still holds.
    std::fill (inputGainHistory.begin(), inputGainHistory.end(), 1.0f);
    std::fill (inputDbHistory.begin(), inputDbHistory.end(), 0.0f);
    inputHistoryWrite = 0;
    fastEnvelope = slowEnvelope = 0.0f;
    detectorArmed = true;
}

void QuorlerProcessor::reset()
{
    // Skipped until a block has run since prepare, which already left the state fresh.
    if (! dry.isPrepared() || ! processedSincePrepare)
        return;
    processedSincePrepare = false;

    applyFlavor (getFlavor(), parameterValue ("extra") > 0.5f);
    chain.reset (parameterValue ("quorl"));
    dry.reset();

    resetProcessingState();
    transientPeak.store (0.0f);
}
