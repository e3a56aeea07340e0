#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "modules/dsp/FirKernels.h"
#include "modules/dsp/PartitionedConvolver.h"

namespace drevelry
{

// Engine module 10: a fixed drum-buss chain. A tone impulse recorded at 44.1 kHz tilts the signal,
// the side signal is raised, a compressor whose detector hears only the highs evens it out, and a
// soft clip sits between a one-pole low-pass and that low-pass's exact inverse, so that it shapes
// only what the low-pass lets through. No latency.
class EchoBussModule
{
public:
    static constexpr int chunkSize = 256;
    static constexpr int convolverBlockSize = 64;

    // Both channels of one sample, lane 0 left: the channels' recursions run side by side.
    typedef double Stereo __attribute__ ((vector_size (16)));

    struct Parameters
    {
        float widthDb = 0.0f, comp = 0.0f, clip = 0.0f, tone = 0.0f;
    };

    // The four depths of the block, each scaled by the block-start intensity.
    void update (const Parameters&, float blockStartIntensity) noexcept;

    // Stores the depths (the clip amount clamped to 0..1) and derives the side gain.
    void setControls (float newWidthDb, float newComp, float newClip, float newTone) noexcept;

    // Rebuilds the impulse for the base rate sampleRate / factor and clears every state.
    void prepare (double sampleRate, int maximumBlockSize, int factor);
    void reset() noexcept;
    int latencySamples() const noexcept { return 0; }

    // Both channels in place, any count.
    void process (float* left, float* right, int count) noexcept;
    void processSample (float& left, float& right) noexcept;

    // Gain reduction in dB for a detector level in dB (the +18.619 dB offset already added): zero up
    // to -10.73975, a quadratic knee, then a fixed ratio.
    static double kneeDb (double levelDb) noexcept;

    double bussRate = 44100.0;
    double bussBaseRate = 44100.0;
    int32_t bussFactor = 1;
    int32_t bussPhase = 0;

    PartitionedConvolver bussConvolver;

    // The tone impulse at the base rate, shared by every module at that rate.
    std::shared_ptr<const std::vector<double>> toneImpulse;
    int32_t toneTaps = 0;
    // The tone blend mixes against the undelayed input: the impulse adds no delay of its own.
    static constexpr int32_t toneDelay = 0;

    double hp1 = 0.0, hp2 = 0.0, hp3 = 0.0;
    double fastAttack = 1.0, fastRelease = 1.0, slowAttack = 1.0, slowRelease = 1.0;
    double clipPole = 0.0;

    // Per-channel signal state of the buss stage.
    struct Channel
    {
        std::array<double, 3> highPassIn {}, highPassOut {};
        double fastEnvelope = 0.0, slowEnvelope = 0.0;
        double clipLowPass = 0.0, clipPrevious = 0.0;
    };
    std::array<Channel, 2> channels;

    float widthDb = 0.0f;
    float sideGain = 1.0f;
    float comp = 0.0f;
    float clip = 0.0f;
    float tone = 0.0f;
    // The widest path the buss stage's per-sample code may take; tests pick the portable one to compare.
    SimdPath simdPath = SimdPath::avx512;

private:
    // The tone impulse over one chunk of one channel: one partitioned convolution per interleaved
    // phase (each phase is a stream at the base rate; a single phase at factor 1).
    void processConvolved (const float* left, const float* right, int count) noexcept;

    // The chunk in passes: only the detector and clip filters recur sample by sample; gain laws and
    // the soft clip run over whole arrays.
    void mixToneAndWidth (const float* left, const float* right, int count) noexcept;
    void compress (int count) noexcept;
    void clipLowPassed (int count) noexcept;

    // Per channel, the tone outputs; then both channels of the buss stage's signal side by side, and
    // beside them the detector levels becoming gains, then the clip's low-passed signal.
    std::array<std::array<double, chunkSize>, 2> toneOutput {};
    std::array<Stereo, chunkSize> buss {};
    std::array<Stereo, chunkSize> work {};
    std::array<std::array<float, chunkSize>, 2> phaseInput {};
    std::array<std::array<double, chunkSize>, 2> phaseOutput {};
};

} // namespace drevelry
