/*
 * Runs a stereo ladder low-pass and, at rates above 44.1 kHz, a fitted biquad section after it, so
 * that the pair answers as the ladder does at 44.1 kHz. designForRate builds or fetches a design
 * per rate: for each of 40 log-spaced cutoffs, a remapped ladder cutoff and five section
 * parameters, both interpolated at run time. prepareRecord picks one filter chain or one chain per
 * interleaved phase for oversampled engines, each phase running at the base rate. process filters
 * a copy of the block, then blends it into the dry signal with a 10 ms raised-cosine fade whenever
 * the capped cutoff crosses 19 kHz.
 */
#include "modules/filter/FilterModule.h"
#include "modules/filter/StoredFilterDesigns.h"
#include "modules/dsp/KeptDesigns.h"
#include "modules/dsp/VectorMath.h"

#include <algorithm>
#include <cmath>
#include <complex>

namespace drevelry
{

namespace
{
constexpr double pi = 3.141592653589793;
constexpr double twoPi = 6.283185307179586;
// The rate whose ladder response every design reproduces.
constexpr double referenceRate = 44100.0;
// Designs are fitted at this one resonance only.
constexpr double designedResonance = 0.1;
// Fit frequencies per cutoff, and the denser grid that bounds a candidate section's peak gain.
constexpr size_t gridPoints = 64, gainCheckPoints = 256;
constexpr size_t maxCachedDesigns = 16;
// During a glide, section coefficients change once per this many samples.
constexpr int sectionChunk = 16;

using SectionParams = FilterDesign::SectionParams;

bool needsDesign (double rate) noexcept
{
    // The small margin keeps a rate that lands a hair above 44100 through arithmetic from getting
    // a design; any rate at or below it runs the plain ladder.
    return rate > 44100.000001;
}

// Design cutoff n, 200 Hz to 20 kHz in 40 log-spaced steps.
double designCutoffHz (int n) noexcept
{
    // Inverse of designPosition: n = 0 gives 200 Hz, n = 39 gives 200 x 100 = 20 kHz, n = 20 about
    // 2.12 kHz.
    return 200.0 * std::pow (100.0, n / 39.0);
}

struct DesignPosition
{
    size_t index;
    double fraction;
};

// Cutoff to a fractional design index, clamped to 200 Hz..20 kHz. The index is capped at 38 so
// that i + 1 stays a valid design; 20 kHz gives i = 38, fraction 1. Example: 2 kHz gives pos 19.5,
// so i = 19, fraction 0.5.
DesignPosition designPosition (double cutoffHz) noexcept
{
    const double pos = 39.0 * std::clamp (std::log (cutoffHz / 200.0) / std::log (100.0), 0.0, 1.0);
    const int i = std::min ((int) pos, 38);
    return { (size_t) i, pos - i };
}

void fetchDesign (FilterRecord& record, double rate)
{
    // A design marked ready for this exact rate is kept; any other, including a not-ready one for
    // a rate needing none, is asked for again.
    if (! (record.design.ready && record.design.rate == rate))
        record.design = FilterModule::designForRate (rate);
}

void setSectionCutoff (FilterSectionState& state, const FilterDesign& design, double cutoffHz) noexcept
{
    // Only the coefficients are copied to channel 1, so each channel keeps its own x and y history
    // across a cutoff change.
    makeFilterSection (state.channels[0], FilterModule::sectionParamsAt (design, cutoffHz), design.rate);
    auto& other = state.channels[1];
    other.b0 = state.channels[0].b0;
    other.b1 = state.channels[0].b1;
    other.b2 = state.channels[0].b2;
    other.a1 = state.channels[0].a1;
    other.a2 = state.channels[0].a2;
}

void setLadderCutoff (StereoLadder& ladder, const FilterRecord& record, double cutoffHz) noexcept
{
    // With a design active the ladder is given the fitted cutoff, which makes it match the
    // reference-rate ladder; otherwise it takes the requested cutoff unchanged.
    ladder.setCutoffHz (
        (float) (record.designActive ? FilterModule::fittedCutoffHz (record.design, cutoffHz) : cutoffHz));
}

void ensureLength (std::array<std::vector<float>, 2>& buffer, size_t length)
{
    // Grows only; a longer buffer is never shrunk, and added samples are zero.
    for (auto& channel : buffer)
        if (channel.size() < length)
            channel.resize (length, 0.0f);
}

double sectionResponseDb (const Biquad& section, const BiquadPhasor& phasor) noexcept
{
    // The floor turns a zero magnitude into -600 dB instead of minus infinity, keeping the squared
    // errors finite.
    return 20.0 * std::log10 (std::max (1e-30, biquadMagnitudeAt (section, phasor)));
}

struct SimplexResult
{
    SectionParams params;
    double error;
};

// Nelder-Mead over the five section parameters, a fixed 600 rounds.
template <typename ErrorFunction>
SimplexResult fitSectionSimplex (const ErrorFunction& errorOf, const SectionParams& start)
{
    constexpr size_t vertices = 6;
    constexpr std::array<double, 5> spread { 0.5, 0.3, 0.5, 0.3, 0.5 };
    // Six vertices span the five parameters: the start and one vertex offset along each parameter
    // by spread.
    std::array<SimplexResult, vertices> v;
    v[0] = { start, errorOf (start) };
    for (size_t j = 0; j < 5; ++j)
    {
        auto p = start;
        p[j] += spread[j];
        v[j + 1] = { p, errorOf (p) };
    }

    const auto along = [] (const SectionParams& from, const SectionParams& to, double amount) {
        SectionParams p;
        for (size_t j = 0; j < 5; ++j)
            p[j] = from[j] + (to[j] - from[j]) * amount;
        return p;
    };

    for (int round = 0; round < 600; ++round)
    {
        // Ascending by error, so v[0] is the best vertex and v[5] the worst.
        std::stable_sort (v.begin(), v.end(), [] (const auto& a, const auto& b) { return a.error < b.error; });
        SectionParams centroid {};
        for (size_t i = 0; i < vertices - 1; ++i)
            for (size_t j = 0; j < 5; ++j)
                centroid[j] += v[i].params[j] / (double) (vertices - 1);

        auto& worst = v[vertices - 1];
        // along at 2 lands as far beyond the centroid as the worst vertex lies before it: the
        // reflection.
        const SectionParams reflected = along (worst.params, centroid, 2.0);
        const double reflectedError = errorOf (reflected);
        if (reflectedError < v[0].error)
        {
            // The reflection beat every vertex, so one more step of the same size is tried and the
            // better of the two kept.
            const SectionParams expanded = along (worst.params, centroid, 3.0);
            const double expandedError = errorOf (expanded);
            worst = expandedError < reflectedError ? SimplexResult { expanded, expandedError }
                                                   : SimplexResult { reflected, reflectedError };
        }
        else if (reflectedError < v[vertices - 2].error)
        {
            worst = { reflected, reflectedError };
        }
        else
        {
            // Neither reflection helped enough: try the point halfway between the centroid and the
            // worst vertex; failing that, pull every vertex halfway toward the best.
            const SectionParams contracted = along (centroid, worst.params, 0.5);
            const double contractedError = errorOf (contracted);
            if (contractedError < worst.error)
                worst = { contracted, contractedError };
            else
                for (size_t i = 1; i < vertices; ++i)
                {
                    v[i].params = along (v[i].params, v[0].params, 0.5);
                    v[i].error = errorOf (v[i].params);
                }
        }
    }

    // No sort follows the last round, so the best vertex is searched for.
    size_t best = 0;
    for (size_t i = 1; i < vertices; ++i)
        if (v[i].error < v[best].error)
            best = i;
    return v[best];
}

// zInv the unit delay at the frequency, b the ladder's pole for the cutoff: a design evaluates the same
// grid for hundreds of cutoffs, so each is worked out once.
double ladderResponseDb (std::complex<double> zInv, double b, double res) noexcept
{
    // One stage, unity gain at DC: at zInv = 1 it is (1 - b) x 1 / (1 - b). Four stages are
    // cascaded below.
    const std::complex<double> g1 = (1.0 - b) * (0.76923076923 + 0.23076923076 * zInv) / (1.0 - b * zInv);
    const std::complex<double> g2 = g1 * g1;
    const std::complex<double> g4 = g2 * g2;

    // The framework's ladder, linearised: drive 1.2 in front, its feedback stage at 1.008, output x 1.2.
    const double k = 4.0 * (0.9 * res + 0.1);
    const double K = k * (std::pow (1.008, -2.642) * 0.6103 + 0.3903) * 1.008;
    const double C = (1.0 + 0.5 * k) * (std::pow (1.2, -2.642) * 0.6103 + 0.3903) * 1.2 * 1.2;
    const std::complex<double> h = C * g4 / (1.0 + K * zInv * g4);
    return 20.0 * std::log10 (std::max (1e-30, std::abs (h)));
}

} // namespace

void makeFilterSection (Biquad& biquad, const FilterDesign::SectionParams& p, double fs) noexcept
{
    // The logistic keeps both radii between 0 and 0.93, inside the unit circle, so any parameters
    // give a stable section; p[0] = 0 gives radius 0.465. p[1] and p[3] are the natural logs of
    // the pole and zero frequencies in Hz, p[4] the gain in dB.
    const double poleRadius = 0.93 / (1.0 + std::exp (-p[0]));
    const double zeroRadius = 0.93 / (1.0 + std::exp (-p[2]));
    const double gain = std::pow (10.0, p[4] / 20.0);
    biquad.b0 = gain;
    biquad.b1 = -2.0 * gain * zeroRadius * std::cos (twoPi * std::exp (p[3]) / fs);
    biquad.b2 = gain * zeroRadius * zeroRadius;
    biquad.a1 = -2.0 * poleRadius * std::cos (twoPi * std::exp (p[1]) / fs);
    biquad.a2 = poleRadius * poleRadius;
}

void FilterModule::update (const Parameters& parameters, float blockStartIntensity) noexcept
{
    // Recomputed only when cutoffInputs reports a change. Intensity 1 keeps the parameter, 0 gives
    // 20 kHz, between them the geometric mean: 2 kHz at intensity 0.5 gives 20000 x 0.1^0.5, about
    // 6325 Hz.
    if (cutoffInputs.changed (parameters.cutoffHz, blockStartIntensity))
        cutoffHz = 20000.0f * std::pow (parameters.cutoffHz / 20000.0f, blockStartIntensity);
    record.crushRate = parameters.crushRateHz;
}

void FilterModule::prepare (double sampleRate, int maximumBlockSize, int oversamplingFactor)
{
    prepareRecord (record, sampleRate, maximumBlockSize, oversamplingFactor);
}

void FilterModule::prepareRecord (FilterRecord& record, double sampleRate, int blockSize, int factor)
{
    // A ladder prepared again snaps to the cutoff it was last given, as the framework's does; a record
    // prepared again starts as a new one would, gliding in from the ladder's first cutoff.
    record.ladder = {};
    record.ladder.prepare (sampleRate);
    for (auto& channel : record.wet)
        channel.assign ((size_t) std::max (blockSize, 1), 0.0f);
    // The fade crosses 0..1 in 0.01 x sampleRate samples, 10 ms: 480 samples at 48 kHz.
    record.fadeStep = (float) (1.0 / (0.01 * sampleRate));
    // Negative marks no fade yet, so the first processed block snaps to its target instead of
    // fading.
    record.fadeState = -1.0f;

    if (factor < 2)
    {
        // A record once prepared for an oversampled engine must not keep its phases.
        record.phaseCount = 1;
        record.designActive = needsDesign (sampleRate);
        fetchDesign (record, sampleRate);
        record.section.clear();
    }
    else
    {
        // Each phase is a stream at the base rate, so ladders and designs are set up for
        // sampleRate / factor.
        preparePhases (record, factor, sampleRate / factor, blockSize);
    }
}

void FilterModule::preparePhases (FilterRecord& record, int factor, double baseRate, int blockSize)
{
    record.phaseRate = baseRate;
    // Capped at maxPhases; a factor of 1 leaves the phase state untouched.
    record.phaseCount = factor <= 1 ? 1 : std::min (factor, FilterRecord::maxPhases);
    if (record.phaseCount == 1)
        return;

    record.phaseCounter = 0;
    // Each phase gets about blockSize / phases samples; the + 2 covers the uneven split. 512
    // samples over 4 phases gives 130.
    const int phaseBlock = std::max (blockSize, 1) / record.phaseCount + 2;
    for (int p = 0; p < record.phaseCount; ++p)
    {
        record.phaseLadders[(size_t) p] = {};
        record.phaseLadders[(size_t) p].prepare (baseRate);
        record.phaseSections[(size_t) p].clear();
    }
    for (auto& channel : record.phaseScratch)
        channel.assign ((size_t) phaseBlock, 0.0f);
    // Whether to design is judged at the base rate: 4x oversampling of 48 kHz still needs a 48 kHz
    // design.
    record.designActive = needsDesign (baseRate);
    fetchDesign (record, baseRate);
}

void FilterModule::reset (FilterRecord& record) noexcept
{
    record.ladder.reset();
    // As after prepare, the next block snaps to its target without a fade.
    record.fadeState = -1.0f;
    record.section.clear();
    if (record.phaseCount > 1)
    {
        for (int p = 0; p < record.phaseCount; ++p)
        {
            record.phaseLadders[(size_t) p].reset();
            record.phaseSections[(size_t) p].clear();
        }
        record.phaseCounter = 0;
    }
}

void FilterModule::process (FilterRecord& record, float* left, float* right, int count, double cutoffHz)
{
    auto& wet = record.wet;
    // Filtering runs on the wet copy; left and right stay dry until the blend below.
    ensureLength (wet, (size_t) count);
    std::copy (left, left + count, wet[0].begin());
    std::copy (right, right + count, wet[1].begin());

    // The cutoff is held below 0.45 x crushRate: a crush rate of 8 kHz caps it at 3600 Hz. Below
    // 19 kHz the filter counts as engaged.
    const double capped = std::min (0.45 * record.crushRate, cutoffHz);
    const bool engaged = capped < 19000.0;
    // Clamping keeps every design lookup inside the 200 Hz..20 kHz span the designs cover.
    const double c = std::clamp (capped, 200.0, 20000.0);

    // The filters run on every block, engaged or not, so their state is current when they fade in.
    if (record.phaseCount < 2)
    {
        float* channels[2] { wet[0].data(), wet[1].data() };
        setLadderCutoff (record.ladder, record, c);
        record.ladder.process (channels[0], channels[1], count);
        if (record.designActive)
            processSections (record.section, record.design, channels, count, c);
    }
    else
    {
        const int phases = record.phaseCount;
        for (int p = 0; p < phases; ++p)
            setLadderCutoff (record.phaseLadders[(size_t) p], record, c);
        StereoLadder::processPhases (record.phaseLadders.data(), phases, record.phaseCounter, wet[0].data(),
                                     wet[1].data(), count);
        if (record.designActive)
        {
            auto& scratch = record.phaseScratch;
            ensureLength (scratch, (size_t) (count / phases + 1));
            float* channels[2] { scratch[0].data(), scratch[1].data() };
            for (int p = 0; p < phases; ++p)
            {
                // phaseCounter is the phase of this block's first sample, so phase p starts at
                // index (p - phaseCounter) mod phases. With 4 phases and counter 3, phase 3 starts
                // at 0 and phase 0 at 1.
                const int first = ((p - record.phaseCounter) % phases + phases) % phases;
                int taken = 0;
                // Gathers every phases-th sample of this phase: at most count / phases + 1, which
                // is why scratch was sized so. With count 10 and 4 phases, phase at 0 takes 0, 4,
                // 8.
                for (int i = first; i < count; i += phases, ++taken)
                {
                    scratch[0][(size_t) taken] = wet[0][(size_t) i];
                    scratch[1][(size_t) taken] = wet[1][(size_t) i];
                }
                // Each phase keeps its own section state, so its recursion sees only its own
                // stream at the base rate.
                processSections (record.phaseSections[(size_t) p], record.design, channels, taken, c);
                taken = 0;
                for (int i = first; i < count; i += phases, ++taken)
                {
                    wet[0][(size_t) i] = scratch[0][(size_t) taken];
                    wet[1][(size_t) i] = scratch[1][(size_t) taken];
                }
            }
        }
        // Carries the interleave into the next block, whatever its length.
        record.phaseCounter = (record.phaseCounter + count) % phases;
    }

    const float target = engaged ? 1.0f : 0.0f;
    if (record.fadeState < 0.0f)
        record.fadeState = target;

    if (record.fadeState != target)
    {
        float* block[2] { left, right };
        float fade = record.fadeState;
        for (int i = 0; i < count; ++i)
        {
            // The fade moves linearly by fadeStep toward the target and stops on it; g maps it
            // through a raised cosine, 0 to 1.
            fade = fade < target ? std::min (target, fade + record.fadeStep) : std::max (target, fade - record.fadeStep);
            const float g = 0.5f - 0.5f * std::cos ((float) pi * fade);
            for (size_t ch = 0; ch < 2; ++ch)
                block[ch][i] += (wet[ch][(size_t) i] - block[ch][i]) * g;
        }
        record.fadeState = fade;
    }
    else if (engaged)
    {
        std::copy (wet[0].begin(), wet[0].begin() + count, left);
        std::copy (wet[1].begin(), wet[1].begin() + count, right);
    }
}

FilterDesign FilterModule::designForRate (double rate)
{
    // Designs are kept by rate in one static store of up to maxCachedDesigns, shared by every
    // module. The lambda supplies a design: a stored one whose rate matches exactly, else one
    // fitted by designCurve.
    static KeptDesigns<double, FilterDesign, maxCachedDesigns> designs;
    return designs.get (rate, [rate]
    {
        const auto stored = std::find_if (storedFilterDesigns.begin(), storedFilterDesigns.end(),
                                          [rate] (const FilterDesign& held) { return held.rate == rate; });
        if (stored != storedFilterDesigns.end())
            return *stored;
        FilterDesign design;
        designCurve (design, rate);
        return design;
    });
}

double FilterModule::targetResponseDb (double f, double cutoffHz, double fs, double res) noexcept
{
    // The ladder's response at f Hz for a cutoff, with unit delay and pole worked out at rate fs.
    return ladderResponseDb (std::polar (1.0, -twoPi * f / fs), std::exp (-twoPi * cutoffHz / fs), res);
}

void FilterModule::designCurve (FilterDesign& design, double rate)
{
    design.rate = rate;
    // Rates at or below 44.1 kHz get a design marked not ready and nothing fitted.
    design.ready = needsDesign (rate);
    if (! design.ready)
        return;

    std::array<double, gridPoints> fA {};
    std::array<BiquadPhasor, gridPoints> phasorA {};
    std::array<std::complex<double>, gridPoints> zInvA {}, zInvReference {};
    // The fit grid runs log-spaced from 20 Hz to the lower of 0.45 x rate and 20 kHz; the gain
    // check grid always reaches 0.45 x rate.
    const double topA = std::min (0.45 * rate, 20000.0);
    for (size_t i = 0; i < gridPoints; ++i)
    {
        fA[i] = 20.0 * std::pow (topA / 20.0, (double) i / (gridPoints - 1));
        phasorA[i] = biquadPhasorAt (fA[i], rate);
        zInvA[i] = std::polar (1.0, -twoPi * fA[i] / rate);
        zInvReference[i] = std::polar (1.0, -twoPi * fA[i] / referenceRate);
    }
    std::array<BiquadPhasor, gainCheckPoints> phasorB {};
    for (size_t j = 0; j < gainCheckPoints; ++j)
        phasorB[j] = biquadPhasorAt (20.0 * std::pow (0.45 * rate / 20.0, (double) j / (gainCheckPoints - 1)), rate);

    // Pole radius about 0.698 at 10 kHz, zero radius about 0.661 at 11 kHz, gain -1 dB.
    const SectionParams defaultStart { 1.1, std::log (10000.0), 0.9, std::log (11000.0), -1.0 };
    SectionParams warmStart = defaultStart;

    // High cutoffs first: each fit starts from the section of the cutoff above it.
    for (int n = FilterDesign::numCutoffs - 1; n >= 0; --n)
    {
        const double fc = designCutoffHz (n);
        std::array<double, gridPoints> target {}, weight {}, residual {};
        const double referencePole = std::exp (-twoPi * fc / referenceRate);
        for (size_t i = 0; i < gridPoints; ++i)
        {
            target[i] = ladderResponseDb (zInvReference[i], referencePole, designedResonance);
            // Weight is 0 where the target is at or below -40 dB and 1 at or above 0 dB, then
            // squared: -20 dB gives 0.25. Above 16 kHz it is halved.
            const double w = std::clamp ((target[i] + 40.0) / 40.0, 0.0, 1.0);
            weight[i] = w * w * (fA[i] > 16000.0 ? 0.5 : 1.0);
        }

        // Weighted squared dB distance between the ladder at the design rate, given a log cutoff,
        // and the 44.1 kHz ladder at fc.
        const auto cutoffError = [&] (double logCutoff) {
            const double pole = std::exp (-twoPi * std::exp (logCutoff) / rate);
            double sum = 0.0;
            for (size_t i = 0; i < gridPoints; ++i)
            {
                const double d = ladderResponseDb (zInvA[i], pole, designedResonance) - target[i];
                sum += weight[i] * d * d;
            }
            return sum;
        };

        double best = std::log (fc);
        double bestError = cutoffError (best);
        for (int l = 0; l <= 60; ++l)
        {
            // Coarse scan of 61 log cutoffs in steps of 0.025, from about 0.30 fc to 1.35 fc; l =
            // 48 is fc itself.
            const double candidate = std::log (fc) - 1.2 + 1.5 * l / 60.0;
            const double error = cutoffError (candidate);
            if (error < bestError)
            {
                best = candidate;
                bestError = error;
            }
        }

        // Golden-section search within one scan step of the best; 30 rounds shrink the 0.05
        // interval to about 2.7e-8.
        double lo = best - 0.025, hi = best + 0.025;
        for (int round = 0; round < 30; ++round)
        {
            const double o = 0.618034 * (hi - lo);
            if (cutoffError (hi - o) < cutoffError (lo + o))
                hi = lo + o;
            else
                lo = hi - o;
        }
        const double fitted = (lo + hi) / 2.0;
        design.fittedLogCutoff[(size_t) n] = fitted;

        const double fittedPole = std::exp (-twoPi * std::exp (fitted) / rate);
        for (size_t i = 0; i < gridPoints; ++i)
            residual[i] = target[i] - ladderResponseDb (zInvA[i], fittedPole, designedResonance);

        const auto sectionError = [&] (const SectionParams& p) {
            Biquad section;
            makeFilterSection (section, p, rate);
            double sum = 0.0;
            for (size_t i = 0; i < gridPoints; ++i)
            {
                const double d = sectionResponseDb (section, phasorA[i]) - residual[i];
                sum += weight[i] * d * d;
            }
            return sum;
        };
        const auto largestGainDb = [&] (const SectionParams& p) {
            Biquad section;
            makeFilterSection (section, p, rate);
            double largest = -1e300;
            for (const auto& phasor : phasorB)
                largest = std::max (largest, sectionResponseDb (section, phasor));
            return largest;
        };

        std::vector<SectionParams> starts { warmStart };
        // The top cutoff is fitted first and has no neighbour to start from, so two more starts
        // are tried; corner is never below 2 kHz.
        if (n == FilterDesign::numCutoffs - 1)
        {
            const double corner = std::max (2000.0, fc);
            starts.push_back (defaultStart);
            starts.push_back ({ 1.5, std::log (corner), 1.2, std::log (1.1 * corner), -1.0 });
        }

        // Only fits peaking at most 12 dB over the check grid are taken; if none qualifies, the
        // warm start's parameters are stored unchanged.
        SimplexResult chosen { warmStart, 1e300 };
        for (const auto& start : starts)
        {
            const auto result = fitSectionSimplex (sectionError, start);
            if (result.error < chosen.error && largestGainDb (result.params) <= 12.0)
                chosen = result;
        }
        design.sectionParams[(size_t) n] = chosen.params;
        warmStart = chosen.params;
    }
}

double FilterModule::fittedCutoffHz (const FilterDesign& design, double cutoffHz) noexcept
{
    const auto [i, t] = designPosition (cutoffHz);
    const auto& fitted = design.fittedLogCutoff;
    // Interpolates in log frequency between neighbouring fitted cutoffs.
    return std::exp (fitted[i] + t * (fitted[i + 1] - fitted[i]));
}

FilterDesign::SectionParams FilterModule::sectionParamsAt (const FilterDesign& design, double cutoffHz) noexcept
{
    const auto [i, t] = designPosition (cutoffHz);
    const auto& lower = design.sectionParams[i];
    const auto& upper = design.sectionParams[i + 1];
    SectionParams p;
    for (size_t j = 0; j < p.size(); ++j)
        p[j] = lower[j] + t * (upper[j] - lower[j]);
    return p;
}

void FilterModule::processSections (FilterSectionState& state, const FilterDesign& design, float* const* channels,
                                    int count, double cutoffHz) noexcept
{
    const double target = std::log (cutoffHz);
    // The first call snaps to the target cutoff without a glide.
    if (! state.initialised)
    {
        state.updatesLeft = 0;
        state.initialised = true;
        state.currentLogCutoff = state.targetLogCutoff = target;
        setSectionCutoff (state, design, cutoffHz);
    }
    if (target != state.targetLogCutoff)
    {
        // A 50 ms glide in the log domain, redesigned every 16 samples.
        state.targetLogCutoff = target;
        // The glide lasts design.rate x 0.05 samples, e.g. 4800 at 96 kHz, and logStep is the
        // change per sample.
        state.updatesLeft = std::max (1, (int) std::lround (design.rate * 0.05));
        state.logStep = (target - state.currentLogCutoff) / state.updatesLeft;
    }

    const auto pair = [&state] (double Biquad::*member) {
        return DoublePair { state.channels[0].*member, state.channels[1].*member };
    };
    // The history is carried in lanes through the whole call and written back to both sections at
    // the end.
    DoublePair x1 = pair (&Biquad::x1), x2 = pair (&Biquad::x2), y1 = pair (&Biquad::y1), y2 = pair (&Biquad::y2);
    for (int start = 0; start < count; start += sectionChunk)
    {
        const int length = std::min (sectionChunk, count - start);
        if (state.updatesLeft > 0)
        {
            // A chunk advances the glide by as many samples as it holds; at the end the current
            // cutoff is set to the target so rounding in the steps leaves no drift.
            const int k = std::min (length, (int) state.updatesLeft);
            state.currentLogCutoff += state.logStep * k;
            state.updatesLeft -= k;
            if (state.updatesLeft == 0)
                state.currentLogCutoff = state.targetLogCutoff;
            setSectionCutoff (state, design, std::exp (state.currentLogCutoff));
        }
        // The channels side by side as the lanes of one recursion, each with its own section's
        // coefficients and the arithmetic of Biquad::tick.
        const DoublePair b0 = pair (&Biquad::b0), b1 = pair (&Biquad::b1), b2 = pair (&Biquad::b2);
        const DoublePair a1 = pair (&Biquad::a1), a2 = pair (&Biquad::a2);
        for (int i = start; i < start + length; ++i)
        {
            const DoublePair x { (double) channels[0][i], (double) channels[1][i] };
            const DoublePair y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
            x2 = x1;
            x1 = x;
            y2 = y1;
            y1 = y;
            channels[0][i] = (float) y[0];
            channels[1][i] = (float) y[1];
        }
    }
    for (size_t ch = 0; ch < 2; ++ch)
    {
        auto& section = state.channels[ch];
        section.x1 = x1[ch];
        section.x2 = x2[ch];
        section.y1 = y1[ch];
        section.y2 = y2[ch];
    }
}

} // namespace drevelry
