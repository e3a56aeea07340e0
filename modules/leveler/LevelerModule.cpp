/*
 * Rides the level of a stereo pair in two bands. Each channel is split by a biquad low-pass into a
 * low band and the remainder as the high band. Each band is scaled by a gain that opposes how far
 * a mean-square envelope of the mid signal sits above a pivot. prepare sizes the gain rings, and
 * update must run each block before samples to set poles, lag and the split. Each sample's gains
 * are written into the rings and read back lag samples later.
 */
#include "modules/leveler/LevelerModule.h"

#include <algorithm>
#include <cmath>

#include "modules/dsp/GainLaw.h"

namespace drevelry
{

namespace
{
constexpr double butterworthQ = 0.7071;
// The longest lag the rings hold, with a few slots to spare.
constexpr double ringSeconds = 0.006;
} // namespace

void LevelerModule::prepare (double sampleRate, int, int)
{
    rate = sampleRate;
    // For example, at 48000 Hz this is ceil (288) + 8 = 296 slots.
    const auto slots = (size_t) std::ceil (sampleRate * ringSeconds) + 8;
    lowGains.assign (slots, 1.0f);
    highGains.assign (slots, 1.0f);
    reset();
}

void LevelerModule::reset() noexcept
{
    levelEnvelope = 1e-10;
    std::fill (lowGains.begin(), lowGains.end(), 1.0f);
    std::fill (highGains.begin(), highGains.end(), 1.0f);
    writeIndex = 0;
    for (auto& section : split)
        section.resetState();
}

void LevelerModule::update (const Parameters& parameters, float) noexcept
{
    on = parameters.on;
    controls = parameters.controls;
    // A one-pole pole from a time in ms; 15 ms at 48 kHz gives exp (-1 / 720), about 0.9986.
    attackPole = std::exp (-1.0 / ((double) controls.attackMs * 0.001 * rate));
    releasePole = std::exp (-1.0 / ((double) controls.releaseMs * 0.001 * rate));
    // For example, 2 ms at 48 kHz is 96 samples; the clamp keeps the read slot from reaching the
    // write slot.
    lag = std::clamp ((int) std::lround ((double) controls.lagMs * 0.001 * rate), 0, ringLength() - 1);
    if (splitInputs.changed (rate, controls.crossoverHz))
        for (auto& section : split)
            makeLowPass (section, controls.crossoverHz, rate, butterworthQ);
}

void LevelerModule::processSample (float& left, float& right, float u) noexcept
{
    if (! on)
        return;

    const float mid = (left + right) * 0.5f;
    const double power = (double) mid * mid;
    // The attack pole is used while power rises past the envelope, the release pole while it
    // falls.
    const double pole = power > levelEnvelope ? attackPole : releasePole;
    levelEnvelope = power * (1.0 - pole) + pole * levelEnvelope;

    // The level above the pivot in dB; the floor gives -120 dB once the envelope has died away.
    const float aboveDb = (float) (10.0 * std::log10 (levelEnvelope + 1e-12)) - controls.pivotDb;
    // The correction pulls against the level. At 10 dB above the pivot, fold 0.95 gives -9.5 dB,
    // which the default range [-6, 20] cuts to -6 dB before u scales it.
    const float lowDb = u * std::clamp (-controls.foldLow * aboveDb, -controls.maxCutDb, controls.maxBoostDb);
    const float highDb = u * std::clamp (-controls.foldHigh * aboveDb, -controls.maxCutDb, controls.maxBoostDb);

    const int slots = ringLength();
    lowGains[(size_t) writeIndex] = gainFromDb (lowDb);
    highGains[(size_t) writeIndex] = gainFromDb (highDb);
    // Adding slots keeps the operand of % non-negative, since lag is at most slots - 1.
    const auto readIndex = (size_t) ((writeIndex - lag + slots) % slots);
    const float lowGain = lowGains[readIndex];
    const float highGain = highGains[readIndex];
    writeIndex = (writeIndex + 1) % slots;

    const float tilt = gainFromDb (u * controls.tiltDb);
    const float lowLeft = split[0].tick (left);
    const float lowRight = split[1].tick (right);
    // The high band is the input minus its low-pass, so unity gains with no tilt give back the
    // input.
    left = lowLeft * lowGain * tilt + (left - lowLeft) * highGain;
    right = lowRight * lowGain * tilt + (right - lowRight) * highGain;
}

void LevelerModule::process (float* left, float* right, int count, const float* intensity) noexcept
{
    if (! on)
        return;
    for (int i = 0; i < count; ++i)
        processSample (left[i], right[i], intensity[i]);
}

} // namespace drevelry
