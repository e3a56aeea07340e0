/*
 * Models a two-channel compressor voice. computeSettings builds one Fet76Settings from a ratio
 * choice and two knobs: a column of per-ratio constants, fixed clip and filter constants, and knob
 * gains interpolated in dB. Fet76Channel::prepare turns the times into one-pole coefficients, and
 * setInputFilter either copies the recorded taps or refits them for the rate. processSample then
 * runs the input filter, a gain reduction fed back from earlier samples, a clipper, a DC blocker
 * and a dry/wet mix. Fet76Voice::prepare must run before process, since it sizes each channel's
 * history and fits the filter.
 */
#include "modules/squeeze/Fet76Voice.h"
#include "modules/dsp/ImpulseResampler.h"

#include <algorithm>
#include <cmath>
#include <complex>

namespace drevelry
{

namespace
{
constexpr double twoPi = 6.283185307179586;
// The rate at which recordedTaps and the integrator gains and poles hold. setInputFilter compares
// the rate with it to choose between copying and refitting.
constexpr double recordedRate = 44100.0;
// Number of frequency points in the least-squares fit, placed at bin centres from 0 to the Nyquist
// frequency.
constexpr int fitGridSize = 1024;

// One ratio setting's detector, timing and scaling constants, which computeSettings copies field
// by field.
struct RatioColumn
{
    double detectorThreshold, reductionScale, detectorExponent, attackMs, releaseMs, levelFeedback, kneeScale,
        exponentReduction, slowScale, slowRiseMs, slowFallMs, envelopeThreshold, reductionExponent, outputScale;
};

// Used when computeSettings gets ratioAll false, which update passes for every ratio index but 1.
constexpr RatioColumn fourToOne { 0.015498655904243961, 3.537193260809669, 1.2043748716784253, 18.481842247268165,
                                  85.69544034155359, 0.0, 42.48652864034421, 0.05030648840839541,
                                  1.8502803087804358, 1243.000795848775, 142.19699647669108, 0.46386714167946735,
                                  1.1513747526610258, 1.0 };
constexpr RatioColumn allButtons { 0.01659804663127562, 91.80223081050946, 0.48903393699571335, 6.837775265615784,
                                   98.58356609362114, 0.0, 46.07131720091524, 0.6960969322344971,
                                   1.739375101169201, 2998.188562917453, 20.000000000157108, 0.34417118484726894,
                                   0.8903409450836113, 1.077705253694322 };

// The input filter at recordedRate. It is used as-is at 44.1 kHz and as the target response of the
// fit at other rates.
constexpr std::array<double, 16> recordedTaps { 0.6693144592103792, 0.4413813450649142, -0.12407806058436532,
                                                0.026184039081080097, -0.011269834205677063, -0.000140333755129271,
                                                -0.002073761414276986, -0.0008656266540995328, -0.0006823644017750218,
                                                -0.0003827280436691762, -0.00022500439188932755, -0.00011165926926278059,
                                                -4.571350643828399e-5, -9.351949016342352e-6, 5.5445015621903355e-6,
                                                6.064415034695157e-6 };

// The knob ends as the model has them, more precise than the table's rounded entries.
constexpr double inDbAtZero = 15.784786370623408, inDbAtTop = -200.0;
constexpr double outDbAtZero = 29.499103719413256, outDbAtTop = -44.480296419095296;

double timeCoefficient (double ms, double rate) noexcept
{
    // One-pole coefficient that covers about 63% of a step in ms milliseconds. For example, 10 ms
    // at 48 kHz gives 1 - exp(-1/480), about 0.00208.
    return 1.0 - std::exp (-1.0 / (ms * 0.001 * rate));
}

int nonNegativeModulo (int i, int size) noexcept
{
    // C++ % keeps the dividend's sign, so the result is shifted into range. For example, i = -3
    // and size = 17 give (-3 + 17) % 17 = 14.
    return (i % size + size) % size;
}

// A knob's gain in dB from one column of the table, linear between its even positions.
double knobDb (double knob, double atZero, double atTop, double Fet76Voice::KnobRow::*column) noexcept
{
    if (knob <= 0.0)
        return atZero;
    if (knob >= 60.0)
        return atTop;
    // The table has a row every 2 knob units from 0 to 60. For example, knob 25 gives position
    // 12.5, halfway between rows 12 and 13, so inDb is -2.715732. The early return at 60 keeps row
    // + 1 at 30 or below.
    const double position = knob / 2.0;
    const int row = (int) position;
    const double low = Fet76Voice::knobTable[(size_t) row].*column;
    const double high = Fet76Voice::knobTable[(size_t) row + 1].*column;
    return low + (high - low) * (position - row);
}

// The recorded filter's response at 44.1 kHz refitted as ceil(16 r) + 16 taps at the rate by weighted
// least squares: exact weight up to the lesser of 0.45 times the rate and 20 kHz; above it, where the
// Nyquist frequency is low enough for that band to be short, a light pull towards zero.
std::vector<double> fitInputTaps (double rate)
{
    const double r = rate / recordedRate;
    // At 48 kHz, r is about 1.0884, so count = ceil(17.415) + 16 = 34 taps.
    const int count = (int) std::ceil (16.0 * r) + 16;
    const double top = std::min (0.45 * rate, 20000.0);
    // True at 48 kHz (24 kHz Nyquist), so its 20 to 24 kHz band still counts. At 96 kHz it is
    // false, and points above 20 kHz are skipped.
    const bool weighAboveTop = rate / 2.0 < 30000.0;

    std::vector<double> normal ((size_t) count * (size_t) count, 0.0), rhs ((size_t) count, 0.0);
    std::vector<double> cosines ((size_t) count), sines ((size_t) count);
    for (int i = 0; i < fitGridSize; ++i)
    {
        const double f = (i + 0.5) * (rate / 2.0) / fitGridSize;
        double weight = 1.0;
        std::complex<double> target;
        if (f <= top)
        {
            // The recorded filter's complex response at f, evaluated with the recorded rate's tap
            // spacing.
            for (size_t k = 0; k < recordedTaps.size(); ++k)
                target += recordedTaps[k] * std::polar (1.0, -twoPi * f * (double) k / recordedRate);
        }
        else if (weighAboveTop)
        {
            weight = 1e-4;
        }
        else
        {
            continue;
        }

        for (int t = 0; t < count; ++t)
        {
            // The cos and sin of tap t at the rate. The candidate response is the sum of taps
            // times (cos - j sin).
            cosines[(size_t) t] = std::cos (twoPi * f * t / rate);
            sines[(size_t) t] = std::sin (twoPi * f * t / rate);
        }
        for (int a = 0; a < count; ++a)
        {
            double* row = normal.data() + (size_t) a * (size_t) count;
            // Accumulates the weighted normal equations of |fit - target|^2: A^T A here and A^T
            // target on the right. The real and imaginary parts each add one row per point.
            for (int b = 0; b < count; ++b)
                row[b] += weight * (cosines[(size_t) a] * cosines[(size_t) b] + sines[(size_t) a] * sines[(size_t) b]);
            rhs[(size_t) a] += weight * (target.real() * cosines[(size_t) a] + target.imag() * -sines[(size_t) a]);
        }
    }
    for (int a = 0; a < count; ++a)
        normal[(size_t) a * (size_t) count + (size_t) a] += 1.024e-9;
    return solveDenseSystem (std::move (normal), std::move (rhs));
}

// Polynomial shaping, then a soft knee whose knee and hardness differ for the two signs.
double clip (double x, const Fet76Settings& s) noexcept
{
    // Polynomial shaping first; the sign of the result picks the knee and hardness.
    const double u = x + s.clipSquare * x * x + s.clipCube * x * x * x + s.clipAbsolute * std::abs (x) * x;
    const double a = u < 0.0 ? s.negativeKnee : s.positiveKnee;
    const double b = u < 0.0 ? s.negativeHardness : s.positiveHardness;
    const double v = u / a;
    // Near-linear for |u| well under the knee and approaching ±a for large u. At u = a the output
    // is a / 2^(1/b).
    return a * v / std::pow (std::pow (std::abs (v), b) + 1.0, 1.0 / b);
}
} // namespace

const std::array<Fet76Voice::KnobRow, 31> Fet76Voice::knobTable { {
    { 15.784786, 29.499104 }, { 15.586101, 29.499104 }, { 15.22601, 29.209429 }, { 14.683612, 28.599382 },
    { 13.712605, 27.441377 }, { 12.537684, 26.015845 }, { 11.082303, 24.199898 }, { 9.437298, 22.201403 },
    { 7.513703, 19.882533 }, { 5.18006, 17.099709 }, { 3.008555, 14.759193 }, { 0.686942, 12.256731 },
    { -1.717152, 9.696616 }, { -3.714312, 7.187458 }, { -5.807662, 4.09859 }, { -7.922404, 0.0 },
    { -10.200916, -3.798428 }, { -12.678655, -8.539565 }, { -15.308801, -14.653063 }, { -16.44941, -16.463783 },
    { -17.762764, -18.754162 }, { -19.310693, -21.873621 }, { -20.584088, -23.652443 }, { -22.076775, -25.891918 },
    { -23.880321, -28.917271 }, { -25.430613, -31.100161 }, { -27.319047, -34.022722 }, { -29.735501, -38.459697 },
    { -33.257336, -40.043322 }, { -39.277947, -41.981522 }, { -200.0, -44.480296 },
} };

Fet76Settings Fet76Voice::computeSettings (bool ratioAll, double inputKnob, double outputKnob, double mixPercent) noexcept
{
    Fet76Settings s;
    const auto& c = ratioAll ? allButtons : fourToOne;
    s.detectorThreshold = c.detectorThreshold;
    s.reductionScale = c.reductionScale;
    s.detectorExponent = c.detectorExponent;
    s.attackMs = c.attackMs;
    s.releaseMs = c.releaseMs;
    s.levelFeedback = c.levelFeedback;
    s.kneeScale = c.kneeScale;
    s.exponentReduction = c.exponentReduction;
    s.slowScale = c.slowScale;
    s.slowRiseMs = c.slowRiseMs;
    s.slowFallMs = c.slowFallMs;
    s.envelopeThreshold = c.envelopeThreshold;
    s.reductionExponent = c.reductionExponent;
    s.outputScale = c.outputScale;
    s.shapeDetector = 1;
    // processSample clips the detector signal only when both flags are non-zero, so with this
    // switch at 0 the detector reads m unclipped.
    s.detectorShapeSwitch = 0;

    s.clipSquare = 0.1336;
    s.clipCube = -0.10806610189723345;
    s.clipAbsolute = 0.143;
    s.negativeKnee = 0.16636260224055488;
    s.negativeHardness = 6.686447427499349;
    s.positiveKnee = 1.9004992334870119;
    s.positiveHardness = 19.743645062653986;

    s.inputTaps = recordedTaps;
    s.gainA = -0.0005514399548172371;
    s.poleA = 0.9807519204908716;
    s.gainB = 0.00035199295637169844;
    s.poleB = 0.9980528625655655;

    // Converts dB to linear amplitude.
    s.inputGain = std::pow (10.0, knobDb (inputKnob, inDbAtZero, inDbAtTop, &KnobRow::inDb) / 20.0);
    s.outputGain = std::pow (10.0, knobDb (outputKnob, outDbAtZero, outDbAtTop, &KnobRow::outDb) / 20.0);
    s.mix = mixPercent / 100.0;
    s.dcBlockerOn = 1;
    s.dcCornerHz = 5.0;
    return s;
}

//==============================================================================
void Fet76Channel::prepare (const Fet76Settings& s, double sampleRate) noexcept
{
    rate = sampleRate;
    attackCoef = timeCoefficient (s.attackMs, rate);
    releaseCoef = timeCoefficient (s.releaseMs, rate);
    slowRise = timeCoefficient (s.slowRiseMs, rate);
    slowFall = timeCoefficient (s.slowFallMs, rate);
    // Pole of the DC blocker. 5 Hz at 48 kHz gives about 0.99935.
    dcPole = std::exp (-twoPi * s.dcCornerHz / rate);
}

void Fet76Channel::setInputFilter (const Fet76Settings& s, double sampleRate)
{
    const double r = sampleRate / recordedRate;
    // The tolerance treats rates equal up to rounding as the recorded rate, which keeps the exact
    // taps.
    if (std::abs (r - 1.0) < 1e-9)
    {
        filterTaps.assign (s.inputTaps.begin(), s.inputTaps.end());
        delay = 16;
        gainA = s.gainA;
        poleA = s.poleA;
        gainB = s.gainB;
        poleB = s.poleB;
    }
    else
    {
        filterTaps = fitInputTaps (sampleRate);
        // The integrator input's delay scales with the rate: 16 at 44.1 kHz and round(17.415) = 17
        // at 48 kHz, never below 1.
        delay = std::max (1, (int32_t) std::lround (16.0 * r));
        // The integrators keep their time constants and their gain per second.
        gainA = s.gainA / r;
        // At r = 2 the pole becomes its square root, so the decay per second is unchanged. The
        // gain is divided by r because r times as many samples are summed.
        poleA = std::pow (s.poleA, 1.0 / r);
        gainB = s.gainB / r;
        poleB = std::pow (s.poleB, 1.0 / r);
    }
    // One slot beyond the longer of taps and delay, so the sample delay steps back is still held
    // when the new one is written.
    history.assign ((size_t) std::max ((int) filterTaps.size(), (int) delay) + 1, 0.0);
}

void Fet76Channel::reset() noexcept
{
    std::fill (history.begin(), history.end(), 0.0);
    writeIndex = 0;
    integA = integB = envelope = reduction = slowReduction = dcIn = dcOut = 0.0;
}

double Fet76Channel::processSample (double x, const Fet76Settings& s) noexcept
{
    const int size = (int) history.size();
    const int tapCount = (int) filterTaps.size();
    // Stored after the input gain, so the FIR and both integrators see the gained signal.
    history[(size_t) writeIndex] = x * s.inputGain;

    // Tap k reads slot (writeIndex - k) modulo the ring: down to slot 0, then on from the top.
    double fir = 0.0;
    int k = 0;
    // Two loops avoid a modulo per tap. Since tapCount is below size, the second loop stops before
    // reaching writeIndex again.
    for (int slot = writeIndex; slot >= 0 && k < tapCount; --slot, ++k)
        fir += history[(size_t) slot] * filterTaps[(size_t) k];
    for (int slot = size - 1; k < tapCount; --slot, ++k)
        fir += history[(size_t) slot] * filterTaps[(size_t) k];

    // The stored sample from delay steps back, fed to both integrators.
    const double e = history[(size_t) nonNegativeModulo (writeIndex - delay, size)];
    integA = integA * poleA + e;
    integB = integB * poleB + e;
    writeIndex = (writeIndex + 1) % size;
    const double y = integB * gainB + integA * gainA + fir;

    // Feed-back: the signal is divided by the reduction of the samples before it.
    const double g = slowReduction + reduction;
    const double m = y / (g + 1.0);
    // With levelFeedback at 0, as in both columns, h equals m. The 0.05 floor bounds the divisor
    // if the feedback term goes negative.
    const double h = y / std::max ((m * s.levelFeedback + 1.0) * g + 1.0, 0.05);

    const double d = s.shapeDetector != 0 && s.detectorShapeSwitch != 0 ? clip (m, s) : m;
    double t = 0.0;
    if (std::abs (d) > s.detectorThreshold)
    {
        // o is the level's excess over the threshold as a ratio. t rises as o^detectorExponent,
        // and well past kneeScale it grows only as o^exponentReduction.
        const double o = std::abs (d) / s.detectorThreshold - 1.0;
        t = std::pow (o, s.detectorExponent) / (std::pow (o / s.kneeScale, s.detectorExponent - s.exponentReduction) + 1.0);
    }

    // The attack coefficient applies while t rises above the envelope, the release coefficient
    // otherwise.
    envelope += (t - envelope) * (t > envelope ? attackCoef : releaseCoef);
    // Power law of the envelope's excess over envelopeThreshold; zero at or below it.
    reduction = envelope > s.envelopeThreshold
                    ? std::pow (envelope - s.envelopeThreshold, s.reductionExponent) * s.reductionScale
                    : 0.0;
    const double slowTarget = reduction * s.slowScale;
    // The slow part follows a scaled copy of the reduction with its own rise and fall times; the
    // two add up in g.
    slowReduction += (slowTarget - slowReduction) * (slowTarget > slowReduction ? slowRise : slowFall);

    double w = clip (h, s) * s.outputScale;
    if (s.dcBlockerOn != 0)
    {
        // First-order DC blocker: y = pole * y_prev + x - x_prev.
        const double blocked = dcOut * dcPole + (w - dcIn);
        dcIn = w;
        dcOut = blocked;
        w = blocked;
    }
    // The dry part is the raw input, before inputGain.
    return w * s.outputGain * s.mix + (1.0 - s.mix) * x;
}

//==============================================================================
void Fet76Voice::prepare (double sampleRate)
{
    rate = sampleRate;
    ratioIndex = 0;
    inputKnob = 24.0f;
    outputKnob = 30.0f;
    // Fixed starting state; update overwrites it once the knobs or ratio differ.
    current = computeSettings (false, 24.0, 30.0, 100.0);
    // Both channels run the same model: one fit serves them.
    channels[0].prepare (current, rate);
    channels[0].setInputFilter (current, rate);
    channels[0].reset();
    // Copies the prepared channel, fitted taps included, so the costly fit runs once.
    channels[1] = channels[0];
}

void Fet76Voice::reset() noexcept
{
    for (auto& c : channels)
        c.reset();
}

void Fet76Voice::update (const Parameters& p, float amount) noexcept
{
    const int ratio = (int) p.ratio;
    if (ratio != ratioIndex || p.inputKnob != inputKnob || p.outputKnob != outputKnob)
    {
        const bool ratioChanged = ratio != ratioIndex;
        ratioIndex = ratio;
        inputKnob = p.inputKnob;
        outputKnob = p.outputKnob;
        current = computeSettings (ratio == 1, inputKnob, outputKnob, 100.0);
        // Only the ratio column changes time constants, so knob changes skip re-preparing the
        // coefficients.
        if (ratioChanged)
            for (auto& c : channels)
                c.prepare (current, rate);
    }
    // Set on every call, overriding the 100% that computeSettings writes.
    current.mix = std::clamp ((double) amount, 0.0, 1.0);
}

void Fet76Voice::process (float* left, float* right, int n) noexcept
{
    float* const blocks[2] { left, right };
    for (size_t c = 0; c < 2; ++c)
        if (float* x = blocks[c])
            for (int i = 0; i < n; ++i)
                x[i] = (float) channels[c].processSample (x[i], current);
}

} // namespace drevelry
