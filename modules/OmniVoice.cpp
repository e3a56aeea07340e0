/*
 * Compresses a stereo pair with a level detector that runs at a decimated rate. followLevel
 * optionally high-passes a mono mix and, on every decimation-th sample, updates a mean square, its
 * running square root and an attack/release envelope. It then interpolates that envelope back to
 * the full rate. levelsToGainDb turns levels into a clamped gain in dB. process delays the audio
 * by voiceLatency to match the detector and blends a saturated, gained copy with the raw input by
 * mix. prepare must run before update and process, because it sets every coefficient and sizes the
 * rings.
 */
#include "modules/OmniVoice.h"
#include "modules/dsp/BranchFree.h"
#include "modules/dsp/GainLaw.h"
#include "modules/dsp/VectorMath.h"

#include <algorithm>
#include <cmath>

namespace drevelry
{

namespace
{
constexpr double sqrt2 = 1.4142135623730951;
constexpr double decibelsPerNeper = 1.0 / nepersPerDecibel;

// Cubic soft saturation that meets its ceiling of 2 sqrt 2 / 3 with zero slope at sqrt 2.
double saturate (double e) noexcept
{
    if (std::abs (e) < sqrt2)
        return e - e * e * e / 6.0;
    // Beyond the knee the output holds the ceiling with the input's sign, so value and slope stay
    // continuous at ±sqrt 2.
    return std::copysign (2.0 * sqrt2 / 3.0, e);
}

double timeCoefficient (double ms, double detectorRate) noexcept
{
    // A zero or negative time gives 1, an instant follow. Example: 10 ms at a detector rate of
    // 11025 Hz gives 1 - exp(-1/110.25) ≈ 0.00903.
    return ms <= 0.0 ? 1.0 : 1.0 - std::exp (-1.0 / (ms * 0.001 * detectorRate));
}

int choiceIndex (float value, int last) noexcept
{
    // Truncates toward zero, then clamps: 2.7 gives 2, -0.5 gives 0, and 9 with last 3 gives 3.
    return std::clamp ((int) value, 0, last);
}
} // namespace

void OmniVoice::prepare (double sampleRate)
{
    rate = sampleRate;
    const double r = sampleRate / 44100.0;
    // The decimation scales with the rate and is at least 1: 44100 Hz gives 4 and 96000 Hz gives
    // lround(8.71) = 9.
    decimation = std::max (1, (int32_t) std::lround (r * 4.0));
    voiceLatency = std::max (0, (int32_t) std::lround (r * 22.0));
    readDelay = r * 3.875325857819508;

    // The power and root coefficients are per decimated step, so they use the detector rate fd.
    const double fd = sampleRate / decimation;
    powerCoef = 1.0 - std::exp (-1.0 / (fd * 0.0012188217997852436));
    rootRise = 1.0 - std::exp (-1.0 / (fd * 0.00015375891578486557));
    rootFall = 1.0 - std::exp (-1.0 / (fd * 0.0001484152958765673));
    // levelSmooth applies once per full-rate sample in followLevel, so it uses the full rate.
    levelSmooth = 1.0 - std::exp (-44100.0 / (sampleRate * 0.664126602692649));
    ceiling = std::pow (10.0, -0.00800818940297792);
    rootCap = std::pow (10.0, 0.29043356180397956) / sqrt2 / ceiling;
    powerCap = std::pow (1.0 / sqrt2 / ceiling, 2.0);
    bassCoef = 1.0 / (625.1769380643689 / sampleRate + 1.0);

    // With voiceLatency + 1 slots, reading the slot after the one just written returns the sample
    // written exactly voiceLatency samples earlier.
    for (auto& ring : lookaheadRings)
        ring.assign ((size_t) voiceLatency + 1, 0.0);
    // This must follow the assignment of rate and decimation, which updateTimeConstants reads.
    updateTimeConstants();
    clearState();
}

void OmniVoice::prepareWithLookahead (double sampleRate, int squeezeLatency, int blockSize)
{
    prepare (sampleRate);
    // Pads the voice's own latency up to squeezeLatency; the padding is zero when the voice
    // already has that much latency.
    preDelay = std::max (0, squeezeLatency - voiceLatency);
    preDelayRing.setSlots (preDelay + 1);
    for (auto& buffer : work)
        buffer.assign ((size_t) std::max (1, blockSize), 0.0f);
}

void OmniVoice::clearState() noexcept
{
    power = 0.0;
    // Both start just above zero rather than at zero, because followLevel divides power by root.
    root = envelope = 1e-9;
    history.fill (0.0);
    decimatedCount = sampleCount = 0;
    decimationPhase = 0;
    level = 0.0;
    bassStages = {};
    for (auto& ring : lookaheadRings)
        std::fill (ring.begin(), ring.end(), 0.0);
    lookaheadIndex = 0;
}

void OmniVoice::reset() noexcept
{
    clearState();
    preDelayRing.clear();
}

void OmniVoice::updateTimeConstants() noexcept
{
    const double fd = rate / decimation;
    attackCoef = timeCoefficient (attackMs, fd);
    releaseCoef = timeCoefficient (releaseMs, fd);
}

void OmniVoice::updateGains() noexcept
{
    inputGain = std::pow (10.0, (inLevelDb + inputDb) / 20.0);
    outputGain = std::pow (10.0, (outLevelDb + outputDb) / 20.0);
}

void OmniVoice::update (const Parameters& p, float amount) noexcept
{
    thresholdDb = p.thresholdDb;
    const double ratio = functionRatios[(size_t) choiceIndex (p.function, (int) functionRatios.size() - 1)];
    // Ratio 4 gives slope 0.75, so 0.75 dB is removed per dB over the threshold. Ratio 1 gives 0,
    // no change. A ratio of 0 is taken as slope 1, which removes every dB over the threshold.
    slope = ratio == 0.0 ? 1.0 : 1.0 - 1.0 / ratio;
    attackMs = p.attackMs;
    releaseMs = p.releaseMs;
    // The exp calls in updateTimeConstants run only when the memo reports a new attack, release,
    // rate or decimation.
    if (timeInputs.changed (attackMs, releaseMs, rate, decimation))
        updateTimeConstants();
    attenLimitDb = p.attenLimitDb;
    gainLimitDb = p.gainLimitDb;
    bass = p.bass > 0.5f;
    inputDb = p.inputDb;
    inLevelDb = inLevelsDb[(size_t) choiceIndex (p.inLevel, (int) inLevelsDb.size() - 1)];
    outputDb = p.outputDb;
    outLevelDb = outLevelsDb[(size_t) choiceIndex (p.outLevel, (int) outLevelsDb.size() - 1)];
    if (gainInputs.changed (inLevelDb, inputDb, outLevelDb, outputDb))
        updateGains();
    mix = std::clamp ((double) amount, 0.0, 1.0);
}

void OmniVoice::pushLookahead (const float* left, const float* right, int n)
{
    for (auto& buffer : work)
        if (buffer.size() < (size_t) n)
            buffer.resize ((size_t) n, 0.0f);

    std::copy_n (left, n, work[0].begin());
    std::copy_n (right, n, work[1].begin());
    // The pre-delay works on copies in work, so the caller's arrays are not modified.
    preDelayRing.processBlock (work[0].data(), work[1].data(), n, preDelay);
}

double OmniVoice::detectLevel (double x) noexcept
{
    // Advances the detector state exactly as one sample of process would, and returns the gain in
    // dB for x.
    double v = followLevel (x);
    levelsToGainDb (&v, 1);
    return v;
}

double OmniVoice::followLevel (double x) noexcept
{
    if (bass)
        for (auto& stage : bassStages)
        {
            const double y = (x + stage.y1 - stage.x1) * bassCoef;
            stage.x1 = x;
            stage.y1 = y;
            x = y;
        }

    // The phase counts sampleCount modulo the decimation without a division per sample.
    const bool decimatedStep = decimationPhase == 0;
    decimationPhase = decimationPhase + 1 == decimation ? 0 : decimationPhase + 1;
    if (decimatedStep)
    {
        power = std::min (power + (x * x - power) * powerCoef, powerCap);
        // Newton-style square root: root moves toward power / root, whose fixed point is root =
        // sqrt(power). selectIfLess chooses between rootRise and rootFall by comparing root with
        // t.
        const double t = std::min (power / root, rootCap);
        // The 1e-9 floor keeps the division in the next step defined.
        root = std::max (root + (t - root) * selectIfLess (root, t, rootRise, rootFall), 1e-9);
        envelope += (root - envelope) * selectIfLess (envelope, root, attackCoef, releaseCoef);
        history[(size_t) (decimatedCount % 8)] = envelope * sqrt2 * ceiling;
        ++decimatedCount;
    }

    // Read the decimated history back at the full rate, late enough to interpolate between two
    // detector values. Until a second value exists (right after a reset, at rates where the read
    // position passes zero before the second decimated step) the first value is all there is.
    double v = history[0];
    // p is the read position in decimated steps. Example at 44100 Hz: decimation 4 and readDelay ≈
    // 3.875, so at sampleCount 20, p ≈ 4.03, i = 4, f ≈ 0.03, and decimatedCount is 6.
    const double p = ((double) sampleCount - readDelay) / decimation;
    if (p > 0.0 && decimatedCount >= 2)
    {
        const auto i = (int64_t) p;   // the floor, p being positive
        // The clamp keeps j + 1 at or below the newest decimated index, decimatedCount - 1.
        const int64_t j = i + 1 <= decimatedCount - 1 ? i : decimatedCount - 2;
        const double f = p - (double) i;
        v = (1.0 - f) * history[(size_t) (j % 8)] + f * history[(size_t) ((j + 1) % 8)];
    }

    // The first sample after a reset takes v unsmoothed; every later sample moves level toward v
    // by levelSmooth.
    if (sampleCount > 0)
        v = level + (v - level) * levelSmooth;
    level = v;
    ++sampleCount;
    return v;
}

void OmniVoice::levelsToGainDb (double* levels, int n) const noexcept
{
    for (int i = 0; i < n; ++i)
        levels[i] = std::max (std::min (levels[i], ceiling), 1e-12);
    logArray (levels, levels, n);
    for (int i = 0; i < n; ++i)
        levels[i] = std::clamp ((levels[i] * decibelsPerNeper - thresholdDb) * -slope, -attenLimitDb, gainLimitDb);
}

void OmniVoice::process (float* left, float* right, int n) noexcept
{
    const size_t slots = (size_t) voiceLatency + 1;
    for (int start = 0; start < n; start += chunkLength)
    {
        const int m = std::min (chunkLength, n - start);
        float* l = left + start;
        // With no right channel, r aliases l: the detector sees the left input alone and only the
        // left channel is written.
        float* r = right != nullptr ? right + start : l;

        // The detector runs through the chunk first; its gain law then goes over the whole array.
        double gain[chunkLength];
        for (int i = 0; i < m; ++i)
            gain[i] = followLevel (((double) l[i] * inputGain + (double) r[i] * inputGain) * 0.5);
        levelsToGainDb (gain, m);
        // Converts dB to nepers so that expArray yields linear gains.
        for (int i = 0; i < m; ++i)
            gain[i] *= nepersPerDecibel;
        expArray (gain, gain, m);

        for (int i = 0; i < m; ++i)
        {
            double rawL = l[i];
            double rawR = r[i];
            double sL = rawL * inputGain;
            double sR = rawR * inputGain;
            // Both the gained and the raw samples are delayed, so the dry and wet parts of the
            // blend stay aligned with the gain computed for them.
            if (voiceLatency > 0)
            {
                const auto write = (size_t) lookaheadIndex;
                const size_t read = write + 1 == slots ? 0 : write + 1;
                const auto delay = [&] (std::vector<double>& ring, double& value)
                {
                    const double out = ring[read];
                    ring[write] = value;
                    value = out;
                };
                delay (lookaheadRings[0], sL);
                delay (lookaheadRings[1], rawL);
                delay (lookaheadRings[2], sR);
                delay (lookaheadRings[3], rawR);
                lookaheadIndex = (int) read;
            }

            const double g = gain[i] * outputGain * sqrt2;
            // mix crossfades the delayed raw sample with the saturated, gained one.
            l[i] = (float) ((1.0 - mix) * rawL + mix * saturate (sL * g));
            if (right != nullptr)
                r[i] = (float) ((1.0 - mix) * rawR + mix * saturate (sR * g));
        }
    }
}

} // namespace drevelry
