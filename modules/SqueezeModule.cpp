/*
 * Runs the SQUEEZE stage. processMainVoice delays the block through mainRing and then, for a type
 * up to gulp with amount above 0.001, applies one of seven compressor or saturator types and
 * blends the result with the delayed dry copy. SqueezePunchStage adds either a clean transient
 * shaper driven by a delayed side chain or a choke that ducks quiet material. updateSettings reads
 * the bound parameters once per block and derives the look-ahead and the side-chain delays from
 * the latency. Every ring is indexed by a free-running counter wrapped at 2^30, and typeState
 * fields take a different meaning for each type.
 */
#include "modules/SqueezeModule.h"
#include "modules/dsp/GainLaw.h"

#include <algorithm>
#include <cmath>

namespace drevelry
{

namespace
{
constexpr double twoPi = 6.283185307179586;
constexpr uint32_t ringMask = squeezeRingSize - 1;
constexpr uint32_t counterModulus = 1u << 30;

// One-pole coefficient for a time constant in seconds.
double timeCoefficient (double seconds, double rate) noexcept
{
    // Example: 0.05 s at 48000 Hz gives 1 - exp(-1/2400) ≈ 0.000416.
    return 1.0 - std::exp (-1.0 / (seconds * rate));
}

// One-pole low-pass coefficient for a corner in Hz.
double cornerCoefficient (double hz, double rate) noexcept
{
    // Example: 100 Hz at 48000 Hz gives about 0.0130.
    return 1.0 - std::exp (-twoPi * hz / rate);
}

void follow (double& y, double v, double coefficient) noexcept
{
    y += (v - y) * coefficient;
}

// Follows with `rise` while the target is above the state, else with `fall`.
void follow (double& y, double v, double rise, double fall) noexcept
{
    // Equal values use fall, which leaves y unchanged.
    y += (v - y) * (v > y ? rise : fall);
}

double levelDb (double v) noexcept
{
    // The offset keeps the logarithm defined at zero. Silence gives -120 dB, raised to the -100 dB
    // floor, and anything at or below -1e-6 also reads -100.
    v += 1e-6;
    return v > 0.0 ? std::max (gainToDecibels (v), -100.0) : -100.0;
}

double dbToGain (double gainDb) noexcept
{
    // Mirrors the floor of levelDb, so -100 dB maps back to exact silence.
    return gainDb > -100.0 ? decibelsToGain (gainDb) : 0.0;
}

// Sixth-order soft limit towards +-w.
double soft6 (double y, double w) noexcept
{
    const double r = std::abs (y) / w;
    const double r2 = r * r;
    // At |y| = w the output is w / 2^(1/6) ≈ 0.891 w; large inputs tend to ±w.
    return y / std::pow (r2 * r2 * r2 + 1.0, 1.0 / 6.0);
}

// The gentler saturator of Devil's split bands.
double soft13 (double v) noexcept
{
    // The outer exponent is 1/1.3, so large inputs tend to ±1; an input of 1 gives about 0.587.
    return v / std::pow (std::pow (std::abs (v), 1.3) + 1.0, 0.7692308);
}

// The two framework-compressor types.
struct CompressorRow
{
    double ratio, attackMsPerTweak, releaseMsPerTweak, thresholdDbPerAmount, makeupDbPerAmount;
};
constexpr CompressorRow smoothRow { 4.0, 10.0, 120.0, -24.0, 8.0 };
constexpr CompressorRow pumpRow { 12.0, 0.5, 260.0, -32.0, 12.0 };

// Devil's output level by amount, one entry per tenth.
constexpr std::array<double, 11> devilLevelDb { 17.9, 15.2, 12.8, 10.4, 8.0, 5.7, 3.5, 1.3, -0.6, -2.4, -4.0 };
} // namespace

//==============================================================================
void SqueezePunchStage::reset() noexcept
{
    for (auto& channel : punchRing)
        channel.fill (0.0f);
    counter = 0;
    clean = {};
    chokeEnvelope = chokeGainDb = 0.0;
}

void SqueezePunchStage::process (float* left, float* right, int n, double rate, SqueezePunchType type, float amount,
                                 const juce::AudioBuffer<float>& sideChain, int sideChainDelay,
                                 const SqueezeTweaks& tweaks) noexcept
{
    if (amount > 0.001f)
    {
        if (type == SqueezePunchType::clean)
        {
            float* channels[2] { left, right };
            processClean (channels, n, rate, amount, sideChain, sideChainDelay);
        }
        else if (type == SqueezePunchType::choke)
            processChoke (left, right, n, rate, amount, tweaks);
    }
    // The counter advances by the block length whatever the type or amount.
    counter = (counter + (uint32_t) n) % counterModulus;
}

void SqueezePunchStage::processClean (float* const* channels, int n, double rate, double p,
                                      const juce::AudioBuffer<float>& sideChain, int sideChainDelay) noexcept
{
    const double fa = timeCoefficient (0.0006, rate);
    const double sa = timeCoefficient (0.015, rate);
    const double rel = timeCoefficient (0.05, rate);
    const double lpCoef = cornerCoefficient (3800.0, rate);
    const double s1 = timeCoefficient (0.0015, rate);
    const double s2 = timeCoefficient (0.012, rate);
    const double bassCoef = cornerCoefficient (100.0, rate);

    for (int c = 0; c < 2; ++c)
    {
        auto& s = clean[(size_t) c];
        auto& ring = punchRing[(size_t) c];
        const float* side = sideChain.getReadPointer (c);
        float* x = channels[c];
        for (int i = 0; i < n; ++i)
        {
            const uint32_t slot = counter + (uint32_t) i;
            ring[slot & ringMask] = side[i];
            const double d = sideChainDelay > 0 ? ring[(slot - (uint32_t) sideChainDelay) & ringMask] : side[i];

            // The side chain is low-passed at 3800 Hz before its level is taken.
            follow (s.lp, d, lpCoef);
            const double v = std::abs (s.lp);
            follow (s.fast, v, fa, rel);
            follow (s.slow, v, sa, rel);
            // A transient is where the fast level runs ahead of the slow one: raise it by up to 9p dB
            // and lower steady material by up to 6p dB.
            const double t = std::clamp (levelDb (s.fast) - levelDb (s.slow), 0.0, 12.0);
            // With p = 1: t = 0 gives -6 dB, t = 3 gives -0.75 dB, t = 6 gives 4.5 dB and t = 12
            // gives 9 dB.
            const double target = -6.0 * p * (1.0 - std::clamp (t / 6.0, 0.0, 1.0)) + 0.75 * p * t;
            // The upper band follows the target through two cascaded 1.5 ms stages; the bass band
            // follows it through one 12 ms stage.
            follow (s.t1, target, s1);
            follow (s.t2, s.t1, s1);
            follow (s.t3, target, s2);
            // The band below 100 Hz gets 30 % of the change so that the low end does not pump.
            follow (s.bass, x[i], bassCoef);
            // s.bass is a one-pole low-pass of x, so the two parts sum back to x when both gains
            // are 0 dB.
            x[i] = (float) ((x[i] - s.bass) * dbToGain (s.t2) + s.bass * dbToGain (0.3 * s.t3));
        }
    }
}

void SqueezePunchStage::processChoke (float* left, float* right, int n, double rate, double p,
                                      const SqueezeTweaks& t) noexcept
{
    const double up = timeCoefficient (0.0004, rate);
    // The release times scale with the second tweak.
    const double down = timeCoefficient (t[1] * 0.008, rate);
    const double gainUp = timeCoefficient (0.0008, rate);
    const double gainDown = timeCoefficient (t[1] * 0.13, rate);

    for (int i = 0; i < n; ++i)
    {
        const double v = std::max (std::abs (left[i]), std::abs (right[i]));
        follow (chokeEnvelope, v, up, down);
        // Material more than 13 dB under full scale is ducked dB for dB, down to 36 dB.
        const double target = std::clamp (levelDb (chokeEnvelope) + 13.0, -36.0, 0.0) * p * t[4];
        follow (chokeGainDb, target, gainUp, gainDown);
        const double g = dbToGain (chokeGainDb);
        left[i] = (float) (left[i] * g);
        right[i] = (float) (right[i] * g);
    }
}

//==============================================================================
void SqueezeModule::bindParameters (juce::AudioProcessorValueTreeState& parameters)
{
    typeValue = parameters.getRawParameterValue ("sq_type");
    amountValue = parameters.getRawParameterValue ("sq_amt");
    // The tweak IDs run from sq_tw1 upward; bindParameters must run before updateSettings, which
    // dereferences these pointers.
    for (size_t k = 0; k < tweakValues.size(); ++k)
        tweakValues[k] = parameters.getRawParameterValue ("sq_tw" + juce::String ((int) k + 1));
    lookaheadValue = parameters.getRawParameterValue ("sq_look");
    punchTypeValue = parameters.getRawParameterValue ("sq_ptype");
    punchValue = parameters.getRawParameterValue ("sq_punch");
    chokeDepthValue = parameters.getRawParameterValue ("sq_punch2");
}

void SqueezeModule::prepare (double sampleRate, int blockSize)
{
    rate = sampleRate;
    const int b = std::max (1, blockSize);
    compressor.prepare ({ sampleRate, (juce::uint32) b, 2 });
    sideChainCopy.setSize (2, b);
    dryCopy.setSize (2, b);
    sideChainCopy.clear();
    dryCopy.clear();
    for (auto* ring : { &mainRing, &sideChainRing })
        for (auto& channel : *ring)
            channel.fill (0.0f);
    ringCounter = 0;
    resetTypeState();
    punchStage.reset();
}

void SqueezeModule::resetMainVoice() noexcept
{
    // Clears only buffers that hold data, which skips redundant clears.
    for (auto* buffer : { &sideChainCopy, &dryCopy })
        if (! buffer->hasBeenCleared())
            buffer->clear();
    for (auto* ring : { &mainRing, &sideChainRing })
        for (auto& channel : *ring)
            channel.fill (0.0f);
    ringCounter = 0;
    compressor.reset();
    resetTypeState();
}

void SqueezeModule::resetTypeState() noexcept
{
    typeState = {};
}

void SqueezeModule::updateSettings (float blockStartIntensity, int latency, int oneMsLookahead) noexcept
{
    settings.type = (SqueezeType) (int) typeValue->load();
    settings.amount = amountValue->load() * blockStartIntensity;
    for (size_t k = 0; k < tweakValues.size(); ++k)
        settings.tweaks[k] = tweakValues[k]->load();

    const int lookahead = (int) lookaheadValue->load();
    // Choice 0 disables the look-ahead, 1 uses oneMsLookahead, and any other value uses the full
    // latency.
    settings.lookaheadSamples = lookahead == 0 ? 0 : lookahead == 1 ? oneMsLookahead : latency;
    // Example with latency 100 and oneMsLookahead 48. Choice 2 gives look-ahead 100, side-chain
    // delay 52 and punch delay 0. Choice 1 gives 48, 52 and 52. Choice 0 gives 0, 100 and 100.
    settings.sideChainDelay = latency - std::min (oneMsLookahead, settings.lookaheadSamples);
    settings.punchSideChainDelay = latency - settings.lookaheadSamples;

    settings.punchType = (SqueezePunchType) (int) punchTypeValue->load();
    // Choke reads its own depth parameter rather than the punch amount.
    const float punch = settings.punchType == SqueezePunchType::choke ? chokeDepthValue->load() : punchValue->load();
    settings.punchAmount = punch * blockStartIntensity;
}

void SqueezeModule::processMainVoice (float* left, float* right, int n, SqueezeType type, float amount,
                                      const SqueezeTweaks& tweaks, int mainDelay, int sideChainDelay)
{
    jassert (mainDelay < squeezeRingSize && sideChainDelay < squeezeRingSize);

    // A block longer than any before grows the copies, as the engine grows its own buffers.
    if (sideChainCopy.getNumSamples() < n)
    {
        sideChainCopy.setSize (2, n);
        dryCopy.setSize (2, n);
    }

    float* channels[2] { left, right };
    for (int c = 0; c < 2; ++c)
    {
        // sideChainCopy keeps the undelayed input, so the side chain runs ahead of the delayed
        // main signal.
        sideChainCopy.copyFrom (c, 0, channels[c], n);
        auto& ring = mainRing[(size_t) c];
        float* x = channels[c];
        for (int i = 0; i < n; ++i)
        {
            const uint32_t slot = ringCounter + (uint32_t) i;
            ring[slot & ringMask] = x[i];
            // The read follows the write, so a mainDelay of 0 returns the sample just written.
            x[i] = ring[(slot - (uint32_t) mainDelay) & ringMask];
        }
    }

    // Relies on the enum order: types after gulp are only delayed.
    if (amount > 0.001f && type <= SqueezeType::gulp)
    {
        const double a = amount;
        // The dry copy is taken after the delay, so the blend compares aligned samples.
        for (int c = 0; c < 2; ++c)
            dryCopy.copyFrom (c, 0, channels[c], n);

        switch (type)
        {
            case SqueezeType::smooth:
            case SqueezeType::pump: processCompressor (channels, n, type, a, tweaks); break;
            case SqueezeType::fet76: processFet76 (channels, n, a, tweaks); break;
            case SqueezeType::devil: processDevil (channels, n, a, tweaks); break;
            case SqueezeType::spectra: processSpectra (channels, n, a, tweaks, sideChainDelay); break;
            case SqueezeType::omni: processOmni (channels, n, a, tweaks, sideChainDelay); break;
            case SqueezeType::gulp: processGulp (channels, n, a, tweaks); break;
            default: break;
        }

        // A small amount fades the character in: an eighth of the range already processes fully.
        const float mixAmount = std::clamp (8.0f * amount, 0.0f, 1.0f);
        if (mixAmount < 1.0f)
            for (int c = 0; c < 2; ++c)
            {
                const float* dry = dryCopy.getReadPointer (c);
                for (int i = 0; i < n; ++i)
                    channels[c][i] = dry[i] + (channels[c][i] - dry[i]) * mixAmount;
            }
    }

    ringCounter = (ringCounter + (uint32_t) n) % counterModulus;
}

float SqueezeModule::sideChainSample (int channel, int i, int sideChainDelay) noexcept
{
    auto& ring = sideChainRing[(size_t) channel];
    const float side = sideChainCopy.getSample (channel, i);
    const uint32_t slot = ringCounter + (uint32_t) i;
    ring[slot & ringMask] = side;
    // Each call writes its slot, so a type must request every i of each channel in a block to keep
    // sideChainRing current.
    return sideChainDelay >= 1 ? ring[(slot - (uint32_t) sideChainDelay) & ringMask] : side;
}

void SqueezeModule::processCompressor (float* const* channels, int n, SqueezeType type, double a,
                                       const SqueezeTweaks& t) noexcept
{
    const auto& row = type == SqueezeType::smooth ? smoothRow : pumpRow;
    compressor.setRatio (row.ratio);
    compressor.setAttack (t[0] * row.attackMsPerTweak);
    compressor.setRelease (t[1] * row.releaseMsPerTweak);
    // Example: pump at amount 0.5 sets the threshold to -16 dB, and makeup reaches 6 dB when t[3]
    // is 1.
    compressor.setThreshold (a * row.thresholdDbPerAmount);
    const double makeup = dbToGain (row.makeupDbPerAmount * a * t[3]);

    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < n; ++i)
            channels[c][i] = (float) (compressor.processSample (c, channels[c][i]) * makeup);
}

void SqueezeModule::processFet76 (float* const* channels, int n, double a, const SqueezeTweaks& t) noexcept
{
    const double atk = timeCoefficient (t[0] * 0.0008, rate);
    const double rel = timeCoefficient (t[1] * 0.11, rate);
    const double up = timeCoefficient (0.03, rate);
    const double down = timeCoefficient (t[1] * 0.4, rate);
    const double out = dbToGain ((9.0 * a + 4.0) * t[3]);
    const double sat = t[2] * 0.8;

    for (int c = 0; c < 2; ++c)
    {
        auto& s = typeState[(size_t) c];   // sA level, sB slow level, sC gain
        float* x = channels[c];
        for (int i = 0; i < n; ++i)
        {
            const double in = x[i];
            // Feedback detector: it sees the signal after the gain it set.
            double v = std::max (std::abs (in) * s.sC - 0.05, 0.0);
            v = std::max (v - (1.0 - 0.6 * a) * 0.12, 0.0);
            follow (s.sA, v, atk, rel);
            follow (s.sB, s.sA, up, down);
            // Example: sA and sB at 0.1, a = 1 and t[4] = 1 give 1 / (0.15 × 38 + 1) ≈ 0.149.
            const double target = 1.0 / ((0.5 * s.sB + s.sA) * (30.0 * a + 8.0) * t[4] + 1.0);
            // These are fixed per-sample coefficients, so the gain falls quickly and recovers
            // slowly at any rate.
            follow (s.sC, target, 0.02, 0.6);

            double y = in * s.sC;
            // The added even-order term grows with the gain reduction (1 - sC).
            y += std::abs (y) * (1.0 - s.sC) * a * sat * y;
            const double w = 1.05 * y;
            const double w2 = w * w / 0.81;
            // Dividing by (w2² + 1)^0.25 bends w toward ±0.9 before the output gain.
            const double z = (std::abs (y) * 0.05 * y + w) / std::pow (w2 * w2 + 1.0, 0.25) * out * 0.92;
            x[i] = (float) soft6 (z, t[5] * 1.25);
        }
    }
}

void SqueezeModule::processDevil (float* const* channels, int n, double a, const SqueezeTweaks& t) noexcept
{
    const double atk = timeCoefficient (t[0] * 0.0013, rate);
    const double rise = timeCoefficient (0.1, rate);
    const double fall = timeCoefficient (2.0, rate);
    const double lo = cornerCoefficient (250.0, rate);
    const double hp = cornerCoefficient (140.0, rate);
    const double toneHz = std::clamp ((12000.0 - 5000.0 * a) * t[3], 2000.0, 18000.0);
    const double tone = cornerCoefficient (toneHz, rate);
    const double meter = timeCoefficient (1.0, rate);
    const double drive = dbToGain ((25.0 * a + 10.0) * t[2]);
    const double b = 0.15 * a;
    // Subtracting the saturated bias cancels the offset b for silent input, so zero in gives zero
    // out.
    const double bias = soft13 (b);
    const double mix = std::clamp (12.0 * a, 0.0, 1.0);
    const double p = 10.0 * std::clamp (a, 0.0, 0.9999);
    const auto k = (size_t) p;
    // Example: a = 0.35 gives p = 3.5 and k = 3, so 10.4 + (8.0 - 10.4) × 0.5 = 9.2 dB. Clamping a
    // below 1 keeps k + 1 inside the 11-entry table.
    const double outGain = dbToGain (devilLevelDb[k] + (devilLevelDb[k + 1] - devilLevelDb[k]) * (p - (double) k));

    for (int c = 0; c < 2; ++c)
    {
        // sH high-pass memory, sG slow level, sA fast level, sD low band, sB tone, sE/sF in/out meters
        auto& s = typeState[(size_t) c];
        float* x = channels[c];
        for (int i = 0; i < n; ++i)
        {
            const double in = x[i];
            follow (s.sH, in, hp);
            const double h = std::abs (in - s.sH);
            follow (s.sG, h, rise, fall);
            const double ref = std::max (levelDb (s.sG), -30.0) - 10.0;
            // The release lengthens as the fast level falls, so ducked transients recover gently.
            follow (s.sA, h, h > s.sA ? atk : timeCoefficient (t[1] * (5.2 * std::min (8.0 * s.sA, 1.0) + 0.8), rate));
            const double fastDb = levelDb (s.sA);
            // Above ref, the gain removes 0.85 dB per dB, floored at -45 dB.
            const double r = fastDb > ref ? (ref - fastDb) * 0.85 : 0.0;
            const double v = dbToGain (std::max (r, -45.0)) * in * drive;

            follow (s.sD, v, lo);
            // The signal splits at 250 Hz into a low band and a high band, which are saturated
            // separately.
            const double high = v - s.sD;
            const double lowBand = 1.5 * t[4] * s.sD;
            const double highBand = 1.1 * t[4] * high + b;
            const double y = 0.8 * soft13 (lowBand) + soft13 (highBand) - bias;
            follow (s.sB, y, tone);
            const double z = ((y - s.sB) * t[5] * 0.25 + s.sB) * 0.4 * outGain;

            // Track the level in and out so the drive does not change the loudness.
            follow (s.sE, std::abs (in), 0.02, meter);
            follow (s.sF, std::abs (z), 0.02, meter);
            // The clamp limits the loudness correction to ±6 dB.
            const double ratio = std::clamp ((s.sE + 1e-6) / (s.sF + 1e-6), 0.5, 2.0);
            x[i] = (float) ((ratio * z - in) * mix + in);
        }
    }
}

void SqueezeModule::processSpectra (float* const* channels, int n, double a, const SqueezeTweaks& t,
                                    int sideChainDelay) noexcept
{
    const double hp = cornerCoefficient (140.0, rate);
    const double atk = timeCoefficient (t[0] * 0.0008, rate);
    const double pk = timeCoefficient (0.0007, rate);
    const double out = dbToGain (8.0 * a * t[3]);
    // The slope rises from 0.5 at amount 0 to 0.99 at amount 1, while the base release shortens
    // from 90 ms to 6 ms.
    const double s = 0.49 * a + 0.5;
    const double releaseSeconds = 0.09 - 0.084 * a;

    for (int c = 0; c < 2; ++c)
    {
        auto& st = typeState[(size_t) c];   // sH high-pass memory, sA level, sB peak
        float* x = channels[c];
        for (int i = 0; i < n; ++i)
        {
            const double d = sideChainSample (c, i, sideChainDelay);
            const double in = x[i];
            follow (st.sH, in, hp);
            const double h = std::abs (in - st.sH);
            // Program-dependent release: the deeper the level sits over -22 dB, the slower it lets go.
            const double before = levelDb (st.sA);
            follow (st.sA, h, h > st.sA ? atk
                                        : timeCoefficient ((std::max ((before + 22.0) * s, 0.0) * 0.14 + 1.0) * releaseSeconds, rate));
            const double e = levelDb (st.sA);
            // Example: a level of -10 dB with s = 0.99 gives -11.88 dB.
            const double r = e > -22.0 ? (-22.0 - e) * s : 0.0;
            const double g = dbToGain (std::max (r, -40.0)) * out;
            double y = g * in;
            // The peak catcher also sees the look-ahead side chain, so it is down before a peak arrives.
            const double peak = std::max (std::abs (d) * g, std::abs (y));
            follow (st.sB, peak, pk, 0.35);
            // Above 0.5, the gain 0.5 / sB holds the output peak near 0.5.
            if (st.sB > 0.5)
                y *= 0.5 / st.sB;
            x[i] = (float) y;
        }
    }
}

void SqueezeModule::processOmni (float* const* channels, int n, double a, const SqueezeTweaks& t,
                                 int sideChainDelay) noexcept
{
    const double atk = timeCoefficient (t[0] * 0.001, rate);
    const double rel = timeCoefficient (0.01, rate);
    const double atkDb = timeCoefficient (t[0] * 0.0008, rate);
    const double relDb = timeCoefficient (t[1] * 0.065, rate);
    const double hp = cornerCoefficient (140.0, rate);
    // The slope is 0 at amount 0, 1 at 0.5 and 1.7 at 1.
    const double s = a < 0.5 ? 2.0 * a : (a - 0.5) * 1.4 + 1.0;
    const double floorDb = -(11.0 * a + 3.0);
    const double ceilingDb = (9.0 * a + 3.0) * t[4];
    const double makeupDb = (4.5 * a + 2.0) * t[3];
    const double drive = 0.6 * a * t[2];
    const double k = 2.0 * drive + 1.0;

    for (int c = 0; c < 2; ++c)
    {
        auto& st = typeState[(size_t) c];   // sD side-chain low-pass, sA level, sB level in dB
        float* x = channels[c];
        for (int i = 0; i < n; ++i)
        {
            const double d = sideChainSample (c, i, sideChainDelay);
            follow (st.sD, d, hp);
            // The side chain is high-passed at 140 Hz before its level is followed.
            const double h = std::abs (d - st.sD);
            follow (st.sA, h, atk, rel);
            follow (st.sB, levelDb (st.sA), atkDb, relDb);
            // Rides the level towards -20 dB: cut above, lift below, within the floor and ceiling.
            const double r = std::clamp ((-20.0 - st.sB) * s, floorDb, ceilingDb);
            double y = dbToGain (r + makeupDb) * x[i];
            if (drive > 0.001)
            {
                y -= std::tanh (y / 0.035) * drive * 0.45 * 0.035;
                // k scales y so that the cubic (q - q³/3) / k shapes the signal and stays bounded
                // at ±1.
                const double q = std::clamp (k * y, -1.0, 1.0);
                y += ((q - q * q * q / 3.0) / k - y) * (0.4 * drive + 0.35);
            }
            x[i] = (float) soft6 (y, t[5] * 0.85);
        }
    }
}

void SqueezeModule::processGulp (float* const* channels, int n, double a, const SqueezeTweaks& t) noexcept
{
    const double atk = timeCoefficient (t[0] * 0.0002, rate);
    const double glide = timeCoefficient (std::max ((double) t[2], 0.25) * 0.00015, rate);
    const double rel = timeCoefficient (t[1] * 0.028, rate);
    const double up = timeCoefficient (0.004, rate);
    const double down = timeCoefficient (t[1] * 0.6, rate);
    const double peakUp = timeCoefficient (0.12, rate);
    const double peakDown = timeCoefficient (2.5, rate);
    const double lo = -(12.0 * a + 8.0);
    const double hi = (22.0 * a + 8.0) * t[4];
    const double out = dbToGain (1.5 * a * t[3]);
    const double mix = std::clamp (12.0 * a, 0.0, 1.0);

    for (int c = 0; c < 2; ++c)
    {
        auto& s = typeState[(size_t) c];   // sG peak, sA and sB levels, sC gain
        float* x = channels[c];
        for (int i = 0; i < n; ++i)
        {
            const double in = x[i];
            // g is the gain from the previous sample; the level detectors see the signal after it,
            // so the loop is feedback.
            const double g = s.sC;
            follow (s.sG, std::abs (in), peakUp, peakDown);
            const double peakDb = std::max (levelDb (s.sG), -50.0);
            follow (s.sA, std::abs (g * in), atk, rel);
            follow (s.sB, s.sA, up, down);
            const double averageDb = levelDb (0.62 * s.sA + 0.38 * s.sB);
            // The gain moves with the crest factor; lifts fade out as the signal sinks into the floor.
            double r = std::clamp ((peakDb - averageDb) * 5.0 * a, lo, hi);
            if (r > 0.0)
                r *= std::clamp ((averageDb + 66.0) / 12.0, 0.0, 1.0);
            // The clamp keeps the gain between about -30.5 dB and +32 dB.
            s.sC = std::clamp (g + (dbToGain (r) - g) * glide, 0.03, 40.0);
            const double y = g * in * out;
            x[i] = (float) ((soft6 (y, t[5] * 0.95) - in) * mix + in);
        }
    }
}

} // namespace drevelry
