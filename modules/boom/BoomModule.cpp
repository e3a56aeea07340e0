/*
 * Reinforces and reshapes the low end of a stereo block. update turns the parameters and the
 * block-start intensity into per-block coefficients, using the rate stored by prepare. process
 * then takes one of two paths, chosen by type. The VOG voice splits each channel at the crossover
 * and swaps its low band for a saturating resonant high-pass whose tuning and quality follow the
 * per-sample intensity. Every other type adds a bank fed from the side source given by setSource.
 * An air stage can follow for any type, and all filter states persist across blocks until reset.
 */
#include "modules/boom/BoomModule.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>

namespace drevelry
{

namespace
{
constexpr double pi = 3.141592653589793;
constexpr double twoPi = 6.283185307179586;

// 1 - exp(-2 pi f / fs): the coefficient of a one-pole low-pass at f.
float onePoleAt (double hz, double sampleRate) noexcept
{
    return (float) (1.0 - std::exp (-twoPi * hz / sampleRate));
}

// 1 - exp(-1 / (seconds fs)): a follower's step for its time constant.
float followerStep (double seconds, double sampleRate) noexcept
{
    return (float) (1.0 - std::exp (-1.0 / (seconds * sampleRate)));
}

// The state moves towards the input and is the output.
float onePole (float& state, float input, float coefficient) noexcept
{
    state += (input - state) * coefficient;
    return state;
}

// The level moves with the rise step while the input is above it and with the fall step otherwise;
// the new level is returned.
float follow (float& level, float input, float rise, float fall) noexcept
{
    return onePole (level, input, input > level ? rise : fall);
}

constexpr float vogQualityFloor = 0.71f;

// One step of the resonant state-variable filter that VOG and Tight share: the band-pass integrator
// saturates, so the ring stays bounded however hard it is driven. Returns its high-pass output.
double resonantHighPass (double x, double g, double c, double d, double R, std::array<double, 2>& s) noexcept
{
    const double bp = c * s[0] + d * (x - s[1]);
    const double lp = s[1] + g * bp;
    s[0] = std::tanh (2.0 * bp - s[0]);
    s[1] = 2.0 * lp - s[1];
    return x - R * bp - lp;
}

struct LevelPoint
{
    float levelDb, correctionDb;
};
constexpr LevelPoint levelCurvePoints[] { { -60.0f, 4.3f }, { -48.0f, 4.1f }, { -42.0f, 3.8f }, { -36.0f, 3.4f },
                                          { -30.0f, 2.6f }, { -24.0f, 1.6f }, { -18.0f, 0.2f }, { -12.0f, -1.2f },
                                          { -9.0f, -1.9f }, { -6.0f, -2.6f }, { -3.0f, -3.9f }, { 0.0f, -5.5f },
                                          { 3.0f, -6.9f } };
} // namespace

float boomLevelCurve (float levelDb) noexcept
{
    // Written so that a NaN takes the quiet end.
    if (! (levelDb > levelCurvePoints[0].levelDb))
        return levelCurvePoints[0].correctionDb;
    for (size_t k = 1; k < std::size (levelCurvePoints); ++k)
    {
        const auto& upper = levelCurvePoints[k];
        // Linear between neighbours: -27 dB lies between -30 dB (2.6) and -24 dB (1.6), giving
        // 2.1. Above 3 dB the last correction, -6.9, holds.
        if (levelDb <= upper.levelDb)
        {
            const auto& lower = levelCurvePoints[k - 1];
            return lower.correctionDb
                 + (upper.correctionDb - lower.correctionDb) * (levelDb - lower.levelDb) / (upper.levelDb - lower.levelDb);
        }
    }
    return levelCurvePoints[std::size (levelCurvePoints) - 1].correctionDb;
}

void BoomSvf::design (double cornerHz, float damping, double sampleRate) noexcept
{
    // Trapezoidal pre-warp with the state-variable denominators. The damping is 1/Q, so 1.4142
    // gives a Q of about 0.71 and 0.5 a Q of 2.
    const double g = std::tan (pi * cornerHz / sampleRate);
    const double first = 1.0 / (1.0 + g * (g + damping));
    a1 = (float) first;
    a2 = (float) (g * first);
    a3 = (float) (g * g * first);
    k = damping;
}

BoomSvf::Outputs BoomSvf::tick (float x) noexcept
{
    const float r0 = x - ic2;
    const float bp = a1 * ic1 + a2 * r0;
    const float lp = ic2 + a2 * ic1 + a3 * r0;
    ic1 = 2.0f * bp - ic1;
    ic2 = 2.0f * lp - ic2;
    return { lp, bp, x - k * bp - lp };
}

float BoomResonantLoop::step (float u, const Coefficients& c) noexcept
{
    // feedback holds the previous output, so the loop multiplies the driven source by its own last
    // value. It keeps the part above the 60 Hz low-pass, then adds the source back.
    const float p = u * feedback;
    onePole (lowPass60, p, c.lowPass60);
    const float q = (p - lowPass60) * 0.55f + u;
    // std::clamp passes a NaN, so the test follows it.
    feedback = std::clamp (q, -4.0f, 4.0f);
    // A non-finite result clears the loop's states, so it restarts from rest instead of carrying
    // NaN on.
    if (! std::isfinite (feedback))
        feedback = lowPass60 = smoothing = band = 0.0f;

    // e is what the loop adds beyond the source. Removing its low-pass at 1.7 times the tune and
    // low-passing the rest at 6.5 times the tune leaves a band around the tune.
    const float e = feedback - u;
    const float e1 = e - onePole (smoothing, e, c.smoothing);
    const float J = onePole (band, e1, c.band);
    follow (level, std::abs (u), c.rise, c.fall);
    // Quieter sources get more gain: a level of 0.1 gives about 0.78 and silence about 4.1, inside
    // the 0.4 to 5 bounds.
    const float k = std::clamp (0.45f * std::pow (level + 1e-4f, -0.24f), 0.4f, 5.0f);
    return k * J;
}

float BoomModule::vogWeight (float u) noexcept
{
    if (u >= 1.0f)
        return 1.0f;
    if (u <= 0.0f)
        return 0.0f;
    return (float) (1.0 - std::pow (1.0 - (double) u, 3.1062837195053903));
}

void BoomModule::prepare (double sampleRate, int maximumBlockSize, int)
{
    rate = sampleRate;
    // The framework filter is prepared for two channels and a block of at least one sample; reset
    // then clears it along with every other state.
    bandPass.prepare ({ sampleRate, (juce::uint32) std::max (1, maximumBlockSize), 2 });
    bandPass.setType (juce::dsp::StateVariableTPTFilterType::bandpass);
    bandPass.setResonance (6.0f);
    reset();
}

void BoomModule::reset() noexcept
{
    for (auto& section : crossover)
        section.resetState();
    vogState = {};
    bandPass.reset();
    resonantLoop = {};
    tightLowBand = {};
    tightState = {};
    rbass = {};
    airLowPass = {};
}

void BoomModule::update (const Parameters& p, float u0) noexcept
{
    // An out-of-range type is pulled to the nearest valid one.
    type = std::clamp (p.type, (int) boomVog, (int) boomRBassHp);
    source = p.source;
    solo = p.solo;
    rawAmount = p.amount;
    frequencyHz = p.frequencyHz;

    const double a = (double) p.amount * u0;
    // The quality follows frequency and decay: 47.2 Hz and 0.25 s give about 5.37. It never drops
    // below the 0.71 floor.
    quality = std::max (twoPi * frequencyHz * p.decaySeconds / 13.8, (double) vogQualityFloor);
    block.g = std::tan (pi * frequencyHz / rate);
    // R blends from 1/0.71 (about 1.41) at no amount to 1/quality at full amount. VOG uses exactly
    // these coefficients once the intensity reaches 1.
    block.R = 1.0 / ((1.0 - a) * vogQualityFloor + a * quality);
    block.c = 1.0 / ((block.R + block.g) * block.g + 1.0);
    block.d = block.c * block.g;
    block.muted = block.slow = false;
    // Per-sample factor for a 20 ms fade of the VOG integrators while the tuning sits below 1 Hz.
    slowDecay = std::exp (-1.0 / (0.02 * rate));
    for (auto& section : crossover)
        makeLowPass (section, p.crossoverHz, rate, 0.7071);

    // VOG has no bank, so its bank amount is 0 and needsSource reports that no source is read.
    bankAmount = type == boomVog ? 0.0f : (float) a;
    tuneHz = p.tuneHz;
    air = p.air * u0;
}

void BoomModule::setSource (float* left, float* right) noexcept
{
    sourceLeft = left;
    sourceRight = right;
}

BoomModule::VogCoefficients BoomModule::vogCoefficientsAt (float u) const noexcept
{
    if (u >= 1.0f)
        return block;

    VogCoefficients v;
    const double w = vogWeight (u);
    // Below full intensity, the quality blends by the per-sample u times the raw amount rather
    // than by the block-start intensity.
    const double ua = (double) u * rawAmount;
    v.R = 1.0 / (ua * quality + (1.0 - ua) * vogQualityFloor);
    // At u of 0 or less the voice is off, and g, c and d stay zero.
    v.muted = w <= 0.0;
    if (v.muted)
        return v;
    // The tuning falls with the square root of the weight: u = 0.2 gives weight 0.5, so 47.2 Hz
    // drops to about 33.4 Hz.
    const double f = std::sqrt (w) * frequencyHz;
    v.g = std::tan (pi * f / rate);
    v.c = 1.0 / (1.0 + v.g * (v.g + v.R));
    v.d = v.c * v.g;
    // Below 1 Hz the integrators would hold what they have for seconds: they fade instead.
    v.slow = f < 1.0;
    return v;
}

void BoomModule::processVogSample (float& left, float& right, const VogCoefficients& v) noexcept
{
    float* const channels[2] { &left, &right };
    for (size_t ch = 0; ch < 2; ++ch)
    {
        float& x = *channels[ch];
        crossover[ch].tick (x);
        const double l = crossover[ch].y1;
        auto& s = vogState[ch];
        if (v.muted)
        {
            // Muting clears the integrators, so the voice restarts from rest. Solo then passes the
            // low band; otherwise the input stays as it is.
            s = {};
            if (solo)
                x = (float) l;
            continue;
        }
        const float lowBand = (float) l;
        if (v.slow)
        {
            // The decay runs before the step, so with a tuning under 1 Hz the stored energy fades
            // over about 20 ms.
            s[0] *= slowDecay;
            s[1] *= slowDecay;
        }
        const auto h = (float) resonantHighPass (lowBand, v.g, v.c, v.d, v.R, s);
        // The low band gives way to its resonant high-pass.
        x = solo ? h : x - lowBand + h;
    }
}

void BoomModule::process (float* left, float* right, int count, const float* intensity) noexcept
{
    if (type == boomVog)
    {
        // NaN compares unequal to every value, so the first sample always computes its
        // coefficients.
        float lastU = std::numeric_limits<float>::quiet_NaN();
        VogCoefficients v;
        for (int i = 0; i < count; ++i)
        {
            // Once the lever rests, a whole block shares one design.
            if (! (intensity[i] == lastU))
            {
                lastU = intensity[i];
                v = vogCoefficientsAt (lastU);
            }
            processVogSample (left[i], right[i], v);
        }
    }

    float* const channels[2] { left, right };
    // For VOG bankAmount is 0, and the VOG loop runs only for VOG, so only one of the two paths
    // acts on a block. Air follows for every type.
    if (bankAmount > bankThreshold)
    {
        switch (type)
        {
            case boomResonant: processResonant (channels, count); break;
            case boomTight: processTight (channels, count); break;
            case boomRBass: case boomRBassHp: processRBass (channels, count); break;
            default: break;
        }
    }
    if (air > bankThreshold)
        processAir (channels, count);
}

void BoomModule::processResonant (float* const* channels, int count) noexcept
{
    const float A = bankAmount;
    bandPass.setCutoffFrequency (tuneHz);
    BoomResonantLoop::Coefficients c;
    c.lowPass60 = onePoleAt (60.0, rate);
    c.smoothing = onePoleAt (1.7 * tuneHz, rate);
    // The band's corner is held below 0.45 of the rate.
    c.band = onePoleAt (std::min (6.5 * tuneHz, 0.45 * rate), rate);
    c.rise = followerStep (0.005, rate);
    c.fall = followerStep (0.12, rate);

    for (int i = 0; i < count; ++i)
    {
        // The source buffer is band-passed in place around the tune. Its mono sum drives both a
        // saturated direct copy and the loop, and the same sum is added to both channels.
        sourceLeft[i] = bandPass.processSample (0, sourceLeft[i]);
        sourceRight[i] = bandPass.processSample (1, sourceRight[i]);
        const float G = (sourceLeft[i] + sourceRight[i]) * 0.5f;
        const float direct = std::tanh (2.0f * G);
        const float u = std::tanh (1.4f * A * G);
        const float add = resonantLoop.step (u, c) * A * 0.9f + direct * 1.4f * A;
        channels[0][i] += add;
        channels[1][i] += add;
    }
}

void BoomModule::processTight (float* const* channels, int count) noexcept
{
    const double A = bankAmount;
    // Tight reshapes each channel's own signal. Two one-poles at 180 Hz take the low band, which
    // is swapped for the resonant high-pass at the tune. At 96.14 Hz the quality is about 10.94,
    // blended with the floor by the amount.
    const double g = std::tan (pi * tuneHz / rate);
    const double Qt = twoPi * tuneHz * 0.25 / 13.8;
    const double R = 1.0 / ((1.0 - A) * vogQualityFloor + std::max (Qt, (double) vogQualityFloor) * A);
    const double c = 1.0 / ((R + g) * g + 1.0);
    const double d = c * g;
    const float p = onePoleAt (180.0, rate);

    for (size_t ch = 0; ch < 2; ++ch)
    {
        auto& band = tightLowBand[ch];
        auto& s = tightState[ch];
        float* x = channels[ch];
        for (int i = 0; i < count; ++i)
        {
            onePole (band[0], x[i], p);
            const float y2 = onePole (band[1], band[0], p);
            const double h = resonantHighPass (y2, g, c, d, R, s);
            // x - y2 is what lies above the two one-poles; it is added back to the high-passed low
            // band.
            x[i] = (float) (h + (double) (x[i] - y2));
        }
    }
}

void BoomModule::processRBass (float* const* channels, int count) noexcept
{
    const double fs = rate;
    const float A = bankAmount;
    // The tune is held between 20 Hz and a fifth of the rate, and corners above it are capped at
    // 0.45 of the rate.
    const double l = tuneHz < 20.0f ? 20.0 : std::min (0.2 * fs, (double) tuneHz);
    const double ny = 0.45 * fs;
    // h0 in dB grows with the square root of the amount: 1 gives 6 dB, 0.64 gives 0 and 0.25 gives
    // -9. h caps positive values at 12 and scales them by 0.6, so 6 becomes 3.6; below -10 the
    // excess is scaled by 0.45.
    const float h0 = 30.0f * std::sqrt (A) - 24.0f;
    const float harmonicsLevel = std::pow (10.0f, h0 / 20.0f);
    const float h = h0 >= 0.0f ? std::min (h0, 12.0f) * 0.6f : h0 < -10.0f ? (h0 + 10.0f) * 0.45f - 10.0f : h0;
    const float kb = -4.35f * std::pow (10.0f, 1.006f * h / 20.0f);
    const float ka = 2.27f * std::pow (10.0f, 0.932f * h / 20.0f);
    // The mix reaches 1 from an amount of 0.15 on: 0.075 gives 0.5.
    const float wet = std::min (A / 0.15f, 1.0f);
    const float levelRise = followerStep (0.01, fs), levelFall = followerStep (0.03, fs);
    const float harmonicRise = followerStep (0.002, fs), harmonicFall = followerStep (0.1, fs);
    const float p1 = onePoleAt (0.625 * l, fs), p2 = onePoleAt (1.168 * l, fs);
    const bool replacesVoicing = type == boomRBass;

    auto& r = rbass;
    r.levelLowPass.design (std::min (ny, 1.5 * l), 1.4142f, fs);
    r.wideBand.design (std::min (ny, 1.129 * l), 0.5f, fs);
    r.narrowBand.design (std::min (ny, 1.25 * l), 1.4286f, fs);
    r.harmonicLowPass.design (0.7 * l, 1.4142f, fs);
    r.harmonicHighPass1.design (0.5 * l, 1.4142f, fs);
    r.harmonicHighPass2.design (0.5 * l, 1.4142f, fs);
    r.harmonicsHighPass.design (0.9 * l, 1.4142f, fs);
    r.harmonicsLowPass.design (std::min (ny, 2.5 * l), 1.4142f, fs);
    for (size_t ch = 0; ch < 2; ++ch)
    {
        r.ownHighPass[ch].design (std::min (ny, 1.168 * l), 1.25f, fs);
        r.voicingHighPass[ch].design (0.794 * l, 0.7142857f, fs);
        r.voicingBand[ch].design (0.676 * l, 1.0f, fs);
    }

    const float* const sources[2] { sourceLeft, sourceRight };
    for (int i = 0; i < count; ++i)
    {
        const float G = (sourceLeft[i] + sourceRight[i]) * 0.5f;

        // The low band's level sets how much the bass band is lifted or held back.
        const float e = r.levelLowPass.tick (G).lowPass;
        follow (r.levelFollower, std::abs (e), levelRise, levelFall);
        const float levelDb = std::max (-100.0f, 20.0f * std::log10 (r.levelFollower + 1e-6f));
        const float correction = boomLevelCurve (levelDb);
        // The correction applies 2.9 times to the bass band's low part and 1.5 times to the rest.
        // At a -12 dB level, -1.2 dB gives gains of about 0.67 and 0.81.
        const float gB = std::pow (10.0f, 2.9f * correction / 20.0f);
        const float gH = std::pow (10.0f, 1.5f * correction / 20.0f);

        const float bw = r.wideBand.tick (G).bandPass;
        const float ba = r.narrowBand.tick (G).bandPass;
        const float b = ba * 1.4286f * ka + bw * 0.5f * kb;
        const float bl = onePole (r.bassLowPass, b, p1);

        // Harmonics from the band around the tune, normalised by its level and bent by Chebyshev terms.
        float H = r.harmonicLowPass.tick (G).lowPass;
        H = r.harmonicHighPass1.tick (H).highPass;
        H = r.harmonicHighPass2.tick (H).highPass;
        const float L2 = follow (r.harmonicFollower, std::abs (H), harmonicRise, harmonicFall);
        // Normalised by its own follower, the band swings about plus and minus 1. The Chebyshev
        // recurrence T(n+1) = 2x T(n) - T(n-1) then turns a full-scale sine into its 2nd to 5th
        // harmonics, and N is scaled back by L2 to track the band's level.
        const float x = std::clamp (H / (L2 + 1e-4f), -1.0f, 1.0f);
        const float T2 = 2.0f * x * x - 1.0f;
        const float T3 = 2.0f * x * T2 - x;
        const float T4 = 2.0f * x * T3 - T2;
        const float T5 = 2.0f * x * T4 - T3;
        // Below a level of 0.07 the harmonics fade: 0.035 gives about 0.66.
        const float quiet = L2 < 0.07f ? std::pow (L2 / 0.07f, 0.6f) : 1.0f;
        const float N = (0.31f * T2 + 0.19f * T3 + 0.021f * T4 + 0.015f * T5) * L2 * quiet * harmonicsLevel;
        const float harmonics = r.harmonicsLowPass.tick (r.harmonicsHighPass.tick (N).highPass).lowPass;
        // M is shared by both channels: the harmonics band-limited between 0.9 and 2.5 times the
        // tune, plus the level-corrected bass band scaled by the mix.
        const float M = harmonics + ((b - bl) * gH + gB * bl) * wet;

        for (size_t ch = 0; ch < 2; ++ch)
        {
            float own = sources[ch][i];
            const float high = r.ownHighPass[ch].tick (own).highPass;
            const float s = high - onePole (r.ownLowPass[ch], high, p2);
            // In RBass the mix removes the voiced source; in RBassHp it removes the raw source.
            if (replacesVoicing)
                own = 0.911f * r.voicingHighPass[ch].tick (own).highPass + 1.282f * r.voicingBand[ch].tick (own).bandPass;
            // Each channel loses the source (or its voicing) and gains s in proportion to the mix,
            // then M is added.
            channels[ch][i] += (s - own) * wet + M;
        }
    }
}

void BoomModule::processAir (float* const* channels, int count) noexcept
{
    const float c = onePoleAt (8000.0, rate);
    for (size_t ch = 0; ch < 2; ++ch)
    {
        float* x = channels[ch];
        for (int i = 0; i < count; ++i)
        {
            // top is what lies above the 8 kHz one-pole. It is saturated and added: a top of 0.5
            // adds tanh (0.9), about 0.72, times 0.9 times air.
            const float top = x[i] - onePole (airLowPass[ch], x[i], c);
            x[i] += std::tanh (top * 1.8f) * air * 0.9f;
        }
    }
}

} // namespace drevelry
