/*
 * Shapes each stereo sample with a drive, a blend of hard clip and soft curve, and a trim. design
 * turns the block's dB settings into stored linear gains, and processSample uses them directly at
 * full intensity or rescales drive, trim and knee per sample below it, shaping both channels
 * alike.
 */
#include "modules/finisher/FinisherModule.h"

#include <algorithm>

#include "modules/dsp/GainLaw.h"

namespace drevelry
{

namespace
{
const TanhKnee softCurve { 1.3f };
} // namespace

void FinisherModule::process (float* left, float* right, int count, const float* intensity) const noexcept
{
    for (int i = 0; i < count; ++i)
        processSample (left[i], right[i], intensity[i]);
}

void FinisherModule::design (bool isOn, float driveDbIn, float kneeIn, float trimDbIn) noexcept
{
    on = isOn;
    driveDb = driveDbIn;
    driveGain = gainFromDb (driveDb);
    trimDb = trimDbIn;
    trimGain = gainFromDb (trimDb);
    knee = kneeIn;
}

void FinisherModule::processSample (float& left, float& right, float u) const noexcept
{
    if (! on)
        return;

    // Below intensity 1 the dB values are scaled by u and the knee moves from 1 (pure hard clip)
    // toward its setting. For example, u = 0.5 with driveDb 12 and knee 0.35 gives gainFromDb (6)
    // and k = 0.675.
    const bool partial = u < 1.0f;
    const float g = partial ? gainFromDb (u * driveDb) : driveGain;
    const float t = partial ? gainFromDb (u * trimDb) : trimGain;
    const float k = partial ? 1.0f + (knee - 1.0f) * u : knee;

    const auto shape = [&] (float x) {
        const float z = x * g;
        const float hard = std::clamp (z, -1.0f, 1.0f);
        return (k * hard + (1.0f - k) * softCurve (z)) * t;
    };
    left = shape (left);
    right = shape (right);
}

} // namespace drevelry
