/*
 * Shapes the transients of a stereo pair. process high-passes the louder channel and follows that
 * signal with floor, peak, hold and tail detectors. Their level ratios in dB become an attack gain
 * and a sustain gain, each weighted by a logistic of how transient the material is. The gain is
 * applied to input read lead samples back from a ring, so the detector acts ahead of the audio it
 * changes. An optional soft clip is blended in by clip. prepare must run first and ends with
 * reset; ten milliseconds of digital silence clear the detector levels.
 */
#include "modules/PunchModule.h"
#include "modules/dsp/GainLaw.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace drevelry
{

namespace
{
double dB (double ratio) noexcept
{
    return gainToDecibels (ratio);
}

// Logistic weight around 28.879 dB: a gain moves only where the material is clearly transient.
double transientWeight (double levelDb) noexcept
{
    // The weight is 0.5 at 28.879 dB and about 0.731 at 37.6 dB, one scale step above.
    return 1.0 / (std::exp (-(levelDb - 28.879) / 8.7372) + 1.0);
}

// One-pole coefficient of time constant seconds at the rate.
double coefficient (double sampleRate, double seconds) noexcept
{
    return 1.0 - std::exp (-1.0 / (sampleRate * seconds));
}

// A level that rises and falls with its own coefficients.
void follow (double& level, double target, double rise, double fall) noexcept
{
    // When target equals level the fall coefficient is used, which changes nothing either way.
    level += (target - level) * (target > level ? rise : fall);
}

// A peak that takes the level whenever the level reaches it, holds for holdTime samples, then decays
// geometrically but never below the level.
void holdPeak (double& peak, int32_t& count, double level, int32_t holdTime, double decay) noexcept
{
    // A tie restarts the hold as well.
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

void PunchModule::bindParameters (juce::AudioProcessorValueTreeState& parameters)
{
    attackPercent = parameters.getRawParameterValue ("pun_attack");
    sustainPercent = parameters.getRawParameterValue ("pun_sustain");
    softClipAmount = parameters.getRawParameterValue ("pun_clip");
}

void PunchModule::updateSettings (float blockStartIntensity) noexcept
{
    const float u = blockStartIntensity;
    // Maps ±100 % at full intensity onto 0..1 around 0.5. process treats 0.5 as neutral for attack
    // and sustain, since both attackDepth and kS are then 0.
    attackAmount = attackPercent->load() * u / 200.0f + 0.5f;
    sustainAmount = sustainPercent->load() * u / 200.0f + 0.5f;
    clipAmount = softClipAmount->load() * u;
}

void PunchModule::prepare (double sampleRate)
{
    const double fs = sampleRate;
    rate = fs;
    // The clamp to [1, ringSize - 1] keeps the read slot distinct from the write slot. At 44100 Hz
    // this gives 120 samples.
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

    // The hold times are truncated to whole samples; at 44100 Hz holdTime is 1865.
    holdTime = (int32_t) (fs * 0.042293);
    tailFastHold = (int32_t) (fs * 0.16026);
    tailSlowHold = (int32_t) (fs * 0.39895);
    silenceTime = (int32_t) (fs * 0.01);
    // About 27 minutes: held in range for the highest oversampled rates.
    transientHoldTime = (int32_t) std::min (fs * 1612.3672, (double) std::numeric_limits<int32_t>::max());

    reset();
}

void PunchModule::clearLevels() noexcept
{
    // Only the detector levels and counters are cleared; the ring and attackGainDb keep their
    // values.
    transientHold = lowState = floorLevel = peakLevel = holdLevel = 0.0;
    tailLevelFast = tailPeakFast = tailLevelSlow = tailPeakSlow = 0.0;
    holdCount = transientHoldCount = tailFastCount = tailSlowCount = 0;
}

void PunchModule::reset() noexcept
{
    for (auto& channel : ring)
        channel.fill (0.0f);
    writeIndex = 0;
    clearLevels();
    attackGainDb = 0.0;
    silentCount = 0;
}

double PunchModule::softClip (double y) noexcept
{
    const double magnitude = std::abs (y);
    // The cubic part gives about 0.902 at magnitude 0.992.
    if (magnitude <= 0.992)
        return (y - 0.1888 * y * y * y) * 1.1171;
    // The 1e-6 floor keeps the division defined. When clipKnee is below 0.989, the output tends to
    // 0.989 in magnitude.
    const double s = std::max (0.989 - clipKnee, 1e-6);
    return std::copysign (std::tanh ((magnitude - 0.992) * clipSlope / s) * s + clipKnee, y);
}

void PunchModule::process (float* const* channels, int n, float attack, float sustain, float clip) noexcept
{
    float* left = channels[0];
    float* right = channels[1];

    // Cut and boost use different depths: attack 1 gives a depth of about 0.99 and attack 0 about
    // -1.27. Sustain 0 gives kS ≈ -0.458 and sustain 1 gives 0.677.
    const double kA = attack < 0.5f ? 2.543 : 1.9798;
    const double kS = sustain < 0.5f ? (0.5 - (double) sustain) * -0.91554
                                     : std::pow (2.0 * ((double) sustain - 0.5), 1.149) * 0.67725;
    const double attackDepth = ((double) attack - 0.5) * kA;

    for (int i = 0; i < n; ++i)
    {
        const float l = left[i], r = right[i];
        // Whichever channel is larger in magnitude drives the detector for both.
        const double x = std::abs (r) > std::abs (l) ? r : l;

        if (l == 0.0f && r == 0.0f)
        {
            silentCount = std::min (silentCount + 1, silenceTime);
            if (silentCount >= silenceTime)
                clearLevels();
        }
        else
            silentCount = 0;

        lowState += (x - lowState) * lowCoef;
        // lowState is a one-pole low-pass, so h is the magnitude of the part above it.
        const double h = std::abs (x - lowState);

        follow (floorLevel, h, floorRise, floorFall);
        follow (peakLevel, h, peakAttack, peakRelease);

        if (h > holdLevel)
        {
            holdCount = holdTime;
            holdLevel += (h - holdLevel) * holdAttack;
        }
        else if (holdCount > 0)
            --holdCount;
        else
            holdLevel += (h - holdLevel) * holdRelease;

        // A is how far the fast peak stands above the slow floor, in dB. The 1e-9 terms keep the
        // quotient and the logarithm finite on silence.
        const double A = dB ((peakLevel + 1e-9) / (floorLevel + 1e-9));
        const double B = std::max (0.0, dB ((peakLevel + 1e-9) / (holdLevel + 1e-9)));
        attackGainDb += (B * attackDepth * transientWeight (A) - attackGainDb) * attackSmooth;

        // transientHold keeps the largest A, capped at 120 dB, through transientHoldTime samples,
        // and only then decays.
        if (A > transientHold)
        {
            transientHold = std::min (A, 120.0);
            transientHoldCount = transientHoldTime;
        }
        else if (transientHoldCount > 0)
            --transientHoldCount;
        else
            transientHold -= transientHold * transientDecay;

        follow (tailLevelFast, h, tailRise, tailFastFall);
        holdPeak (tailPeakFast, tailFastCount, tailLevelFast, tailFastHold, tailFastDecay);
        follow (tailLevelSlow, h, tailRise, tailSlowFall);
        holdPeak (tailPeakSlow, tailSlowCount, tailLevelSlow, tailSlowHold, tailSlowDecay);

        // A positive kS measures the slow tail pair and a negative kS the fast pair.
        const double S = kS >= 0.0 ? std::max (0.0, dB ((tailPeakSlow + 1e-9) / (tailLevelSlow + 1e-9)))
                                   : std::max (0.0, dB ((tailPeakFast + 1e-9) / (tailLevelFast + 1e-9)));
        const double gDb = S * kS * transientWeight (transientHold) + attackGainDb;
        // Gains at or below -100 dB become exact silence.
        const double g = gDb <= -100.0 ? 0.0 : decibelsToGain (gDb);

        // The slot is read before this sample overwrites it, so the delay is exactly lead samples.
        const int readIndex = (writeIndex - lead + ringSize) % ringSize;
        double yL = g * ring[0][(size_t) readIndex];
        double yR = g * ring[1][(size_t) readIndex];
        ring[0][(size_t) writeIndex] = l;
        ring[1][(size_t) writeIndex] = r;
        writeIndex = (writeIndex + 1) % ringSize;

        if (clip > 0.0f)
        {
            yL += (softClip (yL) - yL) * clip;
            yR += (softClip (yR) - yR) * clip;
        }

        left[i] = (float) yL;
        right[i] = (float) yR;
    }
}

} // namespace drevelry
