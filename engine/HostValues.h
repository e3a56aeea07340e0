#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <type_traits>
#include <utility>

namespace drevelry
{

// A switch, a choice or a number with an interval: a host may give it any normalised value, and the
// parameter acts on the step that value falls on.
bool movesInSteps (const juce::RangedAudioParameter&);

// A choice, or a number that moves in steps, that reports the normalised value a host last gave it
// for as long as that value falls on the step it holds. The framework's own keep only the step, while
// a host keeps the value it gave and compares it with the one it reads back. (The framework's switch
// keeps the value as given and needs none of this.)
template <typename Base>
class HostValueParameter final : public Base, private juce::AudioProcessorParameter::Listener
{
public:
    template <typename... Args>
    explicit HostValueParameter (Args&&... args) : Base (std::forward<Args> (args)...)
    {
        const juce::AudioProcessorParameter& parameter = *this;
        given = parameter.getDefaultValue();
        this->addListener (this);
    }

    ~HostValueParameter() override { this->removeListener (this); }

private:
    float getValue() const override
    {
        const float hostValue = given.load();
        const float step = heldStep();
        return this->convertFrom0to1 (hostValue) == step ? hostValue : this->convertTo0to1 (step);
    }

    float heldStep() const noexcept
    {
        if constexpr (std::is_same_v<Base, juce::AudioParameterChoice>)
            return (float) this->getIndex();
        else
            return this->get();
    }

    // Every value given with a notification (the hosts', the editors' and the states') arrives here
    // once the step has been taken; a value given without one leaves the step to be reported.
    void parameterValueChanged (int, float newValue) override { given = newValue; }
    void parameterGestureChanged (int, bool) override {}

    std::atomic<float> given { 0.0f };
};

// A saved parameter tree carries only the steps of these parameters ("value", in plain units). Where
// a host's value lies between steps, it goes beside the step as "hostValue"; once a state has replaced
// the tree, every such parameter takes its saved host value where that falls on the restored step,
// and the step's own value otherwise, so no value held before the state survives it.
void addHostValues (const juce::AudioProcessorValueTreeState&, juce::XmlElement& state);
void restoreHostValues (juce::AudioProcessorValueTreeState&, const juce::XmlElement& state);

} // namespace drevelry
