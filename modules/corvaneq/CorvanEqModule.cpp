/*
 * Runs the two models of the colouring equaliser. The three-band model splits each channel into
 * low, mid and high bands with one-pole low-passes, or with refitted biquads when the host rate
 * matches the fit. It then sends the boosting bands through the voice's saturator, keeps cuts
 * linear, and delays the result by the module's latency. Spectre upsamples through all-pass
 * half-band stages, saturates each boosting band's deviation, downsamples, and crossfades against
 * its own delayed dry path. prepare, then update once per block, then process. update uses
 * lastModel to reset Spectre only when it becomes the chosen model.
 */
#include "modules/corvaneq/CorvanEqModule.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "modules/dsp/GainLaw.h"
#include "modules/dsp/ImpulseResampler.h"
#include "modules/dsp/TanhDifference.h"
#include "modules/dsp/VectorMath.h"
#include "modules/dsp/WideClone.h"

namespace drevelry
{

namespace
{
constexpr std::array<double, CorvanEqModule::numCorners> cornerHz { 200.0, 400.0, 2200.0, 4500.0, 8000.0 };

// 2 pi times each corner, for the one-pole coefficients 1 - exp(-2 pi f / fs).
constexpr std::array<double, CorvanEqModule::numCorners> cornerOmegas { 1256.6371, 2513.2742, 13823.008,
                                                                        28274.334, 50265.484 };

} // namespace

void CorvanEqModule::prepare (double sampleRate, int, int)
{
    rate = sampleRate;
    prepareThreeBand (sampleRate);
    // The delay line gets one slot more than the latency that process asks of it.
    outputDelay.setSlots (latency + 1);
    if (spectreBuilt)
        spectre.prepare (sampleRate);
    // Forgetting the model lets the next update that chooses Spectre reset it, since update resets
    // Spectre only on a change.
    lastModel = -1;
}

void CorvanEqModule::reset() noexcept
{
    resetThreeBand();
    if (spectreBuilt)
        spectre.reset();
    lastModel = -1;
}

void CorvanEqModule::update (const Parameters& p, float blockStartIntensity) noexcept
{
    const float u = blockStartIntensity;
    voice = p.voice;
    // For example 6 dB at a block-start intensity of 0.5 becomes 3 dB.
    lowGainDb = p.lowDb * u;
    midGainDb = p.midDb * u;
    highGainDb = p.highDb * u;

    model = p.model;
    // Switching away from Spectre and back clears its filters and sets blendStart, so its
    // crossfade starts again at its target.
    if (model != lastModel && model == modelSpectreChoice && spectre.isPrepared())
        spectre.reset();
    lastModel = model;

    // While another model runs, the Spectre bands keep their last written values.
    if (model != modelSpectreChoice)
        return;
    for (int b = 0; b < SpectreEq::numBands; ++b)
    {
        const auto& band = p.spectreBands[(size_t) b];
        // Band 0 is the low shelf, band 4 the high shelf, bands 1 to 3 peaks.
        const int32_t type = b == 0 ? SpectreEq::lowShelf : b == SpectreEq::numBands - 1 ? SpectreEq::highShelf
                                                                                          : SpectreEq::peak;
        // designBands compares these against its cache, so unchanged values cost no redesign.
        spectre.bandParams[(size_t) b] = { type, band.frequencyHz, band.gainDb * u, band.q };
    }
}

void CorvanEqModule::process (float* left, float* right, int count) noexcept
{
    float* stereo[2] { left, right };
    // Spectre carries its own latency in its dry path, so outputDelay is skipped for it.
    if (runsSpectre())
    {
        spectre.process (stereo, count);
        return;
    }
    // Spectre chosen but not built leaves the samples as they came, and the delay alone still
    // runs.
    if (model != modelSpectreChoice)
        processThreeBand (stereo, count, rate, voice, lowGainDb, midGainDb, highGainDb);
    outputDelay.processBlock (left, right, count, latency);
}

void CorvanEqModule::prepareThreeBand (double sampleRate)
{
    resetThreeBand();
    // fitRate 0 selects the one-poles, and a rate of 44.1 kHz itself keeps them.
    fitRate = sampleRate > 44100.000001 ? sampleRate : 0.0;
    if (fitRate <= 0.0)
        return;

    for (int c = 0; c < numCorners; ++c)
    {
        // A biquad at the host rate fitted to the one-pole at this corner designed for 44.1 kHz.
        const auto [b0, b1, b2, a1, a2] = designRateMatchedFilter (cornerHz[(size_t) c], sampleRate, 44100.0);
        // A fit outside the stability triangle would run away; the one-poles stay in charge then.
        if (! (std::abs (a2) < 1.0 && std::abs (a1) < a2 + 1.0))
        {
            // One unstable corner drops every fit, so all five corners fall back to one-poles
            // together rather than mixing the two kinds.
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

namespace
{
using Channels = std::array<CorvanEqModule::Channel, 2>;

// Both channels' values in the two lanes of one vector.
typedef double Double2 __attribute__ ((vector_size (16)));

// The voice's saturator over a chunk of boosts, the channels alternating (count is even);
// tapeCoefficient is the Tape voice's one-pole step where no fit runs. A boost of exactly 0 saturates
// to 0 and leaves the Tape voice's low-pass where it is.
void saturateBoosts (Channels& channels, const Biquad& tapeFit, const double* boosts, double* saturated, int count,
                     int voiceIndex, bool fitted, double tapeCoefficient) noexcept
{
    // Pre-drive of 2.5 on every boost before the voice's curve.
    for (int j = 0; j < count; ++j)
        saturated[j] = 2.5 * boosts[j];
    switch (voiceIndex)
    {
        case (int) CorvanVoice::Tube:
            for (int j = 0; j < count; ++j)
                saturated[j] += 0.2;
            tanhDifferenceBlock (saturated, 0.2, saturated, count);
            for (int j = 0; j < count; ++j)
                saturated[j] = boosts[j] != 0.0 ? saturated[j] * 0.41666666 : 0.0;
            return;
        case (int) CorvanVoice::Tape:
        {
            tanhArray (saturated, saturated, count);
            // Local copies, which the stores to the arrays cannot touch, keep the low-pass in registers.
            const Biquad fit = tapeFit;
            std::array<Tdf2State, 2> fitStates { channels[0].fitStates[CorvanEqModule::corner8000],
                                                 channels[1].fitStates[CorvanEqModule::corner8000] };
            std::array<double, 2> onePoles { channels[0].tape8k, channels[1].tape8k };
            const auto lowPass = [&] (int j, Tdf2State& fitState, double& onePole) {
                const double t = saturated[j] * 0.4;
                if (boosts[j] == 0.0)
                    saturated[j] = 0.0;
                else if (fitted)
                    saturated[j] = fitState.tick (fit, t);
                else
                    saturated[j] = onePole += (t - onePole) * tapeCoefficient;
            };
            // count is even and the samples alternate, so j is the left channel and j + 1 the
            // right.
            for (int j = 0; j + 1 < count; j += 2)
            {
                lowPass (j, fitStates[0], onePoles[0]);
                lowPass (j + 1, fitStates[1], onePoles[1]);
            }
            // Writes the register copies back so the Tape low-pass continues across chunks.
            for (size_t ch = 0; ch < 2; ++ch)
            {
                channels[ch].fitStates[CorvanEqModule::corner8000] = fitStates[ch];
                channels[ch].tape8k = onePoles[ch];
            }
            return;
        }
        default:
            for (int j = 0; j < count; ++j)
            {
                // The clamp bounds the cubic x - x^3/3 at ±2/3, so Solid output stays within ±0.4.
                // For a boost of 0.2: 0.5 gives 0.4583, times 0.6 is 0.275.
                const double q = std::clamp (saturated[j], -1.0, 1.0);
                saturated[j] = boosts[j] != 0.0 ? (q - q * q * q / 3.0) * 0.6 : 0.0;
            }
            return;
    }
}
} // namespace

void CorvanEqModule::processThreeBand (float* const* block, int n, double fs, int voiceIndex, float lowDb,
                                       float midDb, float highDb) noexcept
{
    // With all three gains within 0.05 dB the block is left as it is, and the filter states stay
    // where they were.
    if (std::abs (lowDb) <= 0.05f && std::abs (midDb) <= 0.05f && std::abs (highDb) <= 0.05f)
        return;

    const double lowFactor = gainFromDb (lowDb) - 1.0;
    // The mid band's deviation from unity is weighted 1.2 times.
    const double midFactor = (gainFromDb (midDb) - 1.0) * 1.2;
    const double highFactor = gainFromDb (highDb) - 1.0;

    std::array<double, numCorners> c {};
    // For example 200 Hz at 48 kHz gives 1 - exp(-0.02618) ≈ 0.02584.
    for (size_t k = 0; k < c.size(); ++k)
        c[k] = 1.0 - std::exp (-cornerOmegas[k] / fs);
    // The fits serve only the rate they were built for; a block at any other rate uses the
    // one-poles.
    const bool fitted = fitRate > 0.0 && std::abs (fs - fitRate) < 1e-6;

    runCloned (simdPath, [&] () DREVELRY_INLINE_BODY {
        // In passes over chunks: the band split, then the voice's saturator over whole arrays of boosts,
        // then the sum. The split runs both channels at once as the two lanes of one vector (the same
        // operations, lane by lane); the boosts and cuts come out with the channels interleaved.
        Channels states = channels;
        const auto sections = fits;
        // The order 200, 2200, 400, 4500 gives low = 200 Hz low-pass, mid = 2200 minus 400 Hz
        // low-pass, high = input minus 4500 Hz low-pass.
        constexpr std::array<Corner, 4> splitCorners { corner200, corner2200, corner400, corner4500 };
        std::array<Double2, 4> z1, z2, onePoles;
        for (size_t k = 0; k < splitCorners.size(); ++k)
        {
            const auto corner = splitCorners[k];
            z1[k] = Double2 { states[0].fitStates[corner].z1, states[1].fitStates[corner].z1 };
            z2[k] = Double2 { states[0].fitStates[corner].z2, states[1].fitStates[corner].z2 };
        }
        onePoles[0] = Double2 { states[0].lp200, states[1].lp200 };
        onePoles[1] = Double2 { states[0].lp2200, states[1].lp2200 };
        onePoles[2] = Double2 { states[0].lp400, states[1].lp400 };
        onePoles[3] = Double2 { states[0].lp4500, states[1].lp4500 };

        constexpr int chunk = 64;
        std::array<double, 2 * chunk> boosts, cuts, saturated;
        for (int start = 0; start < n; start += chunk)
        {
            // The last chunk may be shorter than 64 samples.
            const int m = std::min (chunk, n - start);
            for (int i = 0; i < m; ++i)
            {
                const Double2 x { block[0][start + i], block[1][start + i] };
                Double2 low, mid, high;
                if (fitted)
                {
                    const auto tick = [&] (size_t k) { return tdf2Tick (sections[splitCorners[k]], x, z1[k], z2[k]); };
                    low = tick (0);
                    // In the fitted path the one-pole states are not advanced, and in the other
                    // path the fit states are not.
                    mid = tick (1) - tick (2);
                    high = x - tick (3);
                }
                else
                {
                    for (size_t k = 0; k < onePoles.size(); ++k)
                        onePoles[k] += (x - onePoles[k]) * c[splitCorners[k]];
                    low = onePoles[0];
                    mid = onePoles[1] - onePoles[2];
                    high = x - onePoles[3];
                }

                // Boosts gather in P for the saturator; cuts stay linear in N.
                Double2 boost {}, cut {};
                (lowFactor >= 0.0 ? boost : cut) += low * lowFactor;
                (midFactor >= 0.0 ? boost : cut) += mid * midFactor;
                (highFactor >= 0.0 ? boost : cut) += high * highFactor;
                // Lane 0 (left) lands at 2i and lane 1 (right) at 2i + 1, the interleaving
                // saturateBoosts expects.
                std::memcpy (boosts.data() + 2 * i, &boost, sizeof boost);
                std::memcpy (cuts.data() + 2 * i, &cut, sizeof cut);
            }

            saturateBoosts (states, sections[corner8000], boosts.data(), saturated.data(), 2 * m, voiceIndex, fitted,
                            c[corner8000]);

            for (int i = 0; i < m; ++i)
                for (size_t ch = 0; ch < 2; ++ch)
                {
                    float& sample = block[ch][start + i];
                    // Cuts carry negative factors, so they subtract from the dry sample while the
                    // saturated boosts add to it.
                    sample = (float) (cuts[2 * (size_t) i + ch] + (double) sample + saturated[2 * (size_t) i + ch]);
                }
        }

        for (size_t ch = 0; ch < 2; ++ch)
        {
            for (size_t k = 0; k < splitCorners.size(); ++k)
                states[ch].fitStates[splitCorners[k]] = { z1[k][ch], z2[k][ch] };
            states[ch].lp200 = onePoles[0][ch];
            states[ch].lp2200 = onePoles[1][ch];
            states[ch].lp400 = onePoles[2][ch];
            states[ch].lp4500 = onePoles[3][ch];
        }
        // The states are written back once, after all chunks.
        channels = states;
    });
}

namespace
{
constexpr double pi = 3.141592653589793;
constexpr double twoPi = 6.283185307179586;
// Each series below stops once a term's magnitude falls to this.
constexpr double seriesEnd = 1e-100;
// One step per sample, so a full crossfade between 0 and 1 takes 64 samples.
constexpr double blendStep = 1.0 / 64.0;

struct StageSpec
{
    int coefficients;
    double transition;
};
} // namespace

std::array<double, SpectreEq::maxCoefficients> SpectreEq::designHalfBand (int count, double transition) noexcept
{
    std::array<double, maxCoefficients> coefficients {};
    // Counts outside 1 to 10 are clamped, and the unused entries of the result stay zero.
    const int n = std::clamp (count, 1, maxCoefficients);

    double k = std::tan ((1.0 - 2.0 * transition) * pi / 4.0);
    k *= k;
    const double s = std::pow (1.0 - k * k, 0.25);
    const double e = 0.5 * (1.0 - s) / (1.0 + s);
    const double e4 = e * e * e * e;
    // q comes from a truncated series in e, which is derived from the squared tangent k of the
    // transition angle.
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
        // Each coefficient comes from the ratio of the two series for its index i, with the order
        // 2n + 1.
        coefficients[(size_t) i - 1] = (1.0 - x) / (1.0 + x);
    }
    return coefficients;
}

void SpectreEq::prepare (double sampleRate)
{
    rate = sampleRate;

    // Stage 0 runs at the lowest rate and needs the steepest transition.
    std::array<StageSpec, maxStages> specs {};
    if (sampleRate < 60000.0)
    {
        factor = 8;
        stages = 3;
        // Each stage doubles the rate, so stages is the base-2 logarithm of factor: three stages
        // for 8, two for 4, one for 2.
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
        // Even-indexed coefficients go to branch A and odd ones to B. For example, 3 coefficients
        // give A two and B one.
        for (int c = 0; c < specs[(size_t) s].coefficients; ++c)
        {
            if (c % 2 == 0)
                stage.coefficientsA[(size_t) stage.countA++] = coefficients[(size_t) c];
            else
                stage.coefficientsB[(size_t) stage.countB++] = coefficients[(size_t) c];
        }
    }

    // About 20.09 Hz: keeps the saturated sum free of the offsets tanh makes of asymmetric bands.
    makeHighPass (saturationHighPass, 126.23308873684526 / twoPi, factor * sampleRate, 1.422603001719349 / 2.0);

    // Type -1 matches no real band, so the first designBands after preparing designs every band.
    const BandParams unset { -1, -1.0, -1.0, -1.0 };
    bandCache.fill (unset);
    bandActive.fill (false);

    prepared = true;
    // Clearing the states here also sets blendStart, so the first block snaps its crossfade to its
    // target.
    reset();
}

void SpectreEq::reset() noexcept
{
    for (auto& channel : channels)
        channel = Channel();
    dryIndex = 0;
    blendStart = true;
}

double SpectreEq::AllPassChain::run (const double* coefficients, int count, double x) noexcept
{
    for (int k = 0; k < count; ++k)
    {
        // Each step is the first-order all-pass y = a(x - previous y) + previous x, and its output
        // feeds the next step.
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
        // Only boosts are active. A zero or negative gain clears that band's states, so it
        // restarts from rest when it boosts again.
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
        // Stage s takes 2^s samples and makes twice as many, so at factor 8 the work grows 1, 2,
        // 4, 8.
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
            // The band's output minus its input is the band's boost on its own.
            const double dk = channel.bandStates[(size_t) b].tick (bandSections[(size_t) b], v) - v;
            saturated += 0.7071067811865476 * std::tanh (3.0 * dk);
            boost += dk;
        }
        // The linear boosts are taken out and replaced by the high-passed sum of saturated boosts.
        work[(size_t) k] = channel.highPassState.tick (saturationHighPass, saturated) + v - boost;
    }

    for (int s = stages - 1; s >= 0; --s)
    {
        const auto& design = stageDesigns[(size_t) s];
        auto& state = channel.stages[(size_t) s];
        const int count = 1 << s;
        for (int k = 0; k < count; ++k)
        {
            // Each even sample through branch A is averaged with the B output held from the
            // previous pair, which delays branch B by one step.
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

    // With no band boosting the target is 0, so the output fades to the delayed dry signal.
    const bool anyActive = std::find (bandActive.begin(), bandActive.end(), true) != bandActive.end();
    const double target = anyActive ? 1.0 : 0.0;
    if (blendStart)
    {
        // The first block after a reset starts at its target rather than ramping from the last
        // value.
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
            // The value read before the overwrite entered 5 samples ago, the module's latency.
            const double d = channel.dry[(size_t) dryIndex];
            channel.dry[(size_t) dryIndex] = input;

            const double value = processOversampled (channel, input);
            double out;
            // The two ends skip the arithmetic so a settled blend passes value or dry exactly.
            if (blend >= 1.0)
                out = value;
            else if (blend <= 0.0)
                out = d;
            else
                out = d + (value - d) * blend;
            channelData[ch][i] = (float) out;
        }
        // One index is shared by both channels, so it advances once per sample pair.
        dryIndex = (dryIndex + 1) % dryLength;
    }
}

} // namespace drevelry
