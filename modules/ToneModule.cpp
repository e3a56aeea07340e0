/*
 * Runs a fixed four-band equaliser per channel as four biquads in series, each band's gain scaled
 * by the block-start intensity. prepare stores the rate and clears the filter state. update sets
 * the on switch and skips the redesign when the memo reports no change in its ten inputs. process
 * then filters both channels in place, or does nothing while off.
 */
#include "modules/ToneModule.h"

namespace drevelry
{

namespace
{
// The two peaks have fixed widths: a broad low-mid bump and a broader mid scoop.
constexpr double peak1Q = 0.8;
constexpr double peak2Q = 0.6;

float tickChannel (ToneModule::Channel& c, float x) noexcept
{
    return c.highShelf.tick (c.peak2.tick (c.peak1.tick (c.lowShelf.tick (x))));
}
} // namespace

void ToneModule::prepare (double sampleRate, int, int) noexcept
{
    rate = sampleRate;
    reset();
}

void ToneModule::update (const Parameters& p, float blockStartIntensity) noexcept
{
    enabled = p.on;
    const double u = blockStartIntensity;
    // Rate and intensity are among the compared inputs, so a change in either also redesigns;
    // otherwise the existing coefficients stay.
    if (! designInputs.changed (rate, u, p.lowShelfHz, p.lowShelfDb, p.peak1Hz, p.peak1Db, p.peak2Hz, p.peak2Db,
                                p.highShelfHz, p.highShelfDb))
        return;
    for (auto& c : channels)
    {
        makeLowShelf (c.lowShelf, p.lowShelfHz, p.lowShelfDb * u, rate);
        makePeak (c.peak1, p.peak1Hz, p.peak1Db * u, peak1Q, rate);
        makePeak (c.peak2, p.peak2Hz, p.peak2Db * u, peak2Q, rate);
        makeHighShelf (c.highShelf, p.highShelfHz, p.highShelfDb * u, rate);
    }
}

void ToneModule::process (float* left, float* right, int count) noexcept
{
    if (! enabled)
        return;
    for (int i = 0; i < count; ++i)
    {
        left[i] = tickChannel (channels[0], left[i]);
        right[i] = tickChannel (channels[1], right[i]);
    }
}

void ToneModule::reset() noexcept
{
    for (auto& c : channels)
        for (auto* section : { &c.lowShelf, &c.peak1, &c.peak2, &c.highShelf })
            section->resetState();
}

} // namespace drevelry
