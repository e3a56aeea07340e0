/*
 * Applies a sample-rate and bit-depth crusher and a vintage tone network to a stereo buffer in
 * place. update scales both controls by the block-start intensity. The member process may first
 * copy the raw input into crusherTap, then hands its own state to the static process, which does
 * the work. The static process reads and writes only the State it is given.
 */
#include "modules/texture/TextureModule.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

#include "modules/dsp/StereoTanhChunks.h"
#include "modules/dsp/WideClone.h"

namespace drevelry
{

void TextureModule::prepare (double sampleRate, int, int) noexcept
{
    rate = sampleRate;
    reset();
}

void TextureModule::update (const Parameters& parameters, float blockStartIntensity) noexcept
{
    crush = parameters.crush * blockStartIntensity;
    // At intensity 0, vintage falls to 1 and crush to 0, which process treats as both off.
    vintage = (parameters.vintage - 1.0f) * blockStartIntensity + 1.0f;
}

void TextureModule::process (float* left, float* right, int count) noexcept
{
    // The input is copied interleaved, left then right, before processing, and copying stops once
    // fewer than two slots remain.
    if (crusherTap != nullptr)
        for (int i = 0; i < count && crusherTap->written + 2 <= crusherTap->capacity; ++i)
        {
            crusherTap->samples[crusherTap->written++] = left[i];
            crusherTap->samples[crusherTap->written++] = right[i];
        }
    process (state, left, right, count, rate, crush, vintage, simdPath);
}

double TextureModule::crushRateHz (float crush) noexcept
{
    return 44100.0 * std::pow (0.18140589569160998, (double) crush); // (8000 / 44100)^crush
}

void TextureModule::process (State& state, float* left, float* right, int count, double fs, float crush,
                             float vintage, SimdPath widest) noexcept
{
    const double holdRate = crushRateHz (crush);
    const bool crushOn = crush > 0.001f;
    const bool vintageOn = vintage > 1.005f;
    if (! crushOn && ! vintageOn)
        return;

    // The hold clock advances by a fraction of a cycle per sample: crush 1 at 48 kHz gives
    // 8000/48000 ≈ 0.167, a new held value about every six samples. At rates of fs or above, every
    // sample is taken.
    const double clockStep = std::min (holdRate / fs, 1.0);
    const float q = std::exp2 (-(15.0f - 6.0f * crush)); // 16 - 6 x crush bits
    const float f = vintage - 1.0f;

    const float u = 7.0f * f, t = 2.2f * f + 1.0f, k = 0.35f * f, G = 0.3f * f;
    // At vintage 2 (f = 1): u = 7, t = 3.2, k = 0.35, G = 0.3 and H = −(7/8) × 0.88 = −0.77, and
    // cCut's corner moves from 2122 Hz down to 1502 Hz.
    const float H = -(u / (u + 1.0f)) * (1.0f - 0.12f * f);
    const auto c = [fs] (double hz) { return (float) (1.0 - std::exp (-2.0 * std::numbers::pi * hz / fs)); };
    const float cPresence = c (2122.0), cBody = c (160.0), cWarmth = c (300.0), cCut = c (2122.0 - 620.0 * f);
    const auto lp = [] (StereoFrame& s, StereoFrame x, float coefficient)
                        __attribute__ ((always_inline)) { return s += (x - s) * coefficient; };

    // The channels run as the lanes of one frame through the vintage network, where only the recursions
    // run per sample and the saturator between them over whole chunks; the crusher stays per channel.
    // The states run as local copies: the samples are floats too, and the compiler would otherwise
    // reload the states after every sample it writes.
    runCloned (widest, [&] () DREVELRY_INLINE_BODY {
        auto phases = state.crushPhase;
        auto helds = state.crushHeld;
        auto s = framesOf (state.vintageState);
        float* channels[2] { left, right };
        const auto crushed = [&] (int i) __attribute__ ((always_inline)) {
            for (size_t ch = 0; ch < 2; ++ch)
            {
                float& sample = channels[ch][i];
                double& phase = phases[ch];
                float& held = helds[ch];
                phase += clockStep;
                if (phase >= 1.0)
                {
                    phase -= 1.0;
                    // On each clock tick the sample is rounded to the nearest multiple of q and
                    // held until the next tick. The phase keeps its fraction, so the ticks average
                    // holdRate.
                    held = std::floor (sample / q + 0.5f) * q;
                }
                sample = held;
            }
        };
        if (! vintageOn)
            for (int i = 0; i < count; ++i)
                crushed (i);
        else
            stereoTanhChunks (
                count,
                [&] (int i) __attribute__ ((always_inline)) {
                    if (crushOn)
                        crushed (i);
                    const StereoFrame sample { left[i], right[i] };
                    const StereoFrame a = lp (s[0], sample, cPresence);
                    // The part above the presence low-pass is boosted by u, then k times the body
                    // band is subtracted and the result scaled by t into the saturator.
                    const StereoFrame N = sample + (sample - a) * u;
                    const StereoFrame b = lp (s[1], N, cBody);
                    return (N - k * b) * t;
                },
                [&] (int i, StereoFrame y) __attribute__ ((always_inline)) {
                    // Dividing by t undoes the gain applied before the saturator. H, being
                    // negative, then takes away part of the band above cCut's corner, and G adds
                    // back the 300 Hz low-pass.
                    StereoFrame P = y / t;
                    const StereoFrame c2 = lp (s[2], P, cCut);
                    P = P + (P - c2) * H;
                    const StereoFrame r = lp (s[3], P, cWarmth);
                    const StereoFrame out = P + G * r;
                    left[i] = out[0];
                    right[i] = out[1];
                });
        // The local copies are written back so the next call continues the hold phases and filter
        // states.
        state.crushPhase = phases;
        state.crushHeld = helds;
        storeFrames (state.vintageState, s);
    });
}

} // namespace drevelry
