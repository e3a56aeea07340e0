#pragma once

#include <array>

#include "modules/tape/TapeModels.h"
#include "modules/dsp/Biquad.h"
#include "modules/dsp/DesignMemo.h"
#include "modules/dsp/FirKernels.h"

namespace drevelry
{

// Engine module 7: a tape machine. Record equaliser, playback equaliser with the cassette top cuts,
// low-band grit, an erase expander, pre-emphasis, a sag compressor, a power-law clipper, de-emphasis.
// The amount fades a machine in up to 1 and then morphs it towards its heavier column; the drive
// morphs in its 12 dB and 24 dB columns. All design happens once per block.
class TapeModule
{
public:
    // Plain parameter values; the defaults are the parameters' defaults.
    struct Controls
    {
        int model = 0;
        float amount = 1.0f;
        float driveDb = 0.0f;
        float sag = 0.5f;
        float ride = 0.0f;
        float grit = 0.5f;
        float erase = 0.5f;
    };

    static constexpr int maxEmphasisSections = 2;

    struct Parameters
    {
        bool on = false;
        Controls controls;
    };


    void prepare (double sampleRate, int maximumBlockSize, int oversamplingFactor) noexcept;
    void reset() noexcept;

    // Once per block, before any sample. While switched off the last design and all state are kept.
    void update (const Parameters&, float blockStartIntensity) noexcept;
    void design (const Controls&, double sampleRate, float blockStartIntensity) noexcept;
    int latencySamples() const noexcept { return 0; }

    // Stereo in place. A block gives the same samples as the same samples one at a time: the
    // recursions run sample by sample and only their per-sample gain laws are taken over arrays.
    void process (float* left, float* right, int numSamples) noexcept;
    void processSample (float& left, float& right) noexcept { process (&left, &right, 1); }

    bool on = false;
    bool bypass = false;

    // Record stage.
    float recordBlend = 1.0f, secondBlend = 0.0f, lowCutCoefficient = 0.0f;

    // Playback stage and level.
    bool topCutA = false, topCutB = false;
    double levelDb = 0.0;
    float outputGain = 1.0f;

    // Clipper x / (1 + (|x| / T)^n)^(1/n): approaches +-T without a corner.
    double clipThreshold = 1.0, clipExponent = 2.0, clipInverseExponent = 0.5;

    // Sag compressor.
    double sagAmount = 0.0, sagThreshold = 0.0, sagKnee = 1.0;
    double attackPole = 0.0, releasePole = 0.0;
    bool detectorFiltered = false;

    int emphasisCount = 0;

    // Erase expander (models 4 and 5 only).
    double eraseAmount = 0.0, eraseUpperSlope = 0.0, eraseLowerSlope = 0.0, erasePole = 0.0;

    // Grit (models 4 and 5 only).
    double grit = 0.0, gritDecay = 0.0;

    struct Channel
    {
        Biquad firstHighPass, secondHighPass;
        double lowCutState = 0.0;
        Biquad lowShelf400, peak;
        Biquad highShelf1, highShelf2;
        std::array<Biquad, 2> topCutASections, topCutBSections;
        std::array<Biquad, 2> gritLowPass;
        std::array<Biquad, maxEmphasisSections> emphasis, deEmphasis;
        Biquad detector;
    };
    std::array<Channel, 2> channels;

    double tapeGritEnvelope = 1e-6;
    double tapeEraseEnvelope = 1e-10;
    double tapeSagEnvelope = 1e-10;

    // The widest instructions its per-sample code may use (tests compare the paths).
    SimdPath simdPath = SimdPath::avx512;

private:
    // Blocks run in chunks whose scratch arrays live on the stack.
    static constexpr int chunkLength = 128;
    void processChunk (float* left, float* right, int numSamples) noexcept;
    void designSections (const Controls&, double sampleRate, float blockStartIntensity) noexcept;

    double rate = 44100.0;
    DesignMemo<9> designInputs;
};

} // namespace drevelry
