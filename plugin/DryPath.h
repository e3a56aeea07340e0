#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <vector>

#include "modules/dsp/FirKernels.h"
#include "modules/dsp/StereoDelayLine.h"

// The block's input on its way to the mix and the bypass: delayed to the product's latency, and
// filtered like the 2x and 4x paths' oversamplers so that a partial mix does not comb. Holds the
// mix's and bypass's ramps and the crossfade of the dry signal between oversampling modes.
class DryPath
{
public:
    // Sizes everything for blocks of `blockSize` and a latency of `maxLatency` base samples, and
    // measures the oversamplers' round trips.
    void prepare (int blockSize, int maxLatency);
    void reset() noexcept;
    // Starts over at oversampling mode `os`, with no crossfade running.
    void resetCrossfades (int os, float mix, bool bypassed) noexcept;

    bool isPrepared() const noexcept { return ! dryDelay.left.empty(); }
    // Whether this block mixes in the dry signal.
    bool isMixing (float mix) const noexcept { return mix < 0.9999f || mixPrev < 0.9999f; }

    void capture (const juce::AudioBuffer<float>& buffer, int numSamples);
    // Feeds the filters' history and filters for the modes that this block's mix may read: the
    // current one, the requested one and the one a crossfade starts from.
    void filter (int numSamples, bool mixing, int currentOs, int requestedOs);
    void delay (int numSamples) noexcept;
    // The mode a crossfade would start from becomes `os` at once.
    void skipCrossfade (int os) noexcept;
    // The dry signal crossfades from the mode it was on to the new mode.
    void startCrossfade() noexcept { osCrossfadeProgress = 0.0f; }
    void mixInto (juce::AudioBuffer<float>& wet, int numSamples, float mix, int currentOs, double sampleRate);
    void applyBypassCrossfade (juce::AudioBuffer<float>& wet, int numSamples, bool bypassed, double sampleRate);

    float getOsCrossfadeProgress() const noexcept { return osCrossfadeProgress; }

private:
    void measureResponses (int blockSize, int maxLatency);
    void mixWithDry (juce::AudioBuffer<float>& wet, int numSamples, float mix, int currentOs, double sampleRate);
    const float* drySource (int mode, int channel) const noexcept;

    std::array<std::vector<double>, 2> dryImpulses;
    std::array<int, 2> dryOffsets {};
    std::array<drevelry::FirHistory, 2> dryHistories; // one per channel
    int dryHistoryLength = 1;
    std::array<juce::AudioBuffer<float>, 2> filteredDry;
    juce::AudioBuffer<float> osCrossfadeBuffer;
    int osCrossfadeFrom = 0;
    float osCrossfadeProgress = 1.0f;
    juce::AudioBuffer<float> dryBuffer;
    drevelry::StereoDelayLine dryDelay;
    float mixPrev = 1.0f;
    float bypassFade = 0.0f;
};
