#pragma once

#include <array>
#include <cstdint>
#include <limits>

#include "modules/dsp/FirKernels.h"

namespace drevelry
{

// Engine module 21: a stereo-linked transient designer. A side chain of the louder channel measures
// how transient the material is; the attack of hits and the tail are raised or lowered, the gain is
// applied to the signal delayed by a short look-ahead (the module's latency), and a soft clipper can
// finish it.
class PunchModule
{
public:
    static constexpr int ringSize = 2048;

    struct Parameters
    {
        float attackPercent = 0.0f, sustainPercent = 0.0f, clip = 0.0f;
    };

    // "pun_attack", "pun_sustain" and "pun_clip" for the block, scaled by the block-start intensity:
    // attack and sustain become 0..1 with 0.5 neutral.
    void update (const Parameters&, float blockStartIntensity) noexcept;

    void prepare (double sampleRate, int maximumBlockSize, int oversamplingFactor);
    void reset() noexcept;
    int latencySamples() const noexcept { return lead; }

    // The block with its own settings; switched off, the neutral values leave only the look-ahead
    // delay, so the chain latency stays.
    void process (float* left, float* right, int n) noexcept;
    void processSwitchedOff (float* left, float* right, int n) noexcept;

    // Both channels in place. Attack and sustain 0.5 with clip 0 make it a pure delay by `lead`
    // once `attackGainDb` has settled at 0.
    void process (float* const* channels, int n, float attack, float sustain, float clip) noexcept;

    // The soft clipper of the output: odd, continuous in value and slope at 0.992, below 0.989.
    static double softClip (double y) noexcept;
    // softClip over an array in place, the tanh segment's values taken for the whole array at once.
    static void softClipBlock (double* y, int n) noexcept;

    // The widest instructions its per-sample code may use (tests compare the paths).
    SimdPath simdPath = SimdPath::avx512;

    // Per-block values handed to process while the module is on.
    float attackAmount = 0.5f, sustainAmount = 0.5f, clipAmount = 0.0f;

    double rate = 44100.0;
    int32_t lead = 120;

    std::array<std::array<float, ringSize>, 2> ring {};
    int32_t writeIndex = 0;

    double lowCoef = 0, peakAttack = 0, peakRelease = 0, holdAttack = 0, holdRelease = 0, attackSmooth = 0,
           floorRise = 0, floorFall = 0, tailRise = 0, tailFastFall = 0, tailFastDecay = 0, tailSlowFall = 0,
           tailSlowDecay = 0, transientDecay = 0;
    int32_t holdTime = 0, tailFastHold = 0, tailSlowHold = 0, silenceTime = 0, transientHoldTime = 0;

    // Value and slope of the clipper's cubic segment at 0.992, where the tanh segment takes over.
    static constexpr double clipKnee = 0.9022760987281799;
    static constexpr double clipSlope = 0.4944576323032379;

    double lowState = 0, floorLevel = 0, peakLevel = 0, holdLevel = 0, attackGainDb = 0, transientHold = 0,
           tailLevelFast = 0, tailPeakFast = 0, tailLevelSlow = 0, tailPeakSlow = 0;
    int32_t holdCount = 0, transientHoldCount = 0, tailFastCount = 0, tailSlowCount = 0, silentCount = 0;

    // The last transient hold whose weight was taken, and that weight.
    double weighedHoldDb = std::numeric_limits<double>::quiet_NaN(), holdWeight = 0;

private:
    // Samples per pass: the detectors run through a chunk, then their gain laws over its arrays.
    static constexpr int chunkLength = 128;

    // Ten milliseconds of silence clear the detectors; the transient hold, which only the gain pass
    // after them carries, is cleared there at the same sample.
    void processChunk (float* left, float* right, int m, double attackDepth, double kS, float clip) noexcept;

};

} // namespace drevelry
