#include "modules/squeeze/OmniVoice.h"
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

// Cubic soft saturation that meets its ceiling of 2 sqrt 2 / 3 with zero slope at sqrt 2. Both sides
// are worked out and one picked, so that a loop over it runs in vectors.
double saturate (double e) noexcept
{
    const double cubic = e - e * e * e / 6.0;
    const double top = std::copysign (2.0 * sqrt2 / 3.0, e);
    return std::abs (e) < sqrt2 ? cubic : top;
}

double timeCoefficient (double ms, double detectorRate) noexcept
{
    return ms <= 0.0 ? 1.0 : 1.0 - std::exp (-1.0 / (ms * 0.001 * detectorRate));
}

int choiceIndex (float value, int last) noexcept
{
    return std::clamp ((int) value, 0, last);
}
} // namespace

void OmniVoice::prepare (double sampleRate)
{
    rate = sampleRate;
    const double r = sampleRate / 44100.0;
    decimation = std::max (1, (int32_t) std::lround (r * 4.0));
    voiceLatency = std::max (0, (int32_t) std::lround (r * 22.0));
    readDelay = r * 3.875325857819508;

    const double fd = sampleRate / decimation;
    powerCoef = 1.0 - std::exp (-1.0 / (fd * 0.0012188217997852436));
    rootRise = 1.0 - std::exp (-1.0 / (fd * 0.00015375891578486557));
    rootFall = 1.0 - std::exp (-1.0 / (fd * 0.0001484152958765673));
    levelSmooth = 1.0 - std::exp (-44100.0 / (sampleRate * 0.664126602692649));
    ceiling = std::pow (10.0, -0.00800818940297792);
    rootCap = std::pow (10.0, 0.29043356180397956) / sqrt2 / ceiling;
    powerCap = std::pow (1.0 / sqrt2 / ceiling, 2.0);
    bassCoef = 1.0 / (625.1769380643689 / sampleRate + 1.0);

    for (auto* buffers : { &scaledLookahead, &nextScaledLookahead })
        for (auto& buffer : *buffers)
            buffer.assign ((size_t) voiceLatency, 0.0);
    for (auto* buffers : { &rawLookahead, &nextRawLookahead })
        for (auto& buffer : *buffers)
            buffer.assign ((size_t) voiceLatency, 0.0f);
    updateTimeConstants();
    clearState();
}

void OmniVoice::prepareWithLookahead (double sampleRate, int squeezeLatency, int blockSize)
{
    prepare (sampleRate);
    preDelay = std::max (0, squeezeLatency - voiceLatency);
    preDelayRing.setSlots (preDelay + 1);
    for (auto& buffer : work)
        buffer.assign ((size_t) std::max (1, blockSize), 0.0f);
}

void OmniVoice::clearState() noexcept
{
    power = 0.0;
    root = envelope = 1e-9;
    history.fill (0.0);
    decimatedCount = sampleCount = 0;
    decimationPhase = 0;
    level = 0.0;
    bassStages = {};
    for (auto& buffer : scaledLookahead)
        std::fill (buffer.begin(), buffer.end(), 0.0);
    for (auto& buffer : rawLookahead)
        std::fill (buffer.begin(), buffer.end(), 0.0f);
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
    slope = ratio == 0.0 ? 1.0 : 1.0 - 1.0 / ratio;
    attackMs = p.attackMs;
    releaseMs = p.releaseMs;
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
    preDelayRing.processBlock (work[0].data(), work[1].data(), n, preDelay);
}

double OmniVoice::detectLevel (double x) noexcept
{
    followLevels (&x, 1);
    levelsToGainDb (&x, 1);
    return x;
}

void OmniVoice::followLevels (double* values, int n) noexcept
{
    if (bass)
        followLevelsWith<true> (values, n);
    else
        followLevelsWith<false> (values, n);
}

template <bool highPassed>
void OmniVoice::followLevelsWith (double* values, int n) noexcept
{
    // The recursions, their coefficients and the history run on local copies, which stay in registers
    // where the stores to the values could otherwise alias the members and force them to be read again
    // on every sample.
    double pw = power, rt = root, env = envelope, lv = level;
    int64_t steps = decimatedCount, count = sampleCount;
    int32_t phase = decimationPhase;
    auto past = history;
    HighPassStage first = bassStages[0], second = bassStages[1];
    const double highPassCoef = bassCoef, powerStep = powerCoef, powerLimit = powerCap, rootLimit = rootCap;
    const double rise = rootRise, fall = rootFall, attack = attackCoef, release = releaseCoef;
    const double scale = ceiling, delay = readDelay, smooth = levelSmooth;
    const int32_t every = decimation;
    const double perStep = decimation;
    const auto highPass = [highPassCoef] (HighPassStage& stage, double x) {
        const double y = (x + stage.y1 - stage.x1) * highPassCoef;
        stage.x1 = x;
        stage.y1 = y;
        return y;
    };

    for (int i = 0; i < n; ++i)
    {
        double x = values[i];
        if constexpr (highPassed)
            x = highPass (second, highPass (first, x));

        // The phase counts the samples modulo the decimation without a division per sample.
        if (phase == 0)
        {
            pw = std::min (pw + (x * x - pw) * powerStep, powerLimit);
            const double t = std::min (pw / rt, rootLimit);
            rt = std::max (rt + (t - rt) * selectIfLess (rt, t, rise, fall), 1e-9);
            env += (rt - env) * selectIfLess (env, rt, attack, release);
            past[(size_t) steps % 8] = env * sqrt2 * scale;
            ++steps;
        }
        phase = phase + 1 == every ? 0 : phase + 1;

        // Read the decimated history back at the full rate, late enough to interpolate between two
        // detector values. Until a second value exists (right after a reset, at rates where the read
        // position passes zero before the second decimated step) the first value is all there is.
        double v = past[0];
        const double p = ((double) count - delay) / perStep;
        if (p > 0.0 && steps >= 2)
        {
            const auto k = (int64_t) p;   // the floor, p being positive
            const int64_t j = k + 1 <= steps - 1 ? k : steps - 2;
            const double f = p - (double) k;
            v = (1.0 - f) * past[(size_t) j % 8] + f * past[(size_t) (j + 1) % 8];
        }

        if (count > 0)
            v = lv + (v - lv) * smooth;
        lv = v;
        ++count;
        values[i] = v;
    }

    power = pw;
    root = rt;
    envelope = env;
    level = lv;
    history = past;
    decimatedCount = steps;
    sampleCount = count;
    decimationPhase = phase;
    bassStages = { first, second };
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
    const int latency = voiceLatency;
    const double in = inputGain, out = outputGain, wet = mix, dry = 1.0 - mix;
    for (int start = 0; start < n; start += chunkLength)
    {
        const int m = std::min (chunkLength, n - start);
        float* l = left + start;
        float* r = right != nullptr ? right + start : l;

        // The detector runs through the chunk first; its gain law then goes over the whole array.
        double gain[chunkLength];
        for (int i = 0; i < m; ++i)
        {
            const double sL = (double) l[i] * in;
            const double sR = (double) r[i] * in;
            gain[i] = (sL + sR) * 0.5;
        }
        followLevels (gain, m);
        levelsToGainDb (gain, m);
        for (int i = 0; i < m; ++i)
            gain[i] *= nepersPerDecibel;
        expArray (gain, gain, m);

        // Each output reads the input voiceLatency samples before it: from the chunk where the chunk
        // reaches that far back, from the tail of earlier inputs before that. The next tail is set
        // aside first, and the chunk is written from its end, so no input is overwritten before it
        // is read and none is copied through a ring.
        const int kept = std::max (0, latency - m);
        const auto delayChannel = [&] (float* x, size_t c, bool writes) __attribute__ ((always_inline)) {
            const float* rawTail = rawLookahead[c].data();
            const double* scaledTail = scaledLookahead[c].data();
            float* nextRaw = nextRawLookahead[c].data();
            double* nextScaled = nextScaledLookahead[c].data();
            if (kept > 0)
            {
                std::copy (rawTail + m, rawTail + latency, nextRaw);
                std::copy (scaledTail + m, scaledTail + latency, nextScaled);
            }
            for (int k = kept; k < latency; ++k)
            {
                const float input = x[m - latency + k];
                nextRaw[k] = input;
                nextScaled[k] = (double) input * in;
            }
            if (writes)
            {
                for (int i = m - 1; i >= latency; --i)
                {
                    const float input = x[i - latency];
                    x[i] = (float) (dry * (double) input + wet * saturate ((double) input * in * (gain[i] * out * sqrt2)));
                }
                for (int i = std::min (m, latency) - 1; i >= 0; --i)
                    x[i] = (float) (dry * (double) rawTail[i] + wet * saturate (scaledTail[i] * (gain[i] * out * sqrt2)));
            }
            std::swap (rawLookahead[c], nextRawLookahead[c]);
            std::swap (scaledLookahead[c], nextScaledLookahead[c]);
        };
        // A left-only block feeds the left channel to the right look-ahead too, and writes only the left.
        delayChannel (r, 1, right != nullptr);
        delayChannel (l, 0, true);
    }
}

} // namespace drevelry
