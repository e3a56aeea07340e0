/*
 * Provides two equalisers that work on a stereo block in place. The three-band path splits each
 * sample into a band below 200 Hz, a 400 to 2200 Hz mid and a band above 4500 Hz, adds cuts
 * linearly and sends the summed boosts through a voice-dependent saturator. Above 44.1 kHz it can
 * replace its one-poles with biquad fits built in prepare. SpectreEq oversamples by 2, 4 or 8
 * through cascaded half-band allpass stages, replaces each boosting band's linear gain with a
 * high-passed tanh of it, and crossfades against a delayed dry copy as bands switch on and off.
 * bindParameters must run before updateSettings.
 */
#include "modules/CorvanEqModule.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>
#include <cmath>

#include "modules/dsp/GainLaw.h"
#include "modules/dsp/ImpulseResampler.h"
#include "modules/dsp/TanhDifference.h"

namespace drevelry
{

namespace
{
constexpr std::array<double, CorvanEqModule::numCorners> cornerHz { 200.0, 400.0, 2200.0, 4500.0, 8000.0 };

// 2 pi times each corner, for the one-pole coefficients 1 - exp(-2 pi f / fs).
constexpr std::array<double, CorvanEqModule::numCorners> cornerOmegas { 1256.6371, 2513.2742, 13823.008,
                                                                        28274.334, 50265.484 };

// Each key names three parameters, such as ceq_sp_ls_db, _hz and _q. updateSettings treats index 0
// as the low shelf, the last index as the high shelf and the others as peaks.
constexpr std::array<const char*, SpectreEq::numBands> bandKeys { "ls", "p1", "p2", "p3", "hs" };
} // namespace

void CorvanEqModule::bindParameters (juce::AudioProcessorValueTreeState& parameters)
{
    modelValue = parameters.getRawParameterValue ("ceq_model");
    voiceValue = parameters.getRawParameterValue ("ceq_voice");
    lowValue = parameters.getRawParameterValue ("ceq_low");
    midValue = parameters.getRawParameterValue ("ceq_mid");
    highValue = parameters.getRawParameterValue ("ceq_high");
    for (size_t b = 0; b < bandKeys.size(); ++b)
    {
        const juce::String prefix = juce::String ("ceq_sp_") + bandKeys[b];
        bandValues[b] = { parameters.getRawParameterValue (prefix + "_db"),
                          parameters.getRawParameterValue (prefix + "_hz"),
                          parameters.getRawParameterValue (prefix + "_q") };
    }
}

void CorvanEqModule::updateSettings (float blockStartIntensity, int& lastModel) noexcept
{
    const float u = blockStartIntensity;
    voice = (int) voiceValue->load();
    lowGainDb = lowValue->load() * u;
    midGainDb = midValue->load() * u;
    highGainDb = highValue->load() * u;

    model = (int) modelValue->load();
    // Entering the Spectre model clears its filters only if prepare has already run. lastModel
    // belongs to the caller and is updated on every call, so each switch is seen once.
    if (model != lastModel && model == modelSpectreChoice && spectre.isPrepared())
        spectre.reset();
    lastModel = model;

    if (model != modelSpectreChoice)
        return;
    for (int b = 0; b < SpectreEq::numBands; ++b)
    {
        const auto& values = bandValues[(size_t) b];
        const int32_t type = b == 0 ? SpectreEq::lowShelf : b == SpectreEq::numBands - 1 ? SpectreEq::highShelf
                                                                                          : SpectreEq::peak;
        // Only the gain is scaled by the block-start intensity; frequency and Q pass through. At
        // zero intensity, designBands makes every band inactive.
        spectre.bandParams[(size_t) b] = { type, values.frequency->load(), values.gainDb->load() * u, values.q->load() };
    }
}

void CorvanEqModule::prepare (double sampleRate)
{
    resetThreeBand();
    // The fits are built only above 44.1 kHz; the epsilon keeps 44100 itself out. A fitRate of 0
    // makes processThreeBand use the one-poles.
    fitRate = sampleRate > 44100.000001 ? sampleRate : 0.0;
    if (fitRate <= 0.0)
        return;

    for (int c = 0; c < numCorners; ++c)
    {
        const auto [b0, b1, b2, a1, a2] = designRateMatchedFilter (cornerHz[(size_t) c], sampleRate, 44100.0);
        // A fit outside the stability triangle would run away; the one-poles stay in charge then.
        if (! (std::abs (a2) < 1.0 && std::abs (a1) < a2 + 1.0))
        {
            // One unstable corner disables every fit, including those already written, because
            // processThreeBand checks only fitRate.
            fitRate = 0.0;
            return;
        }
        auto& fit = fits[(size_t) c];
        fit.b0 = b0;
        fit.b1 = b1;
        fit.b2 = b2;
        fit.a1 = a1;
        fit.a2 = a2;
    }
}

void CorvanEqModule::resetThreeBand() noexcept
{
    for (auto& channel : channels)
        channel = Channel();
}

void CorvanEqModule::processThreeBand (float* const* block, int n, double fs, int voiceIndex, float lowDb,
                                       float midDb, float highDb) noexcept
{
    // When all three gains are within 0.05 dB of zero the block is bypassed, and the filter states
    // do not advance.
    if (std::abs (lowDb) <= 0.05f && std::abs (midDb) <= 0.05f && std::abs (highDb) <= 0.05f)
        return;

    const double lowFactor = gainFromDb (lowDb) - 1.0;
    // The mid factor is 1.2 times larger than the others for the same gain. Each factor's sign
    // decides whether its band joins the boosts or the cuts.
    const double midFactor = (gainFromDb (midDb) - 1.0) * 1.2;
    const double highFactor = gainFromDb (highDb) - 1.0;

    std::array<double, numCorners> c {};
    for (size_t k = 0; k < c.size(); ++k)
        c[k] = 1.0 - std::exp (-cornerOmegas[k] / fs);
    // The fits apply only at the exact rate prepare built them for. Any other fs falls back to
    // one-poles computed from this block's rate.
    const bool fitted = fitRate > 0.0 && std::abs (fs - fitRate) < 1e-6;

    for (int ch = 0; ch < 2; ++ch)
    {
        auto& state = channels[(size_t) ch];
        float* data = block[ch];
        for (int i = 0; i < n; ++i)
        {
            const double x = data[i];
            double low, mid, high;
            if (fitted)
            {
                auto& s = state.fitStates;
                low = s[corner200].tick (fits[corner200], x);
                mid = s[corner2200].tick (fits[corner2200], x) - s[corner400].tick (fits[corner400], x);
                high = x - s[corner4500].tick (fits[corner4500], x);
            }
            else
            {
                state.lp200 += (x - state.lp200) * c[corner200];
                state.lp2200 += (x - state.lp2200) * c[corner2200];
                state.lp400 += (x - state.lp400) * c[corner400];
                state.lp4500 += (x - state.lp4500) * c[corner4500];
                low = state.lp200;
                mid = state.lp2200 - state.lp400;
                high = x - state.lp4500;
            }

            // Boosts gather in P for the saturator; cuts stay linear in N.
            double boost = 0.0, cut = 0.0;
            (lowFactor >= 0.0 ? boost : cut) += low * lowFactor;
            (midFactor >= 0.0 ? boost : cut) += mid * midFactor;
            (highFactor >= 0.0 ? boost : cut) += high * highFactor;

            double saturated = 0.0;
            // Boosts never reach the output linearly; only the saturator's response to 2.5 times
            // their sum is added. With no boost, the tape filter also holds still.
            if (boost != 0.0)
            {
                const double v = 2.5 * boost;
                switch (voiceIndex)
                {
                    case (int) CorvanVoice::Tube:
                        saturated = tanhDifference (v + 0.2, 0.2) * 0.41666666;
                        break;
                    case (int) CorvanVoice::Tape:
                    {
                        // The small-signal gain here is 2.5 × 0.4 = 1, before the 8 kHz smoothing.
                        const double t = std::tanh (v) * 0.4;
                        if (fitted)
                            saturated = state.fitStates[corner8000].tick (fits[corner8000], t);
                        else
                            saturated = state.tape8k += (t - state.tape8k) * c[corner8000];
                        break;
                    }
                    default:
                    {
                        // Any other voice index uses a clipped cubic. Its slope near zero is 2.5 ×
                        // 0.6 = 1.5, and its output never exceeds (2/3) × 0.6 = 0.4 in magnitude.
                        const double q = std::clamp (v, -1.0, 1.0);
                        saturated = (q - q * q * q / 3.0) * 0.6;
                        break;
                    }
                }
            }
            data[i] = (float) (cut + x + saturated);
        }
    }
}


namespace
{
constexpr double pi = 3.141592653589793;
constexpr double twoPi = 6.283185307179586;
// The series sums in designHalfBand stop at the first term whose magnitude is at most this.
constexpr double seriesEnd = 1e-100;
// The wet/dry blend moves 1/64 per sample, so a full switch takes 64 samples.
constexpr double blendStep = 1.0 / 64.0;

struct StageSpec
{
    int coefficients;
    double transition;
};
} // namespace

// Derives the allpass coefficients of a polyphase half-band filter from its transition width. k
// and q come from the width; then, for each coefficient, two alternating series in powers of q are
// summed until their terms vanish and mapped through (1 - x) / (1 + x). count is clamped to
// 1..maxCoefficients, and the unused entries stay zero.
std::array<double, SpectreEq::maxCoefficients> SpectreEq::designHalfBand (int count, double transition) noexcept
{
    std::array<double, maxCoefficients> coefficients {};
    const int n = std::clamp (count, 1, maxCoefficients);

    double k = std::tan ((1.0 - 2.0 * transition) * pi / 4.0);
    k *= k;
    const double s = std::pow (1.0 - k * k, 0.25);
    const double e = 0.5 * (1.0 - s) / (1.0 + s);
    const double e4 = e * e * e * e;
    const double q = e * (1.0 + e4 * (2.0 + e4 * (15.0 + 150.0 * e4)));
    const double order = 2.0 * n + 1.0;

    for (int i = 1; i <= n; ++i)
    {
        double numerator = 0.0;
        for (int j = 0;; ++j)
        {
            const double term = ((j & 1) != 0 ? -1.0 : 1.0) * std::pow (q, (double) j * (j + 1))
                                * std::sin ((2.0 * j + 1.0) * i * pi / order);
            numerator += term;
            if (std::abs (term) <= seriesEnd)
                break;
        }
        numerator *= std::pow (q, 0.25);

        double denominator = 0.5;
        for (int j = 1;; ++j)
        {
            const double term = ((j & 1) != 0 ? -1.0 : 1.0) * std::pow (q, (double) j * j)
                                * std::cos (2.0 * j * i * pi / order);
            denominator += term;
            if (std::abs (term) <= seriesEnd)
                break;
        }

        const double w2 = (numerator / denominator) * (numerator / denominator);
        const double x = std::sqrt ((1.0 - w2 * k) * (1.0 - w2 / k)) / (1.0 + w2);
        coefficients[(size_t) i - 1] = (1.0 - x) / (1.0 + x);
    }
    return coefficients;
}

void SpectreEq::prepare (double sampleRate)
{
    rate = sampleRate;

    // Stage 0 runs at the lowest rate and needs the steepest transition.
    std::array<StageSpec, maxStages> specs {};
    // Rates below 60 kHz oversample by 8 in three doubling stages, rates below 120 kHz by 4 in
    // two, and higher rates by 2 in one. At 44.1 kHz the bands therefore run at 352.8 kHz.
    if (sampleRate < 60000.0)
    {
        factor = 8;
        stages = 3;
        specs = { { { 8, 0.02631 }, { 4, 0.1366 }, { 3, 0.1933 } } };
    }
    else if (sampleRate < 120000.0)
    {
        factor = 4;
        stages = 2;
        specs = { { { 8, 0.07267 }, { 3, 0.1366 }, { 0, 0.0 } } };
    }
    else
    {
        factor = 2;
        stages = 1;
        specs = { { { 10, 0.0727 }, { 0, 0.0 }, { 0, 0.0 } } };
    }

    for (int s = 0; s < maxStages; ++s)
    {
        auto& stage = stageDesigns[(size_t) s];
        stage = Stage();
        if (s >= stages)
            continue;
        const auto coefficients = designHalfBand (specs[(size_t) s].coefficients, specs[(size_t) s].transition);
        for (int c = 0; c < specs[(size_t) s].coefficients; ++c)
        {
            // Even-indexed coefficients feed branch A and odd ones feed branch B, so stage 0's 8
            // coefficients give four per branch.
            if (c % 2 == 0)
                stage.coefficientsA[(size_t) stage.countA++] = coefficients[(size_t) c];
            else
                stage.coefficientsB[(size_t) stage.countB++] = coefficients[(size_t) c];
        }
    }

    // About 20.09 Hz: keeps the saturated sum free of the offsets tanh makes of asymmetric bands.
    makeHighPass (saturationHighPass, 126.23308873684526 / twoPi, factor * sampleRate, 1.422603001719349 / 2.0);

    const BandParams unset { -1, -1.0, -1.0, -1.0 };
    // Every cached field is -1, so on the first designBands after prepare any band with other
    // values counts as changed and is designed.
    bandCache.fill (unset);
    bandActive.fill (false);

    prepared = true;
    reset();
}

void SpectreEq::reset() noexcept
{
    for (auto& channel : channels)
        channel = Channel();
    dryIndex = 0;
    // blendStart makes the next process jump straight to its target instead of ramping.
    blendStart = true;
}

double SpectreEq::AllPassChain::run (const double* coefficients, int count, double x) noexcept
{
    for (int k = 0; k < count; ++k)
    {
        // Each section is a first-order allpass, y = a (x - y_prev) + x_prev, and the sections run
        // in series; a count of 0 passes x through unchanged.
        const double y = (x - outMemory[(size_t) k]) * coefficients[k] + inMemory[(size_t) k];
        inMemory[(size_t) k] = x;
        outMemory[(size_t) k] = y;
        x = y;
    }
    return x;
}

void SpectreEq::designBands() noexcept
{
    const double oversampledRate = factor * rate;
    for (int b = 0; b < numBands; ++b)
    {
        const auto& params = bandParams[(size_t) b];
        if (params == bandCache[(size_t) b])
            continue;
        bandCache[(size_t) b] = params;
        // Only a positive gain makes a band active. A zero or negative gain resets that band's
        // states on both channels and leaves its section undesigned.
        bandActive[(size_t) b] = params.gainDb > 0.0;
        if (! bandActive[(size_t) b])
        {
            for (auto& channel : channels)
                channel.bandStates[(size_t) b].reset();
            continue;
        }

        auto& section = bandSections[(size_t) b];
        if (params.type == lowShelf)
            makeLowShelfQ (section, params.frequency, params.gainDb, params.q, oversampledRate);
        else if (params.type == peak)
            makePeak (section, params.frequency, params.gainDb, params.q, oversampledRate);
        else
            makeHighShelfQ (section, params.frequency, params.gainDb, params.q, oversampledRate);
    }
}

double SpectreEq::processOversampled (Channel& channel, double x) noexcept
{
    std::array<double, maxFactor> work {}, next {};
    work[0] = x;

    for (int s = 0; s < stages; ++s)
    {
        const auto& design = stageDesigns[(size_t) s];
        auto& state = channel.stages[(size_t) s];
        // Stage s turns 2^s samples into 2^(s+1): branch A gives each even output and branch B the
        // odd one. After all stages, work holds factor samples.
        const int count = 1 << s;
        for (int k = 0; k < count; ++k)
        {
            next[(size_t) (2 * k)] = state.upA.run (design.coefficientsA.data(), design.countA, work[(size_t) k]);
            next[(size_t) (2 * k + 1)] = state.upB.run (design.coefficientsB.data(), design.countB, work[(size_t) k]);
        }
        work = next;
    }

    for (int k = 0; k < factor; ++k)
    {
        const double v = work[(size_t) k];
        double saturated = 0.0, boost = 0.0;
        for (int b = 0; b < numBands; ++b)
        {
            if (! bandActive[(size_t) b])
                continue;
            // dk is what the band adds to v. Its linear part is removed through boost and replaced
            // by 0.7071 tanh(3 dk), summed over bands and high-passed, so a small boost comes out
            // about 2.12 times as large.
            const double dk = channel.bandStates[(size_t) b].tick (bandSections[(size_t) b], v) - v;
            saturated += 0.7071067811865476 * std::tanh (3.0 * dk);
            boost += dk;
        }
        work[(size_t) k] = channel.highPassState.tick (saturationHighPass, saturated) + v - boost;
    }

    for (int s = stages - 1; s >= 0; --s)
    {
        const auto& design = stageDesigns[(size_t) s];
        auto& state = channel.stages[(size_t) s];
        const int count = 1 << s;
        for (int k = 0; k < count; ++k)
        {
            // Downsampling reverses the stages, halving the count each time. Each output averages
            // branch A on the even sample with the branch-B result held from the previous odd
            // sample.
            next[(size_t) k] = 0.5 * (state.downA.run (design.coefficientsA.data(), design.countA, work[(size_t) (2 * k)])
                                      + state.downHeld);
            state.downHeld = state.downB.run (design.coefficientsB.data(), design.countB, work[(size_t) (2 * k + 1)]);
        }
        work = next;
    }
    return work[0];
}

void SpectreEq::process (float* const* channelData, int n) noexcept
{
    designBands();

    const bool anyActive = std::find (bandActive.begin(), bandActive.end(), true) != bandActive.end();
    const double target = anyActive ? 1.0 : 0.0;
    if (blendStart)
    {
        blend = target;
        blendStart = false;
    }

    for (int i = 0; i < n; ++i)
    {
        blend = blend < target ? std::min (target, blend + blendStep) : std::max (target, blend - blendStep);

        for (int ch = 0; ch < 2; ++ch)
        {
            auto& channel = channels[(size_t) ch];
            const float input = channelData[ch][i];
            // The dry sample is read before it is overwritten, so it is the input from dryLength
            // samples earlier. processOversampled still runs at blend 0, which keeps the filters
            // current for the next crossfade.
            const double d = channel.dry[(size_t) dryIndex];
            channel.dry[(size_t) dryIndex] = input;

            const double value = processOversampled (channel, input);
            double out;
            if (blend >= 1.0)
                out = value;
            else if (blend <= 0.0)
                out = d;
            else
                out = d + (value - d) * blend;
            channelData[ch][i] = (float) out;
        }
        dryIndex = (dryIndex + 1) % dryLength;
    }
}

} // namespace drevelry
