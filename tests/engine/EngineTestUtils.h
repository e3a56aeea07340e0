#pragma once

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

// A deterministic broadband test signal.
inline std::vector<float> noise (int n, uint32_t seed)
{
    std::vector<float> out ((size_t) n);
    for (auto& x : out)
    {
        seed = seed * 1664525u + 1013904223u;
        x = (float) ((int32_t) seed) * (0.5f / 2147483648.0f);
    }
    return out;
}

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
