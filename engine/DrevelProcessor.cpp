/*
 * Constructs and prepares the engine. The constructor masks the built modules and models, binds
 * the parameter handles and, when SPRING is built, reads the spring shape and starts the file-poll
 * timer. prepareToPlay prepares each built module at a clamped block size, gathers the latent
 * modules' latencies, sizes the dry rings and work buffers, and sets the K-weighting coefficients.
 * Two static member-pointer tables, indexed by latent slot, let updateLatency, chainLatencyOf and
 * dryRingFor go from a module type to its slot and then to its member. processChainRange narrows
 * the chain for exactly one processBlock call.
 */
#include "engine/DrevelProcessor.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace drevelry
{

namespace
{
// These are in the same order as controlPos, controlIn, controlOut and controlMix, which index
// each module's row in bindParameterPointers.
const std::array<const char*, 4> controlSuffixes { "_pos", "_in", "_out", "_mix" };

// Searches latentModuleTypes linearly. A type that is not latent gives -1, which the callers turn
// into zero latency or a null ring.
int latentSlotOf (int type) noexcept
{
    for (int slot = 0; slot < numLatentSlots; ++slot)
        if (latentModuleTypes[(size_t) slot] == type)
            return slot;
    return -1;
}
} // namespace

// updateLatency writes through this table and chainLatencyOf reads through it, both by the same
// slot index as moduleLatency.
int32_t DrevelProcessor::* const DrevelProcessor::chainLatencyMembers[numLatentSlots] {
    &DrevelProcessor::cassetteLatency, &DrevelProcessor::squeezeLatency, &DrevelProcessor::punchLatency,
    &DrevelProcessor::vulfLatency, &DrevelProcessor::driveLatency, &DrevelProcessor::corvanEqLatency
};
StereoDelayLine DrevelProcessor::* const DrevelProcessor::dryRingMembers[numLatentSlots] {
    &DrevelProcessor::cassetteDryRing, &DrevelProcessor::squeezeDryRing, &DrevelProcessor::punchDryRing,
    &DrevelProcessor::vulfDryRing, &DrevelProcessor::driveDryRing, &DrevelProcessor::corvanEqDryRing
};

// An unknown key gives 0, which sets no model bit.
int modelKeyToBit (std::string_view key) noexcept
{
    static constexpr std::array<std::pair<std::string_view, int>, 7> keys { {
        { "sq:DMG", modelDmg }, { "sq:Omnipressor", modelOmnipressor },
        { "sq:CLA-76 Blue", modelCla76Blue }, { "sq:76D", model76D },
        { "drv:Zener THD", modelZenerThd }, { "drv:Decap E", modelDecapE },
        { "ceq:Spectre", modelSpectre } } };
    for (const auto& [name, bit] : keys)
        if (name == key)
            return bit;
    return 0;
}

int moduleIndexForPrefix (std::string_view prefix) noexcept
{
    for (int i = 0; i < numModules; ++i)
        if (moduleIdPrefixes[(size_t) i] == prefix)
            return i;
    return -1;
}

DrevelProcessor::DrevelProcessor (int built, int models)
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      parameters (*this, nullptr, "DREVEL", createParameterLayout()),
      builtModules ((uint32_t) built & allModulesMask),
      builtModels ((uint32_t) models & allModelsMask),
      moduleParameters (parameters)
{
    // Every built module starts out active.
    activeModules = builtModules;
    globalBypassParameter = parameters.getParameter ("global_bypass");
    bindParameterPointers();
    // Each model flag follows its bit in builtModels.
    squeeze.omniBuilt = (builtModels & modelOmnipressor) != 0;
    squeeze.manualBuilt = (builtModels & modelDmg) != 0;
    squeeze.fet76Built = (builtModels & modelCla76Blue) != 0;
    squeeze.voice76DBuilt = (builtModels & model76D) != 0;
    corvanEq.spectreBuilt = (builtModels & modelSpectre) != 0;
    drive.zenerBuilt = (builtModels & modelZenerThd) != 0;
    drive.decapBuilt = (builtModels & modelDecapE) != 0;
    // Captured once the parameters exist, so a fresh engine does not report itself as modified.
    documentBaseline = captureNormalisedValues();

    if ((builtModules & moduleBit (SPRING)) != 0)
    {
        // Only an engine built with SPRING reads the shape file and polls its files every 2.5 s;
        // the destructor stops that timer.
        spring.readShapeFile (getSpringShapeFile());
        startTimer (2500);
    }
}

DrevelProcessor::~DrevelProcessor()
{
    stopTimer();
}

juce::File DrevelProcessor::getSpringShapeFile()
{
    const auto folder = springFolder();
    // An empty folder gives an empty File rather than a path relative to nothing.
    return folder == juce::File() ? juce::File() : folder.getChildFile ("spring_shape.txt");
}

juce::File DrevelProcessor::getTankFile (int tank)
{
    const auto folder = springFolder();
    return folder == juce::File() ? juce::File() : folder.getChildFile ("IRs").getChildFile ("tank" + juce::String (tank) + ".wav");
}

void DrevelProcessor::rebuildSpringImpulse (bool queue)
{
    const auto values = moduleParameters.read<SpringModule>();
    // The applied tank takes precedence over the parameter, so a rebuild uses the tank that the
    // poll or the preparation settled on. The parameter's tank is used only while the applied tank
    // is still -1.
    const int tank = springTankApplied >= 0 ? springTankApplied : values.tank;
    spring.buildTankImpulse (sampleRate.load(), tank, values, getTankFile (tank), queue);
}

void DrevelProcessor::pollSpringFiles()
{
    // A try-lock is used here: while prepareToPlay holds springLock, this tick returns without
    // waiting.
    const juce::ScopedTryLock preparation (springLock);
    if (! preparation.isLocked() || (builtModules & moduleBit (SPRING)) == 0 || ! dspPrepared || spring.loadPending())
        return;
    const auto values = moduleParameters.read<SpringModule>();
    const int tank = values.tank;
    const auto key = spring.makeImpulseKey (tank, values.decay, values.tone, values.body, values.drip);
    // A rebuild happens when the tank changed, when the tank file's time differs from the loaded
    // one, or when decay, tone, body or drip produce a new key.
    if (tank != springTankApplied || fileTimeMs (getTankFile (tank)) != spring.tankFileTime() || key != spring.impulseKey())
    {
        // Set before the rebuild, because rebuildSpringImpulse reads springTankApplied.
        springTankApplied = tank;
        rebuildSpringImpulse (true);
    }
}

std::atomic<float>* DrevelProcessor::rawValue (const juce::String& id) const
{
    return parameters.getRawParameterValue (id);
}

void DrevelProcessor::bindParameterPointers()
{
    for (int m = 0; m < numModules; ++m)
    {
        // Built with an explicit length, because a string_view is not assumed to end in a null.
        const juce::String prefix (moduleIdPrefixes[(size_t) m].data(), moduleIdPrefixes[(size_t) m].size());
        for (size_t j = 0; j < controlSuffixes.size(); ++j)
            moduleControlValues[(size_t) m][j] = ParameterValue (parameters, prefix + controlSuffixes[j]);
        moduleOnValues[(size_t) m] = ParameterValue (parameters, prefix + "_on");
    }
    intensityValue = ParameterValue (parameters, "intensity");
    inGainValue = ParameterValue (parameters, "in_gain");
    outGainValue = ParameterValue (parameters, "out_gain");
    mixValue = ParameterValue (parameters, "mix");
    intMatchValue = ParameterValue (parameters, "int_match");
    globalBypassValue = ParameterValue (parameters, "global_bypass");
    filterFollowValue = ParameterValue (parameters, "flt_follow");
}

bool DrevelProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    return layouts.getMainInputChannelSet() == juce::AudioChannelSet::stereo()
        && layouts.getMainOutputChannelSet() == juce::AudioChannelSet::stereo();
}

void DrevelProcessor::processChainRange (juce::AudioBuffer<float>& buffer, int start, int end, bool runInput)
{
    // Clamps the range into 0..numModules. For example, start -3 and end 99 run the whole chain,
    // and an end below the start gives an empty range.
    chainStart = juce::jlimit (0, numModules, start);
    chainEnd = end < chainStart ? chainStart : std::min (end, numModules);
    runInputStage = runInput;
    // Passes an empty MIDI buffer, since the engine neither accepts nor produces MIDI.
    juce::MidiBuffer noMidi;
    processBlock (buffer, noMidi);
    // Restores the full-chain defaults, so the host's own processBlock calls run every position
    // with the input stage.
    chainStart = 0;
    chainEnd = numModules;
    runInputStage = true;
}

void DrevelProcessor::setActiveModules (uint32_t mask)
{
    // Modules that were not built can never become active.
    activeModules = mask & builtModules;
    updateLatency();
}

int DrevelProcessor::chainLatencyOf (int type) const noexcept
{
    const int slot = latentSlotOf (type);
    return slot < 0 ? 0 : this->*chainLatencyMembers[slot];
}

StereoDelayLine* DrevelProcessor::dryRingFor (int type) noexcept
{
    const int slot = latentSlotOf (type);
    return slot < 0 ? nullptr : &(this->*dryRingMembers[slot]);
}

void DrevelProcessor::updateLatency()
{
    int32_t total = 0;
    for (int slot = 0; slot < numLatentSlots; ++slot)
    {
        const bool active = (activeModules & moduleBit (latentModuleTypes[(size_t) slot])) != 0;
        // An inactive module contributes zero. For example, with only squeeze active, the total is
        // squeeze's prepared latency.
        this->*chainLatencyMembers[slot] = active ? moduleLatency[(size_t) slot] : 0;
        total += this->*chainLatencyMembers[slot];
    }
    // Caps the lookahead at 1 ms and at squeeze's latency. At 48000 Hz that is lround(48) = 48
    // samples, or 0 while squeeze is inactive.
    squeezeOneMsLookahead = std::min ((int32_t) std::lround (sampleRate.load() * 0.001), squeezeLatency);
    dryDelayLength = total + 1;

    // Every ring is emptied whenever the latencies are recomputed, so none carries samples delayed
    // under the previous lengths.
    for (auto* ring : { &cassetteDryRing, &dryAlignRing, &squeezeDryRing, &punchDryRing, &vulfDryRing,
                        &driveDryRing, &drive.outputDelay, &corvanEqDryRing, &corvanEq.outputDelay, &chainInputRing })
        ring->clear();
}

void DrevelProcessor::resetDsp()
{
    // Before the first preparation the buffers are unsized, so there is nothing to reset.
    if (! dspPrepared)
        return;

    // Only built modules are reset, matching the ones that were prepared.
    const auto built = [this] (int type) { return (builtModules & moduleBit (type)) != 0; };
    const auto resetIfBuilt = [&] (auto& module, int type) {
        if (built (type))
            module.reset();
    };
    resetIfBuilt (cassette, CASSETTE);
    resetIfBuilt (vulf, VULF);
    cassetteDryRing.clear();
    dryAlignRing.clear();
    // Jumps the bypass ramp straight to the parameter's current state, with no fade.
    bypassRamp = globalBypassValue.load() > 0.5f ? 1.0f : 0.0f;

    std::fill (intensityBuffer.begin(), intensityBuffer.end(), 1.0f);
    for (auto* v : { &alignedDry[0], &alignedDry[1], &moduleDry[0], &moduleDry[1], &clipDry[0], &clipDry[1] })
        std::fill (v->begin(), v->end(), 0.0f);

    resetIfBuilt (echoBuss, ECHOBUSS);
    resetIfBuilt (color, COLOR);
    resetIfBuilt (drive, DRIVE);
    resetIfBuilt (width, WIDTH);
    resetIfBuilt (texture, TEXTURE);
    resetIfBuilt (filter, FILTER);
    resetIfBuilt (squeeze, SQUEEZE);
    resetIfBuilt (corvanEq, CORVAN_EQ);
    resetIfBuilt (clip, CLIP);
    resetIfBuilt (punch, PUNCH);
    resetIfBuilt (boom, BOOM);

    for (auto* ring : { &squeezeDryRing, &punchDryRing, &vulfDryRing, &driveDryRing, &drive.outputDelay,
                        &corvanEqDryRing, &corvanEq.outputDelay, &chainInputRing })
        ring->clear();

    if (! sourceBuffer.hasBeenCleared())
        sourceBuffer.clear();

    currentIntensity = intensityValue.load();
    matchGain = 1.0f;
    matchWetPower = matchDryPower = 1e-9;
    resetIfBuilt (presence, PRESENCE);
    resetIfBuilt (tone, TONE);
    resetIfBuilt (harmonics, HARMONICS);
    resetIfBuilt (tape, TAPE);
    resetIfBuilt (leveler, LEVELER);
    resetIfBuilt (knock, KNOCK);
    resetIfBuilt (dust, DUST);
    for (auto& channel : kWeightState)
        for (auto& stage : channel)
            stage.fill (0.0);
}

void DrevelProcessor::prepareToPlay (double newSampleRate, int maximumBlockSize)
{
    // Held for the whole preparation, so the spring poll's try-lock fails and the poll cannot
    // queue an impulse built for the old rate.
    const juce::ScopedLock noPoll (springLock);
    // An oversampled engine's block holds as many host samples as a plain one's.
    const int largestBlock = std::clamp (maximumBlockSize, 1, largestInternalBlock * std::max (1, oversamplingFactor));
    const auto built = [this] (int type) { return (builtModules & moduleBit (type)) != 0; };
    const auto prepareIfBuilt = [&] (auto& module, int type) {
        if (built (type))
            module.prepare (newSampleRate, largestBlock, oversamplingFactor);
    };

    sampleRate.store (newSampleRate);
    rateCoefficients = RateCoefficients (newSampleRate);
    // Zero makes the next block that needs it recompute the meter decay for the new rate.
    meterDecaySamples = 0;
    preparedBlockSize = largestBlock;

    // The latent modules first: their latencies size every ring below.
    squeeze.lookaheadMode = lookaheadMode;
    prepareIfBuilt (cassette, CASSETTE);
    prepareIfBuilt (squeeze, SQUEEZE);
    prepareIfBuilt (punch, PUNCH);
    prepareIfBuilt (vulf, VULF);
    prepareIfBuilt (drive, DRIVE);
    prepareIfBuilt (corvanEq, CORVAN_EQ);
    // A module that was not built counts zero latency.
    const auto latencyOf = [&] (const auto& module, int type) { return built (type) ? module.latencySamples() : 0; };
    std::array<int32_t, numLatentSlots> latency {};
    latency[latentCassette] = latencyOf (cassette, CASSETTE);
    latency[latentSqueeze] = latencyOf (squeeze, SQUEEZE);
    latency[latentPunch] = latencyOf (punch, PUNCH);
    latency[latentVulf] = latencyOf (vulf, VULF);
    latency[latentDrive] = latencyOf (drive, DRIVE);
    latency[latentCorvanEq] = latencyOf (corvanEq, CORVAN_EQ);
    moduleLatency = latency;
    int32_t total = 0;
    for (auto l : latency)
        total += l;
    dryDelayLength = total + 1;

    dryAlignRing.setSlots (dryDelayLength);
    for (int slot = 0; slot < numLatentSlots; ++slot)
        (this->*dryRingMembers[slot]).setSlots (latency[(size_t) slot] + 1);
    bypassRamp = globalBypassValue.load() > 0.5f ? 1.0f : 0.0f;

    intensityBuffer.assign ((size_t) largestBlock, 1.0f);
    for (auto& v : alignedDry)
        v.assign ((size_t) largestBlock, 0.0f);

    // The host is told the sum over every built latent module, active or not. updateLatency
    // changes only the chain's internal lengths and does not call this.
    setLatencySamples (total);

    prepareIfBuilt (color, COLOR);
    prepareIfBuilt (echoBuss, ECHOBUSS);
    prepareIfBuilt (texture, TEXTURE);
    prepareIfBuilt (filter, FILTER);
    prepareIfBuilt (width, WIDTH);
    prepareIfBuilt (clip, CLIP);
    prepareIfBuilt (dust, DUST);
    prepareIfBuilt (boom, BOOM);

    // Holds a whole block plus the full chain latency, with 8 slots to spare.
    chainInputRing.setSlots (largestBlock + total + 8);
    // Reallocates only when the shape differs, but always clears.
    if (sourceBuffer.getNumChannels() != 2 || sourceBuffer.getNumSamples() != largestBlock)
        sourceBuffer.setSize (2, largestBlock);
    sourceBuffer.clear();
    for (auto* v : { &moduleDry[0], &moduleDry[1], &clipDry[0], &clipDry[1] })
        v->assign ((size_t) largestBlock, 0.0f);

    if (built (SPRING))
    {
        spring.prepare (newSampleRate, largestBlock, oversamplingFactor);
        springTankApplied = (int32_t) moduleParameters.read<SpringModule>().tank;
        // Built with queue false, unlike the timer's rebuild, which queues its impulse.
        rebuildSpringImpulse (false);
    }

    // From this point, resetDsp and the spring poll do their work.
    dspPrepared = true;
    // Applies the current activeModules to the latencies just measured and clears every ring.
    updateLatency();

    currentIntensity = intensityValue.load();
    matchDryPower = matchWetPower = 1e-9;
    matchGain = 1.0f;
    prepareIfBuilt (presence, PRESENCE);
    prepareIfBuilt (tone, TONE);
    prepareIfBuilt (harmonics, HARMONICS);
    prepareIfBuilt (tape, TAPE);
    prepareIfBuilt (limiter, LIMITER);
    prepareIfBuilt (finisher, FINISHER);
    prepareIfBuilt (leveler, LEVELER);
    prepareIfBuilt (knock, KNOCK);

    // Loudness meters weight the signal as broadcast loudness does: a +4 dB high shelf, then a
    // high-pass near 38 Hz.
    {
        const double K = std::tan (5284.078578647628 / newSampleRate);
        const double Vh = std::pow (10.0, 3.999843853973347 / 20.0);
        const double Vb = std::pow (Vh, 0.4996667741545416);
        const double Q = 0.7071752369554196;
        const double a0 = 1.0 + K / Q + K * K;
        kWeightShelf = { (Vh + Vb * K / Q + K * K) / a0, 2.0 * (K * K - Vh) / a0, (Vh - Vb * K / Q + K * K) / a0,
                         2.0 * (K * K - 1.0) / a0, (1.0 - K / Q + K * K) / a0 };
    }
    {
        const double K = std::tan (119.8061151453059 / newSampleRate);
        const double Q = 0.5003270373238773;
        const double a0 = 1.0 + K / Q + K * K;
        kWeightHighPass = { 1.0, -2.0, 1.0, 2.0 * (K * K - 1.0) / a0, (1.0 - K / Q + K * K) / a0 };
    }
    // Zeroes the filter history of both channels and both stages, so the meters start from silence
    // at the new rate.
    for (auto& channel : kWeightState)
        for (auto& stage : channel)
            stage.fill (0.0);
}

} // namespace drevelry
