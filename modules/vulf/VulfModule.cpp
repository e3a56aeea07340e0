#include "modules/vulf/VulfModule.h"
#include "modules/dsp/GainLaw.h"

#include <algorithm>
#include <cmath>
#if defined(__SSE2__)
 #include <emmintrin.h>
#endif

#include "modules/vulf/VulfTables.h"
#include "modules/dsp/ImpulseResampler.h"
#include "modules/dsp/SharedDesigns.h"
#include "modules/dsp/PowerLaw.h"
#include "modules/dsp/SoftCeiling.h"
#include "modules/dsp/WideClone.h"

namespace drevelry
{

namespace
{
// The soft limit of the gain stage, near +-2.954.
constexpr double softLimitLevel = 2.9539999961853027;
constexpr double softLimitPower = 14.430000305175781;
constexpr double softLimitRoot = 0.06930006783446276;
constexpr double longestTimeMs = 645.3805541992188;

// Correctly rounded, as std::sqrt is, in one instruction for both lanes where there is one.
DoublePair sqrtPair (DoublePair x) noexcept
{
#if defined(__SSE2__)
    return _mm_sqrt_pd (x);
#else
    return DoublePair { std::sqrt (x[0]), std::sqrt (x[1]) };
#endif
}

// a < b ? b : a and a < b ? a : b in one instruction each where there is one (the lanes' choices
// as the comparisons make them, a NaN in a giving b), instead of a comparison and three logic steps
// on the envelope's path.
DoublePair maxPair (DoublePair a, DoublePair b) noexcept
{
#if defined(__SSE2__)
    return _mm_max_pd (a, b);
#else
    return b < a ? a : b;
#endif
}

DoublePair minPair (DoublePair a, DoublePair b) noexcept
{
#if defined(__SSE2__)
    return _mm_min_pd (a, b);
#else
    return a < b ? a : b;
#endif
}

// Rise and fall times shrink with the detector level to this power.
constexpr double shorteningPower = -0.9020084142684937;
const PowerLaw shorteningLaw { shorteningPower };
} // namespace

void VulfModule::update (const Parameters& parameters, float) noexcept
{
    const float newCompression = parameters.compression;
    if (newCompression != lastCompression)
    {
        lastCompression = newCompression;
        setCompression (newCompression);
    }

    const float newReference = parameters.reference;
    if (newReference != lastReference)
    {
        lastReference = newReference;
        const float clamped = std::isfinite (newReference) ? std::clamp (newReference, 0.0f, 1.0f) : reference;
        if (clamped != reference)
        {
            reference = clamped;
            setReference();
        }
    }
}

DoublePair VulfModule::msRetention (DoublePair timeMs) const noexcept
{
    return timeMs > 0.0 ? expPair (-msPerSample / timeMs) : DoublePair {};
}

double VulfModule::msRetention (double timeMs) const noexcept
{
    return msRetention (DoublePair { timeMs, timeMs })[0];
}

void VulfModule::prepareLawRetention() noexcept
{
    // The [6/6] Pade approximant of exp (-y) is P (-y) / P (y) with P's coefficients below. With
    // y = msPerSample / T and both multiplied by T^6, P (y) T^6 has u_k = p_k msPerSample^k at T^(6 - k),
    // and P (-y) T^6 the same with the sign of every odd k flipped.
    constexpr double p[] { 1.0, 1.0 / 2.0, 5.0 / 44.0, 1.0 / 66.0, 1.0 / 792.0, 1.0 / 15840.0, 1.0 / 665280.0 };
    double power = 1.0;
    for (size_t k = 0; k < 7; ++k, power *= msPerSample)
    {
        lawRetentionDenominator[6 - k] = p[k] * power;
        lawRetentionNumerator[6 - k] = k % 2 == 0 ? p[k] * power : -p[k] * power;
    }
}

void VulfModule::prepare (double sampleRate, int, int oversamplingFactor)
{
    lastCompression = lastReference = -1.0f;
    factor = std::max (1, oversamplingFactor);
    rate = sampleRate;
    msPerSample = 1000.0 / sampleRate;
    lookahead = std::max (1, (int32_t) std::lround (sampleRate / 44100.0 * 16.0));
    powerCoef = 1.0 - msRetention (0.001644117059186101);
    riseCoef = 1.0 - msRetention (0.003501933068037033);
    fallCoef = 1.0 - msRetention (1.6779488325119019);
    prepareLawRetention();

    reference = initialReference;
    setReference();
    const double baseRate = sampleRate / factor;
    const double ratio = baseRate / 44100.0;
    impulse = SharedDesigns<std::vector<float>>::get (vulfImpulse, { baseRate, ratio, 0.0 },
                                                      [&] { return designImpulse (ratio, baseRate); });

    for (auto& channel : channels)
        channel.delayRing.assign ((size_t) lookahead + 1, 0.0f);
    // At every rate the character filter runs partitioned: the same output as the direct FIR within
    // rounding, without latency, at a fraction of the cost of 1,008 taps per sample.
    // Uniform partitions at every rate: for an impulse this short they run faster than growing
    // double-precision partitions, and they keep the sound's rounding.
    convolver.uniformPartitions = PartitionedConvolver::allUniform;
    convolver.prepare (64, 1, (int) impulse->size(), 2 * factor);
    convolver.loadImpulse (impulse->data(), (int) impulse->size());
    phaseOffset = 0;

    // The row first: the reset starts each channel's gain memory at the row's ceiling.
    setCompression (initialCompression);
    reset();
}

void VulfModule::setCompression (float x) noexcept
{
    compression = std::isfinite (x) ? std::clamp (x, 0.0f, 1.0f) : 0.0f;
    const auto row = (size_t) std::clamp (std::lround (100.0f * compression), 0L, (long) vulfSettingsRows - 1);
    std::copy (std::begin (vulfSettingsTable[row]), std::end (vulfSettingsTable[row]), settings.begin());

    ceilingDb = gainToDecibels ((double) settings[3]);
    curveScaleLog = std::log ((double) settings[1]);
    // (level / s4)^power = level^power x s4^-power: the reference goes into the scales, so that the
    // envelope's step starts with the power itself.
    const double referenceScale = std::pow ((double) settings[4], -shorteningPower);
    riseScaleMs = settings[7] * referenceScale;
    fallScaleMs = settings[8] * referenceScale;
    lowestLevel = 1e-7 * settings[4];
    attackRetention = msRetention (settings[10]);
    smoothCoef = 1.0 - msRetention (settings[12]);
    decayCoef = msRetention (settings[13]);
}

void VulfModule::setReference() noexcept
{
    makeLowShelfQ (shelf1, 75.42469787597656, -4.317659854888916, 0.30000001192092896, rate);
    makeLowShelfQ (shelf2, 665.5850219726563, -1.208940029144287, 0.7070000171661377, rate);
    inputGain = std::pow (10.0, (0.2943519949913025 - ((double) reference - 0.75) * 36.0) / 20.0);
}

std::vector<float> VulfModule::designImpulse (double ratio, double baseRate)
{
    if (std::abs (ratio - 1.0) <= 1e-9)
        return { vulfImpulse, vulfImpulse + vulfImpulseLength };
    if (ratio > 1.0)
        return resampleImpulseTable (storedVulfImpulses, vulfImpulse, vulfImpulseLength, 44100.0, baseRate);

    // Below 44.1 kHz the table is band-limited to the lower rate; a narrower kernel would bend the top of
    // the band.
    return interpolateImpulseTable (vulfImpulse, vulfImpulseLength, ratio, 16);
}

void VulfModule::reset() noexcept
{
    lastCompression = lastReference = -1.0f;
    convolver.reset();
    phaseOffset = 0;

    for (auto& channel : channels)
    {
        channel.power = channel.smoothPower = 1e-14;
        channel.envelope = 1e-7;
        channel.transient = channel.transientSmooth = 0.0;
        channel.previousGainDb = ceilingDb;
        channel.shelf1State.reset();
        channel.shelf2State.reset();
        std::fill (channel.delayRing.begin(), channel.delayRing.end(), 0.0f);
        channel.delayIndex = 0;
    }
}

VulfModule::DetectorPair VulfModule::loadDetectors (bool stereo) const noexcept
{
    const Channel& a = channels[0];
    const Channel& b = stereo ? channels[1] : channels[0];
    return { DoublePair { a.shelf1State.z1, b.shelf1State.z1 }, DoublePair { a.shelf1State.z2, b.shelf1State.z2 },
             DoublePair { a.shelf2State.z1, b.shelf2State.z1 }, DoublePair { a.shelf2State.z2, b.shelf2State.z2 },
             DoublePair { a.power, b.power },                   DoublePair { a.smoothPower, b.smoothPower } };
}

void VulfModule::storeDetectors (const DetectorPair& detector, bool stereo) noexcept
{
    for (size_t c = 0; c < (stereo ? 2u : 1u); ++c)
    {
        Channel& channel = channels[c];
        channel.shelf1State.z1 = detector.z1[c];
        channel.shelf1State.z2 = detector.z2[c];
        channel.shelf2State.z1 = detector.w1[c];
        channel.shelf2State.z2 = detector.w2[c];
        channel.power = detector.power[c];
        channel.smoothPower = detector.smoothPower[c];
    }
}

__attribute__ ((always_inline)) inline DoublePair VulfModule::detectLevels (DetectorPair& detector, DoublePair x,
                                                                            LanePair& fast) const noexcept
{
    auto& d = detector;
    const DoublePair y = tdf2Tick (shelf2, tdf2Tick (shelf1, x * inputGain, d.z1, d.z2), d.w1, d.w2);
    d.power += (y * y - d.power) * powerCoef;
    d.smoothPower += (d.power - d.smoothPower)
                     * (d.smoothPower < d.power ? DoublePair { riseCoef, riseCoef } : DoublePair { fallCoef, fallCoef });
    fast = sqrtPair (d.power) > settings[9];
    return sqrtPair (d.smoothPower);
}

__attribute__ ((always_inline)) inline DoublePair VulfModule::levelRetention (DoublePair level, DoublePair scaleMs,
                                                                              DoublePair baseMs) const noexcept
{
    const DoublePair lowest { lowestLevel, lowestLevel };
    const DoublePair timeMs = shorteningLaw.scaledPlus (maxPair (level, lowest), scaleMs, baseMs);
    return lawRetention (minPair (timeMs, DoublePair { longestTimeMs, longestTimeMs }));
}

__attribute__ ((always_inline)) inline DoublePair VulfModule::followLevels (DoublePair envelope, DoublePair e,
                                                                            LanePair fast) const noexcept
{
    const auto& s = settings;
    // Release and attack times shorten as the level rises above the detector reference: the rising
    // law follows the detector, the falling one the envelope itself. The step is the envelope's
    // only loop-carried path, so it stays free of library pow, and both channels share each call.
    // While both lanes rise their times come from the detector alone, so the branch takes the power
    // law, the division and the exp off the envelope's path.
    const LanePair rising = e > envelope;
    const DoublePair attack { attackRetention, attackRetention };
    const DoublePair riseScale { riseScaleMs, riseScaleMs }, fallScale { fallScaleMs, fallScaleMs };
    const DoublePair riseBase { s[5], s[5] }, fallBase { s[6], s[6] };
    DoublePair retention;
    if (rising[0] != 0 && rising[1] != 0)
        retention = fast[0] != 0 && fast[1] != 0 ? attack : levelRetention (e, riseScale, riseBase);
    else
        retention = levelRetention (rising ? e : envelope, rising ? riseScale : fallScale, rising ? riseBase : fallBase);
    return e + (envelope - e) * ((rising & fast) != 0 ? attack : retention);
}

void VulfModule::computeGains (GainChunk& chunk, int m, bool stereo) noexcept
{
    const auto& s = settings;
    double* level = reinterpret_cast<double*> (chunk.level.data());
    double* gain = reinterpret_cast<double*> (chunk.gain.data());
    double* transientGain = reinterpret_cast<double*> (chunk.transientGain.data());
    const int count = 2 * m;

    for (int i = 0; i < count; ++i)
        level[i] = std::max (1e-7, level[i] / s[4]);
    logArray (level, level, count);

    // The gain curve s1 x (envelope / s4)^-s2 up to the ceiling s3, and in dB straight from the log.
    const double exponent = -(double) s[2];
    for (int i = 0; i < count; ++i)
        gain[i] = exponent * level[i];
    expArray (gain, gain, count);
    for (int i = 0; i < count; ++i)
        gain[i] = std::min ((double) s[3], s[1] * gain[i]);
    const auto curveDb = [&] (DoublePair logRatio) {
        const DoublePair db = (curveScaleLog + exponent * logRatio) * (1.0 / nepersPerDecibel);
        return db < ceilingDb ? db : DoublePair { ceilingDb, ceilingDb };
    };

    Channel& a = channels[0];
    Channel& b = stereo ? channels[1] : channels[0];
    const auto store = [&] (double Channel::*member, DoublePair value) {
        a.*member = value[0];
        if (stereo)
            b.*member = value[1];
    };

    // Without a transient gain and with no transient left the attenuation is exactly 0 dB (a channel
    // with none left that runs the loop beside one that has some gets exactly that, a factor of 1).
    if (s[11] == 0.0f && a.transient == 0.0 && a.transientSmooth == 0.0 && b.transient == 0.0 && b.transientSmooth == 0.0)
    {
        for (int i = 0; i < count; ++i)
            gain[i] += s[0];
        store (&Channel::previousGainDb, curveDb (chunk.level[(size_t) m - 1]));
        return;
    }

    // A fall of the gain curve while the peak detector is above the fast threshold kicks the
    // transient attenuation, which then decays and is smoothed.
    DoublePair transient { a.transient, b.transient }, transientSmooth { a.transientSmooth, b.transientSmooth };
    DoublePair previousGainDb { a.previousGainDb, b.previousGainDb };
    for (size_t i = 0; i < (size_t) m; ++i)
    {
        const DoublePair gainDb = curveDb (chunk.level[i]);
        const DoublePair d = previousGainDb - gainDb;
        previousGainDb = gainDb;

        transient *= decayCoef;
        transient = (chunk.fast[i] & (d > 0.0)) != 0 ? transient + s[11] * d : transient;
        transientSmooth += (transient - transientSmooth) * smoothCoef;
        chunk.transientGain[i] = -transientSmooth * nepersPerDecibel;
    }
    store (&Channel::transient, transient);
    store (&Channel::transientSmooth, transientSmooth);
    store (&Channel::previousGainDb, previousGainDb);

    expArray (transientGain, transientGain, count);
    for (int i = 0; i < count; ++i)
        gain[i] = transientGain[i] * gain[i] + s[0];
}

void VulfModule::delay (Channel& channel, const float* x, float* out, int m) noexcept
{
    // Within a run that does not wrap, each step reads the slot after the one it writes, so the run
    // reads the old slots as a whole before it writes its inputs over them.
    float* ring = channel.delayRing.data();
    const auto slots = (int32_t) channel.delayRing.size();
    for (int i = 0; i < m;)
    {
        const int32_t index = channel.delayIndex;
        if (index + 1 == slots)
        {
            ring[index] = x[i];
            out[i++] = ring[0];
            channel.delayIndex = 0;
            continue;
        }
        const int run = std::min (m - i, slots - 1 - index);
        std::copy_n (ring + index + 1, run, out + i);
        std::copy_n (x + i, run, ring + index);
        channel.delayIndex = index + run;
        i += run;
    }
}

void VulfModule::processConvolved (float* left, float* right, int m) noexcept
{
    std::array<std::array<float, chunkSize>, 2> phaseInput;
    std::array<std::array<double, chunkSize>, 2> phaseOutput;
    double* const outputs[2][1] { { phaseOutput[0].data() }, { phaseOutput[1].data() } };

    // Both channels of a phase are fed in step, so the convolver sums them in one pass.
    float* chunks[] { left, right };
    const int channelCount = right != nullptr ? 2 : 1;
    for (int j = 0; j < factor; ++j)
    {
        const int first = ((j - phaseOffset) % factor + factor) % factor;
        int count = 0;
        for (int c = 0; c < channelCount; ++c)
        {
            count = 0;
            for (int k = first; k < m; k += factor)
                phaseInput[(size_t) c][(size_t) count++] = chunks[c][k];
        }
        if (channelCount == 2)
            convolver.processPair ({ j, phaseInput[0].data(), outputs[0] }, { j + factor, phaseInput[1].data(), outputs[1] },
                                   count);
        else
            convolver.process (j, phaseInput[0].data(), count, outputs[0]);
        for (int c = 0; c < channelCount; ++c)
        {
            count = 0;
            for (int k = first; k < m; k += factor)
                chunks[c][k] = (float) phaseOutput[(size_t) c][(size_t) count++];
        }
    }
    phaseOffset = (phaseOffset + m) % factor;
}

void VulfModule::process (float* left, float* right, int n) noexcept
{
    GainChunk chunk;
    std::array<double, chunkSize> linkedGain, limited;
    std::array<float, chunkSize> delayedInput;
    for (int start = 0; start < n; start += chunkSize)
    {
        const int m = std::min (chunkSize, n - start);
        float* l = left + start;
        float* r = right != nullptr ? right + start : nullptr;

        // Both channels side by side, so that one step serves the two detectors and envelopes.
        // Without a right channel the second lane follows the left one and is not kept.
        const float* second = r != nullptr ? r : l;
        DetectorPair detector = loadDetectors (r != nullptr);
        DoublePair envelope { channels[0].envelope, channels[r != nullptr ? 1 : 0].envelope };
        for (size_t i = 0; i < (size_t) m; ++i)
        {
            LanePair fast;
            const DoublePair e = detectLevels (detector, DoublePair { (double) l[i], (double) second[i] }, fast);
            envelope = followLevels (envelope, e, fast);
            chunk.level[i] = envelope;
            chunk.fast[i] = fast;
        }
        storeDetectors (detector, r != nullptr);
        channels[0].envelope = envelope[0];
        if (r != nullptr)
            channels[1].envelope = envelope[1];

        // The gain laws and the soft limit are passes over arrays: the wide clone runs them eight
        // doubles at a time.
        runCloned (simdPath, [&] () DREVELRY_INLINE_BODY {
            computeGains (chunk, m, r != nullptr);
            for (size_t i = 0; i < (size_t) m; ++i)
                linkedGain[i] = r != nullptr ? std::min (chunk.gain[i][0], chunk.gain[i][1]) : chunk.gain[i][0];

            float* outputs[] { l, r };
            for (int c = 0; c < 2 && outputs[c] != nullptr; ++c)
            {
                delay (channels[(size_t) c], outputs[c], delayedInput.data(), m);
                for (size_t i = 0; i < (size_t) m; ++i)
                    limited[i] = delayedInput[i] * linkedGain[i];
                softCeilingBlock (limited.data(), m, softLimitLevel, softLimitPower, softLimitRoot);
                for (size_t i = 0; i < (size_t) m; ++i)
                    outputs[c][i] = (float) limited[i];
            }
        });

        processConvolved (l, r, m);
    }
}

} // namespace drevelry
