#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "modules/dsp/Biquad.h"
#include "modules/dsp/FirKernels.h"
#include "modules/dsp/PartitionedConvolver.h"
#include "modules/dsp/VectorMath.h"

namespace drevelry
{

// Engine module 22: a stereo-linked leveling compressor with a short look-ahead (its latency). One
// "Compression" control picks a voicing row of the settings table; quiet material is raised up to
// the row's gain ceiling, loud material held down, fast transients get extra attenuation, and a soft
// limit and a fixed character filter (an impulse recorded at 44.1 kHz) finish it.
class VulfModule
{
public:
    static constexpr int chunkSize = 256;

    struct Parameters
    {
        float compression = 0.0f, reference = 0.0f;
    };

    // Pushes "vulf_comp" and "vulf_ref" when they differ from the last values pushed (forgotten by
    // preparation and reset, so that the next block pushes both).
    void update (const Parameters&, float blockStartIntensity) noexcept;

    void prepare (double sampleRate, int maximumBlockSize, int oversamplingFactor);
    void reset() noexcept;

    // The engine adds both delay figures; the second is always 0 for this design.
    int latencySamples() const noexcept { return lookahead + extraDelay; }

    void setCompression (float x) noexcept;
    void setReference() noexcept;

    // The character filter for the base rate: the table itself at 44.1 kHz, a least-squares refit
    // above, windowed-sinc interpolation below (ratio = base rate / 44100).
    static std::vector<float> designImpulse (double ratio, double baseRate);

    // The block in place; right may be null, and then the left channel's own gain alone is used.
    void process (float* left, float* right, int n) noexcept;

    double rate = 44100.0;
    double msPerSample = 1000.0 / 44100.0;
    int32_t factor = 1;
    int32_t lookahead = 16;
    static constexpr int32_t extraDelay = 0;

    double powerCoef = 0, riseCoef = 0, fallCoef = 0;

    // The settings a new module holds. Preparation returns to them, so that the gain memory starts at
    // the ceiling a new module's does, whatever was set before.
    static constexpr float initialCompression = 0.0f, initialReference = 0.75f;

    float compression = initialCompression;
    std::array<float, 14> settings {};
    double attackRetention = 0, decayCoef = 0, smoothCoef = 1;
    double riseScaleMs = 0, fallScaleMs = 0, lowestLevel = 0; // s7 and s8 over s4^power, 1e-7 s4
    double ceilingDb = 0, curveScaleLog = 0; // gainToDecibels (s3), log (s1)

    float reference = initialReference;
    double inputGain = 1.0;
    Biquad shelf1, shelf2; // coefficients only; each channel runs them with its own state

    // The character impulse at the base rate, shared by every module at that rate.
    std::shared_ptr<const std::vector<float>> impulse;

    struct Channel
    {
        double power = 1e-14, smoothPower = 1e-14, envelope = 1e-7;
        double transient = 0, transientSmooth = 0, previousGainDb = 0;
        Tdf2State shelf1State, shelf2State;
        std::vector<float> delayRing;
        int32_t delayIndex = 0;
    };
    std::array<Channel, 2> channels;

    PartitionedConvolver convolver;
    int32_t phaseOffset = 0;

    // The widest instructions its per-sample code may use (tests compare the paths).
    SimdPath simdPath = SimdPath::avx512;

    // The share of its distance to the target the envelope keeps per sample at one of its
    // level-dependent times (never shorter than the table's shortest base time), both lanes at once:
    // exp (-msPerSample / timeMs) as a rational function of the time, within rounding of the exp.
    DoublePair lawRetention (DoublePair timeMs) const noexcept;

private:
    // The share of a one-pole's distance to its target that a time in ms keeps per sample at the
    // running rate (1 - its coefficient); 0 (instant) for times at or below 0.
    double msRetention (double timeMs) const noexcept;
    DoublePair msRetention (DoublePair timeMs) const noexcept;

    void prepareLawRetention() noexcept;
    std::array<double, 7> lawRetentionNumerator {}, lawRetentionDenominator {}; // by power of the time

    using LanePair = decltype (DoublePair {} > DoublePair {});

    // A chunk of both channels side by side between the passes: the detector's loop-carried
    // recursions run sample by sample, the gain law and its dB forms over whole arrays.
    struct GainChunk
    {
        std::array<DoublePair, chunkSize> level;         // envelope, then the log of its ratio to the reference
        std::array<DoublePair, chunkSize> gain;          // gain curve, then the channel's gain
        std::array<DoublePair, chunkSize> transientGain; // the transient attenuation's exponent, then its factor
        std::array<LanePair, chunkSize> fast;            // the peak detector above the fast threshold
    };

    // Both channels' shelves and power detectors side by side; without a right channel the second
    // lane repeats the left one from the left one's state, so that it stays the same to the bit.
    struct DetectorPair
    {
        DoublePair z1, z2, w1, w2, power, smoothPower;
    };
    DetectorPair loadDetectors (bool stereo) const noexcept;
    void storeDetectors (const DetectorPair&, bool stereo) noexcept;

    // One sample of both channels through the shelves and power detectors; returns the detector
    // levels and, as comparison masks, whether each peak detector is above the fast threshold.
    DoublePair detectLevels (DetectorPair& detector, DoublePair x, LanePair& fast) const noexcept;

    // The share of its distance to the target an envelope at level keeps per sample, with the
    // shortening law's times scaleMs and baseMs.
    DoublePair levelRetention (DoublePair level, DoublePair scaleMs, DoublePair baseMs) const noexcept;

    // One step of the left and right envelopes towards their detector levels e; fast holds the
    // lanes' fast-threshold tests as comparison masks.
    DoublePair followLevels (DoublePair envelope, DoublePair e, LanePair fast) const noexcept;

    // Each channel's gain for each envelope of the chunk, with the extra attenuation of transients;
    // without a right channel the second lane repeats the left one and is not kept.
    void computeGains (GainChunk& chunk, int m, bool stereo) noexcept;

    // out receives x as it was lookahead samples ago; x may not be out.
    static void delay (Channel& channel, const float* x, float* out, int m) noexcept;

    // The character filter: each of the factor interleaved phases of a channel (one at the host
    // rate) runs through its own convolver stream at the base rate.
    void processConvolved (float* left, float* right, int m) noexcept;

    float lastCompression = -1.0f, lastReference = -1.0f;
};

__attribute__ ((always_inline)) inline DoublePair VulfModule::lawRetention (DoublePair timeMs) const noexcept
{
    // Up to y = 1 the approximant is within 7e-14 of exp (-y), and its error shrinks as y^13: far below
    // the rounding of the envelope. One division then replaces a division and a library exp on the
    // envelope's path. Shorter times (only at rates below about 20 kHz) take the exp.
    if (timeMs[0] < msPerSample || timeMs[1] < msPerSample) [[unlikely]]
        return msRetention (timeMs);
    // Both polynomials in Estrin's form: a dozen steps from the time to the division.
    const DoublePair t2 = timeMs * timeMs;
    const DoublePair t4 = t2 * t2;
    const auto polynomial = [&] (const std::array<double, 7>& c) {
        return ((c[0] + c[1] * timeMs) + t2 * (c[2] + c[3] * timeMs)) + t4 * ((c[4] + c[5] * timeMs) + c[6] * t2);
    };
    return polynomial (lawRetentionNumerator) / polynomial (lawRetentionDenominator);
}

} // namespace drevelry
