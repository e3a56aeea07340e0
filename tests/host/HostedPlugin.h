#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "SignalTestUtils.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

// A built VST 3 bundle loaded through JUCE's hosting as a DAW loads it, shared by the host-level
// tests of both plug-ins.
namespace quorler::test
{
using Channels = std::vector<std::vector<float>>;

struct Layout
{
    const char* label;
    int inputs, outputs;
};

// A host sees each string id as the 31-bit hash the plug-in client derives from it.
inline juce::String hostParameterId (const juce::String& id)
{
    return juce::String ((uint32_t) id.hashCode() & 0x7fffffffu);
}

class HostedPlugin
{
public:
    HostedPlugin (const juce::String& bundlePath, const Layout& layoutToUse, double rate, int maximumBlock)
        : layout (layoutToUse)
    {
        juce::OwnedArray<juce::PluginDescription> types;
        format.findAllTypesForFile (types, bundlePath);
        if (types.size() != 1)
            return;
        juce::String error;
        instance = format.createInstanceFromDescription (*types[0], rate, maximumBlock, error);
        if (instance == nullptr)
            return;
        juce::AudioProcessor::BusesLayout buses;
        buses.inputBuses.add (juce::AudioChannelSet::canonicalChannelSet (layout.inputs));
        buses.outputBuses.add (juce::AudioChannelSet::canonicalChannelSet (layout.outputs));
        if (! instance->setBusesLayout (buses))
            instance.reset();
    }

    bool loaded() const { return instance != nullptr; }

    void set (int index, float normalised) { instance->getParameters()[index]->setValueNotifyingHost (normalised); }

    // The hosted parameter of a plug-in parameter id, nullptr when there is none.
    juce::AudioProcessorParameter* parameter (const juce::String& id) const
    {
        for (auto* p : instance->getParameters())
            if (auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*> (p))
                if (hosted->getParameterID() == hostParameterId (id))
                    return p;
        return nullptr;
    }

    // Prepares anew, as a host does after a stop; returns the latency the host then sees. The
    // instance announces it through a restart request that the message loop delivers.
    int prepare (double rate, int maximumBlock)
    {
        instance->releaseResources();
        instance->prepareToPlay (rate, maximumBlock);
        const auto deadline = juce::Time::getMillisecondCounter() + 3000;
        while (instance->getLatencySamples() == 0 && juce::Time::getMillisecondCounter() < deadline)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
        return instance->getLatencySamples();
    }

    // Plays the input channels through the instance in blocks whose sizes cycle through `blocks`;
    // `beforeBlock` sees the position of each block's first sample.
    Channels play (const Channels& in, const std::vector<int>& blocks,
                   const std::function<void (int)>& beforeBlock = {})
    {
        const int length = (int) in[0].size();
        Channels out ((size_t) layout.outputs, std::vector<float> ((size_t) length));
        const int maxBlock = *std::max_element (blocks.begin(), blocks.end());
        juce::AudioBuffer<float> buffer (std::max (layout.inputs, layout.outputs), maxBlock);
        juce::MidiBuffer midi;
        for (int start = 0, b = 0; start < length; start += buffer.getNumSamples(), ++b)
        {
            if (beforeBlock)
                beforeBlock (start);
            buffer.setSize (buffer.getNumChannels(), std::min (blocks[(size_t) b % blocks.size()], length - start),
                            false, false, true);
            buffer.clear();
            for (int c = 0; c < layout.inputs; ++c)
                buffer.copyFrom (c, 0, in[(size_t) c].data() + start, buffer.getNumSamples());
            instance->processBlock (buffer, midi);
            for (int c = 0; c < layout.outputs; ++c)
                std::copy_n (buffer.getReadPointer (c), buffer.getNumSamples(), out[(size_t) c].data() + start);
        }
        return out;
    }

    const Layout& layout;
    juce::VST3PluginFormat format;
    std::unique_ptr<juce::AudioPluginInstance> instance;
};

inline Channels noiseChannels (int channels, int length, uint32_t seed, float level = 0.25f)
{
    Channels in;
    for (int c = 0; c < channels; ++c)
        in.push_back (noise (length, seed + (uint32_t) c, level));
    return in;
}

} // namespace quorler::test
