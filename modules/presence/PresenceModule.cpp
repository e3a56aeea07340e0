/*
 * Applies one peaking biquad per channel in place. update redesigns both sections only when the
 * rate, block-start intensity, frequency, gain or Q has changed.
 */
#include "modules/presence/PresenceModule.h"

namespace drevelry
{

void PresenceModule::prepare (double sampleRate, int, int) noexcept
{
    rate = sampleRate;
    reset();
}

void PresenceModule::update (const Parameters& parameters, float blockStartIntensity) noexcept
{
    enabled = parameters.on;
    const float hz = parameters.frequencyHz, db = parameters.gainDb, width = parameters.q;
    // The on flag is taken before this early return, so switching alone never redesigns.
    if (! designInputs.changed (rate, blockStartIntensity, hz, db, width))
        return;
    for (auto& section : sections)
        makePeak (section, hz, db * (double) blockStartIntensity, width, rate);
}

void PresenceModule::process (float* left, float* right, int count) noexcept
{
    if (! enabled)
        return;
    for (int i = 0; i < count; ++i)
    {
        left[i] = sections[0].tick (left[i]);
        right[i] = sections[1].tick (right[i]);
    }
}

void PresenceModule::reset() noexcept
{
    for (auto& section : sections)
        section.resetState();
}

} // namespace drevelry
