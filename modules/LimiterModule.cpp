/*
 * Maps the glue amount to the drive of a normalised tanh once per block.
 */
#include "modules/LimiterModule.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace drevelry
{

void LimiterModule::bindParameters (juce::AudioProcessorValueTreeState& parameters)
{
    amountValue = parameters.getRawParameterValue ("glue_amt");
    jassert (amountValue != nullptr);
}

void LimiterModule::update (bool isOn)
{
    design (isOn, amountValue->load());
}

void LimiterModule::design (bool isOn, float amount) noexcept
{
    on = isOn;
    // Amount 0 gives drive 0.4; amount 1 gives 3.0.
    drive.set (0.4f + 2.6f * amount);
}

} // namespace drevelry
