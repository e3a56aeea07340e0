#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_dsp/juce_dsp.h>

#include <atomic>

#include "engine/ParameterValue.h"
#include "modules/dsp/DesignMemo.h"
#include "plugin/DryPath.h"
#include "plugin/FlavorTable.h"
#include "plugin/OversampledChain.h"

// A choice read from a raw value: truncated toward zero and clamped to 0..maxIndex.
inline int truncatedIndex (float value, int maxIndex) noexcept
{
    if (! (value >= 1.0f))
        return 0;
    return value >= (float) maxIndex ? maxIndex : (int) value;
}

// Sets a parameter to the nearest legal value to `plainValue` and tells the host.
inline void setPlainValue (juce::RangedAudioParameter& parameter, float plainValue)
{
    const auto& range = parameter.getNormalisableRange();
    parameter.setValueNotifyingHost (range.convertTo0to1 (range.snapToLegalValue (plainValue)));
}

// The plug-in the host creates: nine macro parameters steering nine Drevelry engines. It reads the
// parameters, ramps the gains, fades between settings and detects transients; its flavour table,
// oversampled chain and dry path do the rest.
class QuorlerProcessor : public juce::AudioProcessor
{
public:
    static constexpr int numFlavors = FlavorTable::numFlavors;
    static constexpr int numOversamplingModes = OversampledChain::numOversamplingModes;

    QuorlerProcessor();

    static juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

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

    // A parameter's raw value, or its default when the value is not finite (a damaged host state or
    // preset must never reach the audio).
    float parameterValue (const char* id) const noexcept;

    juce::AudioProcessorValueTreeState& getParameterTree() noexcept { return parameters; }
    const juce::AudioProcessorValueTreeState& getParameterTree() const noexcept { return parameters; }

    // Guards the parameter tree's state properties between the editor, which writes them on the
    // message thread, and a host that saves or loads state from a thread of its own. The audio
    // thread never takes it.
    const juce::CriticalSection& getStateLock() const noexcept { return stateLock; }

    // The largest transient strength since the last call, which clears it.
    float takeTransientPeak() noexcept { return transientPeak.exchange (0.0f); }
    float getTransientPeak() const noexcept { return transientPeak.load(); }
    // Keeps the larger of the held peak and `peak`.
    void raiseTransientPeak (float peak) noexcept;

    const FlavorTable& getFlavorTable() const noexcept { return flavors; }
    OversampledChain& getChain() noexcept { return chain; }
    const OversampledChain& getChain() const noexcept { return chain; }
    const DryPath& getDryPath() const noexcept { return dry; }

    // The longest piece a block runs in: the announced block length, at most the engines' internal
    // largest block.
    int getPreparedBlockSize() const noexcept { return blockSize; }
    bool isDefaultApplied() const noexcept { return defaultApplied; }
    bool isStateLoaded() const noexcept { return stateLoaded; }
    int getSwitchFadeState() const noexcept { return switchFadeState; }
    float getInputGainPrev() const noexcept { return inputGainPrev; }
    float getCompensationPrev() const noexcept { return compensationPrev; }
    float getFastEnvelope() const noexcept { return fastEnvelope; }
    float getSlowEnvelope() const noexcept { return slowEnvelope; }

private:
    void applyDefaultPreset();
    void resetProcessingState();
    // At most `blockSize` samples: processBlock splits longer host blocks.
    void processStereo (juce::AudioBuffer<float>& buffer);
    void updateTransientDetector (const float* samples, int numSamples);
    void applySwitchFade (juce::AudioBuffer<float>& buffer, int numSamples);
    // Keeps the input gain the block applied, sample by sample, for the compensation that meets it
    // after the chain's latency.
    void recordInputGain (float from, float to, float gainDb, int numSamples) noexcept;
    void applyInputCompensation (juce::AudioBuffer<float>& buffer, int numSamples, float lever) noexcept;

    juce::AudioProcessorValueTreeState parameters;
    // Parameters the audio thread reads every block, looked up by id once.
    drevelry::ParameterValue flavorParameter, extraParameter, osParameter, bypassParameterValue, leverParameter,
        inputParameter, outputParameter, mixParameter, brightParameter;
    OversampledChain chain;
    FlavorTable flavors;
    DryPath dry;
    std::atomic<float> transientPeak { 0.0f };
    juce::AudioProcessorParameter* bypassParameter = nullptr;
    juce::AudioBuffer<float> monoScratch;
    bool defaultApplied = false, stateLoaded = false, processedSincePrepare = false;
    int switchFadeState = 0; // 0 idle, 1 fading out, 2 silent, 3 holding then fading in
    int switchHoldSamples = 0;
    float switchGain = 1.0f;
    double sampleRate = 44100.0;
    int blockSize = 512;
    float inputGainPrev = 1.0f, outputGainPrev = 1.0f, compensationPrev = 1.0f;
    // The gains of the input, output and compensation dB values, made again only when a value moves.
    drevelry::DesignMemo<1> inputDbMemo, outputDbMemo, compensationDbMemo;
    float inputGain = 1.0f, outputGain = 1.0f, compensationGain = 1.0f;
    // Rings of the input gain applied to each of the last samples and its dB value (NaN while it
    // ramped), as long as the latency and a block.
    std::vector<float> inputGainHistory, inputDbHistory;
    int inputHistoryWrite = 0, compensationDelay = 0;
    float fastEnvelope = 0.0f, slowEnvelope = 0.0f;
    bool detectorArmed = true;
    float attackCoeff = 0.0f, releaseCoeff = 0.0f, slowCoeff = 0.0f;
    juce::CriticalSection stateLock;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QuorlerProcessor)
};
