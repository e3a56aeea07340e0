/*
 * Stereo bus stage at the engine rate, which may be a whole factor above a base rate. Each channel
 * is convolved with a fixed tone impulse and crossfaded with its input by the tone control. The
 * result is widened in mid/side and passed through a compressor whose detector hears it through
 * high-passes, then through a soft clip wrapped in a low-pass and its inverse. prepare matches the
 * impulse to the base rate and builds the convolver and every coefficient, so it must run before
 * processBlock. updateSettings or setControls then set the four controls, and bussPhase carries
 * the phase split from one block to the next.
 */
#include "modules/EchoBussModule.h"
#include "modules/dsp/GainLaw.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>
#include <cmath>

#include "modules/EchoBussImpulse.h"
#include "modules/dsp/ImpulseResampler.h"

namespace drevelry
{

namespace
{
// The knee spans plus or minus this many dB of detector level, and kneeSlope is the dB of
// reduction per dB above it, before the comp scale.
constexpr double kneeHalfWidthDb = 10.73975;
constexpr double kneeSlope = 0.9121844127332601;
// The clip works on the signal times clipScale and divides back, so its bend sits near
// 1/clipScale, about 1.61, in signal units.
constexpr double clipScale = 0.6213;

// Interpolation half-width of the impulse below 44.1 kHz, in table taps.
constexpr int interpolationHalfWidth = 16;

double oneOverSixteenthRoot (double x) noexcept
{
    return 1.0 / std::sqrt (std::sqrt (std::sqrt (std::sqrt (x))));
}

// v / (v^16 + 1)^(1/16): the identity for small v, bending smoothly into +-1. Above |v| = 1 it is
// evaluated as sign(v) / (1 + v^-16)^(1/16), which cannot overflow.
double softClip (double v) noexcept
{
    // Both branches meet at |v| = 1, where the output is 1/2^(1/16), about 0.958.
    if (std::abs (v) <= 1.0)
    {
        const double v2 = v * v, v4 = v2 * v2, v8 = v4 * v4;
        return v * oneOverSixteenthRoot (v8 * v8 + 1.0);
    }
    const double w = 1.0 / v;
    const double w2 = w * w, w4 = w2 * w2, w8 = w4 * w4;
    return std::copysign (oneOverSixteenthRoot (w8 * w8 + 1.0), v);
}
} // namespace

void EchoBussModule::bindParameters (juce::AudioProcessorValueTreeState& parameters)
{
    widthValue = parameters.getRawParameterValue ("buss_width");
    compValue = parameters.getRawParameterValue ("buss_comp");
    clipValue = parameters.getRawParameterValue ("buss_clip");
    toneValue = parameters.getRawParameterValue ("buss_tone");
}

void EchoBussModule::updateSettings (float blockStartIntensity) noexcept
{
    // Every control scales with the block-start intensity. At intensity 0 the width is 0 dB and
    // comp, clip and tone are all 0, so each stage passes its input.
    const float u = blockStartIntensity;
    setControls (widthValue->load() * u, compValue->load() * u, clipValue->load() * u, toneValue->load() * u);
}

void EchoBussModule::setControls (float newWidthDb, float newComp, float newClip, float newTone) noexcept
{
    widthDb = newWidthDb;
    // The dB value becomes a linear side gain: 0 dB gives 1, and +6 dB about 2.
    sideGain = std::pow (10.0f, widthDb / 20.0f);
    comp = newComp;
    // Held to 0..1 so the clip crossfade never extrapolates; in compressAndClip, clip >= 1
    // therefore means exactly 1.
    clip = std::clamp (newClip, 0.0f, 1.0f);
    tone = newTone;
}

void EchoBussModule::prepare (double sampleRate, int factor)
{
    bussRate = sampleRate;
    // A factor below 1 is treated as 1.
    bussFactor = std::max (factor, 1);
    bussBaseRate = sampleRate / bussFactor;
    const double ratio = bussBaseRate / echoBussImpulseRate;

    // If the base rate is above the table's rate the table is resampled, if it is equal within
    // 1e-9 it is copied, and if it is below it is interpolated.
    if (ratio > 1.000000001)
        toneImpulse = resampleImpulseTable (echoBussImpulse, echoBussImpulseLength, echoBussImpulseRate, bussBaseRate);
    else if (std::abs (ratio - 1.0) < 1e-9)
    {
        toneImpulse.assign ((size_t) std::ceil (echoBussImpulseLength * ratio), 0.0f);
        std::copy_n (echoBussImpulse, std::min ((int) toneImpulse.size(), echoBussImpulseLength), toneImpulse.begin());
    }
    else
        toneImpulse = interpolateImpulseTable (echoBussImpulse, echoBussImpulseLength, ratio, interpolationHalfWidth);
    toneTaps = (int32_t) toneImpulse.size();
    toneImpulseD.assign (toneImpulse.begin(), toneImpulse.end());

    // Partitioned at every rate: the direct FIR's output within rounding, without latency, for a
    // fraction of its cost.
    bussConvolver.prepare (convolverBlockSize, 1, toneTaps, 2 * bussFactor);
    // One impulse serves all 2 x factor rows. Row channel*factor+phase gives each phase stream of
    // each channel its own history.
    bussConvolver.loadImpulseChannel (0, toneImpulseD.data(), toneTaps);
    bussPhase = 0;
    channels = {};

    // One-pole high-pass poles exp(-w/rate), so the detector's corners stay fixed in Hz at any
    // rate.
    hp1 = std::exp (-50088.00886188716 / sampleRate);
    hp2 = std::exp (-10181.656117739009 / sampleRate);
    hp3 = std::exp (-1884.9581054279988 / sampleRate);
    // Smoothing coefficients 1 - exp(-1/(rate*T)) for time constants T of about 20.5 us, 1.12 ms,
    // 10.8 ms and 18.6 ms.
    fastAttack = 1.0 - std::exp (-1.0 / (sampleRate * 0.0000205));
    fastRelease = 1.0 - std::exp (-1.0 / (sampleRate * 0.0011163));
    slowAttack = 1.0 - std::exp (-1.0 / (sampleRate * 0.0108367));
    slowRelease = 1.0 - std::exp (-1.0 / (sampleRate * 0.0186073));
    clipPole = std::exp (-28669.497229284338 / sampleRate);

    setControls (widthDb, comp, clip, tone);
}

void EchoBussModule::reset() noexcept
{
    // The phase counter runs on: every convolver row restarts empty, so no phase is favoured.
    bussConvolver.reset();
    channels = {};
}

double EchoBussModule::kneeDb (double levelDb) noexcept
{
    if (levelDb >= kneeHalfWidthDb)
        return levelDb * kneeSlope;
    if (levelDb > -kneeHalfWidthDb)
    {
        const double x = levelDb + kneeHalfWidthDb;
        return x * x * kneeSlope / (4.0 * kneeHalfWidthDb);
    }
    return 0.0;
}

void EchoBussModule::processConvolved (int channel, const float* input, int count) noexcept
{
    double* outputs[1] { phaseOutput.data() };
    auto& out = toneOutput[(size_t) channel];
    // Each phase gathers every factor-th sample into phaseInput, runs it through its own convolver
    // row and scatters it back to the same positions in toneOutput. With factor 2, bussPhase 1 and
    // count 5, phase 0 takes samples 1 and 3 and phase 1 takes samples 0, 2 and 4.
    for (int phase = 0; phase < bussFactor; ++phase)
    {
        // Sample i belongs to phase (bussPhase + i) mod factor.
        const int first = (phase - bussPhase + bussFactor) % bussFactor;
        int length = 0;
        for (int i = first; i < count; i += bussFactor)
            phaseInput[(size_t) length++] = input[i];
        // A chunk shorter than the factor can leave a phase with no samples, and that row is then
        // not advanced.
        if (length == 0)
            continue;

        bussConvolver.process (channel * bussFactor + phase, phaseInput.data(), length, outputs);
        for (int i = first, k = 0; k < length; i += bussFactor, ++k)
            out[(size_t) i] = phaseOutput[(size_t) k];
    }
}

void EchoBussModule::processBlock (float* left, float* right, int count) noexcept
{
    // Chunks of at most chunkSize keep the per-chunk indices, which start at 0, below that size.
    for (int start = 0; start < count; start += chunkSize)
    {
        const int m = std::min (chunkSize, count - start);
        float* l = left + start;
        float* r = right + start;

        processConvolved (0, l, m);
        processConvolved (1, r, m);
        // The phase advances by the chunk length so that the next chunk continues the same
        // interleaving: phase 1 plus 5 samples at factor 2 gives 0.
        bussPhase = (bussPhase + m) % bussFactor;

        const double toneDepth = tone;
        for (int i = 0; i < m; ++i)
        {
            double yl = toneOutput[0][(size_t) i], yr = toneOutput[1][(size_t) i];
            // At tone 1 or above the convolved signal is taken as it is; below 1 it is crossfaded
            // with the chunk's input.
            if (tone < 1.0f)
            {
                yl = l[i] + (yl - l[i]) * toneDepth;
                yr = r[i] + (yr - r[i]) * toneDepth;
            }
            float a = (float) yl, b = (float) yr;
            updateGainCurves (a, b);
            l[i] = a;
            r[i] = b;
        }
    }
}

void EchoBussModule::processSample (float& left, float& right) noexcept
{
    // A one-sample block: the phase advances by one and one convolver row per channel takes a
    // single sample.
    processBlock (&left, &right, 1);
}

void EchoBussModule::updateGainCurves (float& left, float& right) noexcept
{
    // Mid/side with the side scaled: at sideGain 1, m + s is the left input again and m - s the
    // right.
    const float s = (left - right) * 0.5f * sideGain;
    const float m = (left + right) * 0.5f;
    left = (float) compressAndClip (channels[0], (double) (m + s));
    right = (float) compressAndClip (channels[1], (double) (m - s));
}

double EchoBussModule::compressAndClip (Channel& c, double x) const noexcept
{
    // The detector hears the signal through three one-pole high-passes (near 8 kHz, 1.6 kHz, 300 Hz).
    const double h1 = hp1 * (c.highPassOut[0] + x - c.highPassIn[0]);
    const double h2 = hp2 * (c.highPassOut[1] + h1 - c.highPassIn[1]);
    const double h3 = hp3 * (c.highPassOut[2] + h2 - c.highPassIn[2]);
    c.highPassIn = { x, h1, h2 };
    c.highPassOut = { h1, h2, h3 };

    const double u = std::abs (h3);
    c.fastEnvelope += (u - c.fastEnvelope) * (u > c.fastEnvelope ? fastAttack : fastRelease);
    c.slowEnvelope += (u - c.slowEnvelope) * (u > c.slowEnvelope ? slowAttack : slowRelease);

    double b = x;
    if (comp != 0.0f)
    {
        // The level blends the two envelopes, is floored at 1e-9 so the dB conversion stays
        // finite, and gets a fixed offset. The gain change is -comp times the knee's output.
        const double levelDb = gainToDecibels (std::max (1e-9, 0.1156 * c.fastEnvelope + 0.8844 * c.slowEnvelope)) + 18.619;
        b = x * decibelsToGain (-(double) comp * kneeDb (levelDb));
    }

    // While clip is 0, neither clipLowPass nor clipPrevious advances, so both resume from their
    // last values when clip rises.
    if (clip > 0.0f)
    {
        c.clipLowPass = clipPole * c.clipLowPass + (1.0 - clipPole) * b;
        const double f = softClip (clipScale * c.clipLowPass) / clipScale;
        // Inverse of the low-pass: where the clip leaves its input alone, d is b again.
        const double d = (f - clipPole * c.clipPrevious) / (1.0 - clipPole);
        c.clipPrevious = f;
        // A clip of 1 takes d; between 0 and 1 the output crossfades from b toward d.
        b = clip >= 1.0f ? d : b + (d - b) * (double) clip;
    }
    return b;
}

} // namespace drevelry
