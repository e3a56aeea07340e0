#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_dsp/juce_dsp.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/DrevelProcessor.h"
#include "modules/dsp/FirKernels.h"
#include "modules/dsp/HalfBandOversampler.h"
#include "modules/dsp/StereoDelayLine.h"

// A choice read from a raw value: truncated toward zero and clamped to 0..maxIndex.
inline int truncatedIndex (float value, int maxIndex) noexcept
{
    if (! (value >= 1.0f))
        return 0;
    return value >= (float) maxIndex ? maxIndex : (int) value;
}

// An oversampled path's latency rounded up to whole base-rate samples: the pad in oversampled
// samples and the resulting latency in base samples.
struct PaddedLatency
{
    int pad;
    int baseSamples;
};

inline PaddedLatency padToFactor (int oversampledSamples, int factor) noexcept
{
    const int pad = (factor - oversampledSamples % factor) % factor;
    return { pad, (oversampledSamples + pad) / factor };
}

// What an engine does in the product's chain; every per-engine loop runs in `engines` order.
enum class EngineRole : int
{
    main = 0,     // runs the whole chain when oversampling is off
    fullRate = 1, // runs full-rate segments at the oversampled rate
    polyphase = 2 // runs one phase of the polyphase segments at the base rate
};

// One plain value per engine parameter, in engine parameter order (choices as index, bools 0/1).
using FlavorSnapshot = std::vector<float>;

// Chain positions [first, last) that one engine role processes.
struct ChainSegment
{
    int first = 0;
    int last = drevelry::numModules;
    bool polyphase = false;
};

// The plug-in the host creates: nine macro parameters steering nine Drevelry engines.
class QuorlerProcessor : public juce::AudioProcessor
{
public:
    static constexpr int numFlavors = 4;
    static constexpr int numOversamplingModes = 3; // off, 2x, 4x
    static constexpr int numEngines = 9;

    QuorlerProcessor();

    static juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

    // Module sets by the engines' module bits.
    static uint32_t productModuleMask();
    static uint32_t polyphaseCandidateMask();
    static uint32_t saturationModuleMask();

    const juce::String getName() const override { return "Quorler"; }
    void prepareToPlay (double sampleRate, int maximumBlockSize) override;
    void releaseResources() override {}
    void reset() override;
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    using juce::AudioProcessor::processBlock;
    double getTailLengthSeconds() const override { return 0.5; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorParameter* getBypassParameter() const override { return bypassParameter; }
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override { return true; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    // The one program still needs a name: hosts and validators that read the program list reject
    // an unnamed entry.
    const juce::String getProgramName (int) override { return "Default"; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;
    bool isBusesLayoutSupported (const BusesLayout&) const override;

    // The "flavor" choice as an index 0..3, truncated toward zero.
    int getFlavor() const noexcept;

    // Writes the snapshot of a flavour and variant into all nine engines and installs its module masks.
    void applyFlavor (int flavor, bool extra);
    void setOversamplingMode (int mode);
    // At most `blockSize` samples: processBlock splits longer host blocks.
    void processStereo (juce::AudioBuffer<float>& buffer);
    void runChain (juce::AudioBuffer<float>& buffer);
    void filterDryPath (const float* left, const float* right, int numSamples, bool needs2x, bool needs4x);
    void applyBrightnessMatch (juce::AudioBuffer<float>& buffer, float lever, bool on);

    // A parameter's raw value, or its default when the value is not finite (a damaged host state or
    // preset must never reach the audio).
    float parameterValue (const char* id) const noexcept;

    juce::AudioProcessorValueTreeState parameters;
    drevelry::DrevelProcessor mainEngine;
    std::array<std::unique_ptr<drevelry::DrevelProcessor>, 2> fullRateEngines;
    // Row 0 (2x) uses phases 0-1, row 1 (4x) phases 0-3.
    std::array<std::array<std::unique_ptr<drevelry::DrevelProcessor>, 4>, 2> polyphaseEngines;
    std::atomic<float> transientPeak { 0.0f };
    juce::AudioProcessorParameter* bypassParameter = nullptr;
    std::vector<drevelry::DrevelProcessor*> engines;
    std::vector<EngineRole> engineRoles;
    // Per engine, the raw value of every engine parameter in layout order (null where not ranged).
    std::vector<std::vector<std::atomic<float>*>> engineValues;
    std::array<std::array<FlavorSnapshot, 2>, numFlavors> snapshots;
    std::vector<std::atomic<float>*> intensityValues, globalBypassValues, intMatchValues;
    std::array<std::vector<ChainSegment>, numFlavors> segments;
    std::array<uint32_t, numFlavors> fullRateMasks {}, polyphaseMasks {};
    uint32_t currentFullRateMask = 0, currentPolyphaseMask = 0;
    juce::AudioBuffer<float> polyphaseScratch, silenceScratch;
    int currentFlavor = 0, currentExtra = 0, currentOs = 0;
    std::array<uint32_t, numFlavors> onMasks {};
    // Module indices of each flavour in chain order, and whether a flavour crushes (TEXTURE's
    // sample-rate reduction, which must run at the rate it was designed for).
    std::array<std::array<int, drevelry::numModules>, numFlavors> chainOrders {};
    std::array<bool, numFlavors> crushingFlavors {};
    // All bits set so that the first flavour applied always installs its masks.
    uint32_t currentOnMask = 0xFFFFFFFFu;
    juce::AudioBuffer<float> monoScratch;
    bool defaultApplied = false, stateLoaded = false, processedSincePrepare = false;
    int switchFadeState = 0; // 0 idle, 1 fading out, 2 silent, 3 holding then fading in
    int switchHoldSamples = 0;
    float switchGain = 1.0f;
    double sampleRate = 44100.0;
    int blockSize = 512;
    std::array<std::unique_ptr<drevelry::HalfBandOversampler>, 2> oversamplers;
    std::array<std::array<int, numFlavors>, numOversamplingModes> latencyTable {};
    int maxLatency = 0;
    std::array<std::array<int, numFlavors>, numOversamplingModes> padTable {};
    drevelry::StereoDelayLine padDelay, finalDelay;
    std::array<std::vector<double>, 2> dryImpulses;
    std::array<int, 2> dryOffsets {};
    std::array<drevelry::FirHistory, 2> dryHistories; // one per channel
    int dryHistoryLength = 1;
    std::array<juce::AudioBuffer<float>, 2> filteredDry;
    juce::AudioBuffer<float> osCrossfadeBuffer;
    int osCrossfadeFrom = 0;
    float osCrossfadeProgress = 1.0f;
    double shelfB0 = 1.0, shelfB1 = 0.0, shelfB2 = 0.0, shelfA1 = 0.0, shelfA2 = 0.0;
    std::array<double, 2> shelfZ1 {}, shelfZ2 {};
    float shelfGainDb = 0.0f;
    double shelfFrequency = 8000.0, shelfSlope = 1.0;
    juce::AudioBuffer<float> dryBuffer;
    drevelry::StereoDelayLine dryDelay;
    float inputGainPrev = 1.0f, outputGainPrev = 1.0f, compensationPrev = 1.0f, mixPrev = 1.0f;
    float bypassFade = 0.0f;
    float fastEnvelope = 0.0f, slowEnvelope = 0.0f;
    bool detectorArmed = true;
    float attackCoeff = 0.0f, releaseCoeff = 0.0f, slowCoeff = 0.0f;

    // Guards the parameter tree's state properties between the editor, which writes them on the
    // message thread, and a host that saves or loads state from a thread of its own. The audio
    // thread never takes it.
    juce::CriticalSection stateLock;

private:
    void buildFlavorSnapshots();
    void chooseLookaheadMode();
    void splitChain (int flavor);
    void applyDefaultPreset();
    void measureDryPaths();
    void resetProcessingState();
    void updateTransientDetector (const float* samples, int numSamples);
    void mixWithDry (juce::AudioBuffer<float>& buffer, int numSamples, float mix);
    void applyBypassCrossfade (juce::AudioBuffer<float>& buffer, int numSamples, bool bypassed);
    void applySwitchFade (juce::AudioBuffer<float>& buffer, int numSamples);
    const float* drySource (int mode, int channel) const noexcept;

    juce::MidiBuffer noMidi;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QuorlerProcessor)
};
