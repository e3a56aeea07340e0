#include "modules/cassette/CassetteModule.h"
#include "modules/dsp/BranchFree.h"
#include "modules/dsp/GainLaw.h"
#include "modules/dsp/IntensityLaw.h"
#include "modules/dsp/VectorMath.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <system_error>
#include <thread>

#include "modules/cassette/CassetteResponseTable.h"
#include "modules/dsp/RadixTwoFft.h"
#include "modules/dsp/SharedDesigns.h"

namespace drevelry
{

namespace
{
constexpr double pi = 3.141592653589793;

// The band splitter passes the lows and rolls off towards 16 kHz; its complement is the high band.
constexpr float bandFirHz[] { 40, 500, 630, 800, 1000, 1250, 1600, 2000, 2500, 3150, 4000, 5000, 6300, 8000,
                              10000, 12500, 16000 };
constexpr float bandFirGains[] { 1.0f, 0.9947f, 0.9885f, 0.9793f, 0.9669f, 0.9477f, 0.9163f, 0.8732f, 0.8128f,
                                 0.7282f, 0.6179f, 0.4996f, 0.3683f, 0.2466f, 0.1405f, 0.0603f, 0.0f };
constexpr float lowDetectHz[] { 20, 1600, 2000, 2500, 3150, 4000, 5000, 6300, 8000, 10000, 12500, 16000, 20000 };
constexpr float lowDetectDb[] { 0.0f, 0.0f, -0.375f, -0.875f, -1.75f, -3.125f, -4.875f, -7.375f, -10.625f,
                                -14.375f, -19.875f, -27.75f, -33.75f };
constexpr float highDetectHz[] { 20, 500, 800, 1000, 1250, 1600, 2000, 2500, 3150, 4000, 5000, 6300, 20000 };
constexpr float highDetectDb[] { -60.0f, -60.0f, -29.5f, -26.875f, -24.0f, -20.625f, -17.625f, -14.625f,
                                 -11.625f, -8.75f, -5.875f, -4.625f, 0.0f };

constexpr float cassetteAmountPoints[] { 0.0f, 0.25f, 0.5f, 0.75f, 1.0f };
constexpr float cassetteRatioTable[] { 0.9084f, 0.7927f, 0.6652f, 0.5586f, 0.4735f };
constexpr float cassetteOffsetTable[] { -1.809f, -0.915f, 0.233f, 1.258f, 2.063f };

// The compander's gains pivot on this detected level (dB).
constexpr double pivotDb = (double) 23.01f;

constexpr int designBins = 4096;            // half of the 8,192-point design spectrum
constexpr int designSize = 2 * designBins;
constexpr int maxDesignThreads = 8;

// NaN-safe clamp: a value that is not above lo (NaN included) gives lo.
float clampFinite (float x, float lo, float hi) noexcept
{
    return x > lo ? (x < hi ? x : hi) : lo;
}

int roundedChoice (float x) noexcept
{
    return (int) std::lround (clampFinite (x, -1.0f, 4.0f));
}

// Positions of the samples of one phase in a chunk: i = first, first + phases, ...
// The tape convolver's block, by measurement: longer blocks save transforms but lengthen the direct head.
int tapeBlockSize (int taps) noexcept
{
    return taps <= 384 ? 32 : 64;
}

int firstOfPhase (int phase, int counter, int phases) noexcept
{
    return ((phase - counter) % phases + phases) % phases;
}

// Without oversampling the one phase is the whole chunk: a plain copy, which runs in vectors.
template <typename T>
int gather (const T* source, int count, int first, int stride, T* dest) noexcept
{
    if (stride == 1)
    {
        const int k = std::max (0, count - first);
        std::copy_n (source + first, k, dest);
        return k;
    }
    int k = 0;
    for (int i = first; i < count; i += stride)
        dest[k++] = source[i];
    return k;
}

template <typename T>
void scatter (const T* source, int count, int first, int stride, T* dest) noexcept
{
    if (stride == 1)
    {
        std::copy_n (source, std::max (0, count - first), dest + first);
        return;
    }
    int k = 0;
    for (int i = first; i < count; i += stride)
        dest[i] = source[k++];
}
} // namespace

void CassetteModule::update (const Parameters& parameters, float) noexcept
{
    amount = clampFinite (parameters.amount, 0.0f, 1.0f);
    brightness = clampFinite (parameters.brightness, 0.0f, 1.0f);
    setTone();
    setTapeType (roundedChoice (parameters.type), parameters.age, roundedChoice (parameters.quality));
}

//==============================================================================
// Preparation

void CassetteModule::prepare (double sampleRate, int, int factor)
{
    tapeFactor = std::max (1, factor);
    tapeRate = sampleRate / tapeFactor;
    prepareConvolver (sampleRate, factor);

    // Odd, so that the response keeps an integer centre at every rate.
    tapeTaps = (int32_t) std::lround (tapeRate * 257.0 / 44100.0) | 1;
    tapeResponses = SharedDesigns<TapeResponses>::get (cassetteResponseTable, { tapeRate, (double) tapeTaps, 0.0 },
                                                       [this] { return designResponses (tapeRate, tapeTaps); });

    for (auto& history : tapeHistory)
        history.prepare (tapeTaps, historyRoom);
    if (tapeFactor >= 2)
        for (auto& bank : tapePhases)
            bank.prepare (tapeFactor, tapeTaps, historyRoom);
    tapeBlend.assign ((size_t) (strengthSlots + 1) * (size_t) tapeTaps, 0.0);
    tapeBlend[0] = 1.0;
    heldTaps.assign ((size_t) tapeTaps, 0.0);
    previousSlots.fill (-1);

    const int phases = tapeFactor >= 2 ? tapePhases[0].count : 1;
    tapeConvolver.uniformPartitions = PartitionedConvolver::allUniform;
    tapeConvolver.prepare (tapeBlockSize (tapeTaps), 1, tapeTaps, 2 * phases);
    settleSamples = tapeTaps * phases;
    clearSettledForm();

    tapeTypeApplied = -1;
    tapeQualityApplied = -1;
    tapeAgeApplied = -1.0f;
    setTapeType (tapeType, tapeAge, tapeQuality);
}

void CassetteModule::prepareConvolver (double sampleRate, int factor)
{
    compRate = sampleRate;
    compFactor = std::max (1, factor);
    compBaseRate = compRate / compFactor;
    compTaps = (int32_t) std::lround (compBaseRate * 255.0 / 44100.0) | 1;
    compCenter = (compTaps - 1) / 2;

    companderFirs = SharedDesigns<CompanderFirs>::get (bandFirHz, { compBaseRate, (double) compTaps, 0.0 }, [this]
    {
        return CompanderFirs {
            designFir (compBaseRate, compTaps, bandFirHz, bandFirGains, (int) std::size (bandFirHz), false),
            designFir (compBaseRate, compTaps, lowDetectHz, lowDetectDb, (int) std::size (lowDetectHz), true),
            designFir (compBaseRate, compTaps, highDetectHz, highDetectDb, (int) std::size (highDetectHz), true)
        };
    });

    for (auto& history : compHistory)
        history.prepare (compTaps, historyRoom);
    // Blocks run the three FIRs partitioned at every rate (the direct sums within rounding, without
    // latency, at a fraction of the cost); the one-sample form keeps the direct sums.
    for (auto& bank : compPhases)
        bank.prepare (compFactor, compTaps, historyRoom);
    compConvolver.uniformPartitions = PartitionedConvolver::allUniform;
    compConvolver.prepare (32, 3, compTaps, 2 * compFactor);
    compConvolver.loadImpulseChannel (0, companderFirs->band.data(), compTaps);
    compConvolver.loadImpulseChannel (1, companderFirs->lowDetect.data(), compTaps);
    compConvolver.loadImpulseChannel (2, companderFirs->highDetect.data(), compTaps);

    lowPower = {};
    highPower = {};
    lowLevel = highLevel = highSlowLevel = 0.0;
    setTone();
}

// Frequency sampling of a zero-phase response, interpolated in log frequency, then a Hann window.
std::vector<double> CassetteModule::designFir (double baseRate, int taps, const float* freqs, const float* gains,
                                               int count, bool inDb)
{
    std::vector<double> binGain ((size_t) designBins + 1);
    std::vector<double> lnFreqs ((size_t) count);
    for (int j = 0; j < count; ++j)
        lnFreqs[(size_t) j] = std::log ((double) freqs[j]);
    const double lnFirst = lnFreqs.front();
    const double lnLast = lnFreqs.back();
    for (int k = 0; k <= designBins; ++k)
    {
        const double f = baseRate / 2.0 * k / designBins;
        const double x = std::log (std::max (f, 1.0));
        double g;
        if (x <= lnFirst)
            g = gains[0];
        else if (x >= lnLast)
            g = gains[count - 1];
        else
        {
            int j = 1;
            while (j < count - 1 && lnFreqs[(size_t) j] < x)
                ++j;
            const double x0 = lnFreqs[(size_t) j - 1], x1 = lnFreqs[(size_t) j];
            g = gains[j - 1] + ((double) gains[j] - gains[j - 1]) * (x - x0) / (x1 - x0);
        }
        binGain[(size_t) k] = inDb ? std::pow (10.0, g / 20.0) : g;
    }

    // cos (pi k m / 4096) repeats every 8,192 steps of k m, so one table serves every tap.
    std::vector<double> cosine ((size_t) designSize);
    for (int j = 0; j < designSize; ++j)
        cosine[(size_t) j] = std::cos (pi * j / designBins);

    const int n = taps;
    const int centre = (n - 1) / 2;
    std::vector<double> sumAtOffset ((size_t) centre + 1);
    for (int m = 0; m <= centre; ++m)
    {
        double sum = binGain[0] + binGain[(size_t) designBins] * cosine[(size_t) ((designBins * m) & (designSize - 1))];
        for (int k = 1; k < designBins; ++k)
            sum += 2.0 * binGain[(size_t) k] * cosine[(size_t) ((k * m) & (designSize - 1))];
        sumAtOffset[(size_t) m] = sum / designSize;
    }

    std::vector<double> fir ((size_t) n);
    for (int i = 0; i < n; ++i)
        fir[(size_t) i] = sumAtOffset[(size_t) std::abs (i - centre)]
                          * (0.5 - 0.5 * std::cos (2.0 * pi * (i + 1) / (n + 1)));
    return fir;
}

// Minimum-phase FIRs of every table entry at eight strengths, by the folded real cepstrum. Two
// entries share each cepstrum transform, and two strengths each inverse transform: all of them are
// real sequences, so one rides in the real part and the other in the imaginary part. Entry pairs are
// independent, so they are spread over worker threads; each pair's arithmetic is the same whichever
// thread runs it.
CassetteModule::TapeResponses CassetteModule::designResponses (double rate, int taps)
{
    const int n = designSize;
    RadixTwoFft fft;
    fft.prepare (n);

    // Where each bin falls on the grid: the same for every entry.
    std::array<double, cassetteGridSize> lnGrid {};
    for (int j = 0; j < cassetteGridSize; ++j)
        lnGrid[(size_t) j] = std::log ((double) cassetteFreqGrid[j]);
    std::vector<int> upper ((size_t) designBins + 1);
    std::vector<double> weight ((size_t) designBins + 1, 0.0);
    for (int i = 0, j = 1; i <= designBins; ++i)
    {
        const double x = std::log (std::max (i * rate / n, 1.0));
        if (x <= lnGrid.front())
            upper[(size_t) i] = 0;
        else if (x >= lnGrid.back())
            upper[(size_t) i] = cassetteGridSize;
        else
        {
            while (lnGrid[(size_t) j] < x)
                ++j;
            upper[(size_t) i] = j;
            weight[(size_t) i] = (x - lnGrid[(size_t) j - 1]) / (lnGrid[(size_t) j] - lnGrid[(size_t) j - 1]);
        }
    }
    const double nepersPerDb = std::log (10.0) / 20.0;
    const auto logMagnitude = [&] (int entry, int i)
    {
        const float* values = cassetteResponseTable[entry];
        const int j = upper[(size_t) i];
        if (j == 0)
            return values[0] * nepersPerDb;
        if (j == cassetteGridSize)
            return values[cassetteGridSize - 1] * nepersPerDb;
        return (values[j - 1] + ((double) values[j] - values[j - 1]) * weight[(size_t) i]) * nepersPerDb;
    };

    // The inverse transforms run unscaled: 1 / 8192 is a power of two, so folding it into the window
    // (and into the cepstrum's fold) gives the same values as scaling every output.
    const double inverseScale = 1.0 / n;
    std::vector<double> window ((size_t) taps);
    for (int i = 0; i < taps; ++i)
        window[(size_t) i] = (i < taps / 2 ? 1.0 : 0.5 + 0.5 * std::cos (i * pi / (taps - 1))) * inverseScale;

    // Everything is allocated here, so that the workers only compute.
    TapeResponses responses ((size_t) cassetteResponseCount * strengthSlots * (size_t) taps);

    struct Scratch
    {
        std::vector<double> re, im, stepRe[2], stepIm[2], powerRe, powerIm;
    };
    const int workers = std::clamp ((int) std::thread::hardware_concurrency(), 1, maxDesignThreads);
    std::vector<Scratch> scratches ((size_t) workers);
    for (auto& scratch : scratches)
    {
        for (auto* v : { &scratch.re, &scratch.im })
            v->resize ((size_t) n);
        for (auto* v : { &scratch.stepRe[0], &scratch.stepRe[1], &scratch.stepIm[0], &scratch.stepIm[1], &scratch.powerRe,
                         &scratch.powerIm })
            v->resize ((size_t) designBins + 1);
    }

    const auto designPairs = [&] (int firstPair, int pairStride)
    {
        const auto bins = (size_t) designBins + 1;
        auto& [re, im, stepRe, stepIm, powerRe, powerIm] = scratches[(size_t) firstPair];
        const auto at = [&fft] (int i) { return (size_t) fft.permutedIndex (i); };

        for (int pair = 2 * firstPair; pair < cassetteResponseCount; pair += 2 * pairStride)
        {
            // Real cepstra of the two entries' even log spectra. The inverse transforms leave their
            // output in bit-reversed order, which the forward one takes as it stands.
            for (int i = 0; i <= designBins; ++i)
            {
                re[(size_t) i] = logMagnitude (pair, i);
                im[(size_t) i] = logMagnitude (pair + 1, i);
                if (i > 0 && i < designBins)
                {
                    re[(size_t) (n - i)] = re[(size_t) i];
                    im[(size_t) (n - i)] = im[(size_t) i];
                }
            }
            fft.inverseUnscaledToPermuted (re.data(), im.data());

            // Folding onto positive quefrencies makes the log spectrum that of a minimum-phase filter.
            for (int p = 0; p < n; ++p)
            {
                const int i = fft.permutedIndex (p); // the quefrency stored at p
                const double fold = i == 0 || i == designBins ? inverseScale
                                    : i < designBins          ? 2.0 * inverseScale
                                                              : 0.0;
                re[(size_t) p] *= fold;
                im[(size_t) p] *= fold;
            }
            fft.forwardPermuted (re.data(), im.data());

            // The two entries' log spectra, and from them exp (Z s / 8) as the s-th power of exp (Z / 8):
            // one complex exponential per bin instead of eight, as accurate as the direct ones (whose
            // large phases lose as many bits).
            const auto step = [] (double logRe, double logIm, double& stepReAt, double& stepImAt)
            {
                const double magnitude = std::exp (logRe / strengthSlots);
                const double phase = logIm / strengthSlots;
                stepReAt = magnitude * std::cos (phase);
                stepImAt = magnitude * std::sin (phase);
            };
            for (size_t k = 0; k < bins; ++k)
            {
                const auto mirror = (n - k) & (size_t) (n - 1);
                step (0.5 * (re[k] + re[mirror]), 0.5 * (im[k] - im[mirror]), stepRe[0][k], stepIm[0][k]);
                step (0.5 * (im[k] + im[mirror]), -0.5 * (re[k] - re[mirror]), stepRe[1][k], stepIm[1][k]);
            }

            for (int e = 0; e < 2; ++e)
            {
                std::copy (stepRe[e].begin(), stepRe[e].end(), powerRe.begin());
                std::copy (stepIm[e].begin(), stepIm[e].end(), powerIm.begin());
                for (int slot = 1; slot < strengthSlots; slot += 2)
                {
                    // Spectrum of slot + i x (slot + 1); both are Hermitian, so the output is
                    // slot's FIR in the real part and the next slot's in the imaginary part.
                    for (int k = 0; k <= designBins; ++k)
                    {
                        const auto b = (size_t) k;
                        const double aRe = powerRe[b], aIm = powerIm[b];
                        const double sRe = stepRe[e][b], sIm = stepIm[e][b];
                        const double nextRe = aRe * sRe - aIm * sIm;
                        const double nextIm = aRe * sIm + aIm * sRe;
                        powerRe[b] = nextRe * sRe - nextIm * sIm;
                        powerIm[b] = nextRe * sIm + nextIm * sRe;

                        re[b] = aRe - nextIm;
                        im[b] = aIm + nextRe;
                        if (k > 0 && k < designBins)
                        {
                            re[(size_t) (n - k)] = aRe + nextIm;
                            im[(size_t) (n - k)] = nextRe - aIm;
                        }
                    }
                    fft.inverseUnscaledToPermuted (re.data(), im.data());

                    double* lower = responses.data() + responseOffset (pair + e, slot, taps);
                    double* higher = lower + taps;
                    for (int i = 0; i < taps; ++i)
                    {
                        lower[i] = re[at (i)] * window[(size_t) i];
                        higher[i] = im[at (i)] * window[(size_t) i];
                    }
                }
            }
        }
    };

    std::vector<std::thread> threads;
    for (int w = 1; w < workers; ++w)
    {
        try
        {
            threads.emplace_back (designPairs, w, workers);
        }
        catch (const std::system_error&)
        {
            // No thread to spare: this thread designs that share itself.
            designPairs (w, workers);
        }
    }
    designPairs (0, workers);
    for (auto& thread : threads)
        thread.join();
    static_assert (cassetteResponseCount % 2 == 0);
    return responses;
}

void CassetteModule::reset() noexcept
{
    for (auto& history : compHistory)
        history.clear();
    for (auto& history : tapeHistory)
        history.clear();
    for (auto& bank : compPhases)
        bank.clear();
    compConvolver.reset();
    if (tapeFactor >= 2)
        for (auto& bank : tapePhases)
            bank.clear();
    lowPower = {};
    highPower = {};
    lowLevel = highLevel = highSlowLevel = 0.0;
    previousSlots.fill (-1);
    tapeConvolver.reset();
    clearSettledForm();
}

void CassetteModule::clearSettledForm() noexcept
{
    settledSlot = runSlot = -1;
    settledFraction = runFraction = 0.0f;
    runLength = 0;
    rowSamplesSinceLoad.fill (0);
}

//==============================================================================
// Settings

double CassetteModule::interpolateTable (const float* table, float x) noexcept
{
    if (! (x > 0.0f))
        return table[0];
    if (x > 1.0f)
        return table[4];
    const int quarter = std::min ((int) (x * 4.0f), 3);
    const double x0 = cassetteAmountPoints[quarter], x1 = cassetteAmountPoints[quarter + 1];
    return table[quarter] + ((double) table[quarter + 1] - table[quarter]) * (x - x0) / (x1 - x0);
}

void CassetteModule::setTone() noexcept
{
    if (! toneInputs.changed (amount, brightness, compRate))
        return;
    ratio = interpolateTable (cassetteRatioTable, amount);
    offsetDb = interpolateTable (cassetteOffsetTable, amount);
    const double d = std::clamp ((amount - 0.5) * 2.0, -1.0, 1.0);
    hfOffsetDb = (brightness - 0.5) * 4.9 + (d <= 0.0 ? (double) 1.98f : (double) 1.98f - (double) 0.58f * d);
    slowWeight = (1.0 - d) * (double) 0.05f;

    const auto coefficient = [this] (double ms) { return std::exp (-1.0 / (compRate * ms * 0.001)); };
    lowPowerCoef = 1.0 - coefficient (7.0);
    highPowerCoef = 1.0 - coefficient (5.0);
    lowRelease = coefficient (15.0);
    highRelease = coefficient (d <= 0.0 ? 80.0 : 80.0 + 10.0 * d);
    slowRelease = coefficient (200.0);
}

void CassetteModule::setTapeType (int type, float age, int quality) noexcept
{
    tapeType = std::clamp (type, 0, 3);
    tapeQuality = std::clamp (quality, 0, 3);
    tapeAge = clampFinite (age, 0.0f, 1.0f);

    if (tapeType == tapeTypeApplied && tapeQuality == tapeQualityApplied
        && std::abs (tapeAge - tapeAgeApplied) < 0.0001f)
        return;

    tapeTypeApplied = tapeType;
    tapeQualityApplied = tapeQuality;
    tapeAgeApplied = tapeAge;
    if (tapeType == 0 || tapeResponses == nullptr)
        return;

    const int a = std::clamp ((int) std::floor (tapeAge * 10.0f), 0, 10);
    const int b = std::min (a + 1, 10);
    const float t = tapeAge * 10.0f - (float) a;
    const int base = ((tapeType - 1) * cassetteQualities + tapeQuality) * cassetteAgeSteps;
    const int taps = tapeTaps;
    for (int slot = 1; slot <= strengthSlots; ++slot)
    {
        const double* from = tapeResponses->data() + responseOffset (base + a, slot, taps);
        const double* to = tapeResponses->data() + responseOffset (base + b, slot, taps);
        double* blend = tapeBlend.data() + (size_t) slot * (size_t) taps;
        for (int i = 0; i < taps; ++i)
            blend[i] = from[i] + (to[i] - from[i]) * t;
    }
    // The convolver's taps are stale: a settled strength loads the new blend at once.
    settledSlot = -1;
}

//==============================================================================
// Processing

void CassetteModule::process (float* left, float* right, int count, const float* intensity) noexcept
{
    PerIntensity curveAt (intensityCurve);
    for (int offset = 0; offset < count; offset += maxChunk)
    {
        const int m = std::min (maxChunk, count - offset);
        for (int i = 0; i < m; ++i)
            strengthScratch[(size_t) i] = curveAt (intensity[offset + i]);
        processBlock (left + offset, right + offset, m, intensity + offset, strengthScratch.data());
    }
}

void CassetteModule::processBlock (float* left, float* right, int count, const float* intensity,
                                   const float* strength) noexcept
{
    for (int offset = 0; offset < count; offset += maxChunk)
    {
        const int m = std::min (maxChunk, count - offset);
        float* l = left + offset;
        float* r = right != nullptr ? right + offset : nullptr;
        processCompander (l, r, m, intensity != nullptr ? intensity + offset : nullptr);
        processTapeChunk (l, r, m, strength != nullptr ? strength + offset : nullptr);
    }
}

// Each phase of the signal (one at factor 1) is a base-rate stream: its own history for the delayed
// path and its own convolver row for the three FIRs. The detectors run at the full rate.
void CassetteModule::processCompander (float* left, float* right, int count, const float* intensity) noexcept
{
    float* channels[] { left, right };
    const auto channelCount = (size_t) (right != nullptr ? 2 : 1);
    const int phases = compPhases[0].count;
    for (int offset = 0; offset < count; offset += maxChunk)
    {
        const int m = std::min (maxChunk, count - offset);
        for (int phase = 0; phase < phases; ++phase)
        {
            std::array<int, 2> firsts {}, lengths {};
            std::array<std::array<double*, 3>, 2> outputs {};
            for (size_t ch = 0; ch < channelCount; ++ch)
            {
                firsts[ch] = firstOfPhase (phase, compPhases[ch].counter, phases);
                lengths[ch] = gather (channels[ch] + offset, m, firsts[ch], phases, phaseInputs[ch].data());
                outputs[ch] = { phaseBand[ch].data(), phaseLow[ch].data(), phaseHigh[ch].data() };
            }
            // The channels' phases run in step, so the convolver sums both in one pass.
            if (channelCount == 2 && lengths[0] == lengths[1])
                compConvolver.processPair ({ phase, phaseInputs[0].data(), outputs[0].data() },
                                           { phases + phase, phaseInputs[1].data(), outputs[1].data() }, lengths[0]);
            else
                for (size_t ch = 0; ch < channelCount; ++ch)
                    compConvolver.process ((int) ch * phases + phase, phaseInputs[ch].data(), lengths[ch], outputs[ch].data());

            for (size_t ch = 0; ch < channelCount; ++ch)
            {
                if (lengths[ch] == 0)
                    continue;
                auto& scratch = bandScratch[ch];
                const double* window = compPhases[ch].histories[phase].append (phaseInputs[ch].data(), lengths[ch]);
                scatter (phaseBand[ch].data(), m, firsts[ch], phases, scratch.band.data());
                scatter (phaseLow[ch].data(), m, firsts[ch], phases, scratch.lowDetect.data());
                scatter (phaseHigh[ch].data(), m, firsts[ch], phases, scratch.highDetect.data());
                scatter (window + compCenter, m, firsts[ch], phases, scratch.delayed.data());
            }
        }
        for (size_t ch = 0; ch < channelCount; ++ch)
            compPhases[ch].counter = (compPhases[ch].counter + m) % phases;

        float* outputs[] { left + offset, right != nullptr ? right + offset : nullptr };
        compandChunk ((int) channelCount, outputs, m, intensity != nullptr ? intensity + offset : nullptr);
    }
}

// The power detectors and level followers are the only recursion, so they run first over the chunk;
// the gain laws (a logarithm and an exponential per band and sample) then run over whole arrays.
void CassetteModule::compandChunk (int channels, float* const* outputs, int count, const float* intensity) noexcept
{
    if (channels == 2)
        followLevels<2> (count);
    else
        followLevels<1> (count);

    if (intensity != nullptr)
    {
        for (int i = 0; i < count; ++i)
            depthScratch[(size_t) i] = clampFinite (intensity[i], 0.0f, 1.0f);
        depth = depthScratch[(size_t) count - 1];
    }
    else
        std::fill_n (depthScratch.begin(), count, depth);

    double* lowGain = lowGainScratch.data();
    double* highGain = highGainScratch.data();
    double* slowLog = slowLevelScratch.data();
    logArray (lowGain, lowGain, count);
    logArray (highGain, highGain, count);
    if (slowWeight > 0.0)
        logArray (slowLog, slowLog, count);

    constexpr double decibelsPerNeper = 1.0 / nepersPerDecibel;
    const double slope = ratio - 1.0;
    const double weight = slowWeight;
    for (int i = 0; i < count; ++i)
    {
        const double lowDb = lowGain[i] * decibelsPerNeper;
        double highDb = highGain[i] * decibelsPerNeper;
        if (weight > 0.0)
            highDb = weight * (slowLog[i] * decibelsPerNeper) + (1.0 - weight) * highDb;
        const double d = depthScratch[(size_t) i];
        lowGain[i] = ((lowDb + pivotDb) * slope + offsetDb) * d * nepersPerDecibel;
        highGain[i] = (offsetDb + hfOffsetDb + (highDb + pivotDb) * slope) * d * nepersPerDecibel;
    }
    expArray (lowGain, lowGain, count);
    expArray (highGain, highGain, count);

    for (int ch = 0; ch < channels; ++ch)
    {
        const auto& scratch = bandScratch[(size_t) ch];
        float* out = outputs[ch];
        for (int i = 0; i < count; ++i)
        {
            // Each gain is rounded to float before it applies.
            const double band = scratch.band[(size_t) i];
            const double high = scratch.delayed[(size_t) i] - band;
            out[i] = (float) ((double) (float) highGain[i] * high + (double) (float) lowGain[i] * band);
        }
    }
}

// Linked detectors: the channels' powers are averaged. Leaves each level, floored for its logarithm,
// in the gain scratch (the slow level in its own).
template <int channels>
void CassetteModule::followLevels (int count) noexcept
{
    // Each channel's low and high powers, and the low and high levels, step side by side as lanes;
    // the levels pick rise or fall by lane mask, off the integer unit.
    std::array<DoublePair, (size_t) channels> power;
    for (size_t ch = 0; ch < (size_t) channels; ++ch)
        power[ch] = DoublePair { lowPower[ch], highPower[ch] };
    const DoublePair powerCoef { lowPowerCoef, highPowerCoef }, release { lowRelease, highRelease };
    DoublePair level { lowLevel, highLevel };
    double slow = highSlowLevel;
    for (int i = 0; i < count; ++i)
    {
        DoublePair sum {};
        for (size_t ch = 0; ch < (size_t) channels; ++ch)
        {
            const auto& scratch = bandScratch[ch];
            const DoublePair detect { scratch.lowDetect[(size_t) i], scratch.highDetect[(size_t) i] };
            power[ch] += (detect * detect - power[ch]) * powerCoef;
            sum += power[ch];
        }

        const DoublePair mean = sum / channels;
        const DoublePair floored = mean > 1e-20 ? mean : 1e-20;
        const DoublePair rms { std::sqrt (floored[0]), std::sqrt (floored[1]) };
        level = rms > level ? rms : level * release;
        slow = selectIfLess (slow, rms[1], rms[1], slow * slowRelease);
        const DoublePair kept = level > 1e-10 ? level : 1e-10;
        lowGainScratch[(size_t) i] = kept[0];
        highGainScratch[(size_t) i] = kept[1];
        slowLevelScratch[(size_t) i] = std::max (1e-10, slow);
    }
    for (size_t ch = 0; ch < (size_t) channels; ++ch)
    {
        lowPower[ch] = power[ch][0];
        highPower[ch] = power[ch][1];
    }
    lowLevel = level[0];
    highLevel = level[1];
    highSlowLevel = slow;
}

void CassetteModule::setStrength (int index, float strength, int phase) noexcept
{
    const float a = 8.0f * strength;
    const int slot = std::clamp ((int) a, 0, strengthSlots);
    const float fraction = slot == strengthSlots ? 0.0f : a - (float) slot;
    slotScratch[(size_t) index] = (int8_t) slot;
    fractionScratch[(size_t) index] = fraction;
    auto& previousSlot = previousSlots[(size_t) phase];
    auto& previousFraction = previousFractions[(size_t) phase];
    heldScratch[(size_t) index] = slot == previousSlot && fraction == previousFraction;
    previousSlot = (int8_t) slot;
    previousFraction = fraction;
}

void CassetteModule::processTapeChunk (float* left, float* right, int count, const float* strength) noexcept
{
    if (tapeType == 0)
    {
        if (strength != nullptr && count > 0)
            tapeStrength = clampFinite (strength[count - 1], 0.0f, 1.0f);
        // The convolver misses these samples.
        rowSamplesSinceLoad.fill (0);
        return;
    }

    const int phases = tapeFactor >= 2 ? tapePhases[0].count : 1;
    for (int i = 0, phase = tapeFactor >= 2 ? tapePhases[0].counter : 0; i < count; ++i)
    {
        if (strength != nullptr)
            tapeStrength = clampFinite (strength[i], 0.0f, 1.0f);
        setStrength (i, tapeStrength, phase);
        phase = phase + 1 < phases ? phase + 1 : 0;
    }

    // The convolver takes on a new form between samples, so the chunk runs in segments between them.
    float* channels[] { left, right };
    const int channelCount = right != nullptr ? 2 : 1;
    int start = 0;
    for (int i = 0; i < count; ++i)
    {
        if (! settlesAt (i))
            continue;
        filterTapeSegment (channels, channelCount, start, i);
        loadSettledForm (slotScratch[(size_t) i], fractionScratch[(size_t) i]);
        start = i;
    }
    filterTapeSegment (channels, channelCount, start, count);

    if (tapeFactor >= 2)
        for (int ch = 0; ch < channelCount; ++ch)
            tapePhases[(size_t) ch].counter = (tapePhases[(size_t) ch].counter + count) % phases;
}

// A form (slot and fraction) settles once every sample of a whole response length (in each phase)
// has had it; a strength that keeps moving never does, and which samples settle follows from the
// strength stream alone.
bool CassetteModule::settlesAt (int index) noexcept
{
    const int8_t slot = slotScratch[(size_t) index];
    const float fraction = fractionScratch[(size_t) index];
    runLength = slot == runSlot && fraction == runFraction ? std::min (runLength + 1, settleSamples) : 1;
    runSlot = slot;
    runFraction = fraction;
    const bool loaded = slot == 0 && fraction == 0.0f ? settledSlot < 0
                                                      : slot == settledSlot && fraction == settledFraction;
    return runLength == settleSamples && ! loaded;
}

// Slot 0 without a fraction needs no filter, so the convolver then rests.
void CassetteModule::loadSettledForm (int slot, float fraction) noexcept
{
    rowSamplesSinceLoad.fill (0);
    if (slot == 0 && fraction == 0.0f)
    {
        settledSlot = -1;
        return;
    }
    settledSlot = (int8_t) slot;
    settledFraction = fraction;
    tapeConvolver.loadImpulseChannel (0, blendedTaps (slot, fraction), tapeTaps);
}

const double* CassetteModule::blendedTaps (int slot, float fraction) noexcept
{
    const int taps = tapeTaps;
    const double* lower = tapeBlend.data() + (size_t) slot * (size_t) taps;
    if (fraction == 0.0f)
        return lower;
    const double* upper = lower + taps;
    const double f = fraction;
    for (int l = 0; l < taps; ++l)
        heldTaps[(size_t) l] = lower[l] + (upper[l] - lower[l]) * f;
    return heldTaps.data();
}

// Samples start .. end - 1 of the chunk. Every convolver row is fed while a form is loaded; a sample
// of the loaded form takes the convolver's output once its row has seen a whole response length since
// the load, any other the direct sums.
void CassetteModule::filterTapeSegment (float* const* channels, int channelCount, int start, int end) noexcept
{
    const int m = end - start;
    if (m <= 0)
        return;

    const auto filterRow = [this] (FirHistory& history, int row, const float* input, const int8_t* slots,
                                   const float* fractions, const bool* held, int count, float* output) {
        auto& since = rowSamplesSinceLoad[(size_t) row];
        if (settledSlot < 0)
        {
            filterTape (history, input, slots, fractions, held, nullptr, nullptr, count, output);
            return;
        }
        double* outputs[] { partitionedScratch.data() };
        tapeConvolver.process (row, input, count, outputs);
        for (int k = 0; k < count; ++k)
            usePartitionedScratch[(size_t) k] = slots[k] == settledSlot && fractions[k] == settledFraction
                                                && since + k >= tapeTaps;
        since = std::min (since + count, tapeTaps);
        filterTape (history, input, slots, fractions, held, partitionedScratch.data(), usePartitionedScratch.data(),
                    count, output);
    };

    for (int ch = 0; ch < channelCount; ++ch)
    {
        float* x = channels[ch] + start;
        const int8_t* slots = slotScratch.data() + start;
        const float* fractions = fractionScratch.data() + start;
        const bool* held = heldScratch.data() + start;
        if (tapeFactor < 2)
        {
            filterRow (tapeHistory[(size_t) ch], ch, x, slots, fractions, held, m, x);
            continue;
        }

        auto& bank = tapePhases[(size_t) ch];
        const int counter = (bank.counter + start) % bank.count;
        for (int phase = 0; phase < bank.count; ++phase)
        {
            const int first = firstOfPhase (phase, counter, bank.count);
            const int mp = gather (x, m, first, bank.count, phaseInput.data());
            gather (slots, m, first, bank.count, phaseSlots.data());
            gather (fractions, m, first, bank.count, phaseFractions.data());
            gather (held, m, first, bank.count, phaseHeld.data());
            filterRow (bank.histories[phase], ch * bank.count + phase, phaseInput.data(), phaseSlots.data(),
                       phaseFractions.data(), phaseHeld.data(), mp, phaseOutput.data());
            scatter (phaseOutput.data(), m, first, bank.count, x);
        }
    }
}

// Runs of equal strength slot share one FIR call; a run at slot 0 without fractions needs none, and the
// next slot's FIR runs only where some fraction blends towards it. Where a sample holds the slot and
// fraction of the one before it in the same stream, the two slots' taps are blended once for the run
// instead, so a settled strength costs one FIR whatever its fraction. The form a sample takes follows
// from the strength stream alone, never from where a chunk starts.
void CassetteModule::filterTape (FirHistory& history, const float* input, const int8_t* slots, const float* fractions,
                                 const bool* held, const double* partitioned, const bool* usePartitioned, int count,
                                 float* output) noexcept
{
    const double* window = history.append (input, count);
    const int taps = tapeTaps;
    const auto slotTaps = [this, taps] (int slot) { return tapeBlend.data() + (size_t) slot * (size_t) taps; };
    const auto heldBlend = [held, fractions] (int i) { return held[i] && fractions[i] != 0.0f; };
    const auto fromConvolver = [usePartitioned] (int i) { return usePartitioned != nullptr && usePartitioned[i]; };
    for (int start = 0; start < count;)
    {
        const int slot = slots[start];
        int end = start + 1;
        if (fromConvolver (start))
        {
            while (end < count && fromConvolver (end))
                ++end;
            for (int i = start; i < end; ++i)
                output[i] = (float) partitioned[i];
            start = end;
            continue;
        }

        if (heldBlend (start))
        {
            // Each held sample repeats its predecessor's slot and fraction, so the run lasts while they hold.
            while (end < count && held[end] && ! fromConvolver (end))
                ++end;
            firConvolveDouble (blendedTaps (slot, fractions[start]), taps, window + start,
                               lowerTapScratch.data() + start, end - start);
            for (int i = start; i < end; ++i)
                output[i] = (float) lowerTapScratch[(size_t) i];
            start = end;
            continue;
        }

        bool blends = fractions[start] != 0.0f;
        for (; end < count && slots[end] == slot && ! heldBlend (end) && ! fromConvolver (end); ++end)
            blends = blends || fractions[end] != 0.0f;
        const int length = end - start;

        if (slot == 0 && ! blends)
        {
            if (output != input)
                std::copy (input + start, input + end, output + start);
            start = end;
            continue;
        }

        if (slot > 0)
            firConvolveDouble (slotTaps (slot), taps, window + start, lowerTapScratch.data() + start, length);
        if (blends)
            firConvolveDouble (slotTaps (slot + 1), taps, window + start, upperTapScratch.data() + start, length);

        for (int i = start; i < end; ++i)
        {
            double y = slot > 0 ? lowerTapScratch[(size_t) i] : (double) input[i];
            if (fractions[i] != 0.0f)
                y += (upperTapScratch[(size_t) i] - y) * fractions[i];
            output[i] = (float) y;
        }
        start = end;
    }
}

void CassetteModule::processSampleCore (float& left, float& right) noexcept
{
    float* channels[] { &left, &right };
    for (size_t ch = 0; ch < 2; ++ch)
    {
        auto& scratch = bandScratch[ch];
        const double* window = compHistory[ch].append (channels[ch], 1);
        firConvolveDouble (companderFirs->band.data(), compTaps, window, scratch.band.data(), 1);
        firConvolveDouble (companderFirs->lowDetect.data(), compTaps, window, scratch.lowDetect.data(), 1);
        firConvolveDouble (companderFirs->highDetect.data(), compTaps, window, scratch.highDetect.data(), 1);
        scratch.delayed[0] = window[compCenter];
    }
    compandChunk (2, channels, 1, nullptr);
}

void CassetteModule::processSample (float& left, float& right) noexcept
{
    processSampleCore (left, right);
    // The convolver misses this sample.
    rowSamplesSinceLoad.fill (0);
    if (tapeType == 0)
        return;
    setStrength (0, clampFinite (tapeStrength, 0.0f, 1.0f), 0);
    filterTape (tapeHistory[0], &left, slotScratch.data(), fractionScratch.data(), heldScratch.data(), nullptr,
                nullptr, 1, &left);
    filterTape (tapeHistory[1], &right, slotScratch.data(), fractionScratch.data(), heldScratch.data(), nullptr,
                nullptr, 1, &right);
}

} // namespace drevelry
