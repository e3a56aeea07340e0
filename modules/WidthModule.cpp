/*
 * Widens or narrows a stereo signal in mid/side form. The side is scaled by the amount, and its
 * part below about 150 Hz can be removed for mono bass. An amount above 1 also adds side content
 * made from the mid. update fixes the per-block values from the block-start intensity, and the
 * short process passes them with the prepared rate to the full one. In every mode but Sixties the
 * added part is the mid run through four diffusers and gated off at onsets. In Sixties it comes
 * from differences of low-passed mid bands, with an adaptive decorrelation.
 */
#include "modules/WidthModule.h"

#include <algorithm>
#include <cmath>

namespace drevelry
{

namespace
{
constexpr double twoPi = 6.283185307179586;

// Diffuser lengths in milliseconds: mutually prime-ish, so the echoes smear instead of ringing.
constexpr std::array<double, 4> diffuserMs { 1.1, 2.3, 3.7, 5.3 };

// One-pole step, computed in double on float state.
float lowPass (float& s, double x, double k) noexcept
{
    s = (float) (s + (x - s) * k);
    return s;
}
} // namespace

// A Schroeder all-pass on a circular buffer: the output is the stored value less gain times the
// input, and the slot then keeps gain times the output plus the input.
float WidthModule::Diffuser::process (float x) noexcept
{
    float& slot = delay[(size_t) position];
    const float y = slot - gain * x;
    slot = gain * y + x;
    if (++position >= (int32_t) delay.size())
        position = 0;
    return y;
}

void WidthModule::update (const Parameters& parameters, float blockStartIntensity) noexcept
{
    // The amount moves from 1 (no change) towards its setting as the intensity rises: a setting of
    // 1.5 at intensity 0.5 gives 1.25.
    amount = (parameters.amount - 1.0f) * blockStartIntensity + 1.0f;
    mode = parameters.mode;
    mono = parameters.mono * blockStartIntensity;
}

void WidthModule::prepare (double sampleRate, int, int)
{
    rate = sampleRate;
    for (size_t i = 0; i < diffusers.size(); ++i)
    {
        // Truncated to whole samples and kept at least 2: at 48 kHz the lengths are 52, 110, 177
        // and 254.
        const int length = (int) (sampleRate * diffuserMs[i] / 1000.0);
        diffusers[i].delay.assign ((size_t) std::max (length, 2), 0.0f);
        diffusers[i].position = 0;
    }
    clearStates();
}

void WidthModule::reset() noexcept
{
    for (auto& d : diffusers)
    {
        std::fill (d.delay.begin(), d.delay.end(), 0.0f);
        d.position = 0;
    }
    clearStates();
}

void WidthModule::clearStates() noexcept
{
    states = States();
}

void WidthModule::process (float* left, float* right, int count) noexcept
{
    process (left, right, count, rate, amount, mode, mono);
}

void WidthModule::process (float* left, float* right, int count, double fs, float a, int widthMode, float bassMono) noexcept
{
    // Coefficients are rebuilt only when the rate changes. c gives a one-pole at a frequency and r
    // a step for a time constant: r (0.03) at 48 kHz is about 0.00069.
    if (coefficientRate.changed (fs))
    {
        const auto c = [fs] (double f) { return 1.0 - std::exp (-twoPi * f / fs); };
        const auto r = [fs] (double seconds) { return 1.0 - std::exp (-1.0 / (fs * seconds)); };
        coefficients = { c (150.0),  c (250.0), c (500.0), c (1200.0), c (2800.0), c (6000.0),
                         r (0.0006), r (0.03),  r (0.06),  r (0.055),  r (0.0004) };
    }
    const auto [c150, c250, c500, c1200, c2800, c6000, fastRise, slowRise, fall, gateOpen, gateClose] = coefficients;

    const double extra = std::max (a - 1.0f, 0.0f);
    // Synthesis runs only above an amount of 1.001. At exactly 1 with no bass mono, p is the side
    // and the output equals the input.
    const bool synthesise = extra > 0.001;
    const bool tails = widthMode != (int) WidthMode::Sixties;

    // The recursions run on a copy, which stays in registers where the channel arrays could otherwise
    // alias it.
    auto s = states;
    for (int i = 0; i < count; ++i)
    {
        const double l = left[i], rr = right[i];
        const double side = (l - rr) * 0.5;
        lowPass (s.sideLow, side, c150);
        double p = (side - (double) s.sideLow * bassMono) * a;
        const double mid = (l + rr) * 0.5;

        if (synthesise)
        {
            double q;
            if (tails)
            {
                float diffused = (float) mid;
                for (auto& d : diffusers)
                    diffused = d.process (diffused);

                const double level = std::abs (mid);
                lowPass (s.fastEnv, level, level > s.fastEnv ? fastRise : fall);
                lowPass (s.slowEnv, level, level > s.slowEnv ? slowRise : fall);
                // An onset, where the fast envelope exceeds 1.7 times the slow one, closes the
                // gate within about 0.4 ms. It reopens over about 55 ms, so diffused tails are
                // added between hits.
                const double quiet = s.fastEnv > 1.7f * s.slowEnv ? 0.0 : 1.0;
                lowPass (s.gate, quiet, quiet < s.gate ? gateClose : gateOpen);
                q = 0.65 * diffused * s.gate;
            }
            else
            {
                lowPass (s.lp500, mid, c500);
                lowPass (s.lp1200, mid, c1200);
                lowPass (s.lp2800, mid, c2800);
                lowPass (s.lp6000, mid, c6000);
                lowPass (s.midPower, mid * mid, 0.00002);
                // The adaptation's step is worked out off the decorrelator's own recursion, which then
                // carries no division from one sample to the next.
                const double step = 0.0004 * mid / (s.midPower + 0.000001) * 0.001;
                // The decorrelator subtracts its estimate of the part of the band mix that follows
                // the mid. Each update moves it to cancel what correlation remains, within plus or
                // minus 2.
                q = ((s.lp1200 - s.lp500) - (s.lp2800 - s.lp1200) + (s.lp6000 - s.lp2800)) * 0.7 - s.decorr * mid;
                s.decorr = (float) std::clamp (s.decorr + q * step, -2.0, 2.0);
            }

            // The 250 Hz low-pass is removed and the rest is low-passed near 6 kHz, so only that
            // band reaches the side. It is scaled by 0.8 times the excess: an amount of 1.5 adds
            // 0.4 of it.
            lowPass (s.bandLow, q, c250);
            lowPass (s.bandHigh, q - s.bandLow, c6000);
            p += s.bandHigh * extra * 0.8;
        }

        left[i] = (float) (mid + p);
        right[i] = (float) (mid - p);
    }
    states = s;
}

} // namespace drevelry
