#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <tuple>
#include <vector>

#include "engine/ModuleParameters.h"
#include "engine/ModuleTypes.h"
#include "engine/ParameterValue.h"
#include "modules/ModuleContract.h"
#include "modules/dsp/GuardedFiles.h"
#include "modules/dsp/IntensityLaw.h"
#include "modules/dsp/StereoDelayLine.h"

namespace drevelry
{

// Values the block frame reads once per block and hands to the module dispatch.
struct ModuleBlockContext
{
    int numSamples = 0;
    float* left = nullptr;
    float* right = nullptr;
    std::array<bool, numModules> moduleOn {};
    // The active modules at the chain positions this call runs: the only ones it reads and updates.
    uint32_t runningModules = 0;
    bool filterFollowsTexture = false;
    float blockStartIntensity = 1.0f;
    // Every sample of the block has the same intensity (the lever rests).
    bool steadyIntensity = false;
};

// state = state + (target - state) * coefficient, the step every engine smoother takes.
inline float onePoleStep (float& state, float target, float coefficient) noexcept
{
    state += (target - state) * coefficient;
    return state;
}

// A module or engine gain bent by the intensity in the log domain: unity at 0, the full gain at 1.
float bentGain (float logGain, float linearGain, float intensity) noexcept;

// True for infinities and NaNs, by their exponent bits, so that fast-math builds still catch them.
// Inline, so that the per-sample input loop vectorises.
inline bool isNonFinite (float x) noexcept
{
    uint32_t bits;
    std::memcpy (&bits, &x, sizeof bits);
    return (bits & 0x7F800000u) == 0x7F800000u;
}

// The largest magnitude a sample keeps on its way into the chain: +60 dBFS, far above any real signal.
// Finite but absurd input (up to the largest float) would otherwise overflow the modules' squares,
// cubes and level detectors and leave them silent or non-finite until the next preparation; bounded
// here, even the engine's and a module's +24 dB input gains keep every such term well inside a float.
inline constexpr float inputCeiling = 1000.0f;

inline constexpr int numCompareSlots = 4;

// The longest block, in samples at the host's rate, that the frame runs at once and sizes its work
// buffers for, whatever block length a host announces: some announce a million samples for offline
// bounces, and buffers sized for that (in every engine of a session) would take a gigabyte and
// seconds to clear. A longer block runs in pieces of this length.
inline constexpr int largestInternalBlock = 8192;

// A stored engine setting in one of the compare slots, with the document it came from.
struct CompareSlot
{
    bool empty = true;
    juce::String name, file;
    bool modified = false;
    // Normalised value of every parameter, in parameter order, and the baseline of its document.
    std::vector<float> values, baseline;
};

// One section of the loudness meters' K-weighting, divided by a0.
struct KWeightCoefficients
{
    double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
};

// A parameter's plain value for a normalised one: clamped to 0..1, converted and snapped to a legal value.
float snappedPlainValue (const juce::RangedAudioParameter& parameter, float normalised);

// The modular engine: owns every module and its parameters, orders the chain by the modules'
// positions and runs the per-block frame around them.
class DrevelProcessor : public juce::AudioProcessor, private juce::Timer
{
public:
    DrevelProcessor (int builtModules = (int) allModulesMask, int builtModels = (int) allModelsMask);
    ~DrevelProcessor() override;

    static juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

    const juce::String getName() const override { return "Drevelry"; }
    void prepareToPlay (double sampleRate, int maximumBlockSize) override;
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    using juce::AudioProcessor::processBlock;
    double getTailLengthSeconds() const override { return 6.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorParameter* getBypassParameter() const override { return globalBypassParameter; }
    // Defined in the workbench layer, which holds the engine's editor.
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override { return true; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return "Default"; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;
    bool isBusesLayoutSupported (const BusesLayout&) const override;

    // Runs chain positions [start, end) of one block; the product's chain runner calls this.
    void processChainRange (juce::AudioBuffer<float>& buffer, int start, int end, bool runInput);
    void setActiveModules (uint32_t mask);
    void updateLatency();
    void resetDsp();

    // Engine state text: one "id = value" line per parameter, choices by their text.
    juce::String getStateText() const;
    // Returns how many lines set a parameter.
    int applyStateText (const juce::String& text);
    void resetAndApplyStateText (const juce::String& text);
    // Text that sets no parameter leaves the document as it was.
    void pasteStateText (const juce::String& text);

    // The document: the setting last loaded, saved, pasted or switched to, and whether it moved since.
    std::vector<float> captureNormalisedValues() const;
    void setDocumentInfo (const juce::String& name, const juce::String& file, bool clearMeasuredTime);
    // Sticky: once a parameter has left its baseline the document stays modified until the next
    // setDocumentInfo, even when the value returns.
    bool isDocumentModified();
    juce::String getDocumentName() const;
    juce::String getDocumentFile() const;
    // Each tells why it failed; see replaceFileWithBytes and readRegularFile for what is refused. A
    // missing file or a folder is not loaded.
    FileSave saveDrevelFile (const juce::File& file);
    FileReadOutcome loadDrevelFile (const juce::File& file);
    // Larger than any engine setting could ever be written (a full one is under 10 KiB), small enough
    // that a wrong file picked by mistake is never read whole.
    static constexpr juce::int64 largestDrevelFileBytes = 1 << 20;

    // Compare slots, on the message thread. A switch while audio runs waits for the audio thread to
    // fade out (at most 200 ms), then holds silence and fades in.
    void requestSlot (int slot);
    int applyPendingSlotSwitch();
    void pollSlotSwitch();
    void storeCurrentInSlot (int slot);
    bool isSlotModified (int slot);
    bool isSlotEmpty (int slot) const;
    int getActiveSlot() const;
    void applyNormalisedValues (const std::vector<float>& values);
    // Loudness in LUFS of what the slot played, -1000 before a second of it was measured.
    float getSlotLoudness (int slot) const noexcept;
    // The gain that brings the slot down to the quietest measured one, within -24..0 dB.
    float getSlotLevelMatchDb (int slot) const noexcept;
    int getSlotFadeState() const noexcept { return slotFadeState.load(); }
    const KWeightCoefficients& getKWeightShelf() const noexcept { return kWeightShelf; }
    const KWeightCoefficients& getKWeightHighPass() const noexcept { return kWeightHighPass; }
    void setLoudMatch (bool on) noexcept { loudMatch.store (on); }
    // An engine whose slot readings nobody reads (one inside a larger chain) need not meter them.
    void setSlotMetering (bool on) noexcept { slotMetering = on; }
    bool isLoudMatch() const noexcept { return loudMatch.load(); }

    // Milliseconds of a monotonic clock; slot switching times itself by it. Replace it only while no
    // audio runs.
    using MillisecondClock = double (*)();
    void setMillisecondClock (MillisecondClock clock) noexcept { millisecondClock.store (clock); }

    // Every module's parameter values of the moment, as its per-block update takes them.
    const ModuleParameters& moduleParameterValues() const noexcept { return moduleParameters; }

    // Raw value of a parameter by id, nullptr when the id is unknown.
    std::atomic<float>* rawValue (const juce::String& id) const;

    // Every parameter in layout order: the order of state texts, snapshots and value vectors.
    const juce::Array<juce::AudioProcessorParameter*>& parameterList() const { return getParameters(); }

    // A parameter by id, nullptr when the id is unknown.
    juce::RangedAudioParameter* parameter (const juce::String& id) const { return parameters.getParameter (id); }
    // The tree the engine's editor attaches its controls to and listens on.
    juce::AudioProcessorValueTreeState& parameterTree() noexcept { return parameters; }

    // Both take effect at the next preparation.
    void setOversamplingFactor (int32_t factor) noexcept { oversamplingFactor = factor; }
    void setLookaheadMode (int32_t mode) noexcept { lookaheadMode = mode; }
    int32_t getLookaheadMode() const noexcept { return lookaheadMode; }

    uint32_t getBuiltModules() const noexcept { return builtModules; }
    uint32_t getBuiltModels() const noexcept { return builtModels; }
    uint32_t getActiveModules() const noexcept { return activeModules; }
    const std::array<int32_t, numModules>& getChainOrder() const noexcept { return chainOrder; }
    int32_t getChainStart() const noexcept { return chainStart; }
    int32_t getChainEnd() const noexcept { return chainEnd; }
    bool isRunningInputStage() const noexcept { return runInputStage; }

    // Latencies in samples: each latent module's as prepared, and the chain's with the active modules.
    const std::array<int32_t, numLatentSlots>& getModuleLatencySamples() const noexcept { return moduleLatency; }
    int32_t getSqueezeLatencySamples() const noexcept { return squeezeLatency; }
    int32_t getSqueezeOneMsLookaheadSamples() const noexcept { return squeezeOneMsLookahead; }
    // The dry path's delay length: the active chain latency plus one.
    int32_t getDryDelayLength() const noexcept { return dryDelayLength; }

    bool isDspPrepared() const noexcept { return dspPrepared; }
    float getCurrentIntensity() const noexcept { return currentIntensity; }
    const std::vector<float>& getIntensityBuffer() const noexcept { return intensityBuffer; }
    const juce::AudioBuffer<float>& getSourceBuffer() const noexcept { return sourceBuffer; }

    // The spring files: "spring_shape.txt" and "IRs/tank<N>.wav" in the engine's folder; empty Files
    // when the user's application-data folder cannot be found.
    static juce::File getSpringShapeFile();
    static juce::File getTankFile (int tank);

    // The spring timer's work, every 2.5 s on the message thread once the engine is prepared: a new
    // impulse is built and queued when the tank, the impulse key or the tank file's time changed and
    // no impulse is still waiting for the audio thread.
    void pollSpringFiles();

    // The engine's own instance of a module type.
    template <typename Module>
    Module& module() noexcept
    {
        return std::get<Module&> (std::tie (cassette, harmonics, presence, tone, tape, limiter, finisher, squeeze,
                                            punch, vulf, echoBuss, color, width, drive, texture, filter, corvanEq,
                                            clip, spring, leveler, knock, dust, boom));
    }

private:
    // The chain latency a latent module adds while it is active, and the ring that delays its dry path to
    // it, in the order of the latent slots.
    static int32_t DrevelProcessor::* const chainLatencyMembers[numLatentSlots];
    static StereoDelayLine DrevelProcessor::* const dryRingMembers[numLatentSlots];

    std::atomic<bool> loudMatch { false };
    bool slotMetering = true;
    juce::AudioProcessorValueTreeState parameters;

    // Written by preparation, which a Linux host runs on a thread of its own while the plug-in's message
    // thread may be starting a slot's fade-in from it (a switch, a loaded state).
    std::atomic<double> sampleRate { 44100.0 };
    static_assert (std::atomic<double>::is_always_lock_free, "the audio thread reads the rate");
    int32_t oversamplingFactor = 1;
    int32_t lookaheadMode = 2;
    int32_t chainStart = 0;
    int32_t chainEnd = numModules;
    bool runInputStage = true;
    const uint32_t builtModules;
    const uint32_t builtModels;
    uint32_t activeModules = allModulesMask;
    std::array<int32_t, numLatentSlots> moduleLatency {};

    CassetteModule cassette;
    StereoDelayLine cassetteDryRing, dryAlignRing;
    int32_t cassetteLatency = 0;

    std::array<int32_t, numModules> chainOrder {};
    std::array<float, numModules> moduleInGain {}, moduleOutGain {}, moduleMix {};
    std::array<float, numModules> moduleLogInGain {}, moduleLogOutGain {};
    static std::array<float, numModules> filledWithNaN() noexcept
    {
        std::array<float, numModules> values;
        values.fill (std::numeric_limits<float>::quiet_NaN());
        return values;
    }
    // The dB values the gains above were made from; NaN until the first block reads them.
    std::array<float, numModules> moduleInDb = filledWithNaN(), moduleOutDb = filledWithNaN();
    // The positions chainOrder was sorted by; NaN until the first block sorts it.
    std::array<float, numModules> sortedPositions = filledWithNaN();
    // The frame's smoothing coefficients, which depend on the sample rate alone.
    struct RateCoefficients
    {
        float intensity;
        double matchPower;
        float matchGain;

        explicit RateCoefficients (double rate) noexcept
            : intensity ((float) (1.0 - std::exp (-1.0 / (rate * 0.015)))),
              matchPower (1.0 - std::exp (-1.0 / rate)),
              matchGain ((float) (1.0 - std::exp (-1.0 / (rate * 0.3))))
        {
        }
    };
    RateCoefficients rateCoefficients { 44100.0 };
    // The engine's output gain and its logarithm, made again only when its dB value moves.
    float engineOutDb = std::numeric_limits<float>::quiet_NaN(), engineOutGain = 1.0f, engineLogOutGain = 0.0f;
    float currentIntensity = 1.0f;
    double matchDryPower = 1e-9, matchWetPower = 1e-9;
    float matchGain = 1.0f;
    std::vector<float> intensityBuffer;
    std::array<std::vector<float>, 2> alignedDry;

    HarmonicsModule harmonics;
    PresenceModule presence;
    ToneModule tone;
    TapeModule tape;
    LimiterModule limiter;
    FinisherModule finisher;
    SqueezeModule squeeze;
    PunchModule punch;
    VulfModule vulf;
    EchoBussModule echoBuss;
    ColorModule color;
    WidthModule width;
    DriveModule drive;
    TextureModule texture;
    FilterModule filter;
    CorvanEqModule corvanEq;
    ClipModule clip;
    SpringModule spring;
    // The tank of the impulse in use; -1 until the first preparation.
    int32_t springTankApplied = -1;
    LevelerModule leveler;
    KnockModule knock;
    DustModule dust;
    BoomModule boom;

    juce::AudioBuffer<float> sourceBuffer;
    std::array<std::vector<float>, 2> moduleDry, clipDry;
    // The dry paths of the latent modules, delayed to each module's chain latency.
    StereoDelayLine squeezeDryRing, vulfDryRing, punchDryRing, driveDryRing, corvanEqDryRing;
    int32_t squeezeLatency = 0, squeezeOneMsLookahead = 0, punchLatency = 0, vulfLatency = 0,
            driveLatency = 0, corvanEqLatency = 0;
    int32_t dryDelayLength = 1;
    juce::AudioProcessorParameter* globalBypassParameter = nullptr;
    float bypassRamp = 0.0f;
    std::array<std::array<ParameterValue, 4>, numModules> moduleControlValues {};
    StereoDelayLine chainInputRing;

    bool dspPrepared = false;
    int preparedBlockSize = 0;
    // The spring timer runs on the plug-in's message thread, which on Linux is not the thread the host
    // prepares from: a poll and a preparation must not interleave, or the poll queues an impulse built
    // for the rate before it. A poll that finds a preparation under way waits for the next tick.
    juce::CriticalSection springLock;

    std::atomic<double> lastProcessMs { -1.0e9 };
    std::atomic<MillisecondClock> millisecondClock { &juce::Time::getMillisecondCounterHiRes };

    // The document and the compare slots, guarded by documentLock on the message thread.
    juce::CriticalSection documentLock;
    juce::String documentName { "Init" }, documentFile;
    bool documentModified = false;
    std::vector<float> documentBaseline;
    std::array<CompareSlot, numCompareSlots> slots;
    int activeSlot = 0;

    // Switching: switchRequestMs belongs to the message thread, slotFadeGain and slotLevelGain to the
    // audio thread; the atomics pass between them (pendingSlot too, as a host may load a state from a
    // thread of its own).
    std::atomic<int> pendingSlot { -1 };
    double switchRequestMs = 0.0;
    enum SlotFade { slotFadeIdle = 0, slotFadeOut, slotFadeSilent, slotFadeIn };
    std::atomic<int> slotFadeState { slotFadeIdle };
    std::atomic<int> slotSilentSamples { 0 };
    float slotFadeGain = 1.0f;
    float slotLevelGain = 1.0f;
    std::atomic<int> audioActiveSlot { 0 };
    std::array<std::atomic<float>, numCompareSlots> slotMeanSquare {}, slotSeconds {};

    // K-weighting pre-filter of the loudness meters: shelf then high-pass, per channel.
    KWeightCoefficients kWeightShelf, kWeightHighPass;
    std::array<std::array<std::array<double, 4>, 2>, 2> kWeightState {};
    // The meters' decay over a block of meterDecaySamples samples; 0 until a block needs it.
    int meterDecaySamples = 0;
    double meterDecay = 1.0;

    // Indices into the control rows of moduleControlValues.
    enum { controlPos = 0, controlIn, controlOut, controlMix };

    void timerCallback() override { pollSpringFiles(); }
    void rebuildSpringImpulse (bool queue);
    void bindParameterPointers();
    void updateModuleSettings (const ModuleBlockContext&);
    void readModuleFrame (ModuleBlockContext&);
    void sortChainOrder (const std::array<float, numModules>& positions);
    void runInputStageSamples (float* l, float* r, int n, float lnIn);
    void runOutputStage (float* l, float* r, int n);
    void applyGlobalBypass (float* l, float* r, int n);
    void runCompareSlotStage (float* l, float* r, int n);
    void meterSlotLoudness (const float* l, const float* r, int n);
    double nowMs() const { return millisecondClock.load()(); }
    void storeLiveDocumentIn (CompareSlot& slot);
    void copySlotLoudness (int from, int to) noexcept;
    int startSlotFadeIn() noexcept;
    void processFrame (float* left, float* right, int n);
    void ensureBlockCapacity (int n);
    float stepIntensity (float target, float coefficient) noexcept;

    // The one place a module index meets its module: calls visit with the module of that index.
    template <typename Visit>
    void visitModule (int type, Visit&& visit);

    // Module dispatch: the gain and mix frame around each module.
    void processModule (int type, const ModuleBlockContext&);
    template <EngineModule Module>
    void processInFrame (Module&, int type, const ModuleBlockContext&);
    StereoDelayLine* dryRingFor (int type) noexcept;
    int chainLatencyOf (int type) const noexcept;
    // BOOM's side source for this block: a copy of its input, or the chain input lined up with its
    // position in the chain.
    void fillBoomSource (const float* left, const float* right, int n) noexcept;

    std::array<ParameterValue, numModules> moduleOnValues {};
    ParameterValue intensityValue, inGainValue, outGainValue, mixValue, intMatchValue, globalBypassValue, filterFollowValue;
    ModuleParameters moduleParameters;

    // Drives a requested slot switch every 5 ms until it is done.
    class CmpTimer : public juce::Timer
    {
    public:
        explicit CmpTimer (DrevelProcessor& e) : engine (e) {}
        void timerCallback() override { engine.pollSlotSwitch(); }

    private:
        DrevelProcessor& engine;
    };
    CmpTimer cmpTimer { *this };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DrevelProcessor)
};

} // namespace drevelry
