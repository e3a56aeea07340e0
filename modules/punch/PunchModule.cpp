#include "modules/punch/PunchModule.h"
#include "modules/dsp/GainLaw.h"
#include "modules/dsp/VectorMath.h"
#include "modules/dsp/WideClone.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace drevelry
{

namespace
{
// Logistic weight around 28.879 dB of each level (out may be levelDb): a gain moves only where the
// material is clearly transient.
DREVELRY_INLINE_BODY inline void transientWeights (const double* levelDb, double* out, int n) noexcept
{
    for (int i = 0; i < n; ++i)
        out[i] = -(levelDb[i] - 28.879) / 8.7372;
    expArray (out, out, n);
    for (int i = 0; i < n; ++i)
        out[i] = 1.0 / (out[i] + 1.0);
}

// One-pole coefficient of time constant seconds at the rate.
double coefficient (double sampleRate, double seconds) noexcept
{
    return 1.0 - std::exp (-1.0 / (sampleRate * seconds));
}

// A level that rises and falls with its own coefficients.
void follow (double& level, double target, double rise, double fall) noexcept
{
    level += (target - level) * (target > level ? rise : fall);
}

// A peak that takes the level whenever the level reaches it, holds for holdTime samples, then decays
// geometrically but never below the level.
void holdPeak (double& peak, int32_t& count, double level, int32_t holdTime, double decay) noexcept
{
    if (level >= peak)
    {
        peak = level;
        count = holdTime;
    }
    else if (count > 0)
        --count;
    else
        peak = std::max (peak * (1.0 - decay), level);
}
} // namespace

void PunchModule::update (const Parameters& parameters, float blockStartIntensity) noexcept
{
    const float u = blockStartIntensity;
    attackAmount = parameters.attackPercent * u / 200.0f + 0.5f;
    sustainAmount = parameters.sustainPercent * u / 200.0f + 0.5f;
    clipAmount = parameters.clip * u;
}

void PunchModule::process (float* left, float* right, int n) noexcept
{
    float* channels[2] { left, right };
    process (channels, n, attackAmount, sustainAmount, clipAmount);
}

void PunchModule::processSwitchedOff (float* left, float* right, int n) noexcept
{
    float* channels[2] { left, right };
    process (channels, n, 0.5f, 0.5f, 0.0f);
}

void PunchModule::prepare (double sampleRate, int, int)
{
    const double fs = sampleRate;
    rate = fs;
    lead = (int32_t) std::clamp (std::round (fs * 0.0027323999404907226), 1.0, (double) ringSize - 1.0);

    lowCoef = 1.0 - std::exp (-1028.6831 / fs);
    peakAttack = coefficient (fs, 0.00094463);
    peakRelease = coefficient (fs, 0.018931);
    holdAttack = coefficient (fs, 0.019258);
    holdRelease = coefficient (fs, 0.021492);
    attackSmooth = coefficient (fs, 0.0010239);
    floorRise = coefficient (fs, 0.66913);
    floorFall = coefficient (fs, 0.0015316);
    tailRise = coefficient (fs, 0.020357);
    tailFastFall = coefficient (fs, 0.02219);
    tailFastDecay = coefficient (fs, 0.33912);
    tailSlowFall = coefficient (fs, 0.012048);
    tailSlowDecay = coefficient (fs, 1.2071);
    transientDecay = coefficient (fs, 8.6291);

    holdTime = (int32_t) (fs * 0.042293);
    tailFastHold = (int32_t) (fs * 0.16026);
    tailSlowHold = (int32_t) (fs * 0.39895);
    silenceTime = (int32_t) (fs * 0.01);
    // About 27 minutes: held in range for the highest oversampled rates.
    transientHoldTime = (int32_t) std::min (fs * 1612.3672, (double) std::numeric_limits<int32_t>::max());

    reset();
}

void PunchModule::reset() noexcept
{
    for (auto& channel : ring)
        channel.fill (0.0f);
    writeIndex = 0;
    lowState = floorLevel = peakLevel = holdLevel = attackGainDb = transientHold = 0.0;
    tailLevelFast = tailPeakFast = tailLevelSlow = tailPeakSlow = 0.0;
    holdCount = transientHoldCount = tailFastCount = tailSlowCount = silentCount = 0;
}

double PunchModule::softClip (double y) noexcept
{
    softClipBlock (&y, 1);
    return y;
}

void PunchModule::softClipBlock (double* y, int n) noexcept
{
    // The tanh segment is needed only past the knee: gather those samples, bend them, put them back.
    constexpr int chunk = 64;
    const double s = std::max (0.989 - clipKnee, 1e-6);
    double bend[chunk] {};
    int over[chunk];
    for (int start = 0; start < n; start += chunk)
    {
        const int m = std::min (chunk, n - start);
        double* v = y + start;
        int count = 0;
        for (int i = 0; i < m; ++i)
        {
            const double magnitude = std::abs (v[i]);
            if (magnitude <= 0.992)
                v[i] = (v[i] - 0.1888 * v[i] * v[i] * v[i]) * 1.1171;
            else
            {
                over[count] = i;
                bend[count++] = (magnitude - 0.992) * clipSlope / s;
            }
        }
        tanhArray (bend, bend, count);
        for (int k = 0; k < count; ++k)
            v[over[k]] = std::copysign (bend[k] * s + clipKnee, v[over[k]]);
    }
}

void PunchModule::process (float* const* channels, int n, float attack, float sustain, float clip) noexcept
{
    const double kA = attack < 0.5f ? 2.543 : 1.9798;
    const double kS = sustain < 0.5f ? (0.5 - (double) sustain) * -0.91554
                                     : std::pow (2.0 * ((double) sustain - 0.5), 1.149) * 0.67725;
    const double attackDepth = ((double) attack - 0.5) * kA;

    runCloned (simdPath, [&] () DREVELRY_INLINE_BODY {
        for (int start = 0; start < n; start += chunkLength)
            processChunk (channels[0] + start, channels[1] + start, std::min (chunkLength, n - start), attackDepth, kS,
                          clip);
    });
}

DREVELRY_INLINE_BODY inline void PunchModule::processChunk (float* left, float* right, int m, double attackDepth,
                                                          double kS, float clip) noexcept
{
    // The detectors' levels in pairs, each third of an array: peak over floor (A), peak over hold (B),
    // tail peak over tail level (S). Their ratios turn dB once the logarithm has run.
    double above[3 * chunkLength], below[3 * chunkLength], ratios[3 * chunkLength];
    double* const transientDb = ratios;
    double* const attackDb = ratios + m;
    double* const tailDb = ratios + 2 * m;
    double weight[chunkLength], gain[chunkLength], out[2 * chunkLength];
    bool cleared[chunkLength];

    // The detectors run on copies, which stay in registers where the arrays could otherwise alias them.
    double low = lowState, floor = floorLevel, peak = peakLevel, hold = holdLevel;
    double fastLevel = tailLevelFast, fastPeak = tailPeakFast, slowLevel = tailLevelSlow, slowPeak = tailPeakSlow;
    int32_t holdLeft = holdCount, fastLeft = tailFastCount, slowLeft = tailSlowCount, silent = silentCount;
    const bool slowTail = kS >= 0.0;

    for (int i = 0; i < m; ++i)
    {
        const float l = left[i], r = right[i];
        const double x = std::abs (r) > std::abs (l) ? r : l;

        cleared[i] = false;
        if (l == 0.0f && r == 0.0f)
        {
            silent = std::min (silent + 1, silenceTime);
            if (silent >= silenceTime)
            {
                low = floor = peak = hold = fastLevel = fastPeak = slowLevel = slowPeak = 0.0;
                holdLeft = fastLeft = slowLeft = 0;
                cleared[i] = true;
            }
        }
        else
            silent = 0;

        low += (x - low) * lowCoef;
        const double h = std::abs (x - low);

        follow (floor, h, floorRise, floorFall);
        follow (peak, h, peakAttack, peakRelease);

        // Whether the raw level tops the hold flips from sample to sample, so the hold selects instead of
        // branching; a held sample adds (h - hold) x 0, which leaves it as it is.
        const bool rising = h > hold;
        hold += (h - hold) * (rising ? holdAttack : holdLeft > 0 ? 0.0 : holdRelease);
        holdLeft = rising ? holdTime : std::max (holdLeft - 1, 0);

        follow (fastLevel, h, tailRise, tailFastFall);
        holdPeak (fastPeak, fastLeft, fastLevel, tailFastHold, tailFastDecay);
        follow (slowLevel, h, tailRise, tailSlowFall);
        holdPeak (slowPeak, slowLeft, slowLevel, tailSlowHold, tailSlowDecay);

        above[i] = peak;
        below[i] = floor;
        above[m + i] = peak;
        below[m + i] = hold;
        above[2 * m + i] = slowTail ? slowPeak : fastPeak;
        below[2 * m + i] = slowTail ? slowLevel : fastLevel;
    }

    lowState = low;
    floorLevel = floor;
    peakLevel = peak;
    holdLevel = hold;
    tailLevelFast = fastLevel;
    tailPeakFast = fastPeak;
    tailLevelSlow = slowLevel;
    tailPeakSlow = slowPeak;
    holdCount = holdLeft;
    tailFastCount = fastLeft;
    tailSlowCount = slowLeft;
    silentCount = silent;

    for (int i = 0; i < 3 * m; ++i)
        ratios[i] = (above[i] + 1e-9) / (below[i] + 1e-9);
    logArray (ratios, ratios, 3 * m);
    constexpr double decibelsPerNeper = 1.0 / nepersPerDecibel;
    for (int i = 0; i < m; ++i)
    {
        transientDb[i] *= decibelsPerNeper;
        attackDb[i] = std::max (0.0, attackDb[i] * decibelsPerNeper);
        tailDb[i] = std::max (0.0, tailDb[i] * decibelsPerNeper);
    }
    transientWeights (transientDb, weight, m);

    // The attack gain and the transient hold are the only loop-carried parts left.
    double gainDb = attackGainDb, holdDb = transientHold;
    int32_t holdDbLeft = transientHoldCount;
    for (int i = 0; i < m; ++i)
    {
        if (cleared[i])
        {
            holdDb = 0.0;
            holdDbLeft = 0;
        }
        const double A = transientDb[i];
        gainDb += (attackDb[i] * attackDepth * weight[i] - gainDb) * attackSmooth;

        if (A > holdDb)
        {
            holdDb = std::min (A, 120.0);
            holdDbLeft = transientHoldTime;
        }
        else if (holdDbLeft > 0)
            --holdDbLeft;
        else
            holdDb -= holdDb * transientDecay;

        weight[i] = holdDb;
        gain[i] = gainDb;
    }
    attackGainDb = gainDb;
    transientHold = holdDb;
    transientHoldCount = holdDbLeft;

    // The hold moves only when a transient tops it, so through most chunks it keeps one value, whose
    // weight is taken once and kept for as long as the hold stays there.
    if (std::all_of (weight, weight + m, [holdDb] (double w) { return w == holdDb; }))
    {
        if (holdDb != weighedHoldDb)
        {
            transientWeights (&holdDb, &holdWeight, 1);
            weighedHoldDb = holdDb;
        }
        std::fill (weight, weight + m, holdWeight);
    }
    else
        transientWeights (weight, weight, m);
    for (int i = 0; i < m; ++i)
    {
        const double gDb = tailDb[i] * kS * weight[i] + gain[i];
        // At or below -100 dB the gain is silence: exp (-inf) is exactly 0.
        gain[i] = gDb <= -100.0 ? -std::numeric_limits<double>::infinity() : gDb * nepersPerDecibel;
    }
    expArray (gain, gain, m);

    for (int i = 0; i < m; ++i)
    {
        const auto readIndex = (size_t) ((writeIndex - lead) & (ringSize - 1));
        out[i] = gain[i] * ring[0][readIndex];
        out[m + i] = gain[i] * ring[1][readIndex];
        ring[0][(size_t) writeIndex] = left[i];
        ring[1][(size_t) writeIndex] = right[i];
        writeIndex = (writeIndex + 1) & (ringSize - 1);
    }

    if (clip > 0.0f)
    {
        double clipped[2 * chunkLength];
        std::copy (out, out + 2 * m, clipped);
        softClipBlock (clipped, 2 * m);
        for (int i = 0; i < 2 * m; ++i)
            out[i] += (clipped[i] - out[i]) * clip;
    }

    for (int i = 0; i < m; ++i)
    {
        left[i] = (float) out[i];
        right[i] = (float) out[m + i];
    }
}

} // namespace drevelry
