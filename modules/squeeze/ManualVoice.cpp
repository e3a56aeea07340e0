/*
 * Implements the manual compressor voice as a per-sample feed-forward loop. update turns the
 * parameters into a slope, a knee width, one-pole coefficients and a side-chain high-pass biquad,
 * but only when they differ from the last applied set or after prepare has marked the voice dirty.
 * processChannel then filters the detector copy, measures its level in dB, passes the excess over
 * the threshold through gainReductionDb, smooths the reduction and applies a scaled share of it to
 * the untouched input. Each channel keeps its own detector state, while the coefficients are
 * shared by both.
 */
#include "modules/squeeze/ManualVoice.h"

#include <algorithm>
#include <cmath>

namespace drevelry
{

namespace
{
constexpr double twoPi = 6.283185307179586;

// The stated times are taken as twice the one-pole time constant; an instant time needs no smoothing.
float smoothingCoefficient (float ms, float rate) noexcept
{
    // Halving the milliseconds turns 10 ms into 5 ms, so at 48 kHz the coefficient is exp
    // (-1/240), about 0.9958; a microsecond or less returns 0, which makes the one-pole follow its
    // input at once.
    const double seconds = (double) ms * 0.001 * 0.5;
    return seconds > 1e-6 ? (float) std::exp (-1.0 / (seconds * (double) rate)) : 0.0f;
}
} // namespace

void ManualCompVoice::prepare (double sampleRate) noexcept
{
    rate = (float) sampleRate;
    reset();
    // The coefficients depend on the rate, so the next update must recompute even when its
    // parameters equal the applied ones.
    dirty = true;
}

void ManualCompVoice::reset() noexcept
{
    channels = {};
}

void ManualCompVoice::update (const Parameters& p) noexcept
{
    if (! dirty && p == applied)
        return;
    applied = p;
    dirty = false;

    // Ratios below 1 count as 1, which makes the reduction and the slope 0. For ratio 4 the
    // reduction is 0.75 and the slope (1.052 - 0.06525) x 0.75, about 0.740 dB per dB over.
    const float ratio = std::max (p.ratio, 1.0f);
    const float reduction = 1.0f - 1.0f / ratio;
    // The slope eases off slightly towards high ratios.
    slopeValue = (1.052f - reduction * 0.087f) * reduction;
    // A negative knee gives width 0, a hard knee, and gainReductionDb then skips its quadratic
    // branch.
    kneeWidth = std::max (2.0f * p.kneeDb, 0.0f);

    attackCoef = smoothingCoefficient (p.attackMs, rate);
    releaseCoef = smoothingCoefficient (p.releaseMs, rate);
    rmsCoef = smoothingCoefficient (p.rmsMs, rate);
    // This is the same test that smoothingCoefficient applies, so the RMS detector is on exactly
    // when rmsCoef is non-zero.
    useRms = (double) p.rmsMs * 0.001 * 0.5 > 1e-6;

    // The corner's lowest setting switches the filter off.
    useHpf = p.hpfHz > 10.0f;
    if (useHpf)
    {
        // The corner is capped at 0.45 of the rate, which keeps w below pi and the biquad well
        // formed.
        const double f = std::min (0.45 * (double) rate, (double) p.hpfHz);
        const double w = twoPi * f / (double) rate;
        // Dividing sin w by sqrt 2 gives the Butterworth Q of 1/sqrt 2 in this high-pass design.
        const double alpha = std::sin (w) / 1.4142135;
        const double cosW = std::cos (w);
        b0 = b2 = (float) ((1.0 + cosW) / 2.0 / (1.0 + alpha));
        b1 = (float) (-(1.0 + cosW) / (1.0 + alpha));
        a1 = (float) (-2.0 * cosW / (1.0 + alpha));
        a2 = (float) ((1.0 - alpha) / (1.0 + alpha));
    }
}

float ManualCompVoice::gainReductionDb (float overDb) const noexcept
{
    // With knee width 6 and overDb -4, -8 < -6 gives no reduction. At overDb 2 the quadratic gives
    // 25 x slope / 12. At overDb 3 it gives 3 x slope, which meets the linear part.
    if (2.0f * overDb < -kneeWidth)
        return 0.0f;
    if (kneeWidth > 0.0f && kneeWidth >= 2.0f * std::abs (overDb))
    {
        const float k = kneeWidth / 2.0f + overDb;
        return k * k * slopeValue / (2.0f * kneeWidth);
    }
    return overDb * slopeValue;
}

void ManualCompVoice::process (float* left, float* right, int n, float amount) noexcept
{
    processChannel (left, n, amount, channels[0]);
    if (right != nullptr)
        processChannel (right, n, amount, channels[1]);
}

void ManualCompVoice::processChannel (float* x, int n, float amount, ChannelState& s) noexcept
{
    const float thresholdDb = applied.thresholdDb;
    for (int i = 0; i < n; ++i)
    {
        const float in = x[i];
        float m = in;
        if (useHpf)
        {
            // The high-pass runs in transposed direct form II, with s1 and s2 as its two state
            // values.
            m = b0 * in + s.s1;
            s.s1 = b1 * in - a1 * m + s.s2;
            s.s2 = b2 * in - a2 * m;
        }

        float levelDb;
        if (useRms)
        {
            s.meanSquare = (1.0f - rmsCoef) * m * m + rmsCoef * s.meanSquare;
            // The mean square is a power, so 10 log10 gives dB, and the tiny offset keeps silence
            // out of log10 (0).
            levelDb = 10.0f * std::log10 (s.meanSquare + 1e-30f);
        }
        else
        {
            levelDb = 20.0f * std::log10 (std::abs (m) + 1e-30f);
        }

        // The held level jumps to any larger reduction and decays by the release; the attack then
        // smooths the way there.
        s.heldDb = std::max (s.heldDb * releaseCoef, gainReductionDb (levelDb - thresholdDb));
        s.smoothedDb = (1.0f - attackCoef) * s.heldDb + attackCoef * s.smoothedDb;

        // The reduction is scaled in dB: with amount 0.5 and 6 dB smoothed, the gain is 10^-0.15,
        // about 0.708.
        if (amount > 0.0f)
            x[i] = in * std::pow (10.0f, -0.05f * amount * s.smoothedDb);
    }
}

} // namespace drevelry
