#include "modules/HarmonicsModule.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include "modules/dsp/GainLaw.h"

namespace drevelry
{

namespace
{
// The squared low band leaves a DC offset that the next stage would otherwise carry.
constexpr double dcCornerHz = 18.0;
constexpr double butterworthQ = 0.7071;
} // namespace

void HarmonicsModule::bindParameters (juce::AudioProcessorValueTreeState& parameters)
{
    driveDbValue = parameters.getRawParameterValue ("harm_drive");
    oddValue = parameters.getRawParameterValue ("harm_odd");
    evenValue = parameters.getRawParameterValue ("harm_even");
    evenCrossoverValue = parameters.getRawParameterValue ("harm_even_xo");
    softKneeValue = parameters.getRawParameterValue ("harm_soft");
    jassert (driveDbValue && oddValue && evenValue && evenCrossoverValue && softKneeValue);
}

void HarmonicsModule::update (bool isOn, double sampleRate)
{
    design (isOn,
            { driveDbValue->load(), oddValue->load(), evenValue->load(), (double) evenCrossoverValue->load(),
              softKneeValue->load() },
            sampleRate);
}

void HarmonicsModule::design (bool isOn, const Controls& controls, double sampleRate) noexcept
{
    on = isOn;
    drive = gainFromDb (controls.driveDb);
    odd = controls.odd;
    even = controls.even;
    knee.set (controls.softKnee);
    for (int channel = 0; channel < 2; ++channel)
    {
        makeLowPass (evenLowPass[(size_t) channel], controls.evenCrossoverHz, sampleRate, butterworthQ);
        makeHighPass (dcHighPass[(size_t) channel], dcCornerHz, sampleRate, butterworthQ);
    }
}

void HarmonicsModule::reset() noexcept
{
    for (auto* sections : { &evenLowPass, &dcHighPass })
        for (auto& section : *sections)
            section.resetState();
}

float HarmonicsModule::processChannel (int channel, float s, float u) noexcept
{
    const float x = s * drive;
    const float low = evenLowPass[(size_t) channel].tick (x);
    const float v = odd * x * x * x + x + low * even * low;
    const float h = dcHighPass[(size_t) channel].tick (v);
    // The knee maps 1 to 1, and dividing by the drive gives back the input's level.
    const float y = knee (h) / drive;
    return u < 1.0f ? s + (y - s) * u : y;
}

} // namespace drevelry
