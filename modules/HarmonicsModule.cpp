#include "modules/HarmonicsModule.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>
#include <array>

#include "modules/dsp/GainLaw.h"
#include "modules/dsp/StereoTanhChunks.h"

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
    if (! designInputs.changed (sampleRate, controls.driveDb, controls.odd, controls.even, controls.evenCrossoverHz,
                                controls.softKnee))
        return;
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

float HarmonicsModule::shaperInput (int channel, float s) noexcept
{
    const float x = s * drive;
    const float low = evenLowPass[(size_t) channel].tick (x);
    const float v = odd * x * x * x + x + low * even * low;
    return dcHighPass[(size_t) channel].tick (v);
}

void HarmonicsModule::processBlock (float* left, float* right, int count, const float* intensity) noexcept
{
    if (! on)
        return;

    // The two channels' filters side by side, so that their latencies overlap.
    float* channels[2] { left, right };
    stereoTanhChunks (
        count, [&] (int ch, int i) { return shaperInput (ch, channels[ch][i]) * knee.k; },
        [&] (int ch, int i, float y) { channels[ch][i] = blend (channels[ch][i], y * knee.normaliser, intensity[i]); });
}

} // namespace drevelry
