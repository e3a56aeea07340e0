/*
 * Runs a stereo four-band equaliser block by block. update redesigns each channel's low shelf, two
 * peaks and high shelf with every dB gain scaled by the block-start intensity, and skips the
 * redesign when the design inputs match the last call. process feeds the block in chunks through
 * the four section pairs: the first reads the caller's buffers, the middle two work in place on a
 * stack frame array, and the last writes back.
 */
#include "modules/tone/ToneModule.h"
#include "modules/dsp/SectionPipeline.h"
#include "modules/dsp/WideClone.h"

#include <algorithm>

namespace drevelry
{

namespace
{
// The two peaks have fixed widths: a broad low-mid bump and a broader mid scoop.
constexpr double peak1Q = 0.8;
constexpr double peak2Q = 0.6;

// Samples per pass through the pipeline, whose frames live on the stack.
constexpr int chunkLength = 128;
} // namespace

void ToneModule::prepare (double sampleRate, int, int) noexcept
{
    rate = sampleRate;
    reset();
}

void ToneModule::update (const Parameters& p, float blockStartIntensity) noexcept
{
    // Stored before the memo check, so switching on or off takes effect even when no redesign
    // follows.
    enabled = p.on;
    // Scales every band's dB gain: at u = 0.5 a 6 dB peak is designed as 3 dB.
    const double u = blockStartIntensity;
    // The rate is one of the memo's inputs, so a new sample rate also forces a redesign.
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
    // While off, the sections' state does not advance either.
    if (! enabled)
        return;
    runCloned (simdPath, [&] () DREVELRY_INLINE_BODY {
        Channel& l = channels[0];
        Channel& r = channels[1];
        std::array<SectionPair, 4> sections { SectionPair::of (l.lowShelf, r.lowShelf), SectionPair::of (l.peak1, r.peak1),
                                              SectionPair::of (l.peak2, r.peak2), SectionPair::of (l.highShelf, r.highShelf) };
        StereoFrame x[chunkLength];
        for (int start = 0; start < count; start += chunkLength)
        {
            float* const chunkLeft = left + start;
            float* const chunkRight = right + start;
            const auto input = [&] (int i) __attribute__ ((always_inline)) {
                x[i] = sections[0].tick (StereoFrame { chunkLeft[i], chunkRight[i] });
            };
            const auto output = [&] (int i) __attribute__ ((always_inline)) {
                const StereoFrame y = sections[3].tick (x[i]);
                chunkLeft[i] = y[0];
                chunkRight[i] = y[1];
            };
            // The last chunk is shorter: a count of 300 runs as 128, 128 and 44.
            runPipelined (std::min (chunkLength, count - start), input, inPlace (sections[1], x), inPlace (sections[2], x), output);
        }
        // Stored once per block, after the last chunk, so the next block carries on from there.
        for (const auto& section : sections)
            section.storeState();
    });
}

void ToneModule::reset() noexcept
{
    for (auto& c : channels)
        for (auto* section : { &c.lowShelf, &c.peak1, &c.peak2, &c.highShelf })
            section->resetState();
}

} // namespace drevelry
