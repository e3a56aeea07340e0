#include "modules/drive/DecapVoice.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "modules/drive/DecapTables.h"

namespace drevelry
{

namespace
{
constexpr double twoPi = 6.283185307179586;
constexpr int convolutionBlock = 256;
constexpr int toneHistoryCapacity = 1024;
constexpr int lastCurvePoint = decapCurvePoints - 1;

constexpr std::array<double, decapCurveCount> driveBreakpoints { 0.25, 0.5, 0.75, 1.0 };
constexpr std::array<double, decapToneCount> toneBreakpoints { 0.0, 0.25, 0.5, 0.75, 1.0 };

// The tone gain at drive 0.5, the loudest the voice runs; lower drives sit 33 dB per unit of drive below.
constexpr double toneGainAtMaxDrive = 3.27571832012664;
constexpr double toneGainDbPerDrive = 33.0;
constexpr double trimDbPerDrive = -15.9;
constexpr double preFilterSeconds = 0.011;

// Segment and position of v between breakpoints: the segment starts at the last breakpoint not above
// v (the top one excluded), the position runs from 0 to 1 across it.
template <size_t N>
std::pair<size_t, double> segmentOf (const std::array<double, N>& breakpoints, double v) noexcept
{
    size_t i = 0;
    while (i + 2 < N && v >= breakpoints[i + 1])
        ++i;
    return { i, (v - breakpoints[i]) / (breakpoints[i + 1] - breakpoints[i]) };
}

void blend (const double* a, const double* b, double position, double* out, int count) noexcept
{
    for (int k = 0; k < count; ++k)
        out[k] = (1.0 - position) * a[k] + position * b[k];
}
} // namespace

void DecapVoice::prepare (double sampleRate)
{
    rate = sampleRate;
    curve.assign ((size_t) decapCurvePoints, 0.0);
    toneFir.assign ((size_t) decapToneTaps, 0.0);
    convolver.prepare (convolutionBlock, 1, decapImpulseLength, 2);
    convolver.loadImpulseChannel (0, decapImpulse, decapImpulseLength);
    for (auto& history : toneHistory)
        history.prepare (decapToneTaps, toneHistoryCapacity);
    drive = tone = -1.0;
    setTone (maxDrive, 0.5);
    reset();
}

void DecapVoice::reset() noexcept
{
    convolver.reset();
    for (auto& history : toneHistory)
        history.clear();
    state = {};
}

void DecapVoice::setTone (double newDrive, double newTone) noexcept
{
    const double d = std::clamp (newDrive, 0.0, maxDrive), t = std::clamp (newTone, 0.0, 1.0);
    if (d == drive && t == tone)
        return;

    const auto [i, u] = segmentOf (driveBreakpoints, std::max (d, driveBreakpoints[0]));
    const auto [j, v] = segmentOf (toneBreakpoints, t);
    if (d != drive)
        blend (decapCurves[i], decapCurves[i + 1], u, curve.data(), decapCurvePoints);
    if (t != tone)
    {
        blend (decapToneFirs[j], decapToneFirs[j + 1], v, toneFir.data(), decapToneTaps);
        // The tone impulses decay to exact zeros well before their end (the unit impulse at once), and
        // the filter adds its taps in ascending order, so leaving the zeros out changes no sum.
        toneTaps = decapToneTaps;
        while (toneTaps > 1 && toneFir[(size_t) toneTaps - 1] == 0.0)
            --toneTaps;
    }

    std::array<double, decapParameterCount> p {};
    for (size_t n = 0; n < p.size(); ++n)
        p[n] = (1.0 - u) * decapDriveParams[i][n] + u * decapDriveParams[i + 1][n]
               + (1.0 - v) * decapToneParams[j][n] + v * decapToneParams[j + 1][n];
    controls = { p[0], p[1], p[2], p[3], std::exp (p[4]), p[5], std::exp (p[6]), p[7],
                 p[8], p[9], std::exp (p[10]), std::exp (p[11]), std::exp (p[12]), std::exp (p[13]),
                 std::exp (p[14]), p[15] };

    const double fs = rate;
    toneGain = std::pow (10.0, (d - maxDrive) * toneGainDbPerDrive / 20.0) * toneGainAtMaxDrive;
    prePole = std::exp (-1.0 / (fs * preFilterSeconds));
    dcPole = std::exp (-1.0 / (controls.dcTime * fs));
    leak = 1.0 / (controls.leakTime * fs);
    eCoef = 1.0 / (controls.eSmoothTime * fs);
    fCoef = 1.0 - std::exp (-1.0 / (controls.fSmoothTime * fs));
    attackCoef = 1.0 - std::exp (-1.0 / (controls.attackTime * fs));
    releaseCoef = 1.0 - std::exp (-1.0 / (controls.releaseTime * fs));
    useLowPass = controls.cutoffBase < 49000.0 || controls.cutoffEnvScale > 0.0;
    trim = std::pow (10.0, d * trimDbPerDrive / 20.0);

    drive = d;
    tone = t;
}

double DecapVoice::lookupCurve (double x) const noexcept
{
    const double* xs = decapCurveX;
    if (x <= xs[0])
        return curve[0];
    if (x >= xs[lastCurvePoint])
        return curve[lastCurvePoint];
    int lo = 0, hi = lastCurvePoint;
    // Without branches: the way the search turns depends on the signal and would be mispredicted
    // about every other step.
    while (hi - lo > 1)
    {
        const int mid = (lo + hi) / 2;
        const bool above = x >= xs[mid];
        lo = above ? mid : lo;
        hi = above ? hi : mid;
    }
    const double position = (x - xs[lo]) / (xs[hi] - xs[lo]);
    return curve[(size_t) lo] + (curve[(size_t) hi] - curve[(size_t) lo]) * position;
}

double DecapVoice::envelopeGain (double envelope, double factor) noexcept
{
    return 1.0 / std::max (envelope * factor + 1.0, minGainDenominator);
}

void DecapVoice::convolve (int channel, const float* input, double* output, int count) noexcept
{
    double* outputs[] { output };
    convolver.process (channel, input, count, outputs);
}

void DecapVoice::filterTone (int channel, const double* input, double* output, int count) noexcept
{
    // The history takes at most its capacity at a time.
    for (int done = 0; done < count; done += chunk)
    {
        const int n = std::min (chunk, count - done);
        const double* window = toneHistory[(size_t) channel].append (input + done, n);
        firConvolveDouble (toneFir.data(), toneTaps, window + decapToneTaps - toneTaps, output + done, n);
    }
}

void DecapVoice::process (float* left, float* right, int count, float mix) noexcept
{
    for (int done = 0; done < count; done += chunk)
    {
        const int n = std::min (chunk, count - done);
        // The channels run in step, so the convolver sums both in one pass.
        double* const outputs[2][1] { { convolved[0].data() }, { convolved[1].data() } };
        convolver.processPair ({ 0, left + done, outputs[0] }, { 1, right + done, outputs[1] }, n);
        processChannel (0, left + done, n, mix);
        processChannel (1, right + done, n, mix);
    }
}

void DecapVoice::processChannel (int channel, float* samples, int count, float mix) noexcept
{
    filterTone (channel, convolved[(size_t) channel].data(), toned.data(), count);

    // A local copy, so that the compiler keeps the recursions in registers across the samples.
    ChannelState s = state[(size_t) channel];
    const Controls c = controls;
    const double lowPassLimitHz = 0.45 * rate;
    for (int i = 0; i < count; ++i)
    {
        const float x = samples[i];
        const float dry = s.dry[0];
        s.dry[0] = s.dry[1];
        s.dry[1] = x;

        const double y = toneGain * toned[(size_t) i];
        const double d = y - dcPole * s.preIn + prePole * s.preOut;
        s.preIn = y;
        s.preOut = d;

        // The shaper reads the bias and the envelope as the previous sample left them.
        const double level = d - (s.fSmoothed - c.biasFeedback * s.eSmoothed);
        const double gain = envelopeGain (s.envelope, lookupCurve (level) > 0.0 ? c.posGainFactor : c.negGainFactor);
        const double shaped = lookupCurve (level / gain) * gain;

        if (level > c.posThreshold)
            s.bias += (level - c.posThreshold) * c.posRate;
        if (-level > c.negThreshold)
            s.bias -= (-level - c.negThreshold) * c.negRate;
        s.bias -= s.bias * leak;
        s.fSmoothed += (s.bias - s.fSmoothed) * fCoef;
        s.eSmoothed += (s.bias - s.eSmoothed) * eCoef;

        const double over = std::max (std::abs (level) - c.envThreshold, 0.0);
        s.envelope += (over - s.envelope) * (over > s.envelope ? attackCoef : releaseCoef);

        const double cutoffHz = c.cutoffBase / (s.envelope * c.cutoffEnvScale + 1.0);
        const double a = cutoffHz < lowPassLimitHz ? 1.0 - std::exp (-twoPi * cutoffHz / rate) : 1.0;
        s.lowPass += (shaped - s.lowPass) * a;
        const double value = useLowPass ? s.lowPass : shaped;

        s.dcOut = dcPole * s.dcOut + (value - s.dcIn);
        s.dcIn = value;

        const double wet = s.dcOut * trim;
        if (mix >= 1.0f)
            samples[i] = (float) wet;
        else if (mix > 0.0f)
            samples[i] = (float) (dry + (wet - dry) * mix);
        else
            samples[i] = dry;
    }
    state[(size_t) channel] = s;
}

} // namespace drevelry
