/*
 * Adds knock to a kick by isolating a band around the fundamental, normalising it by a decaying
 * peak shared by both channels, bending it with a signed square and a cube, and adding back the
 * 100 to 450 Hz part at the same level. update redesigns the eight sections only when the rate or
 * fundamental changes.
 */
#include "modules/knock/KnockModule.h"

#include <algorithm>
#include <cmath>

namespace drevelry
{

namespace
{
constexpr double butterworthQ = 0.7071;
constexpr double peakFloor = 1e-6;
// The peak falls by this factor per sample at 44.1 kHz.
constexpr double decayAt44k = 0.99995;
} // namespace

void KnockModule::prepare (double sampleRate, int, int) noexcept
{
    rate = sampleRate;
    // Below 44.1 kHz the peak keeps the per-sample decay of 44.1 kHz.
    knockDecay = sampleRate > 44100.000001 ? std::pow (decayAt44k, 44100.0 / sampleRate) : decayAt44k;
    reset();
}

void KnockModule::reset() noexcept
{
    knockPeak = peakFloor;
    for (auto& channel : channels)
        for (auto* section : { &channel.bandUpper, &channel.bandLower, &channel.outputUpper, &channel.outputLower })
            section->resetState();
}

void KnockModule::update (const Parameters& parameters, float) noexcept
{
    on = parameters.on;
    secondHarmonic = parameters.controls.secondHarmonic;
    thirdHarmonic = parameters.controls.thirdHarmonic;
    const double f = parameters.controls.fundamentalHz;
    if (! designInputs.changed (rate, f))
        return;
    for (auto& channel : channels)
    {
        // The band is the difference of two low-passes. For the default 80 Hz it spans roughly 44
        // to 100 Hz.
        makeLowPass (channel.bandUpper, 1.25 * f, rate, butterworthQ);
        makeLowPass (channel.bandLower, 0.55 * f, rate, butterworthQ);
        makeLowPass (channel.outputUpper, 450.0, rate, butterworthQ);
        makeLowPass (channel.outputLower, 100.0, rate, butterworthQ);
    }
}

float KnockModule::addedFor (Channel& channel, float band, float level) const noexcept
{
    const float n = band / level;
    // n times |n| keeps the sign of n, so the square term bends both half-waves the same way
    // instead of rectifying.
    const float shaped = secondHarmonic * n * std::abs (n) + thirdHarmonic * n * n * n;
    return (channel.outputUpper.tick (shaped) - channel.outputLower.tick (shaped)) * level;
}

void KnockModule::processSample (float& left, float& right) noexcept
{
    if (! on)
        return;
    const float bandLeft = channels[0].bandUpper.tick (left) - channels[0].bandLower.tick (left);
    const float bandRight = channels[1].bandUpper.tick (right) - channels[1].bandLower.tick (right);
    // One peak for both channels keeps the stereo image of the added knock.
    knockPeak = std::max (knockPeak * knockDecay, 0.5 * ((double) std::abs (bandLeft) + std::abs (bandRight)));
    // The decayed peak can sink below the floor, so the floor is applied again here to keep band /
    // level finite.
    const auto level = (float) std::max (knockPeak, peakFloor);
    left += addedFor (channels[0], bandLeft, level);
    right += addedFor (channels[1], bandRight, level);
}

void KnockModule::process (float* left, float* right, int count) noexcept
{
    // The early return skips the loop, so the filters and peak are left untouched while the module
    // is off.
    if (! on)
        return;
    for (int i = 0; i < count; ++i)
        processSample (left[i], right[i]);
}

} // namespace drevelry
