/*
 * Odd and even harmonic shaper per channel. The driven input, its cube and the square of its low
 * band are summed and DC-filtered. The sum then goes through a normalised tanh knee that the
 * per-sample intensity blends back toward the input. design builds both channels' filters, and
 * prepare clears their state.
 */
#include "modules/HarmonicsModule.h"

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

void HarmonicsModule::prepare (double sampleRate, int, int) noexcept
{
    rate = sampleRate;
    reset();
}

void HarmonicsModule::update (const Parameters& parameters, float) noexcept
{
    design (parameters.on, parameters.controls, rate);
}

void HarmonicsModule::design (bool isOn, const Controls& controls, double sampleRate) noexcept
{
    on = isOn;
    // Returns early when no input changed, so the filters keep their coefficients; on is set
    // before the check, so switching always takes effect.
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
    // With odd 0.6 and x 0.5 the cubic adds 0.075 to 0.5; the even term is the low band squared
    // times even.
    const float v = odd * x * x * x + x + low * even * low;
    return dcHighPass[(size_t) channel].tick (v);
}

void HarmonicsModule::process (float* left, float* right, int count, const float* intensity) noexcept
{
    // Switched off, the block passes unchanged.
    if (! on)
        return;

    // The two channels' filters side by side, so that their latencies overlap.
    float* channels[2] { left, right };
    stereoTanhChunks (
        count, [&] (int ch, int i) { return shaperInput (ch, channels[ch][i]) * knee.k; },
        [&] (int ch, int i, float y) { channels[ch][i] = blend (channels[ch][i], y * knee.normaliser, intensity[i]); });
}

} // namespace drevelry
