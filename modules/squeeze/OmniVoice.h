#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "modules/dsp/DesignMemo.h"
#include "modules/dsp/StereoDelayLine.h"

namespace drevelry
{

// SQUEEZE's "Omnipressor" voice: a feed-forward compressor/expander with a continuously variable
// ratio, attenuation and gain limits, level stages and a gentle cubic saturator. Its detector runs on
// the mid signal at a decimated rate and its output is delayed by its own look-ahead; a pre-delay in
// front of it tops the total delay up to SQUEEZE's latency, so selecting it never moves the chain.
class OmniVoice
{
public:
    // The "sq_om_" values as they stand; the three level choices are indices into their tables.
    struct Parameters
    {
        float thresholdDb = 0.0f, function = 0.0f, attackMs = 0.0f, releaseMs = 0.0f;
        float attenLimitDb = 0.0f, gainLimitDb = 0.0f, bass = 0.0f;
        float inputDb = 0.0f, inLevel = 0.0f, outputDb = 0.0f, outLevel = 0.0f;
    };

    // Rate-dependent constants and the look-ahead rings; the engine reads voiceLatency afterwards.
    void prepare (double sampleRate);
    void prepareWithLookahead (double sampleRate, int squeezeLatency, int blockSize);

    void clearState() noexcept;
    void reset() noexcept;
    void updateTimeConstants() noexcept;
    void updateGains() noexcept;

    // The voice's settings for the block; amount is "sq_amt" times the block-start intensity.
    void update (const Parameters&, float amount) noexcept;

    // Copies the block into the work buffers through the pre-delay; grows them for a longer block.
    void pushLookahead (const float* left, const float* right, int n);

    // Processes a block in place; right may be null (a left-only block feeds both detector inputs).
    void process (float* left, float* right, int n) noexcept;

    // One detector step at the full rate, returning the gain in dB.
    double detectLevel (double x) noexcept;

    // Detector steps at the full rate over an array, each input replaced by the smoothed level it reads back.
    void followLevels (double* values, int n) noexcept;

    // The gain in dB for each level, in place: the static curve within the attenuation and gain limits.
    void levelsToGainDb (double* levels, int n) const noexcept;

    // Samples per pass: the detector runs through a chunk, then the gain law over its array.
    static constexpr int chunkLength = 128;


    // Ratio of every "sq_om_func" choice; 0 stands for "inf:1".
    static constexpr std::array<double, 21> functionRatios { 1.0, 1.05, 1.1, 1.15, 1.2, 1.25, 1.3, 1.35, 1.4,
                                                             1.45, 1.5, 1.6, 1.7, 1.9, 2.0, 3.0, 4.0, 6.0,
                                                             8.0, 10.0, 0.0 };
    static constexpr std::array<double, 4> inLevelsDb { 0.0, -10.0, -20.0, -30.0 };
    static constexpr std::array<double, 4> outLevelsDb { 0.0, 10.0, 20.0, 24.0 };

    // Fixed at preparation.
    double rate = 44100.0;
    int32_t decimation = 4;
    int32_t voiceLatency = 22;
    double readDelay = 3.875325857819508;
    double powerCoef = 0.0, rootRise = 0.0, rootFall = 0.0, levelSmooth = 0.0;
    double ceiling = 1.0, rootCap = 1.0, powerCap = 1.0, bassCoef = 1.0;

    // Per block.
    double slope = 0.75, thresholdDb = -35.0, attackMs = 0.1835, releaseMs = 16.94;
    double attackCoef = 1.0, releaseCoef = 1.0;
    double attenLimitDb = 28.9, gainLimitDb = 28.9;
    bool bass = false;
    double inputDb = 0.0, inLevelDb = 0.0, outputDb = 0.0, outLevelDb = 0.0;
    double inputGain = 1.0, outputGain = 1.0;
    // What the coefficients and gains above were last worked out from.
    DesignMemo<4> timeInputs, gainInputs;
    double mix = 0.0;

    // Detector.
    double power = 0.0, root = 1e-9, envelope = 1e-9;
    std::array<double, 8> history {};
    int64_t decimatedCount = 0, sampleCount = 0;
    int32_t decimationPhase = 0;
    double level = 0.0;
    struct HighPassStage
    {
        double x1 = 0.0, y1 = 0.0;
    };
    std::array<HighPassStage, 2> bassStages {};

    // Look-ahead: the last voiceLatency inputs of each channel, scaled and raw, and the same again
    // for the next chunk, filled while the current ones are read.
    std::array<std::vector<double>, 2> scaledLookahead, nextScaledLookahead;
    std::array<std::vector<float>, 2> rawLookahead, nextRawLookahead;

    // Pre-delay and the work buffers it fills.
    int32_t preDelay = 0;
    StereoDelayLine preDelayRing;
    std::array<std::vector<float>, 2> work;

private:
    template <bool highPassed>
    void followLevelsWith (double* values, int n) noexcept;
};

} // namespace drevelry
