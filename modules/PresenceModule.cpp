/*
 * Applies one peaking biquad per channel, sections[0] on the left and sections[1] on the right.
 * The boost is the bound gain in dB scaled by the block-start intensity. updateSettings redesigns
 * the sections only when the rate, the intensity or a parameter value changes. bindParameters must
 * run first, since updateSettings dereferences its pointers.
 */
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
    const float hz = frequencyHz->load(), db = gainDb->load(), width = q->load();
    if (! designInputs.changed (sampleRate, blockStartIntensity, hz, db, width))
        return;
    for (auto& section : sections)
        makePeak (section, hz, db * (double) blockStartIntensity, width, sampleRate);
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
