/*
 * Keeps the normalised values a host gave to stepped parameters across a saved state, beside the
 * plain steps the parameter tree stores. addHostValues runs on the XML of a state being written
 * and adds "hostValue" where a parameter's value differs from its step's own value.
 * restoreHostValues must run after the tree has replaced its state: it resets every stepped
 * parameter to its saved host value, or to its step's value.
 */
#include "engine/HostValues.h"
#include "engine/NumberText.h"

#include <unordered_map>

namespace drevelry
{

bool movesInSteps (const juce::RangedAudioParameter& parameter)
{
    return parameter.getNormalisableRange().interval > 0.0f;
}

void addHostValues (const juce::AudioProcessorValueTreeState& tree, juce::XmlElement& state)
{
    for (auto* child : state.getChildIterator())
    {
        auto* parameter = tree.getParameter (child->getStringAttribute ("id"));
        if (parameter == nullptr || ! movesInSteps (*parameter) || ! child->hasAttribute ("value"))
            continue;
        // The state's step was taken before this read; a value given since may lie on another one.
        const float value = parameter->getValue();
        const float step = parameter->convertFrom0to1 (value);
        // Both must hold: the step read now matches the saved one, and the value is off its step's
        // own value. For a three-item choice, 0.6 lands on step 1, whose value is 0.5, so 0.6 is
        // stored.
        if (step == (float) child->getDoubleAttribute ("value") && value != parameter->convertTo0to1 (step))
            child->setAttribute ("hostValue", (double) value);
    }
}

void restoreHostValues (juce::AudioProcessorValueTreeState& tree, const juce::XmlElement& state)
{
    std::unordered_map<const juce::AudioProcessorParameter*, float> saved;
    for (auto* child : state.getChildIterator())
        if (auto* parameter = tree.getParameter (child->getStringAttribute ("id"));
            parameter != nullptr && child->hasAttribute ("hostValue"))
        {
            const double value = readUntrustedNumber (child->getStringAttribute ("hostValue"));
            // Out-of-range values and any NaN fail these comparisons and are dropped.
            if (value >= 0.0 && value <= 1.0)
                saved[parameter] = (float) value;
        }

    for (auto* p : tree.processor.getParameters())
    {
        auto* parameter = dynamic_cast<juce::RangedAudioParameter*> (p);
        if (parameter == nullptr || ! movesInSteps (*parameter))
            continue;
        // The tree skips a parameter whose step the state does not change, so its value from before
        // the state is still there.
        const float step = parameter->convertFrom0to1 (parameter->getValue());
        float value = parameter->convertTo0to1 (step);
        // A saved host value is taken only while it still falls on the restored step.
        if (const auto found = saved.find (parameter);
            found != saved.end() && parameter->convertFrom0to1 (found->second) == step)
            value = found->second;
        if (parameter->getValue() != value)
            parameter->setValueNotifyingHost (value);
    }
}

} // namespace drevelry
