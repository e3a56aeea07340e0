#include "modules/PresenceModule.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace drevelry
{

void PresenceModule::bindParameters (juce::AudioProcessorValueTreeState& parameters)
{
    frequencyHz = parameters.getRawParameterValue ("pres_freq");
    gainDb = parameters.getRawParameterValue ("pres_gain");
    q = parameters.getRawParameterValue ("pres_q");
}

void PresenceModule::updateSettings (bool on, double sampleRate, float blockStartIntensity) noexcept
{
    enabled = on;
    for (auto& section : sections)
        makePeak (section, frequencyHz->load(), gainDb->load() * (double) blockStartIntensity, q->load(), sampleRate);
}

void PresenceModule::processSample (float& left, float& right) noexcept
{
    if (! enabled)
        return;
    left = sections[0].tick (left);
    right = sections[1].tick (right);
}

void PresenceModule::reset() noexcept
{
    for (auto& section : sections)
        section.resetState();
}

} // namespace drevelry
