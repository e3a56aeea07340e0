/*
 * Turns the 76D voice's knobs into its 41-value model vector and runs that model on stereo audio,
 * one sample at a time. Knob changes reach the audio only through update. It rebuilds the vector
 * from the tables below and hands it to setParameters, which derives the rate-dependent gains and
 * coefficients. prepare must come first, so that these use the real rate and the work buffers
 * exist. Per sample, processChannels takes a gain from gainComputer. gainComputer also leaves
 * reductionDb and bias behind, and the bias modulation and output stage read both later in the
 * same sample.
 */
#include "modules/squeeze/Type76DVoice.h"
#include "modules/dsp/GainLaw.h"

#include <algorithm>
#include <cmath>

namespace drevelry
{

namespace
{
constexpr double twoPi = 6.283185307179586;

// Vector slots the knobs and the gain law address by meaning.
enum Slot : size_t
{
    // Slots 12 to 14 have no names. They are the further extra-knee weights, read as
    // extraSlopeSlot + i - 1 for i from 2 to 4, and the ratio rows overwrite them.
    thresholdSlot = 0, kneeWidthSlot = 1, slopeSlot = 2, curvatureSlot = 3, attackMsSlot = 4, releaseMsSlot = 5,
    outputDbSlot = 6, baseBiasSlot = 7, releaseChangeSlot = 8, inputDbSlot = 9, attackChangeSlot = 10,
    extraSlopeSlot = 11, extraSpacingSlot = 15, exponentSlot = 16, clipDbSlot = 17, softKneeDbSlot = 18,
    hardnessSlot = 19, asymmetrySlot = 20, leakSlot = 21, step1HeightSlot = 22, step1CentreSlot = 23,
    step1WidthSlot = 24, step2HeightSlot = 25, step2CentreSlot = 26, step2WidthSlot = 27, slowWeightSlot = 28,
    slowOffsetSlot = 29, slowRiseMsSlot = 30, slowFallMsSlot = 31, modReferenceSlot = 32, modDepthSlot = 33,
    modSlopeSlot = 34, modKneeSlot = 35, modOffsetSlot = 36, modPeriodSlot = 37, modPhaseSlot = 38,
    holdDecayMsSlot = 39, modTimeSlot = 40
};

// The columns a ratio choice replaces, and its rows in the order of the choices.
constexpr std::array<size_t, 9> ratioColumns { 0, 1, 2, 3, 11, 12, 13, 14, 15 };
// Row 0 equals voice76dDefaults at these nine columns, so ratio choice 0 leaves those slots as
// they are.
constexpr std::array<std::array<double, 9>, 4> voice76dRatioRows { {
    { -22.62102991, 1.405091563, 3.805831691, -0.1609842595, -0.5236713688, 10.0, 10.0, 10.0, 8.0 },
    { -22.38168641, 1.502833684, 4.659339385, -0.1543487556, -1.213660155, 9.270524664, 10.0, 10.0, 8.0 },
    { -22.16285582, 1.439641284, 5.246651518, -0.200507569, -2.108136849, 10.0, 9.510893443, 10.0, 5.425043238 },
    { -20.53532578, 1.662658695, 5.900128797, -0.3, -1.87663787, 9.663932025, 10.0, 10.0, 5.399944665 },
} };

// A knob position with the time (ms) it gives and how that time moves with the level.
struct TimeNode
{
    double position, timeMs, change;
};

constexpr std::array<TimeNode, 10> voice76dAttackNodes { {
    { 0.0, 0.2505237804, -0.01129605413 },
    { 0.2, 0.2211848984, -0.05186209231 },
    { 0.4, 0.3776594565, -0.009968736193 },
    { 0.5, 0.6283625776, 0.04558626011 },
    { 0.6, 1.290177116, -0.03347680551 },
    { 0.6894842982, 3.39268797, -0.003558289244 },
    { 0.75, 7.061493472, 0.04388865781 },
    { 0.8, 12.23847778, -0.02939440318 },
    { 0.9, 40.55119502, -0.03485910212 },
    { 1.0, 156.9454085, 0.07086128948 },
} };

constexpr std::array<TimeNode, 11> voice76dReleaseNodes { {
    { 0.0, 0.3123362806, -0.5091009963 },
    { 0.2, 3.017149218, -0.1934277651 },
    { 0.3, 9.269700249, -0.1503062425 },
    { 0.4, 26.89698811, -0.1199239105 },
    { 0.5, 75.4515733, -0.09215089657 },
    { 0.5613512993, 156.0134344, -0.09048180551 },
    { 0.6, 244.5239904, -0.09169677918 },
    { 0.7, 751.3674968, -0.09039625784 },
    { 0.8, 2488.965278, -0.09255221147 },
    { 0.9, 7717.720933, -0.08867805928 },
    { 1.0, 22796.4887, -0.05765098036 },
} };

// A Q-bias position with its threshold, knee, slope, output level and base bias.
struct QNode
{
    double position;
    std::array<double, 5> q;
};

// The node at -1.686133444 holds the defaults (threshold -22.62 dB, knee 1.405, slope 3.806,
// output 9.337 dB, bias -0.00814). At that Q-bias position buildVector changes these five slots by
// rounding at most.
constexpr std::array<QNode, 8> voice76dQNodes { {
    { -5.0, { -13.31383134, 1.681046498, 3.485359188, 1.996391764, -0.002193323219 } },
    { -4.0, { -15.54054923, 1.693571334, 3.665489045, 3.927147178, -0.00251243922 } },
    { -3.0, { -17.71729627, 1.441456841, 3.695183895, 5.516502225, -0.003282405658 } },
    { -2.5, { -19.93329398, 1.485329614, 3.661685092, 7.096274733, -0.009011448127 } },
    { -1.686133444, { -22.62102991, 1.405091563, 3.805831691, 9.337261467, -0.00814 } },
    { -1.0, { -24.0930014, 1.236595184, 3.926711599, 10.72155348, -0.007496420722 } },
    { -0.5, { -25.42809756, 1.1293895, 4.042562135, 11.94955532, -0.01455457301 } },
    { 0.0, { -26.82222979, 1.042061631, 4.165244651, 13.24515804, -0.01293265519 } },
} };

// The Q-bias node values the defaults were measured at, and the makeup and threshold knob values
// at which those add nothing.
constexpr double defaultThresholdOffsetDb = 22.62102991278872;
constexpr double defaultKneeWidthDb = 1.4050915629338745;
constexpr double defaultSlope = 3.805831691006431;
constexpr double defaultOutputDb = 9.337261467383335;
// With makeupDb at 13.226 and thresholdDb at -28.079, inputDbSlot comes out 0 and outputDbSlot
// keeps its Q-bias value.
constexpr double defaultMakeupDb = 13.226034640000002;
constexpr double defaultThresholdKnobDb = 28.0788860352;

// The segment of ascending node positions holding x (the last one includes its end) and where x
// lies in it, 0 to 1.
struct Segment
{
    size_t index;
    double t;
};

template <typename Node, size_t N>
Segment findSegment (const std::array<Node, N>& nodes, double x) noexcept
{
    size_t c = 0;
    // c stops at N - 2, so the last segment takes every x from its start onward, and t leaves 0 to
    // 1 outside the table. The callers clamp to the first and last positions. Example: attack knob
    // 0.55 stops at c = 3 (nodes 0.5 and 0.6) with t = 0.5.
    while (c + 2 < N && x >= nodes[c + 1].position)
        ++c;
    return { c, (x - nodes[c].position) / (nodes[c + 1].position - nodes[c].position) };
}

double lerp (double a, double b, double t) noexcept
{
    return a + (b - a) * t;
}

// Times are interpolated in the log domain, where the measured nodes lie evenly; their level
// dependence linearly.
template <size_t N>
void interpolateTime (const std::array<TimeNode, N>& nodes, double knob, double& timeMs, double& change) noexcept
{
    const auto [c, t] = findSegment (nodes, knob);
    // Example: knob 0.55 lies halfway between 0.6284 ms and 1.2902 ms. It gets their geometric
    // mean, about 0.900 ms, where a linear blend would give 0.959 ms. Its change comes out about
    // 0.00606.
    timeMs = std::exp (lerp (std::log (nodes[c].timeMs), std::log (nodes[c + 1].timeMs), t));
    change = lerp (nodes[c].change, nodes[c + 1].change, t);
}

double timeCoefficient (double ms, double floorMs, double rate) noexcept
{
    return 1.0 - std::exp (-1.0 / (std::max (floorMs, ms) * 0.001 * rate));
}

double logistic (double height, double x, double centre, double width) noexcept
{
    return height / (std::exp (-(x - centre) / width) + 1.0);
}
} // namespace

Voice76DVector Voice76D::buildVector (const Parameters& p) noexcept
{
    Voice76DVector built = voice76dDefaults;
    // The ratio is truncated before clamping, so 2.9 picks row 2, and the row's nine values
    // replace the defaults outright.
    const auto& row = voice76dRatioRows[(size_t) std::clamp ((int) p.ratio, 0, 3)];
    for (size_t k = 0; k < ratioColumns.size(); ++k)
        built[ratioColumns[k]] = row[k];

    interpolateTime (voice76dAttackNodes, std::clamp (p.attack, 0.0, 1.0), built[attackMsSlot], built[attackChangeSlot]);
    interpolateTime (voice76dReleaseNodes, std::clamp (p.release, 0.0, 1.0), built[releaseMsSlot],
                     built[releaseChangeSlot]);

    const auto [s, t] = findSegment (voice76dQNodes, std::clamp (p.qBias, -5.0, 0.0));
    std::array<double, 5> q;
    for (size_t k = 0; k < q.size(); ++k)
        q[k] = lerp (voice76dQNodes[s].q[k], voice76dQNodes[s + 1].q[k], t);
    // Threshold, knee and output move by the interpolated node's distance from the default node,
    // and the slope by a ratio. Example: Q bias 0 moves the threshold by -26.822 + 22.621 = -4.20
    // dB and scales the slope by 4.1652 / 3.8058, about 1.094, on top of whatever the ratio row
    // set.
    built[thresholdSlot] += q[0] + defaultThresholdOffsetDb;
    built[kneeWidthSlot] += q[1] - defaultKneeWidthDb;
    built[slopeSlot] *= q[2] / defaultSlope;
    built[outputDbSlot] += q[3] - defaultOutputDb;
    built[baseBiasSlot] = q[4];

    // The threshold knob leaves thresholdSlot alone and sets the input drive instead.
    // processChannels applies that drive before the clip and the detector and divides it out at
    // the end. Knob -28.079 gives 0 dB, and -38.079 gives +10 dB, meeting the fixed threshold 10
    // dB sooner.
    built[inputDbSlot] = -(p.thresholdDb + defaultThresholdKnobDb);
    // The modulation is referred to the output level before the makeup.
    built[modReferenceSlot] = built[outputDbSlot];
    built[outputDbSlot] += p.makeupDb - defaultMakeupDb;
    return built;
}

void Voice76D::prepare (double sampleRate, int blockSize)
{
    rate = sampleRate;
    // Output high-pass at about 9.56 Hz, Q 0.886.
    const double w = 60.04490223884153 / rate;
    // The standard biquad high-pass: w = 2 pi f / rate with 60.045 = 2 pi x 9.556 Hz, alpha = sin
    // w / (2Q), and every coefficient divided by a0 = 1 + alpha.
    const double alpha = std::sin (w) / 1.7730063506645424;
    const double cosW = std::cos (w);
    b0 = b2 = (1.0 + cosW) / 2.0 / (1.0 + alpha);
    b1 = -(1.0 + cosW) / (1.0 + alpha);
    a1 = -2.0 * cosW / (1.0 + alpha);
    a2 = (1.0 - alpha) / (1.0 + alpha);
    // First-order high-pass at about 11.89 Hz.
    hpPole = std::exp (-74.69271339644915 / rate);
    // This gain makes the difference filter exactly unity at Nyquist, where consecutive samples
    // alternate in sign.
    hpGain = (1.0 + hpPole) / 2.0;

    // The time coefficients depend on the rate just set, so the current vector is derived again
    // even when no knob moved.
    setParameters (v);
    reset();
    for (auto& buffer : work)
        buffer.assign ((size_t) std::max (1, blockSize), 0.0f);
    lastKnobs.fill (-1e9);
    lastRatio = -1;
}

void Voice76D::reset() noexcept
{
    envelope = slowEnvelope = 1e-30;
    reductionDb = 0.0;
    bias = 0.0;
    channels = {};
}

void Voice76D::setParameters (const Voice76DVector& vector) noexcept
{
    v = vector;
    inputGain = decibelsToGain (v[inputDbSlot]);
    clipLevel = decibelsToGain (v[clipDbSlot]);
    knee = decibelsToGain (v[softKneeDbSlot]);
    outputGain = decibelsToGain (v[outputDbSlot]);
    attackCoef = timeCoefficient (v[attackMsSlot], 1e-4, rate);
    slowRise = timeCoefficient (v[slowRiseMsSlot], 1e-4, rate);
    slowFall = timeCoefficient (v[slowFallMsSlot], 1e-4, rate);
    // holdDecay is a per-sample multiplier, not a step coefficient like the others. The default 20
    // ms at 48 kHz gives about 0.99896.
    holdDecay = std::exp (-1.0 / (std::max (0.001, v[holdDecayMsSlot]) * 0.001 * rate));
}

void Voice76D::update (const Parameters& p, float amount) noexcept
{
    const int ratio = std::clamp ((int) p.ratio, 0, 3);
    const std::array<double, 5> knobs { p.thresholdDb, p.attack, p.release, p.makeupDb, p.qBias };
    // Knobs are compared exactly, so any change rebuilds the whole vector with its exp and log
    // calls, while steady knobs cost nothing. The ratio is compared after truncation, so 2.2 to
    // 2.8 rebuilds nothing.
    if (knobs != lastKnobs || ratio != lastRatio)
    {
        lastKnobs = knobs;
        lastRatio = ratio;
        setParameters (buildVector (p));
    }
    mixAmount = std::clamp (amount, 0.0f, 1.0f);
}

double Voice76D::softKnee (double x, double width) noexcept
{
    const double a = x / width;
    // Example: with width 1.405, x = 0 gives 1.405 x ln 2, about 0.97 dB, and x = 5 gives about
    // 5.04. Each branch exponentiates only a non-positive number.
    return a > 0.0 ? width * (a + std::log1p (std::exp (-a))) : width * std::log1p (std::exp (a));
}

double Voice76D::gainComputer (double x) noexcept
{
    const double exponent = v[exponentSlot];
    // x is raised to the exponent, 1.94 by default. Every later dB conversion divides by the
    // exponent, so levels are compared with the threshold in the input's own dB. The 1e-12 keeps
    // the log finite in silence.
    if (exponent != 1.0)
        x = std::exp (exponent * std::log (x + 1e-12));

    // The release shortens the further the level stands over the threshold. Far enough over it the
    // factor turns negative, and the time then holds at its smallest value.
    double releaseMs = v[releaseMsSlot];
    // Measured from the envelope before this step. With the default change of -0.0905, 5 dB over
    // scales the release by 0.548, and the factor turns negative from about 11.05 dB over.
    const double over = gainToDecibels (envelope + 1e-12) / exponent - v[thresholdSlot];
    if (v[releaseChangeSlot] != 0.0 && over > 0.0)
        releaseMs *= v[releaseChangeSlot] * over + 1.0;
    const double g = timeCoefficient (releaseMs, 0.001, rate);

    const double leak = v[leakSlot];
    double h;
    if (x > envelope)
    {
        // The attack quickens or slows with how far the level jumps.
        const double m = v[attackChangeSlot] == 0.0
                                 ? attackCoef
                                 : std::clamp (1.0 - std::exp (-(std::log (x / envelope) * v[attackChangeSlot] + 1.0)
                                                               / (std::max (1e-4, v[attackMsSlot]) * 0.001 * rate)),
                                               0.0, 1.0);
        // The effective attack time is attackMs / (1 + change x ln(x / envelope)), its coefficient
        // clamped to 0 to 1. Leak removes a release step even while attacking. On release the
        // target is (1 - leak) x, which is 0 with the default leak of 1.
        h = envelope + (x - envelope) * m - g * leak * envelope;
    }
    else
        h = envelope + ((1.0 - leak) * x - envelope) * g;
    envelope = std::max (h, 1e-30);

    const double r = gainToDecibels (envelope + 1e-30) / exponent - v[thresholdSlot];

    bias = v[baseBiasSlot];
    // With the defaults, the first step adds up to 0.023 around 15.4 dB below the threshold, and
    // the second takes away up to 0.021 around 1.1 dB above it.
    if (v[step1HeightSlot] != 0.0)
        bias += logistic (v[step1HeightSlot], r, v[step1CentreSlot], v[step1WidthSlot]);
    if (v[step2HeightSlot] != 0.0)
        bias += logistic (v[step2HeightSlot], r, v[step2CentreSlot], v[step2WidthSlot]);

    const double width = v[kneeWidthSlot];
    const double u = softKnee (r, width);
    // Example with the default vector and r = 5 dB: u is about 5.04, and the quadratic gives
    // -0.161 x 25.4 + 3.806 x 5.04, about 15.1 dB of reduction, before the extra knees and the
    // slow term. Those extra knees sit at multiples of extraSpacingSlot above the threshold.
    double d = v[curvatureSlot] * u * u + v[slopeSlot] * u;
    for (size_t i = 1; i <= 4; ++i)
        if (v[extraSlopeSlot + i - 1] != 0.0)
            d += v[extraSlopeSlot + i - 1] * softKnee (r - (double) i * v[extraSpacingSlot], width);

    if (v[slowWeightSlot] != 0.0)
    {
        slowEnvelope += (x - slowEnvelope) * (x > slowEnvelope ? slowRise : slowFall);
        slowEnvelope = std::max (slowEnvelope, 1e-30);
        d += v[slowWeightSlot]
             * softKnee (gainToDecibels (slowEnvelope) / exponent - v[thresholdSlot] - v[slowOffsetSlot], width);
    }

    reductionDb = d;
    return decibelsToGain (-d);
}

void Voice76D::processChannels (float* left, float* right, int n) noexcept
{
    float* io[2] { left, right };
    for (int i = 0; i < n; ++i)
    {
        double e[2];
        for (size_t c = 0; c < 2; ++c)
            e[c] = std::clamp ((double) io[c][i] * inputGain, -clipLevel, clipLevel);

        // The gain is taken from the previous sample's outputs before this sample is used, so the
        // detector sits in a feedback loop, linked by the louder channel. It must run before the
        // modulation, which reads the reductionDb and bias it has just set.
        const double gain = gainComputer (std::max (std::abs (channels[0].feedback), std::abs (channels[1].feedback)));

        // The reduction's own ripple, shaped by the recent peak: a gain-dependent bias modulation.
        const bool modulated = v[modDepthSlot] != 0.0 && reductionDb > 0.0;
        const double depthDb = v[modReferenceSlot] - reductionDb;
        // As the reduction grows, depthDb falls and the cosine's argument rises through a power of
        // ten. The last factor fades the ripple in from 0 and reaches about 63% when reductionDb
        // equals modTimeSlot.
        const double modShape = modulated
                                        ? std::cos (decibelsToGain (v[modOffsetSlot] - depthDb) * twoPi
                                                            / v[modPeriodSlot]
                                                    + v[modPhaseSlot])
                                              * decibelsToGain (depthDb * v[modSlopeSlot]) * v[modDepthSlot]
                                              * (1.0 - std::exp (-reductionDb / v[modTimeSlot]))
                                        : 0.0;

        for (size_t c = 0; c < 2; ++c)
        {
            auto& s = channels[c];
            const double level = std::abs (e[c]);
            s.peakHold = level > s.peakHold ? level : s.peakHold * holdDecay;
            // The peak term grows like peakHold for small peaks and levels off at modKneeSlot,
            // which caps how strongly the ripple reaches the bias.
            const double o = bias + modShape * s.peakHold / (s.peakHold / v[modKneeSlot] + 1.0);

            const double y = e[c] * gain;
            // Detection reads y before the bias, output gain and soft clip, so makeup never
            // changes the gain law. With the default asymmetry of 0 the feedback is y itself.
            s.feedback = o * v[asymmetrySlot] * std::abs (y) + y;
            double out = (std::abs (y) * o + y) * outputGain;
            const double hardness = v[hardnessSlot];
            // Near-linear below knee (8.918 dB, about 2.79, by default), and large values approach
            // plus or minus knee. The default hardness of 17.7 makes the bend sharp.
            out /= std::pow (1.0 + std::pow (std::abs (out) / knee, hardness), 1.0 / hardness);

            const double filtered = b0 * out + s.s1;
            s.s1 = b1 * out - a1 * filtered + s.s2;
            s.s2 = b2 * out - a2 * filtered;
            s.yPrev = (filtered - s.xPrev) * hpGain + s.yPrev * hpPole;
            s.xPrev = filtered;
            io[c][i] = (float) (s.yPrev / inputGain);
        }
    }
}

void Voice76D::process (float* left, float* right, int n) noexcept
{
    if (mixAmount >= 1.0f)
    {
        processChannels (left, right, n);
        return;
    }

    // Blended: the voice runs on copies, a work buffer's length at a time, so that a block longer
    // than prepared needs no memory.
    const int chunk = (int) work[0].size();
    for (int start = 0; start < n; start += chunk)
    {
        const int m = std::min (chunk, n - start);
        float* block[2] { left + start, right + start };
        for (size_t c = 0; c < 2; ++c)
            std::copy_n (block[c], m, work[c].data());
        processChannels (work[0].data(), work[1].data(), m);
        // At amount 0 the model has still run on the copies, so its state keeps following the
        // input while the block stays dry.
        if (mixAmount > 0.0f)
            for (size_t c = 0; c < 2; ++c)
                for (int i = 0; i < m; ++i)
                    block[c][i] += (work[c][(size_t) i] - block[c][i]) * mixAmount;
    }
}

} // namespace drevelry
