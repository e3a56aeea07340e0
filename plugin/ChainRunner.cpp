/*
 * Runs the processing chain over a stereo buffer in pieces of at most blockSize samples, either
 * directly on the main engine or inside an oversampler. When oversampling, each piece is upsampled
 * and the current flavor's segments run in order, each on one of two sets of engines: a full-rate
 * engine that works on the oversampled stream, or polyphase engines that each take every factor-th
 * sample. Engines with no segment in the flavor run on silence. A pad delay and a final delay then
 * make every mode and flavor come out with a total latency of maxLatency.
 */
#include "plugin/QuorlerProcessor.h"

void QuorlerProcessor::runChain (juce::AudioBuffer<float>& buffer)
{
    const int n = buffer.getNumSamples();
    const int m = currentOs;
    float* const* channels = buffer.getArrayOfWritePointers();

    if (m == 0)
    {
        for (int start = 0; start < n; start += blockSize)
        {
            juce::AudioBuffer<float> chunk (channels, 2, start, std::min (blockSize, n - start));
            mainEngine.processBlock (chunk, noMidi);
        }
    }
    else
    {
        // Mode 1 oversamples by 2 and mode 2 by 4, and the engine, phase and oversampler arrays
        // are indexed by mode - 1.
        const int factor = m == 1 ? 2 : 4;
        auto& fullRate = *fullRateEngines[(size_t) m - 1];
        auto& phases = polyphaseEngines[(size_t) m - 1];
        auto& oversampler = *oversamplers[(size_t) m - 1];
        const int pad = padTable[(size_t) m][(size_t) currentFlavor];

        for (int start = 0; start < n; start += blockSize)
        {
            juce::dsp::AudioBlock<float> chunk (channels, 2, (size_t) start, (size_t) std::min (blockSize, n - start));
            auto up = oversampler.processSamplesUp (chunk);
            const int t = (int) up.getNumSamples();
            // For example, a 512-sample piece at factor 4 gives t = 2048 and perPhase = 512.
            const int perPhase = t / factor;
            float* upChannels[] { up.getChannelPointer (0), up.getChannelPointer (1) };
            juce::AudioBuffer<float> upBuffer (upChannels, 2, t);

            // Only the engine that processes a chunk's first segment runs its input stage in full.
            bool fullRatePending = true, polyphasePending = true;
            for (const auto& segment : segments[(size_t) currentFlavor])
            {
                if (! segment.polyphase)
                {
                    fullRate.processChainRange (upBuffer, segment.first, segment.last, fullRatePending);
                    fullRatePending = false;
                    continue;
                }
                float* const* phaseChannels = polyphaseScratch.getArrayOfWritePointers();
                juce::AudioBuffer<float> phaseBuffer (phaseChannels, 2, perPhase);
                // Phase p takes samples p, p + factor, p + 2 factor and so on, runs through its
                // own engine and is written back to the same positions, so the stream is
                // interleaved again before the next segment.
                for (int p = 0; p < factor; ++p)
                {
                    for (int c = 0; c < 2; ++c)
                        for (int k = 0; k < perPhase; ++k)
                            phaseChannels[c][k] = upChannels[c][p + k * factor];
                    phases[(size_t) p]->processChainRange (phaseBuffer, segment.first, segment.last, polyphasePending);
                    for (int c = 0; c < 2; ++c)
                        for (int k = 0; k < perPhase; ++k)
                            upChannels[c][p + k * factor] = phaseChannels[c][k];
                }
                // Cleared only after all phases have run, so each phase engine sees the same
                // first-segment flag in this segment.
                polyphasePending = false;
            }

            // Engines without a segment still run on silence, so their smoothers and output stages
            // stay in step with the ones that work.
            if (fullRatePending)
            {
                juce::AudioBuffer<float> silence (silenceScratch.getArrayOfWritePointers(), 2, t);
                silence.clear();
                // A range starting and ending at numModules runs no module, only the input stage
                // and whatever the engine does after the range.
                fullRate.processChainRange (silence, drevelry::numModules, drevelry::numModules, true);
            }
            if (polyphasePending)
                for (int p = 0; p < factor; ++p)
                {
                    juce::AudioBuffer<float> silence (silenceScratch.getArrayOfWritePointers(), 2, perPhase);
                    silence.clear();
                    phases[(size_t) p]->processChainRange (silence, drevelry::numModules, drevelry::numModules, true);
                }

            padDelay.processBlock (upChannels[0], upChannels[1], t, pad);
            oversampler.processSamplesDown (chunk);
        }
    }

    // The latency table holds this mode's and flavor's own delay, so the remaining delay brings
    // every setting to the same maxLatency.
    finalDelay.processBlock (channels[0], channels[1], n, maxLatency - latencyTable[(size_t) m][(size_t) currentFlavor]);
}
