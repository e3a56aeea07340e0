/*
 * Runs SQUEEZE's built-in compressor types and its punch stage on a stereo block. run first delays
 * both channels by the latency through mainRing, while sideChainCopy keeps the undelayed input. It
 * then either processes the delayed block with one of the types up to gulp, or lets an optional
 * voice work on it, and finally passes the block through the punch stage. Detectors that read the
 * side chain do so through a ring delayed by less than the latency, so they lead the audio by the
 * look-ahead. The main types share typeState, which update clears whenever the type changes. Most
 * types alternate per-sample recursions with array passes of log, exp and pow over chunks of 128
 * samples.
 */
#include "modules/squeeze/SqueezeModule.h"
#include "modules/dsp/BranchFree.h"
#include "modules/dsp/GainLaw.h"
#include "modules/dsp/VectorMath.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace drevelry
{

namespace
{
constexpr double twoPi = 6.283185307179586;
// squeezeRingSize must be a power of two for this mask to give the slot modulo the ring size, also
// after an unsigned subtraction wraps.
constexpr uint32_t ringMask = squeezeRingSize - 1;
// Counters wrap at 2^30; as long as the ring size divides 2^30, the wrap leaves every slot's ring
// position unchanged.
constexpr uint32_t counterModulus = 1u << 30;
constexpr double decibelsPerNeper = 1.0 / nepersPerDecibel;

// Samples per pass where a voice's recursions run through a chunk and their gain laws over arrays.
constexpr int chunkLength = 128;

// One-pole coefficient for a time constant in seconds.
double timeCoefficient (double seconds, double rate) noexcept
{
    // For 10 ms at 48 kHz this gives 1 - exp (-1/480), about 0.00208; a time of zero gives exactly
    // 1.
    return 1.0 - std::exp (-1.0 / (seconds * rate));
}

// One-pole low-pass coefficient for a corner in Hz.
double cornerCoefficient (double hz, double rate) noexcept
{
    // For 100 Hz at 48 kHz this gives 1 - exp (-0.01309), about 0.0130.
    return 1.0 - std::exp (-twoPi * hz / rate);
}

DoublePair loadPair (const double* values) noexcept
{
    DoublePair pair;
    // memcpy reads two doubles from any address, without the alignment that a direct DoublePair
    // load would need.
    std::memcpy (&pair, values, sizeof pair);
    return pair;
}

void storePair (double* values, DoublePair pair) noexcept
{
    std::memcpy (values, &pair, sizeof pair);
}

void follow (double& y, double v, double coefficient) noexcept
{
    y += (v - y) * coefficient;
}

// Follows with `rise` while the target is above the state, else with `fall`.
void follow (double& y, double v, double rise, double fall) noexcept
{
    y += (v - y) * selectIfLess (y, v, rise, fall);
}

double levelDb (double v) noexcept
{
    // The offset keeps zero out of the logarithm; zero or negative values, and anything under -100
    // dB, read as the -100 dB floor.
    v += 1e-6;
    return v > 0.0 ? std::max (gainToDecibels (v), -100.0) : -100.0;
}

double dbToGain (double gainDb) noexcept
{
    // Values at or under the -100 dB floor of levelDb map to exactly 0, so silence survives the
    // round trip.
    return gainDb > -100.0 ? decibelsToGain (gainDb) : 0.0;
}

// levelDb of each value in place, the logarithms taken over the whole array.
void levelDbArray (double* v, int n) noexcept
{
    // The buffer fits the largest arrays the voices pass in one call, 4 x chunkLength, and longer
    // arrays are taken in passes of that size.
    double logs[4 * chunkLength];
    for (int start = 0; start < n; start += 4 * chunkLength)
    {
        const int m = std::min (4 * chunkLength, n - start);
        double* w = v + start;
        for (int i = 0; i < m; ++i)
            w[i] += 1e-6;
        logArray (w, logs, m);
        for (int i = 0; i < m; ++i)
            w[i] = w[i] > 0.0 ? std::max (logs[i] * decibelsPerNeper, -100.0) : -100.0;
    }
}

// dbToGain of each value in place, the exponentials taken over the whole array; -100 dB and below,
// sent to exp (-inf), are exactly silence.
void dbToGainArray (double* gainDb, int n) noexcept
{
    for (int i = 0; i < n; ++i)
        gainDb[i] = gainDb[i] > -100.0 ? gainDb[i] * nepersPerDecibel : -std::numeric_limits<double>::infinity();
    expArray (gainDb, gainDb, n);
}

// base^exponent of each value in place, as exp (exponent ln base) over the whole array.
void powArray (double* base, double exponent, int n) noexcept
{
    // Every caller passes bases of zero or more, and most of them pass bases of at least 1.
    logArray (base, base, n);
    for (int i = 0; i < n; ++i)
        base[i] *= exponent;
    expArray (base, base, n);
}

// Sixth-order soft limit towards +-w of each value in place: y / (r^6 + 1)^(1/6) with r = |y| / w.
void soft6Array (double* y, int n, double w) noexcept
{
    double root[2 * chunkLength];
    for (int start = 0; start < n; start += 2 * chunkLength)
    {
        const int m = std::min (2 * chunkLength, n - start);
        double* v = y + start;
        for (int i = 0; i < m; ++i)
        {
            // With w = 1, y = 1 gives r = 1 and a factor of 2^(-1/6), about 0.891; large |y| tends
            // to +-w.
            const double r = std::abs (v[i]) / w;
            const double r2 = r * r;
            root[i] = r2 * r2 * r2 + 1.0;
        }
        powArray (root, -1.0 / 6.0, m);
        for (int i = 0; i < m; ++i)
            v[i] *= root[i];
    }
}

// The gentler saturator of Devil's split bands, in place: v / (|v|^1.3 + 1)^0.7692308.
void soft13Array (double* v, int n) noexcept
{
    double root[2 * chunkLength];
    for (int start = 0; start < n; start += 2 * chunkLength)
    {
        const int m = std::min (2 * chunkLength, n - start);
        double* x = v + start;
        for (int i = 0; i < m; ++i)
            root[i] = std::abs (x[i]);
        // For v = 1 the factor is 2^-0.7692308, about 0.587. Since 1.3 x 0.7692308 is about 1,
        // large |v| tends to +-1.
        powArray (root, 1.3, m);
        for (int i = 0; i < m; ++i)
            root[i] += 1.0;
        powArray (root, -0.7692308, m);
        for (int i = 0; i < m; ++i)
            x[i] *= root[i];
    }
}

// The two framework-compressor types.
struct CompressorRow
{
    // Each per-unit field is multiplied by a tweak or by the amount in processCompressor.
    double ratio, attackMsPerTweak, releaseMsPerTweak, thresholdDbPerAmount, makeupDbPerAmount;
};
// At amount 0.5 the smooth row gives a threshold of -12 dB and a makeup of 4 dB times t[3].
constexpr CompressorRow smoothRow { 4.0, 10.0, 120.0, -24.0, 8.0 };
constexpr CompressorRow pumpRow { 12.0, 0.5, 260.0, -32.0, 12.0 };

// Devil's output level by amount, one entry per tenth.
constexpr std::array<double, 11> devilLevelDb { 17.9, 15.2, 12.8, 10.4, 8.0, 5.7, 3.5, 1.3, -0.6, -2.4, -4.0 };
} // namespace

//==============================================================================
void SqueezePunchStage::reset() noexcept
{
    // Stale side-chain samples would otherwise be read back after a reset.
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
    // The counter advances every block, whether or not a type ran.
    counter = (counter + (uint32_t) n) % counterModulus;
}

void SqueezePunchStage::processClean (float* const* channels, int n, double rate, double p,
                                      const juce::AudioBuffer<float>& sideChain, int sideChainDelay) noexcept
{
    // The seven coefficients are recomputed only when cleanRate reports a new rate. They are, in
    // order: fast 0.6 ms, slow 15 ms and release 50 ms, the 3.8 kHz low-pass, the 1.5 ms and 12 ms
    // sustain smoothers, and the 100 Hz bass corner.
    if (cleanRate.changed (rate))
        cleanCoefficients = { timeCoefficient (0.0006, rate), timeCoefficient (0.015, rate),
                              timeCoefficient (0.05, rate),   cornerCoefficient (3800.0, rate),
                              timeCoefficient (0.0015, rate), timeCoefficient (0.012, rate),
                              cornerCoefficient (100.0, rate) };
    const double fa = cleanCoefficients.fast, sa = cleanCoefficients.slow, rel = cleanCoefficients.release,
                 lpCoef = cleanCoefficients.lowPass, s1 = cleanCoefficients.sustainFast,
                 s2 = cleanCoefficients.sustainSlow, bassCoef = cleanCoefficients.bass;

    // The channels run side by side, one lane each, on copies of their states, which stay in registers
    // where the chunk's arrays could otherwise alias them. The followers pick their coefficients by
    // lane masks: on noisy material a branch on rise or fall would be missed half the time.
    const auto pair = [] (double CleanState::*value, const CleanState& l, const CleanState& r) {
        return DoublePair { l.*value, r.*value };
    };
    DoublePair lp = pair (&CleanState::lp, clean[0], clean[1]), fast = pair (&CleanState::fast, clean[0], clean[1]);
    DoublePair slow = pair (&CleanState::slow, clean[0], clean[1]), t1 = pair (&CleanState::t1, clean[0], clean[1]);
    DoublePair t2 = pair (&CleanState::t2, clean[0], clean[1]), t3 = pair (&CleanState::t3, clean[0], clean[1]);
    DoublePair bassLevel = pair (&CleanState::bass, clean[0], clean[1]);
    const DoublePair fastRise { fa, fa }, slowRise { sa, sa }, fall { rel, rel };
    using LaneBits = std::uint64_t __attribute__ ((vector_size (16)));
    // -0.0 has only its sign bit set, so clearing these bits at 952 gives |lp| in each lane.
    const LaneBits signBits = (LaneBits) DoublePair { -0.0, -0.0 };
    const float* const sides[2] { sideChain.getReadPointer (0), sideChain.getReadPointer (1) };
    for (int start = 0; start < n; start += chunkLength)
    {
        const int m = std::min (chunkLength, n - start);
        // The channels' pairs side by side, as the recursions hold them: m fast pairs then m slow ones;
        // later m pairs of gains of the upper band, then m of the bass.
        double levels[4 * chunkLength], gains[4 * chunkLength], bass[2 * chunkLength];

        for (int i = 0; i < m; ++i)
        {
            const uint32_t slot = counter + (uint32_t) (start + i);
            double delayed[2];
            for (size_t c = 0; c < 2; ++c)
            {
                auto& ring = punchRing[c];
                const float side = sides[c][start + i];
                ring[slot & ringMask] = side;
                // The ring is written before it is read, so a delay of 0 would return the sample
                // just stored; that case uses the side sample directly.
                delayed[c] = sideChainDelay > 0 ? ring[(slot - (uint32_t) sideChainDelay) & ringMask] : side;
            }

            lp += (DoublePair { delayed[0], delayed[1] } - lp) * lpCoef;
            const DoublePair v = (DoublePair) ((LaneBits) lp & ~signBits);
            // The comparison yields a lane mask, so each channel rises with its own attack and
            // falls with the shared 50 ms release.
            fast += (v - fast) * (v > fast ? fastRise : fall);
            slow += (v - slow) * (v > slow ? slowRise : fall);
            storePair (levels + 2 * i, fast);
            storePair (levels + 2 * (m + i), slow);
        }

        levelDbArray (levels, 4 * m);

        for (int i = 0; i < m; ++i)
        {
            // A transient is where the fast level runs ahead of the slow one: raise it by up to 9p dB
            // and lower steady material by up to 6p dB.
            DoublePair t = loadPair (levels + 2 * i) - loadPair (levels + 2 * (m + i));
            // The difference t is clamped to 0..12 dB. t = 0 gives a target of -6p, t = 3 gives
            // -0.75p, and t = 12 gives +9p dB.
            t = t < 0.0 ? DoublePair {} : 12.0 < t ? DoublePair { 12.0, 12.0 } : t;
            DoublePair sixths = t / 6.0;
            sixths = sixths < 0.0 ? DoublePair {} : 1.0 < sixths ? DoublePair { 1.0, 1.0 } : sixths;
            const DoublePair target = -6.0 * p * (1.0 - sixths) + 0.75 * p * t;
            // t1 and t2 are two cascaded 1.5 ms smoothers that drive the upper band, while t3 uses
            // 12 ms for the bass.
            t1 += (target - t1) * s1;
            t2 += (t1 - t2) * s1;
            t3 += (target - t3) * s2;
            // The band below 100 Hz gets 30 % of the change so that the low end does not pump.
            bassLevel += (DoublePair { channels[0][start + i], channels[1][start + i] } - bassLevel) * bassCoef;
            storePair (bass + 2 * i, bassLevel);
            storePair (gains + 2 * i, t2);
            storePair (gains + 2 * (m + i), 0.3 * t3);
        }

        dbToGainArray (gains, 4 * m);

        for (int c = 0; c < 2; ++c)
        {
            float* x = channels[c] + start;
            for (int i = 0; i < m; ++i)
            {
                const double b = bass[2 * i + c];
                // The band above the 100 Hz split takes the t2 gain, and the low part b takes 0.3
                // x t3 dB.
                x[i] = (float) ((x[i] - b) * gains[2 * i + c] + b * gains[2 * (m + i) + c]);
            }
        }
    }
    for (size_t c = 0; c < 2; ++c)
        clean[c] = { lp[c], fast[c], slow[c], t1[c], t2[c], t3[c], bassLevel[c] };
}

void SqueezePunchStage::processChoke (float* left, float* right, int n, double rate, double p,
                                      const SqueezeTweaks& t) noexcept
{
    // These coefficients are recomputed every block, because the release follows tweak t[1].
    const double up = timeCoefficient (0.0004, rate);
    const double down = timeCoefficient (t[1] * 0.008, rate);
    const double gainUp = timeCoefficient (0.0008, rate);
    const double gainDown = timeCoefficient (t[1] * 0.13, rate);

    for (int start = 0; start < n; start += chunkLength)
    {
        const int m = std::min (chunkLength, n - start);
        double level[chunkLength];
        for (int i = 0; i < m; ++i)
        {
            // Taking the louder channel yields one gain for both channels, which keeps the stereo
            // image.
            follow (chokeEnvelope, std::max (std::abs (left[start + i]), std::abs (right[start + i])), up, down);
            level[i] = chokeEnvelope;
        }
        levelDbArray (level, m);
        for (int i = 0; i < m; ++i)
        {
            // Material more than 13 dB under full scale is ducked dB for dB, down to 36 dB.
            const double target = std::clamp (level[i] + 13.0, -36.0, 0.0) * p * t[4];
            // The gain returns towards 0 dB within 0.8 ms, and ducks more deeply over t[1] x 130
            // ms.
            follow (chokeGainDb, target, gainUp, gainDown);
            level[i] = chokeGainDb;
        }
        dbToGainArray (level, m);
        for (int i = 0; i < m; ++i)
        {
            left[start + i] = (float) (left[start + i] * level[i]);
            right[start + i] = (float) (right[start + i] * level[i]);
        }
    }
}

//==============================================================================
void SqueezeModule::prepare (double sampleRate, int maximumBlockSize, int)
{
    // The default is 4 ms, which is 192 samples at 48 kHz, held between 1 and 2000.
    latency = (int32_t) std::clamp (std::round (sampleRate * 0.004), 1.0, 2000.0);
    if (lookaheadMode < 2)
    {
        // Mode 1 gives 1 ms, and mode 0 gives a single sample.
        latency = lookaheadMode == 1 ? std::max (1, (int32_t) std::lround (sampleRate * 0.001)) : 1;
        // The Omni voice cannot look ahead less than its own detector needs.
        if (omniBuilt)
        {
            omni.prepare (sampleRate);
            latency = std::max (latency, omni.voiceLatency);
        }
    }
    // This can never exceed the latency, so the side-chain delay worked out in update stays at
    // zero or more.
    oneMsLookahead = std::min ((int32_t) std::lround (sampleRate * 0.001), latency);
    if (manualBuilt)
        manual.prepare (sampleRate);
    if (omniBuilt)
        omni.prepareWithLookahead (sampleRate, latency, maximumBlockSize);
    if (fet76Built)
        fet76.prepare (sampleRate);
    if (voice76DBuilt)
        voice76D.prepare (sampleRate, maximumBlockSize);
    prepareMainVoice (sampleRate, maximumBlockSize);
    // Setting lastType to -1 makes the next update clear the type state and reset every built
    // voice.
    lastType = -1;
}

void SqueezeModule::reset() noexcept
{
    if (manualBuilt)
        manual.reset();
    if (omniBuilt)
        omni.reset();
    if (fet76Built)
        fet76.reset();
    if (voice76DBuilt)
        voice76D.reset();
    resetMainVoice();
    punchStage.reset();
    lastType = -1;
}

void SqueezeModule::prepareMainVoice (double sampleRate, int blockSize)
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
    // A buffer that already reports it is cleared is skipped.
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

void SqueezeModule::update (const Parameters& p, float blockStartIntensity) noexcept
{
    settings.type = (SqueezeType) (int) p.type;
    settings.amount = p.amount * blockStartIntensity;
    settings.tweaks = p.tweaks;

    const int lookahead = (int) p.lookahead;
    // Choice 0 gives no look-ahead, choice 1 gives 1 ms, and any other choice gives the full
    // latency.
    settings.lookaheadSamples = lookahead == 0 ? 0 : lookahead == 1 ? oneMsLookahead : latency;
    // Audio is delayed by the latency, so the main types lead by min (1 ms, look-ahead) and the
    // punch stage by the full look-ahead. At 48 kHz with choice 2, the side chain is delayed by
    // 144 samples and the punch by 0, so they lead by 48 and 192 samples.
    settings.sideChainDelay = latency - std::min (oneMsLookahead, settings.lookaheadSamples);
    settings.punchSideChainDelay = latency - settings.lookaheadSamples;

    settings.punchType = (SqueezePunchType) (int) p.punchType;
    // Choke reads its strength from chokeDepth instead of punch.
    const float punch = settings.punchType == SqueezePunchType::choke ? p.chokeDepth : p.punch;
    settings.punchAmount = punch * blockStartIntensity;

    const int type = (int) settings.type;
    // On a type change every built voice and typeState are cleared, so no detector state carries
    // over into another voice.
    if (type != lastType)
    {
        resetTypeState();
        if (manualBuilt)
            manual.reset();
        if (omniBuilt)
            omni.reset();
        if (fet76Built)
            fet76.reset();
        if (voice76DBuilt)
            voice76D.reset();
        lastType = type;
    }
    if (manualBuilt && settings.type == SqueezeType::dmg)
        manual.update (p.manual);
    if (omniBuilt && settings.type == SqueezeType::omnipressor)
        omni.update (p.omni, settings.amount);
    if (fet76Built && settings.type == SqueezeType::cla76Blue)
        fet76.update (p.fet76, settings.amount);
    if (voice76DBuilt && settings.type == SqueezeType::type76D)
        voice76D.update (p.voice76D, settings.amount);
}

void SqueezeModule::process (float* left, float* right, int n) noexcept
{
    run (left, right, n, true);
}

void SqueezeModule::processSwitchedOff (float* left, float* right, int n) noexcept
{
    run (left, right, n, false);
}

void SqueezeModule::run (float* left, float* right, int n, bool active) noexcept
{
    const auto& s = settings;
    // Only a voice this engine built has been prepared. Any other optional type leaves the main
    // voice's delayed block as it is, and the punch stage still follows.
    const bool omniRuns = s.type == SqueezeType::omnipressor && omniBuilt;
    // Omni takes the undelayed block; its pre-delay plus its own latency add up to the module
    // latency.
    if (omniRuns)
        omni.pushLookahead (left, right, n);
    const bool mainType = s.type <= SqueezeType::gulp;
    // The main voice always runs, so its rings and the side-chain copy stay current. With an
    // amount of 0 it only delays the block.
    processMainVoice (left, right, n, s.type, active && mainType ? s.amount : 0.0f, s.tweaks, latency,
                      s.sideChainDelay);
    if (active && omniRuns)
    {
        // Omni's output replaces the main voice's delayed block.
        omni.process (omni.work[0].data(), omni.work[1].data(), n);
        std::copy_n (omni.work[0].begin(), n, left);
        std::copy_n (omni.work[1].begin(), n, right);
    }
    if (active && manualBuilt && s.type == SqueezeType::dmg)
        manual.process (left, right, n, s.amount);
    if (active && fet76Built && s.type == SqueezeType::cla76Blue)
        fet76.process (left, right, n);
    if (active && voice76DBuilt && s.type == SqueezeType::type76D)
        voice76D.process (left, right, n);
    // The punch stage reads the undelayed copy of this block, delayed by the punch side-chain
    // delay.
    punchStage.process (left, right, n, rate, s.punchType, active ? s.punchAmount : 0.0f, sideChainCopy,
                        s.punchSideChainDelay, s.tweaks);
}

void SqueezeModule::processMainVoice (float* left, float* right, int n, SqueezeType type, float amount,
                                      const SqueezeTweaks& tweaks, int mainDelay, int sideChainDelay)
{
    // A delay of ring size or more would wrap onto samples written in this block.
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
        // The side-chain copy holds the undelayed input, taken before the ring overwrites x.
        sideChainCopy.copyFrom (c, 0, channels[c], n);
        auto& ring = mainRing[(size_t) c];
        float* x = channels[c];
        for (int i = 0; i < n; ++i)
        {
            const uint32_t slot = ringCounter + (uint32_t) i;
            ring[slot & ringMask] = x[i];
            x[i] = ring[(slot - (uint32_t) mainDelay) & ringMask];
        }
    }

    // The dry copy holds the delayed signal, so the blend below stays time-aligned.
    if (amount > 0.001f && type <= SqueezeType::gulp)
    {
        const double a = amount;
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
            // The voices past gulp are not this path's to run.
            case SqueezeType::dmg:
            case SqueezeType::omnipressor:
            case SqueezeType::cla76Blue:
            case SqueezeType::type76D: break;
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

    // The counter advances once, after both channels, because each channel used the same slots.
    ringCounter = (ringCounter + (uint32_t) n) % counterModulus;
}

// Each call stores one side-chain sample, so it must be made once per channel and sample, in
// order; ringCounter still holds the block start here.
float SqueezeModule::sideChainSample (int channel, int i, int sideChainDelay) noexcept
{
    auto& ring = sideChainRing[(size_t) channel];
    const float side = sideChainCopy.getSample (channel, i);
    const uint32_t slot = ringCounter + (uint32_t) i;
    ring[slot & ringMask] = side;
    return sideChainDelay >= 1 ? ring[(slot - (uint32_t) sideChainDelay) & ringMask] : side;
}

void SqueezeModule::processCompressor (float* const* channels, int n, SqueezeType type, double a,
                                       const SqueezeTweaks& t) noexcept
{
    const auto& row = type == SqueezeType::smooth ? smoothRow : pumpRow;
    compressor.setRatio (row.ratio);
    // The attack is t[0] x 10 ms for smooth and t[0] x 0.5 ms for pump.
    compressor.setAttack (t[0] * row.attackMsPerTweak);
    compressor.setRelease (t[1] * row.releaseMsPerTweak);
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

    for (int start = 0; start < n; start += chunkLength)
    {
        const int m = std::min (chunkLength, n - start);
        double y[2 * chunkLength], root[2 * chunkLength];   // left at [0, m), right at [m, 2m)

        for (int i = 0; i < m; ++i)
            for (int c = 0; c < 2; ++c)
            {
                auto& s = typeState[(size_t) c];   // sA level, sB slow level, sC gain
                const double in = channels[c][start + i];
                // Feedback detector: it sees the signal after the gain it set.
                double v = std::max (std::abs (in) * s.sC - 0.05, 0.0);
                v = std::max (v - (1.0 - 0.6 * a) * 0.12, 0.0);
                follow (s.sA, v, atk, rel);
                follow (s.sB, s.sA, up, down);
                // With sA = sB = 0.1, a = 1 and t[4] = 1, the denominator is 0.15 x 38 + 1 = 6.7,
                // so the target gain is about 0.149.
                const double target = 1.0 / ((0.5 * s.sB + s.sA) * (30.0 * a + 8.0) * t[4] + 1.0);
                // The gain drops with 0.6 per sample and recovers with 0.02.
                follow (s.sC, target, 0.02, 0.6);

                double g = in * s.sC;
                // This |g| g term grows with the reduction and vanishes when the gain is 1.
                g += std::abs (g) * (1.0 - s.sC) * a * sat * g;
                y[c * m + i] = g;
            }

        for (int i = 0; i < 2 * m; ++i)
        {
            // The shaper divides by ((1.05y / 0.9)^4 + 1)^(1/4). At y = 0.5 that factor is about
            // 0.973.
            const double w = 1.05 * y[i];
            const double w2 = w * w / 0.81;
            root[i] = w2 * w2 + 1.0;
        }
        powArray (root, -0.25, 2 * m);
        for (int i = 0; i < 2 * m; ++i)
            y[i] = (std::abs (y[i]) * 0.05 * y[i] + 1.05 * y[i]) * root[i] * out * 0.92;
        // The sixth-order limit caps the output near t[5] x 1.25.
        soft6Array (y, 2 * m, t[5] * 1.25);

        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < m; ++i)
                channels[c][start + i] = (float) y[c * m + i];
    }
}

void SqueezeModule::processDevil (float* const* channels, int n, double a, const SqueezeTweaks& t) noexcept
{
    const double atk = timeCoefficient (t[0] * 0.0013, rate);
    const double rise = timeCoefficient (0.1, rate);
    const double fall = timeCoefficient (2.0, rate);
    const double lo = cornerCoefficient (250.0, rate);
    const double hp = cornerCoefficient (140.0, rate);
    // At a = 1 and t[3] = 1 the corner is 7 kHz; it is held between 2 and 18 kHz.
    const double toneHz = std::clamp ((12000.0 - 5000.0 * a) * t[3], 2000.0, 18000.0);
    const double tone = cornerCoefficient (toneHz, rate);
    const double meter = timeCoefficient (1.0, rate);
    const double drive = dbToGain ((25.0 * a + 10.0) * t[2]);
    const double b = 0.15 * a;
    double bias = b;
    // The bias passes through the same saturator once, so subtracting the result at 1391 leaves
    // silence silent.
    soft13Array (&bias, 1);
    // The mix is full from a = 1/12.
    const double mix = std::clamp (12.0 * a, 0.0, 1.0);
    // Capping p just below 10 keeps k + 1 within the table. For a = 0.35, k = 3 and the level is
    // 10.4 - 2.4 x 0.5 = 9.2 dB.
    const double p = 10.0 * std::clamp (a, 0.0, 0.9999);
    const auto k = (size_t) p;
    const double outGain = dbToGain (devilLevelDb[k] + (devilLevelDb[k + 1] - devilLevelDb[k]) * (p - (double) k));
    // From a fast level of 1/8 up the release no longer depends on it.
    const double slowestRelease = timeCoefficient (t[1] * (5.2 * 1.0 + 0.8), rate);

    for (int start = 0; start < n; start += chunkLength)
    {
        const int m = std::min (chunkLength, n - start);
        // Each array holds the left channel at [0, m) and the right at [m, 2m); bands has the low
        // bands in its first half and the high bands in its second.
        double slowDb[2 * chunkLength], fastDb[2 * chunkLength], bands[4 * chunkLength];

        // sH high-pass memory, sG slow level, sA fast level, sD low band, sB tone, sE/sF in/out meters
        for (int i = 0; i < m; ++i)
            for (int c = 0; c < 2; ++c)
            {
                auto& s = typeState[(size_t) c];
                const double in = channels[c][start + i];
                // sH is a 140 Hz low-pass, so in - sH is the high-passed input.
                follow (s.sH, in, hp);
                const double h = std::abs (in - s.sH);
                follow (s.sG, h, rise, fall);
                // The release lengthens as the fast level falls, so ducked transients recover gently.
                const double coefficient = h > s.sA ? atk
                                           : 8.0 * s.sA >= 1.0 ? slowestRelease
                                                                : timeCoefficient (t[1] * (5.2 * (8.0 * s.sA) + 0.8), rate);
                follow (s.sA, h, coefficient);
                slowDb[c * m + i] = s.sG;
                fastDb[c * m + i] = s.sA;
            }

        levelDbArray (slowDb, 2 * m);
        levelDbArray (fastDb, 2 * m);
        for (int i = 0; i < 2 * m; ++i)
        {
            // The reference sits 10 dB under the slow level, which is floored at -30 dB. With slow
            // -20 and fast -10, the gain is -17 dB.
            const double ref = std::max (slowDb[i], -30.0) - 10.0;
            const double r = fastDb[i] > ref ? (ref - fastDb[i]) * 0.85 : 0.0;
            fastDb[i] = std::max (r, -45.0);
        }
        dbToGainArray (fastDb, 2 * m);

        for (int i = 0; i < m; ++i)
            for (int c = 0; c < 2; ++c)
            {
                auto& s = typeState[(size_t) c];
                const double v = fastDb[c * m + i] * channels[c][start + i] * drive;
                // sD splits off the band below 250 Hz, and the high band is what remains.
                follow (s.sD, v, lo);
                bands[c * m + i] = 1.5 * t[4] * s.sD;
                bands[(2 + c) * m + i] = 1.1 * t[4] * (v - s.sD) + b;
            }
        soft13Array (bands, 4 * m);

        for (int i = 0; i < m; ++i)
            for (int c = 0; c < 2; ++c)
            {
                auto& s = typeState[(size_t) c];
                float* x = channels[c] + start;
                const double in = x[i];
                const double y = 0.8 * bands[c * m + i] + bands[(2 + c) * m + i] - bias;
                follow (s.sB, y, tone);
                // t[5] weights the part above the tone corner by 0.25.
                const double z = ((y - s.sB) * t[5] * 0.25 + s.sB) * 0.4 * outGain;

                // Track the level in and out so the drive does not change the loudness.
                follow (s.sE, std::abs (in), 0.02, meter);
                follow (s.sF, std::abs (z), 0.02, meter);
                // The output meter is matched to the input meter within a factor of 0.5 to 2.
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
    // The slope s runs from 0.5 at a = 0 to 0.99 at a = 1, and the release from 90 ms to 6 ms.
    const double s = 0.49 * a + 0.5;
    const double releaseSeconds = 0.09 - 0.084 * a;
    // At or below -22 dB the release does not lengthen: its coefficient is fixed for the block.
    const double plainRelease = timeCoefficient (releaseSeconds, rate);
    // This is the linear level at which levelDb reads -22 dB, with its 1e-6 offset taken off in
    // advance.
    const double releaseKnee = std::exp (-22.0 * nepersPerDecibel) - 1e-6;

    for (int start = 0; start < n; start += chunkLength)
    {
        const int m = std::min (chunkLength, n - start);
        double level[2 * chunkLength];   // left at [0, m), right at [m, 2m)

        for (int i = 0; i < m; ++i)
            for (int c = 0; c < 2; ++c)
            {
                auto& st = typeState[(size_t) c];   // sH high-pass memory, sA level, sB peak
                const double in = channels[c][start + i];
                follow (st.sH, in, hp);
                const double h = std::abs (in - st.sH);
                double coefficient = atk;
                if (h <= st.sA)
                {
                    // Program-dependent release: the deeper the level sits over -22 dB, the slower it
                    // lets go.
                    coefficient = plainRelease;
                    if (st.sA > releaseKnee)
                        coefficient = timeCoefficient ((std::max ((levelDb (st.sA) + 22.0) * s, 0.0) * 0.14 + 1.0)
                                                       * releaseSeconds, rate);
                }
                follow (st.sA, h, coefficient);
                level[c * m + i] = st.sA;
            }

        levelDbArray (level, 2 * m);
        for (int i = 0; i < 2 * m; ++i)
        {
            const double e = level[i];
            // Levels above -22 dB are cut by s dB per dB, by at most 40 dB; at -12 dB with s =
            // 0.99 the cut is 9.9 dB.
            level[i] = std::max (e > -22.0 ? (-22.0 - e) * s : 0.0, -40.0);
        }
        dbToGainArray (level, 2 * m);

        for (int c = 0; c < 2; ++c)
        {
            auto& st = typeState[(size_t) c];
            float* x = channels[c] + start;
            for (int i = 0; i < m; ++i)
            {
                const double d = sideChainSample (c, start + i, sideChainDelay);
                const double g = level[c * m + i] * out;
                double y = g * x[i];
                // The peak catcher also sees the look-ahead side chain, so it is down before a peak
                // arrives.
                const double peak = std::max (std::abs (d) * g, std::abs (y));
                // The catcher rises within 0.7 ms and falls with 0.35 per sample; above 0.5 it
                // scales the output down to keep the peak near 0.5.
                follow (st.sB, peak, pk, 0.35);
                if (st.sB > 0.5)
                    y *= 0.5 / st.sB;
                x[i] = (float) y;
            }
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
    // s rises from 0 to 1 over a in 0..0.5, reaching 1.7 at a = 1. The floor spans -3 to -14 dB.
    const double s = a < 0.5 ? 2.0 * a : (a - 0.5) * 1.4 + 1.0;
    const double floorDb = -(11.0 * a + 3.0);
    const double ceilingDb = (9.0 * a + 3.0) * t[4];
    const double makeupDb = (4.5 * a + 2.0) * t[3];
    const double drive = 0.6 * a * t[2];
    const double k = 2.0 * drive + 1.0;

    for (int start = 0; start < n; start += chunkLength)
    {
        const int m = std::min (chunkLength, n - start);
        double level[2 * chunkLength], y[2 * chunkLength];   // left at [0, m), right at [m, 2m)

        for (int i = 0; i < m; ++i)
            for (int c = 0; c < 2; ++c)
            {
                auto& st = typeState[(size_t) c];   // sD side-chain low-pass, sA level, sB level in dB
                const double d = sideChainSample (c, start + i, sideChainDelay);
                // sD is a 140 Hz low-pass, which leaves the high-passed side chain in h.
                follow (st.sD, d, hp);
                const double h = std::abs (d - st.sD);
                follow (st.sA, h, atk, rel);
                level[c * m + i] = st.sA;
            }

        levelDbArray (level, 2 * m);
        for (int i = 0; i < m; ++i)
            for (int c = 0; c < 2; ++c)
            {
                auto& st = typeState[(size_t) c];
                follow (st.sB, level[c * m + i], atkDb, relDb);
                // Rides the level towards -20 dB: cut above, lift below, within the floor and ceiling.
                level[c * m + i] = std::clamp ((-20.0 - st.sB) * s, floorDb, ceilingDb) + makeupDb;
            }
        dbToGainArray (level, 2 * m);

        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < m; ++i)
                y[c * m + i] = level[c * m + i] * channels[c][start + i];

        if (drive > 0.001)
        {
            for (int i = 0; i < 2 * m; ++i)
                level[i] = y[i] / 0.035;
            tanhArray (level, level, 2 * m);
            for (int i = 0; i < 2 * m; ++i)
            {
                // tanh pulls each sample back by up to 0.01575 x drive. The clipped cubic, whose
                // largest output is 2/(3k), is then blended in by 0.4 drive + 0.35.
                y[i] -= level[i] * drive * 0.45 * 0.035;
                const double q = std::clamp (k * y[i], -1.0, 1.0);
                y[i] += ((q - q * q * q / 3.0) / k - y[i]) * (0.4 * drive + 0.35);
            }
        }
        // The sixth-order limit caps the output near t[5] x 0.85.
        soft6Array (y, 2 * m, t[5] * 0.85);

        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < m; ++i)
                channels[c][start + i] = (float) y[c * m + i];
    }
}

void SqueezeModule::processGulp (float* const* channels, int n, double a, const SqueezeTweaks& t) noexcept
{
    const double atk = timeCoefficient (t[0] * 0.0002, rate);
    // t[2] is floored at 0.25, so the glide time is at least 37.5 µs.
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

    for (int start = 0; start < n; start += chunkLength)
    {
        const int m = std::min (chunkLength, n - start);
        double peakDb[2 * chunkLength], y[2 * chunkLength];   // left at [0, m), right at [m, 2m)

        // sG peak, sA and sB levels, sC gain
        for (int c = 0; c < 2; ++c)
        {
            auto& s = typeState[(size_t) c];
            for (int i = 0; i < m; ++i)
            {
                // The peak follower does not depend on the gain, so it can run channel by channel
                // in one pass.
                follow (s.sG, std::abs ((double) channels[c][start + i]), peakUp, peakDown);
                peakDb[c * m + i] = s.sG;
            }
        }
        levelDbArray (peakDb, 2 * m);

        // The gain feeds back into its own detector: only this loop stays per sample.
        for (int i = 0; i < m; ++i)
            for (int c = 0; c < 2; ++c)
            {
                auto& s = typeState[(size_t) c];
                const double in = channels[c][start + i];
                const double g = s.sC;
                // The detector sees the input after the previous sample's gain.
                follow (s.sA, std::abs (g * in), atk, rel);
                follow (s.sB, s.sA, up, down);
                const double averageDb = levelDb (0.62 * s.sA + 0.38 * s.sB);
                // The gain moves with the crest factor; lifts fade out as the signal sinks into the floor.
                double r = std::clamp ((std::max (peakDb[c * m + i], -50.0) - averageDb) * 5.0 * a, lo, hi);
                if (r > 0.0)
                    r *= std::clamp ((averageDb + 66.0) / 12.0, 0.0, 1.0);
                // The gain stays between 0.03 and 40, about -30 to +32 dB.
                s.sC = std::clamp (g + (dbToGain (r) - g) * glide, 0.03, 40.0);
                // The sample takes the gain from before this update, the same g its detector saw.
                y[c * m + i] = g * in * out;
            }

        // The sixth-order limit caps the output near t[5] x 0.95, and the mix is full from a =
        // 1/12.
        soft6Array (y, 2 * m, t[5] * 0.95);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < m; ++i)
            {
                const double in = channels[c][start + i];
                channels[c][start + i] = (float) ((y[c * m + i] - in) * mix + in);
            }
    }
}

} // namespace drevelry
