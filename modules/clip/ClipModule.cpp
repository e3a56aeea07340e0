/*
 * Applies one of five clip curves to a stereo pair of float buffers in place. Each block is turned
 * into chunks of up to 128 samples as doubles, and non-finite samples become silence. The one-pole
 * states in channels carry over from block to block; reset clears them, and prepare calls reset.
 * In an oversampled engine, prepare fills matchCache with the engine-rate corner that best matches
 * each of the four base-rate corners, found by a golden-section search on a weighted dB error, so
 * that process normally only reads the cache. process always works at full depth, and blendDepth
 * mixes the result with the dry input afterwards.
 */
#include "modules/clip/ClipModule.h"

#include <algorithm>
#include <cmath>

#include "modules/dsp/SoftCeiling.h"
#include "modules/dsp/TanhDifference.h"
#include "modules/dsp/VectorMath.h"
#include "modules/dsp/WideClone.h"

namespace drevelry
{

namespace
{
constexpr double twoPi = 6.283185307179586;
constexpr double goldenRatio = 0.6180339887498949;

// Corners at the host rate; cornerAt maps each one to the engine rate before it becomes a
// coefficient.
constexpr float vcmeCornerHz = 2800.0f;
constexpr float ironCornerHz = 300.0f;
constexpr float tapeOpenCornerHz = 16000.0f;
constexpr float tapeClosedCornerHz = 7000.0f;

// Pole of the one-pole low-pass y += (x - y)(1 - k).
double onePolePole (double cornerHz, double sampleRate) noexcept
{
    // For 2800 Hz at 44100 Hz the pole is about 0.671, so the step coefficient 1 - k is about
    // 0.329.
    return std::exp (-twoPi * cornerHz / sampleRate);
}

// Samples per pass of the curves: both channels' chunks fit the stack as doubles.
constexpr int chunkLength = 128;

// Runs shape over the block chunk by chunk. shape gets both channels' samples as doubles, non-finite
// ones as silence, the left at v[0, m) and the right at v[m, 2m), and leaves the output in place.
template <typename Shape>
DREVELRY_INLINE_BODY inline void processChunks (float* const* data, int n, Shape&& shape) noexcept
{
    double v[2 * chunkLength];
    for (int start = 0; start < n; start += chunkLength)
    {
        // The last chunk may be shorter. The right channel then starts at v[m], not at
        // v[chunkLength], so shape must use m for both halves.
        const int m = std::min (chunkLength, n - start);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < m; ++i)
            {
                const float x = data[ch][start + i];
                // Non-finite input becomes 0 here, so a NaN or an infinity cannot reach the filter
                // states kept in channels.
                v[ch * m + i] = std::isfinite (x) ? x : 0.0;
            }
        shape (v, m);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < m; ++i)
                data[ch][start + i] = (float) v[ch * m + i];
    }
}

double onePoleMagnitudeDb (double pole, double omega) noexcept
{
    // This is the magnitude of (1 - p) / (1 - p e^-jω): 0 dB at ω = 0, falling with frequency for
    // a pole between 0 and 1.
    const double re = 1.0 - pole * std::cos (omega);
    const double im = pole * std::sin (omega);
    return 20.0 * std::log10 ((1.0 - pole) / std::sqrt (re * re + im * im));
}
} // namespace

void ClipModule::update (const Parameters& parameters, float blockStartIntensity) noexcept
{
    clipType = parameters.type;
    depth = parameters.depth * blockStartIntensity;
}

void ClipModule::process (float* left, float* right, int n) noexcept
{
    float* stereo[2] { left, right };
    process (stereo, n, rate, clipType);
}

void ClipModule::prepare (double sampleRate, int, int oversamplingFactor)
{
    rate = sampleRate;
    reset();
    // A factor below 2 leaves baseRate at 0, so cornerAt returns corners unchanged and no matching
    // runs.
    baseRate = oversamplingFactor >= 2 ? sampleRate / oversamplingFactor : 0.0;
    // The cache is emptied before it is filled, so entries from an earlier rate cannot be found;
    // the four corners take four of its eight slots.
    matchCount = 0;
    if (baseRate > 0.0 && sampleRate > baseRate + 1e-6)
        for (float corner : { vcmeCornerHz, ironCornerHz, tapeOpenCornerHz, tapeClosedCornerHz })
            designFilters (corner, baseRate, sampleRate);
}

void ClipModule::reset() noexcept
{
    for (auto& channel : channels)
        channel = Channel();
}

double ClipModule::designFilter (double logFrequency, float cornerHz, double base, double engineRate) noexcept
{
    // The fit spans 200 Hz up to just below the base rate's Nyquist, capped at 20 kHz. With a 48
    // kHz base that is 200 Hz to 20 kHz.
    const double top = std::min (0.49 * base, 20000.0);
    const double referencePole = onePolePole (cornerHz, base);
    const double candidatePole = onePolePole (std::exp (logFrequency), engineRate);
    double error = 0.0;
    for (int i = 0; i < 40; ++i)
    {
        // Forty log-spaced points: i = 0 gives 200 Hz and i = 39 gives top.
        const double f = 200.0 * std::pow (top / 200.0, i / 39.0);
        const double referenceDb = onePoleMagnitudeDb (referencePole, twoPi * f / base);
        const double candidateDb = onePoleMagnitudeDb (candidatePole, twoPi * f / engineRate);
        // Only the audible part of the response counts: full weight at 0 dB, none at -40 dB.
        const double weight = std::clamp (referenceDb + 40.0, 0.0, 40.0) / 40.0;
        // Squaring the weight makes a point at -20 dB count a quarter as much as one at 0 dB.
        error += weight * weight * (candidateDb - referenceDb) * (candidateDb - referenceDb);
    }
    return error;
}

float ClipModule::designFilters (float cornerHz, double base, double engineRate) noexcept
{
    // The lookup compares all three inputs for exact equality, so only rates that prepare has
    // already matched hit the cache.
    for (int i = 0; i < matchCount; ++i)
    {
        const auto& entry = matchCache[(size_t) i];
        if (entry.cornerHz == cornerHz && entry.baseRate == base && entry.engineRate == engineRate)
            return entry.matchedHz;
    }

    // Golden-section search over the log of the candidate corner. The bracket runs from half the
    // corner up to twenty times it, or 0.45 of the engine rate if that is lower.
    double lo = std::log (0.5 * cornerHz);
    double hi = std::log (std::min (20.0 * cornerHz, 0.45 * engineRate));
    // x1 < x2 split the bracket at 0.382 and 0.618 of its width, so each step reuses one of the
    // two errors it already has.
    double x1 = hi - (hi - lo) * goldenRatio;
    double x2 = lo + (hi - lo) * goldenRatio;
    double e1 = designFilter (x1, cornerHz, base, engineRate);
    double e2 = designFilter (x2, cornerHz, base, engineRate);
    // Sixty steps shrink the bracket to 0.618^60, about 3e-13 of its starting width in log
    // frequency.
    for (int iteration = 0; iteration < 60; ++iteration)
    {
        // A lower error at x1 puts the minimum left of x2, so the bracket becomes [lo, x2] and the
        // old x1 becomes the new x2; otherwise the bracket becomes [x1, hi].
        if (e1 < e2)
        {
            hi = x2;
            x2 = x1;
            e2 = e1;
            x1 = hi - (hi - lo) * goldenRatio;
            e1 = designFilter (x1, cornerHz, base, engineRate);
        }
        else
        {
            lo = x1;
            x1 = x2;
            e1 = e2;
            x2 = lo + (hi - lo) * goldenRatio;
            e2 = designFilter (x2, cornerHz, base, engineRate);
        }
    }

    const auto matched = (float) std::exp ((lo + hi) / 2.0);
    // Once the cache is full, a new match is still returned but is computed again on every call.
    if (matchCount < matchCacheSize)
        matchCache[(size_t) matchCount++] = { cornerHz, base, engineRate, matched };
    return matched;
}

float ClipModule::cornerAt (float cornerHz, double sampleRate) noexcept
{
    // A rate other than the prepared one misses the cache, and the search then runs inside the
    // block.
    if (baseRate > 0.0 && sampleRate > baseRate + 1e-6)
        return designFilters (cornerHz, baseRate, sampleRate);
    return cornerHz;
}

void ClipModule::process (float* const* channelData, int n, double sampleRate, int type) noexcept
{
    const double fs = sampleRate;
    // Gives the step 1 - pole of the one-pole at the engine rate, using the matched corner where
    // the engine is oversampled.
    const auto coefficientAt = [&] (float cornerHz) { return 1.0 - onePolePole (cornerAt (cornerHz, fs), fs); };
    auto& left = channels[0];
    auto& right = channels[1];

    runCloned (simdPath, [&] () DREVELRY_INLINE_BODY {
        // Each type keeps only its filters in a loop that runs the two channels side by side; its curves
        // run over whole chunks of both channels (left at v[0, m), right at v[m, 2m)). Each filter loop
        // works on copies of the states, which stay in registers where the chunk's array could
        // otherwise alias them.
        switch (type)
        {
            case (int) ClipType::VCME:
            {
                const double c = coefficientAt (vcmeCornerHz);
                processChunks (channelData, n, [&] (double* v, int m) noexcept {
                    double lowL = left.vcmeLow, lowR = right.vcmeLow;
                    for (int i = 0; i < m; ++i)
                    {
                        // The high part x - low is raised by 0.6 before the gain of 1.2 and the
                        // 0.06 bias, so silence enters the tanh as 0.06.
                        const double xL = v[i], xR = v[m + i];
                        lowL += (xL - lowL) * c;
                        lowR += (xR - lowR) * c;
                        v[i] = ((xL - lowL) * 0.6 + xL) * 1.2 + 0.06;
                        v[m + i] = ((xR - lowR) * 0.6 + xR) * 1.2 + 0.06;
                    }
                    left.vcmeLow = lowL;
                    right.vcmeLow = lowR;
                    // Removing the bias's own tanh keeps silence at 0 while the curve stays lopsided.
                    tanhDifferenceBlock (v, 0.06, v, 2 * m);
                    double tiltL = left.vcmeTilt, tiltR = right.vcmeTilt;
                    for (int i = 0; i < m; ++i)
                    {
                        // The second low-pass, at the same corner, tilts the output: u - 0.375(u -
                        // tilt) keeps 0.625 of u plus 0.375 of its low-passed copy, which dulls
                        // the highs.
                        const double uL = v[i] * 0.8403361, uR = v[m + i] * 0.8403361;
                        tiltL += (uL - tiltL) * c;
                        tiltR += (uR - tiltR) * c;
                        v[i] = uL - (uL - tiltL) * 0.375;
                        v[m + i] = uR - (uR - tiltR) * 0.375;
                    }
                    left.vcmeTilt = tiltL;
                    right.vcmeTilt = tiltR;
                    softCeilingBlock (v, 2 * m, 1.0, 8.0, 1.0 / 8.0);
                });
                return;
            }

            case (int) ClipType::Gold:
                processChunks (channelData, n, [] (double* v, int m) noexcept {
                    // Only samples over the knee need the exponential: gather them, bend them, put them back.
                    double bend[2 * chunkLength];
                    // Holds the indices of samples over the knee. Both arrays have room for 2m, up
                    // to 256 entries, which covers every sample of the chunk.
                    int over[2 * chunkLength];
                    int count = 0;
                    for (int i = 0; i < 2 * m; ++i)
                    {
                        const double magnitude = std::abs (v[i]);
                        // Above the knee at 0.7 the output is 0.7 + 0.3(1 - e^(-(|x| - 0.7)/0.3)).
                        // It joins the straight line with slope 1 and never reaches 1; |x| = 1.0
                        // gives about 0.890.
                        if (magnitude > 0.7)
                        {
                            over[count] = i;
                            bend[count++] = -(magnitude - 0.7) / 0.3;
                        }
                    }
                    expArray (bend, bend, count);
                    for (int k = 0; k < count; ++k)
                        v[over[k]] = std::copysign (0.7 + 0.3 * (1.0 - bend[k]), v[over[k]]);
                });
                return;

            case (int) ClipType::V72:
                processChunks (channelData, n, [] (double* v, int m) noexcept {
                    for (int i = 0; i < 2 * m; ++i)
                        v[i] = std::abs (v[i]) * v[i] * 0.05 + v[i];
                    softCeilingBlock (v, 2 * m, 0.88, 6.0, 1.0 / 6.0);
                });
                return;

            case (int) ClipType::Iron:
            {
                const double c = coefficientAt (ironCornerHz);
                processChunks (channelData, n, [&] (double* v, int m) noexcept {
                    double low[2 * chunkLength];
                    double lowL = left.ironLow, lowR = right.ironLow;
                    for (int i = 0; i < m; ++i)
                    {
                        lowL += (v[i] - lowL) * c;
                        lowR += (v[m + i] - lowR) * c;
                        v[i] = (v[i] - lowL) * 1.05;
                        v[m + i] = (v[m + i] - lowR) * 1.05;
                        low[i] = lowL * 1.7;
                        low[m + i] = lowR * 1.7;
                    }
                    left.ironLow = lowL;
                    right.ironLow = lowR;
                    tanhArray (v, v, 2 * m);
                    tanhArray (low, low, 2 * m);
                    for (int i = 0; i < 2 * m; ++i)
                        v[i] = v[i] * 0.952381 + low[i] * 0.58823526;
                    softCeilingBlock (v, 2 * m, 1.0, 8.0, 1.0 / 8.0);
                });
                return;
            }

            default:
            {
                // Tape: the low-pass slides from 16 kHz towards 7 kHz as the overload grows.
                const double open = coefficientAt (tapeOpenCornerHz);
                const double closed = coefficientAt (tapeClosedCornerHz);
                // Envelope coefficients with time constants of 2 ms rising and 80 ms falling; at
                // 48 kHz these span 96 and 3840 samples.
                const double overloadRise = 1.0 - std::exp (-1.0 / (fs * 0.002));
                const double overloadFall = 1.0 - std::exp (-1.0 / (fs * 0.08));
                const auto tapeStep = [&] (double& overloadState, double& low, double x) noexcept {
                    // Only the part of |x| above 0.7 counts as overload, and the envelope uses the
                    // rise or fall coefficient depending on which side of it the overload lies.
                    const double overload = std::max (std::abs (x) - 0.7, 0.0);
                    overloadState +=
                        (overload - overloadState) * (overload > overloadState ? overloadRise : overloadFall);
                    // The filter is fully closed once the envelope reaches 1/3, for example with a
                    // steady |x| of about 1.033. Smaller values move the coefficient linearly
                    // between the open and closed ones.
                    const double c = open + (closed - open) * std::min (3.0 * overloadState, 1.0);
                    low += (x - low) * c;
                    return 1.1 * low;
                };
                processChunks (channelData, n, [&] (double* v, int m) noexcept {
                    double overloadL = left.tapeOverload, overloadR = right.tapeOverload;
                    double lowL = left.tapeLow, lowR = right.tapeLow;
                    for (int i = 0; i < m; ++i)
                    {
                        v[i] = tapeStep (overloadL, lowL, v[i]);
                        v[m + i] = tapeStep (overloadR, lowR, v[m + i]);
                    }
                    left.tapeOverload = overloadL;
                    left.tapeLow = lowL;
                    right.tapeOverload = overloadR;
                    right.tapeLow = lowR;
                    tanhArray (v, v, 2 * m);
                    for (int i = 0; i < 2 * m; ++i)
                        v[i] *= 0.9090909;
                });
                return;
            }
        }
    });
}

void ClipModule::blendDepth (float* const* wet, const float* const* dry, int n, float depthAmount) noexcept
{
    // At full depth, above it, or with a NaN depth, the clipped signal stays as it is. A negative
    // depth is clamped to 0, which gives the dry signal.
    if (! (depthAmount < 1.0f))
        return;
    const float d = std::max (depthAmount, 0.0f);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < n; ++i)
        {
            const float x = std::isfinite (dry[ch][i]) ? dry[ch][i] : 0.0f;
            // With depth 0.25, dry 0.8 and wet 0.6, the output is 0.8 + (-0.2) x 0.25 = 0.75.
            wet[ch][i] = x + (wet[ch][i] - x) * d;
        }
}

} // namespace drevelry
