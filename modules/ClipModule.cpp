/*
 * Shapes a stereo block with one of five curves chosen by type, four of them keeping per-channel
 * one-pole filter state. When oversampled, each filter corner is re-chosen so that the one-pole at
 * the engine rate matches the response the same corner has at the base rate. prepare finds these
 * corners by a golden-section search and caches them, so process can look them up. bindParameters
 * must run before updateSettings, which scales depth by the block's intensity; blendDepth then
 * mixes the dry signal back in.
 */
#include "modules/ClipModule.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>
#include <cmath>

#include "modules/dsp/SoftCeiling.h"
#include "modules/dsp/TanhDifference.h"

namespace drevelry
{

namespace
{
constexpr double twoPi = 6.283185307179586;
constexpr double goldenRatio = 0.6180339887498949;

constexpr float vcmeCornerHz = 2800.0f;
constexpr float ironCornerHz = 300.0f;
constexpr float tapeOpenCornerHz = 16000.0f;
constexpr float tapeClosedCornerHz = 7000.0f;

// Pole of the one-pole low-pass y += (x - y)(1 - k).
double onePolePole (double cornerHz, double sampleRate) noexcept
{
    return std::exp (-twoPi * cornerHz / sampleRate);
}

double onePoleMagnitudeDb (double pole, double omega) noexcept
{
    // Magnitude of (1 - pole) / (1 - pole·e^-jω), the low-pass gain at ω radians per sample, in
    // dB; it is 0 dB at ω = 0.
    const double re = 1.0 - pole * std::cos (omega);
    const double im = pole * std::sin (omega);
    return 20.0 * std::log10 ((1.0 - pole) / std::sqrt (re * re + im * im));
}
} // namespace

void ClipModule::bindParameters (juce::AudioProcessorValueTreeState& parameters)
{
    typeValue = parameters.getRawParameterValue ("clip_type");
    depthValue = parameters.getRawParameterValue ("clip_depth");
}

void ClipModule::updateSettings (float blockStartIntensity) noexcept
{
    // The cast truncates the stored choice.
    clipType = (int) typeValue->load();
    depth = depthValue->load() * blockStartIntensity;
}

void ClipModule::prepare (double sampleRate, int oversamplingFactor)
{
    reset();
    // A zero base rate marks no oversampling, which makes cornerAt use each corner as given.
    baseRate = oversamplingFactor >= 2 ? sampleRate / oversamplingFactor : 0.0;
    // Emptied so that the cache's room goes to this rate's corners, which are designed here ahead
    // of process.
    matchCount = 0;
    if (baseRate > 0.0 && sampleRate > baseRate + 1e-6)
        for (float corner : { vcmeCornerHz, ironCornerHz, tapeOpenCornerHz, tapeClosedCornerHz })
            designFilters (corner, baseRate, sampleRate);
}

void ClipModule::reset() noexcept
{
    for (auto& channel : channels)
        channel = Channel();
}

double ClipModule::designFilter (double logFrequency, float cornerHz, double base, double engineRate) noexcept
{
    // Compared from 200 Hz up to the lower of 20 kHz and just under the base rate's Nyquist, at 40
    // points spaced evenly in log frequency.
    const double top = std::min (0.49 * base, 20000.0);
    const double referencePole = onePolePole (cornerHz, base);
    const double candidatePole = onePolePole (std::exp (logFrequency), engineRate);
    double error = 0.0;
    for (int i = 0; i < 40; ++i)
    {
        const double f = 200.0 * std::pow (top / 200.0, i / 39.0);
        const double referenceDb = onePoleMagnitudeDb (referencePole, twoPi * f / base);
        const double candidateDb = onePoleMagnitudeDb (candidatePole, twoPi * f / engineRate);
        // Only the audible part of the response counts: full weight at 0 dB, none at -40 dB.
        const double weight = std::clamp (referenceDb + 40.0, 0.0, 40.0) / 40.0;
        // The weight is squared along with the error, so a point at -10 dB (weight 0.75) counts
        // 0.5625 as much as a 0 dB point.
        error += weight * weight * (candidateDb - referenceDb) * (candidateDb - referenceDb);
    }
    return error;
}

float ClipModule::designFilters (float cornerHz, double base, double engineRate) noexcept
{
    // Keys must match exactly; prepare and cornerAt pass the same values, so a repeated lookup
    // skips the search.
    for (int i = 0; i < matchCount; ++i)
    {
        const auto& entry = matchCache[(size_t) i];
        if (entry.cornerHz == cornerHz && entry.baseRate == base && entry.engineRate == engineRate)
            return entry.matchedHz;
    }

    // Searches the log of the corner between half and twenty times the nominal, capped at 0.45 of
    // the engine rate; for example, 16 kHz at 96 kHz spans 8 kHz to 43.2 kHz.
    double lo = std::log (0.5 * cornerHz);
    double hi = std::log (std::min (20.0 * cornerHz, 0.45 * engineRate));
    double x1 = hi - (hi - lo) * goldenRatio;
    double x2 = lo + (hi - lo) * goldenRatio;
    double e1 = designFilter (x1, cornerHz, base, engineRate);
    double e2 = designFilter (x2, cornerHz, base, engineRate);
    for (int iteration = 0; iteration < 60; ++iteration)
    {
        // A lower error at x1 puts the minimum in [lo, x2]; the old x1 becomes the new x2, so each
        // iteration costs one evaluation.
        if (e1 < e2)
        {
            hi = x2;
            x2 = x1;
            e2 = e1;
            x1 = hi - (hi - lo) * goldenRatio;
            e1 = designFilter (x1, cornerHz, base, engineRate);
        }
        else
        {
            lo = x1;
            x1 = x2;
            e1 = e2;
            x2 = lo + (hi - lo) * goldenRatio;
            e2 = designFilter (x2, cornerHz, base, engineRate);
        }
    }

    // Sixty steps shrink the bracket to 0.618^60, about 3e-13 of its log width, so the midpoint is
    // the result.
    const auto matched = (float) std::exp ((lo + hi) / 2.0);
    // With the cache full, the result is returned uncached and the next call searches again.
    if (matchCount < matchCacheSize)
        matchCache[(size_t) matchCount++] = { cornerHz, base, engineRate, matched };
    return matched;
}

float ClipModule::cornerAt (float cornerHz, double sampleRate) noexcept
{
    if (baseRate > 0.0 && sampleRate > baseRate + 1e-6)
        return designFilters (cornerHz, baseRate, sampleRate);
    return cornerHz;
}

void ClipModule::process (float* const* channelData, int n, double sampleRate, int type) noexcept
{
    const double fs = sampleRate;
    // The coefficient is 1 - pole, the step c of the one-pole update y += (x - y)·c.
    const auto coefficientAt = [&] (float cornerHz) { return 1.0 - onePolePole (cornerAt (cornerHz, fs), fs); };

    switch (type)
    {
        case (int) ClipType::VCME:
        {
            const double c = coefficientAt (vcmeCornerHz);
            for (int ch = 0; ch < 2; ++ch)
            {
                auto& state = channels[(size_t) ch];
                float* data = channelData[ch];
                for (int i = 0; i < n; ++i)
                {
                    // A non-finite sample enters every curve as silence, so it cannot lodge in the
                    // filter state.
                    const double x = std::isfinite (data[i]) ? data[i] : 0.0;
                    // x minus this low band is the part above the corner; adding it at 0.6 lifts
                    // the highs before the bias.
                    state.vcmeLow += (x - state.vcmeLow) * c;
                    // Removing the bias's own tanh keeps silence at 0 while the curve stays lopsided.
                    const double u = tanhDifference (((x - state.vcmeLow) * 0.6 + x) * 1.2 + 0.06, 0.06) * 0.8403361;
                    state.vcmeTilt += (u - state.vcmeTilt) * c;
                    // Pulls u 37.5% of the way towards its own low-passed copy, softening the
                    // highs that the boost added.
                    const double v = u - (u - state.vcmeTilt) * 0.375;
                    data[i] = (float) softCeiling (v, 1.0, 8.0, 1.0 / 8.0);
                }
            }
            return;
        }

        // Linear up to 0.7, then an exponential knee approaching 1.0 without reaching it; for
        // example, magnitude 1.0 gives 0.7 + 0.3(1 - e^-1) ≈ 0.890, keeping the input's sign.
        case (int) ClipType::Gold:
            for (int ch = 0; ch < 2; ++ch)
            {
                float* data = channelData[ch];
                for (int i = 0; i < n; ++i)
                {
                    const double x = std::isfinite (data[i]) ? data[i] : 0.0;
                    const double magnitude = std::abs (x);
                    if (magnitude > 0.7)
                        data[i] = (float) std::copysign (0.7 + 0.3 * (1.0 - std::exp (-(magnitude - 0.7) / 0.3)), x);
                    else
                        data[i] = (float) x;
                }
            }
            return;

        case (int) ClipType::V72:
            for (int ch = 0; ch < 2; ++ch)
            {
                float* data = channelData[ch];
                for (int i = 0; i < n; ++i)
                {
                    const double x = std::isfinite (data[i]) ? data[i] : 0.0;
                    // Adds an odd, sign-following square term: 0.5 becomes 0.5125 and 1.0 becomes
                    // 1.05.
                    const double y = std::abs (x) * x * 0.05 + x;
                    data[i] = (float) softCeiling (y, 0.88, 6.0, 1.0 / 6.0);
                }
            }
            return;

        case (int) ClipType::Iron:
        {
            const double c = coefficientAt (ironCornerHz);
            for (int ch = 0; ch < 2; ++ch)
            {
                auto& state = channels[(size_t) ch];
                float* data = channelData[ch];
                for (int i = 0; i < n; ++i)
                {
                    const double x = std::isfinite (data[i]) ? data[i] : 0.0;
                    state.ironLow += (x - state.ironLow) * c;
                    // The bands above and below 300 Hz saturate separately, the low one driven
                    // harder; each scale is the reciprocal of its drive, so a small signal passes
                    // at unity gain.
                    const double z = std::tanh ((x - state.ironLow) * 1.05) * 0.952381
                                     + std::tanh (state.ironLow * 1.7) * 0.58823526;
                    data[i] = (float) softCeiling (z, 1.0, 8.0, 1.0 / 8.0);
                }
            }
            return;
        }

        // Catches Tape and any type value outside the four named cases.
        default:
        {
            // Tape: the low-pass slides from 16 kHz towards 7 kHz as the overload grows.
            const double open = coefficientAt (tapeOpenCornerHz);
            const double closed = coefficientAt (tapeClosedCornerHz);
            // One-pole envelope steps for a 2 ms attack and an 80 ms release at this rate.
            const double overloadRise = 1.0 - std::exp (-1.0 / (fs * 0.002));
            const double overloadFall = 1.0 - std::exp (-1.0 / (fs * 0.08));
            for (int ch = 0; ch < 2; ++ch)
            {
                auto& state = channels[(size_t) ch];
                float* data = channelData[ch];
                for (int i = 0; i < n; ++i)
                {
                    const double x = std::isfinite (data[i]) ? data[i] : 0.0;
                    const double overload = std::max (std::abs (x) - 0.7, 0.0);
                    state.tapeOverload += (overload - state.tapeOverload)
                                          * (overload > state.tapeOverload ? overloadRise : overloadFall);
                    // The coefficient is interpolated, not the corner; it reaches the closed value
                    // once the envelope is 1/3, so an envelope of 0.1 goes 30% of the way.
                    const double c = open + (closed - open) * std::min (3.0 * state.tapeOverload, 1.0);
                    state.tapeLow += (x - state.tapeLow) * c;
                    // Scaled by 1/1.1 for unity small-signal gain; the output stays below about
                    // 0.909 in magnitude.
                    data[i] = (float) (std::tanh (1.1 * state.tapeLow) * 0.9090909);
                }
            }
            return;
        }
    }
}

void ClipModule::blendDepth (float* const* wet, const float* const* dry, int n, float depthAmount) noexcept
{
    // A depth of 1 or more, or NaN, leaves the wet signal untouched; a negative depth clamps to 0,
    // giving only the dry signal.
    if (! (depthAmount < 1.0f))
        return;
    const float d = std::max (depthAmount, 0.0f);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < n; ++i)
        {
            const float x = std::isfinite (dry[ch][i]) ? dry[ch][i] : 0.0f;
            // A linear mix: depth 0.25 keeps the dry signal and adds a quarter of the
            // wet-minus-dry difference.
            wet[ch][i] = x + (wet[ch][i] - x) * d;
        }
}

} // namespace drevelry
