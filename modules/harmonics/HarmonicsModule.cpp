/*
 * Adds odd and even harmonics to a stereo signal. design builds the crossover low-pass and the DC
 * high-pass for both channels, skipping the work when nothing changed. process runs both channels
 * together in chunks and then applies the knee's tanh to each whole chunk. processSample in the
 * header follows the same path one sample at a time.
 */
#include "modules/harmonics/HarmonicsModule.h"

#include <algorithm>
#include <array>

#include "modules/dsp/GainLaw.h"
#include "modules/dsp/SectionPipeline.h"
#include "modules/dsp/VectorMath.h"
#include "modules/dsp/WideClone.h"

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
    // on is stored first, so turning the module on or off never forces a redesign. The six inputs,
    // rate included, decide whether the coefficients and gains are redone.
    if (! designInputs.changed (sampleRate, controls.driveDb, controls.odd, controls.even, controls.evenCrossoverHz,
                                controls.softKnee))
        return;
    drive = gainFromDb (controls.driveDb);
    odd = controls.odd;
    even = controls.even;
    knee.set (controls.softKnee);
    for (int channel = 0; channel < 2; ++channel)
    {
        // Both channels get identical coefficients, so the stereo image is kept.
        makeLowPass (evenLowPass[(size_t) channel], controls.evenCrossoverHz, sampleRate, butterworthQ);
        makeHighPass (dcHighPass[(size_t) channel], dcCornerHz, sampleRate, butterworthQ);
    }
}

void HarmonicsModule::reset() noexcept
{
    // Only the filter states are cleared; the coefficients stay valid for the next block.
    for (auto* sections : { &evenLowPass, &dcHighPass })
        for (auto& section : *sections)
            section.resetState();
}

float HarmonicsModule::shaperInput (int channel, float s) noexcept
{
    const float x = s * drive;
    const float low = evenLowPass[(size_t) channel].tick (x);
    // For example, with x = 0.5, odd 0.6, even 0.28 and low = 0.5, v = 0.075 + 0.5 + 0.07 = 0.645
    // before the DC high-pass.
    const float v = odd * x * x * x + x + low * even * low;
    return dcHighPass[(size_t) channel].tick (v);
}

void HarmonicsModule::process (float* left, float* right, int count, const float* intensity) noexcept
{
    if (! on)
        return;

    // shaperInput with the two channels as the lanes of one frame and the two sections pipelined, so
    // that each recursion runs at the pace of its own feedback; the knee's tanh runs over whole chunks.
    runCloned (simdPath, [&] () DREVELRY_INLINE_BODY {
        SectionPair lowPass = SectionPair::of (evenLowPass[0], evenLowPass[1]);
        SectionPair highPass = SectionPair::of (dcHighPass[0], dcHighPass[1]);
        constexpr int chunk = 64;
        StereoFrame x[chunk];
        // A chunk of 64 frames bounds the stack scratch x; the last chunk may be shorter.
        for (int start = 0; start < count; start += chunk)
        {
            const int n = std::min (chunk, count - start);
            runPipelined (
                n,
                [&] (int i) __attribute__ ((always_inline)) {
                    const StereoFrame driven = StereoFrame { left[start + i], right[start + i] } * drive;
                    const StereoFrame low = lowPass.tick (driven);
                    x[i] = odd * driven * driven * driven + driven + low * even * low;
                },
                [&] (int i) __attribute__ ((always_inline)) { x[i] = highPass.tick (x[i]) * knee.k; });
            // This reads the frame array as 2n consecutive floats, so each frame must be exactly
            // two packed floats. The tanh then works in place on both channels at once.
            float* curve = reinterpret_cast<float*> (x);
            tanhArray (curve, curve, 2 * n);
            for (int i = 0; i < n; ++i)
            {
                // The normaliser makes the knee map 1 to 1, matching knee() in processSample,
                // before blend divides by the drive.
                left[start + i] = blend (left[start + i], x[i][0] * knee.normaliser, intensity[start + i]);
                right[start + i] = blend (right[start + i], x[i][1] * knee.normaliser, intensity[start + i]);
            }
        }
        // The pipelined pairs hold copies of the section states, so they are written back here;
        // without this the next block would restart the recursions from stale state.
        lowPass.storeState();
        highPass.storeState();
    });
}

} // namespace drevelry
