#include "engine/DrevelProcessor.h"

#include <cmath>
#include <cstring>

namespace drevelry
{

namespace
{
const std::array<const char*, 4> controlSuffixes { "_pos", "_in", "_out", "_mix" };

// The chain latency a module adds while it is active, by module type.
int32_t DrevelProcessor::* const chainLatencyMembers[numLatentSlots] {
    &DrevelProcessor::cassetteLatency, &DrevelProcessor::squeezeLatency, &DrevelProcessor::punchLatency,
    &DrevelProcessor::vulfLatency, &DrevelProcessor::driveLatency, &DrevelProcessor::corvanEqLatency
};
} // namespace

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

bool isNonFinite (float x) noexcept
{
    uint32_t bits;
    std::memcpy (&bits, &x, sizeof bits);
    return (bits & 0x7F800000u) == 0x7F800000u;
}

DrevelProcessor::DrevelProcessor (int built, int models)
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      parameters (*this, nullptr, "DREVEL", createParameterLayout()),
      builtModules ((uint32_t) built & allModulesMask),
      builtModels ((uint32_t) models & allModelsMask)
{
    activeModules = builtModules;
    globalBypassParameter = parameters.getParameter ("global_bypass");
    bindParameterPointers();
    cassette.bindParameters (parameters);
    echoBuss.bindParameters (parameters);
    color.bindParameters (parameters);
    width.bindParameters (parameters);
    punch.bindParameters (parameters);
    vulf.bindParameters (parameters);
    corvanEq.bindParameters (parameters);
    clip.bindParameters (parameters);
    harmonics.bindParameters (parameters);
    presence.bindParameters (parameters);
    tone.bindParameters (parameters);
    tape.bindParameters (parameters);
    limiter.bindParameters (parameters);
    finisher.bindParameters (parameters);
    squeeze.bindParameters (parameters);
    omniVoice.bindParameters (parameters);
    drive.bindParameters (parameters);
    texture.bindParameters (parameters);
    filter.bindParameters (parameters);
}

DrevelProcessor::~DrevelProcessor() = default;

std::atomic<float>* DrevelProcessor::rawValue (const juce::String& id) const
{
    return parameters.getRawParameterValue (id);
}

void DrevelProcessor::bindParameterPointers()
{
    for (int m = 0; m < numModules; ++m)
    {
        const juce::String prefix (moduleIdPrefixes[(size_t) m].data(), moduleIdPrefixes[(size_t) m].size());
        for (size_t j = 0; j < controlSuffixes.size(); ++j)
            moduleControlValues[(size_t) m][j] = rawValue (prefix + controlSuffixes[j]);
        moduleOnValues[(size_t) m] = rawValue (prefix + "_on");
    }
    intensityValue = rawValue ("intensity");
    inGainValue = rawValue ("in_gain");
    outGainValue = rawValue ("out_gain");
    mixValue = rawValue ("mix");
    intMatchValue = rawValue ("int_match");
    globalBypassValue = rawValue ("global_bypass");
    filterFollowValue = rawValue ("flt_follow");
}

juce::AudioProcessorEditor* DrevelProcessor::createEditor()
{
    return new juce::GenericAudioProcessorEditor (*this);
}

bool DrevelProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    return layouts.getMainInputChannelSet() == juce::AudioChannelSet::stereo()
        && layouts.getMainOutputChannelSet() == juce::AudioChannelSet::stereo();
}

void DrevelProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    if (auto xml = parameters.copyState().createXml())
        copyXmlToBinary (*xml, destData);
}

void DrevelProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    if (auto xml = getXmlFromBinary (data, sizeInBytes))
        if (xml->hasTagName (parameters.state.getType()))
            parameters.replaceState (juce::ValueTree::fromXml (*xml));
}

void DrevelProcessor::processChainRange (juce::AudioBuffer<float>& buffer, int start, int end, bool runInput)
{
    chainStart = juce::jlimit (0, numModules, start);
    chainEnd = end < chainStart ? chainStart : std::min (end, numModules);
    runInputStage = runInput;
    juce::MidiBuffer noMidi;
    processBlock (buffer, noMidi);
    chainStart = 0;
    chainEnd = numModules;
    runInputStage = true;
}

void DrevelProcessor::setActiveModules (uint32_t mask)
{
    activeModules = mask & builtModules;
    updateLatency();
}

int DrevelProcessor::chainLatencyOf (int type) const noexcept
{
    for (int slot = 0; slot < numLatentSlots; ++slot)
        if (latentModuleTypes[(size_t) slot] == type)
            return this->*chainLatencyMembers[slot];
    return 0;
}

void DrevelProcessor::updateLatency()
{
    int32_t total = 0;
    for (int slot = 0; slot < numLatentSlots; ++slot)
    {
        const bool active = (activeModules & moduleBit (latentModuleTypes[(size_t) slot])) != 0;
        this->*chainLatencyMembers[slot] = active ? moduleLatency[(size_t) slot] : 0;
        total += this->*chainLatencyMembers[slot];
    }
    squeezeOneMsLookahead = std::min ((int32_t) std::lround (sampleRate * 0.001), squeezeLatency);
    dryDelayLength = total + 1;

    for (auto* ring : { &cassetteDryRing, &dryAlignRing, &squeezeDryRing, &punchDryRing, &vulfDryRing,
                        &driveDryRing, &driveAlignRing, &corvanEqDryRing, &corvanEqAlignRing, &chainInputRing })
        ring->clear();
}

void DrevelProcessor::resetDsp()
{
    if (! dspPrepared)
        return;

    if ((builtModules & moduleBit (CASSETTE)) != 0)
        cassette.reset();
    if ((builtModules & moduleBit (VULF)) != 0)
        vulf.reset();
    lastVulfCompression = lastVulfReference = -1.0f;
    cassetteDryRing.clear();
    dryAlignRing.clear();
    bypassRamp = globalBypassValue->load() > 0.5f ? 1.0f : 0.0f;

    std::fill (intensityBuffer.begin(), intensityBuffer.end(), 1.0f);
    for (auto* v : { &alignedDry[0], &alignedDry[1], &intensityCurveBuffer, &moduleDry[0], &moduleDry[1],
                     &clipDry[0], &clipDry[1] })
        std::fill (v->begin(), v->end(), 0.0f);

    if ((builtModules & moduleBit (ECHOBUSS)) != 0)
        echoBuss.reset();
    color.clearState();
    if ((builtModules & moduleBit (WIDTH)) != 0)
        width.reset();

    drive.clearStamps();
    if ((builtModules & (moduleBit (TEXTURE) | moduleBit (FILTER))) != 0)
        FilterModule::reset (textureFilter);
    if ((builtModules & moduleBit (SQUEEZE)) != 0 && (builtModels & modelOmnipressor) != 0)
        omniVoice.reset();
    if ((builtModules & moduleBit (SQUEEZE)) != 0)
    {
        squeeze.resetMainVoice();
        squeeze.punchStage.reset();
    }
    if ((builtModules & moduleBit (CORVAN_EQ)) != 0)
        corvanEq.resetThreeBand();
    if ((builtModules & moduleBit (CLIP)) != 0)
        clip.reset();
    if ((builtModules & moduleBit (PUNCH)) != 0)
        punch.reset();
    if ((builtModules & moduleBit (CORVAN_EQ)) != 0 && (builtModels & modelSpectre) != 0)
        corvanEq.spectre.reset();

    for (auto* ring : { &squeezeDryRing, &punchDryRing, &vulfDryRing, &driveDryRing, &driveAlignRing,
                        &corvanEqDryRing, &corvanEqAlignRing, &chainInputRing })
        ring->clear();

    lastCorvanEqModel = lastColorType = lastDriveType = lastSqueezeType = -1;
    if (! sourceBuffer.hasBeenCleared())
        sourceBuffer.clear();

    currentIntensity = intensityValue->load();
    matchGain = 1.0f;
    matchWetPower = matchDryPower = 1e-9;
    presence.reset();
    tone.reset();
    if ((builtModules & moduleBit (HARMONICS)) != 0)
        harmonics.reset();
    if ((builtModules & moduleBit (TAPE)) != 0)
        tape.reset();
    for (auto& channel : kWeightState)
        for (auto& stage : channel)
            stage.fill (0.0);
}

void DrevelProcessor::prepareToPlay (double newSampleRate, int maximumBlockSize)
{
    const int blockSize = std::max (1, maximumBlockSize);
    const auto built = [this] (int type) { return (builtModules & moduleBit (type)) != 0; };
    const auto modelBuilt = [this] (uint32_t model) { return (builtModels & model) != 0; };

    sampleRate = newSampleRate;

    std::array<int32_t, numLatentSlots> latency {};
    if (built (CASSETTE))
    {
        cassette.prepare (newSampleRate, oversamplingFactor);
        latency[latentCassette] = cassette.latencySamples();
    }

    if (built (SQUEEZE))
    {
        int32_t lookahead = (int32_t) juce::jlimit (1.0, 2000.0, std::round (newSampleRate * 0.004));
        if (lookaheadMode < 2)
        {
            lookahead = lookaheadMode == 1 ? std::max (1, (int32_t) std::lround (newSampleRate * 0.001)) : 1;
            // The Omni voice cannot look ahead less than its own detector needs.
            if (modelBuilt (modelOmnipressor))
            {
                omniVoice.prepare (newSampleRate);
                lookahead = std::max (lookahead, omniVoice.voiceLatency);
            }
        }
        latency[latentSqueeze] = lookahead;
    }
    squeezeOneMsLookahead = std::min ((int32_t) std::lround (newSampleRate * 0.001), latency[latentSqueeze]);

    if (built (PUNCH))
    {
        punch.prepare (newSampleRate);
        latency[latentPunch] = punch.lead;
    }

    if (built (VULF))
    {
        vulf.prepare (newSampleRate, oversamplingFactor);
        latency[latentVulf] = vulf.latencySamples();
    }
    lastVulfCompression = lastVulfReference = -1.0f;

    latency[latentDrive] = built (DRIVE) ? DriveModule::latencySamples : 0;
    latency[latentCorvanEq] = built (CORVAN_EQ) ? 5 : 0;
    moduleLatency = latency;
    int32_t total = 0;
    for (auto l : latency)
        total += l;
    dryDelayLength = total + 1;

    cassetteDryRing.setSlots (latency[latentCassette] + 1);
    dryAlignRing.setSlots (dryDelayLength);
    bypassRamp = globalBypassValue->load() > 0.5f ? 1.0f : 0.0f;

    intensityBuffer.assign ((size_t) blockSize, 1.0f);
    intensityCurveBuffer.assign ((size_t) blockSize, 0.0f);
    for (auto& v : alignedDry)
        v.assign ((size_t) blockSize, 0.0f);

    setLatencySamples (total);

    if (built (ECHOBUSS))
        echoBuss.prepare (newSampleRate, std::max (1, (int) oversamplingFactor));
    color.clearState();

    drive.clearStamps();
    if (built (SQUEEZE) && modelBuilt (modelOmnipressor))
        omniVoice.prepareWithLookahead (newSampleRate, latency[latentSqueeze], blockSize);
    if (built (TEXTURE) || built (FILTER))
        FilterModule::prepareRecord (textureFilter, newSampleRate, blockSize, oversamplingFactor);
    if (built (SQUEEZE))
        squeeze.prepare (newSampleRate, blockSize);

    if (built (CORVAN_EQ))
        corvanEq.prepare (newSampleRate);
    if (built (CLIP))
        clip.prepare (newSampleRate, oversamplingFactor);

    if (built (WIDTH))
        width.prepare (newSampleRate);

    squeezeDryRing.setSlots (latency[latentSqueeze] + 1);
    punchDryRing.setSlots (latency[latentPunch] + 1);
    vulfDryRing.setSlots (latency[latentVulf] + 1);
    driveDryRing.setSlots (latency[latentDrive] + 1);
    driveAlignRing.setSlots (latency[latentDrive] + 1);
    corvanEqDryRing.setSlots (latency[latentCorvanEq] + 1);
    corvanEqAlignRing.setSlots (latency[latentCorvanEq] + 1);
    if (built (CORVAN_EQ) && modelBuilt (modelSpectre))
        corvanEq.spectre.prepare (newSampleRate);
    lastCorvanEqModel = -1;

    chainInputRing.setSlots (blockSize + total + 8);
    if (sourceBuffer.getNumChannels() != 2 || sourceBuffer.getNumSamples() != blockSize)
        sourceBuffer.setSize (2, blockSize);
    sourceBuffer.clear();
    for (auto* v : { &moduleDry[0], &moduleDry[1], &clipDry[0], &clipDry[1] })
        v->assign ((size_t) blockSize, 0.0f);
    lastDriveType = lastSqueezeType = lastColorType = -1;

    dspPrepared = true;
    updateLatency();

    currentIntensity = intensityValue->load();
    matchDryPower = matchWetPower = 1e-9;
    matchGain = 1.0f;
    presence.reset();
    tone.reset();
    if (built (HARMONICS))
        harmonics.reset();
    if (built (TAPE))
        tape.reset();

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
    for (auto& channel : kWeightState)
        for (auto& stage : channel)
            stage.fill (0.0);
}

} // namespace drevelry
