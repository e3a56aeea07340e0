#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <cmath>

namespace drevelry
{

// A parameter's plain value as the audio reads it. A host can set a non-finite value, and the
// framework's parameters keep it as it came: such a value reads as the parameter's default, so that
// it never reaches a module, a gain or the mix.
class ParameterValue
{
public:
    ParameterValue() = default;
    ParameterValue (const juce::AudioProcessorValueTreeState& tree, const juce::String& id)
        : raw (tree.getRawParameterValue (id))
    {
        jassert (raw != nullptr);
        if (auto* parameter = tree.getParameter (id))
            fallback = parameter->convertFrom0to1 (parameter->getDefaultValue());
    }

    float load() const noexcept
    {
        const float value = raw->load();
        return std::isfinite (value) ? value : fallback;
    }

private:
    const std::atomic<float>* raw = nullptr;
    float fallback = 0.0f;
};

} // namespace drevelry
