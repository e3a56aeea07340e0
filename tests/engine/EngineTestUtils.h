#pragma once

#include "SignalTestUtils.h"
#include "engine/DrevelProcessor.h"

#include <cmath>
#include <vector>

namespace drevelry::test
{

// Sets a parameter by its plain value, as a host or state load would.
inline void setParameter (DrevelProcessor& engine, const juce::String& id, float plainValue)
{
    auto* parameter = engine.parameters.getParameter (id);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (plainValue));
}

using quorler::test::noise;

// Counts the latency changes a processor announces to its host.
struct LatencyChangeCounter : juce::AudioProcessorListener
{
    int latencyChanges = 0;
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details) override
    {
        latencyChanges += details.latencyChanged ? 1 : 0;
    }
};

// Runs a stereo signal through the engine in blocks of blockSize and returns both channels.
inline std::array<std::vector<float>, 2> runEngine (DrevelProcessor& engine, const std::vector<float>& left,
                                                     const std::vector<float>& right, int blockSize)
{
    std::array<std::vector<float>, 2> out { left, right };
    juce::MidiBuffer midi;
    for (size_t start = 0; start < left.size(); start += (size_t) blockSize)
    {
        const int n = (int) std::min ((size_t) blockSize, left.size() - start);
        float* channels[] { out[0].data() + start, out[1].data() + start };
        juce::AudioBuffer<float> block (channels, 2, n);
        engine.processBlock (block, midi);
    }
    return out;
}

} // namespace drevelry::test
