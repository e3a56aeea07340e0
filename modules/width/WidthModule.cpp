#include "modules/width/WidthModule.h"

#include <algorithm>
#include <cmath>

#include "modules/dsp/WideClone.h"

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

// The side with its lows taken out in proportion to the bass-mono depth, scaled by the amount.
double narrowedSide (float& sideLow, double side, double c150, float bassMono, float a) noexcept
{
    lowPass (sideLow, side, c150);
    return (side - (double) sideLow * bassMono) * a;
}

// The synthesised side both modes add: the decorrelated or diffused mid q through the band-pass.
double bandedSide (float& bandLow, float& bandHigh, double q, double c250, double c6000, double extra) noexcept
{
    lowPass (bandLow, q, c250);
    lowPass (bandHigh, q - bandLow, c6000);
    return bandHigh * extra * 0.8;
}
} // namespace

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
    amount = (parameters.amount - 1.0f) * blockStartIntensity + 1.0f;
    mode = parameters.mode;
    mono = parameters.mono * blockStartIntensity;
}

void WidthModule::prepare (double sampleRate, int, int)
{
    rate = sampleRate;
    for (size_t i = 0; i < diffusers.size(); ++i)
    {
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
    if (coefficientRate.changed (fs))
    {
        const auto c = [fs] (double f) { return 1.0 - std::exp (-twoPi * f / fs); };
        const auto r = [fs] (double seconds) { return 1.0 - std::exp (-1.0 / (fs * seconds)); };
        coefficients = { c (150.0),  c (250.0), c (500.0), c (1200.0), c (2800.0), c (6000.0),
                         r (0.0006), r (0.03),  r (0.06),  r (0.055),  r (0.0004) };
    }
    const auto [c150, c250, c500, c1200, c2800, c6000, fastRise, slowRise, fall, gateOpen, gateClose] = coefficients;

    const double extra = std::max (a - 1.0f, 0.0f);
    const bool synthesise = extra > 0.001;
    if (synthesise && widthMode == (int) WidthMode::Sixties)
    {
        runCloned (simdPath, [&, a, bassMono, extra] () DREVELRY_INLINE_BODY {
            processSixties (left, right, count, a, bassMono, extra);
        });
        return;
    }

    // The recursions run on a copy, which stays in registers where the channel arrays could otherwise
    // alias it.
    auto s = states;
    for (int i = 0; i < count; ++i)
    {
        const double l = left[i], rr = right[i];
        double p = narrowedSide (s.sideLow, (l - rr) * 0.5, c150, bassMono, a);
        const double mid = (l + rr) * 0.5;

        if (synthesise)
        {
            float diffused = (float) mid;
            for (auto& d : diffusers)
                diffused = d.process (diffused);

            const double level = std::abs (mid);
            lowPass (s.fastEnv, level, level > s.fastEnv ? fastRise : fall);
            lowPass (s.slowEnv, level, level > s.slowEnv ? slowRise : fall);
            const double quiet = s.fastEnv > 1.7f * s.slowEnv ? 0.0 : 1.0;
            lowPass (s.gate, quiet, quiet < s.gate ? gateClose : gateOpen);
            p += bandedSide (s.bandLow, s.bandHigh, 0.65 * diffused * s.gate, c250, c6000, extra);
        }

        left[i] = (float) (mid + p);
        right[i] = (float) (mid - p);
    }
    states = s;
}

// Sixties runs in two stages a few samples apart: the front takes the mid and side and runs the
// recursions they feed alone, the back runs the decorrelator and the bands after it. The front's
// long per-sample work then overlaps the back's chain of recursions instead of queueing behind it.
void WidthModule::processSixties (float* left, float* right, int count, float a, float bassMono, double extra) noexcept
{
    const auto c = coefficients;
    auto s = states;

    constexpr int lag = 16;
    struct Staged
    {
        double mid, side, bands, step;
    };
    Staged staged[lag];

    const auto front = [&] (int i) DREVELRY_INLINE_BODY {
        const double l = left[i], rr = right[i];
        const double mid = (l + rr) * 0.5;
        Staged& out = staged[(size_t) i % lag];
        out.mid = mid;
        out.side = narrowedSide (s.sideLow, (l - rr) * 0.5, c.c150, bassMono, a);
        lowPass (s.lp500, mid, c.c500);
        lowPass (s.lp1200, mid, c.c1200);
        lowPass (s.lp2800, mid, c.c2800);
        lowPass (s.lp6000, mid, c.c6000);
        out.bands = ((s.lp1200 - s.lp500) - (s.lp2800 - s.lp1200) + (s.lp6000 - s.lp2800)) * 0.7;
        lowPass (s.midPower, mid * mid, 0.00002);
        // The adaptation's step is worked out off the decorrelator's own recursion, which then carries
        // no division from one sample to the next.
        out.step = 0.0004 * mid / (s.midPower + 0.000001) * 0.001;
    };
    const auto back = [&] (int i) DREVELRY_INLINE_BODY {
        const Staged& in = staged[(size_t) i % lag];
        const double q = in.bands - s.decorr * in.mid;
        s.decorr = (float) std::clamp (s.decorr + q * in.step, -2.0, 2.0);
        const double p = in.side + bandedSide (s.bandLow, s.bandHigh, q, c.c250, c.c6000, extra);
        left[i] = (float) (in.mid + p);
        right[i] = (float) (in.mid - p);
    };

    // The back reads sample i once the front has moved on to i + lag, before the front's slot for
    // that sample overwrites it.
    for (int j = 0; j < count + lag; ++j)
    {
        if (j >= lag)
            back (j - lag);
        if (j < count)
            front (j);
    }
    states = s;
}

} // namespace drevelry
