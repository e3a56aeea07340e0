#pragma once

#include <array>
#include <cstdint>

#include "modules/dsp/Biquad.h"
#include "modules/dsp/FirKernels.h"
#include "modules/dsp/StereoDelayLine.h"

namespace drevelry
{

// The "Spectre" model of CORVAN EQ: five boost-only bands (low shelf, three peaks, high shelf) run
// oversampled through polyphase all-pass half-band stages, each band's boost saturated on its own.
// Its dry path is delayed by the module's fixed latency of 5 samples, and it crossfades to that dry
// path while no band boosts.
class SpectreEq
{
public:
    static constexpr int numBands = 5;
    static constexpr int maxStages = 3;
    static constexpr int maxCoefficients = 10;
    static constexpr int maxFactor = 8;
    static constexpr int dryLength = 5;

    enum BandType : int32_t { lowShelf = 0, peak = 1, highShelf = 2 };

    struct BandParams
    {
        int32_t type = peak;
        double frequency = 1000.0, gainDb = 0.0, q = 0.707;

        bool operator== (const BandParams&) const = default;
    };

    void prepare (double sampleRate);
    void reset() noexcept;
    void process (float* const* channels, int n) noexcept;

    bool isPrepared() const noexcept { return prepared; }

    // The all-pass coefficients of an elliptic half-band polyphase filter of `count` coefficients
    // and the given transition band (fraction of the rate).
    static std::array<double, maxCoefficients> designHalfBand (int count, double transition) noexcept;

    double rate = 44100.0;
    int32_t factor = 8;
    int32_t stages = 3;

    std::array<BandParams, numBands> bandParams {};
    std::array<BandParams, numBands> bandCache {};
    std::array<bool, numBands> bandActive {};
    std::array<Biquad, numBands> bandSections {}; // coefficients; the states are per channel below
    Biquad saturationHighPass;

    double blend = 0.0;
    bool blendStart = true;

    // One chain of first-order all-pass steps in z^2 running at the lower rate of a stage.
    struct AllPassChain
    {
        std::array<double, maxCoefficients / 2> inMemory {}, outMemory {};
        double run (const double* coefficients, int count, double x) noexcept;
    };

    struct Stage
    {
        std::array<double, maxCoefficients / 2> coefficientsA {}, coefficientsB {};
        int countA = 0, countB = 0;
    };
    std::array<Stage, maxStages> stageDesigns {};

    struct ChannelStage
    {
        AllPassChain upA, upB, downA, downB;
        double downHeld = 0.0;
    };

    struct Channel
    {
        std::array<ChannelStage, maxStages> stages {};
        std::array<Tdf2State, numBands> bandStates {};
        Tdf2State highPassState;
        std::array<float, dryLength> dry {};
    };
    std::array<Channel, 2> channels {};
    int32_t dryIndex = 0;

private:
    void designBands() noexcept;
    double processOversampled (Channel& channel, double x) noexcept;

    bool prepared = false;
};


// The value of "ceq_voice": the saturator that the three-band model's boosts pass through.
enum class CorvanVoice : int
{
    Tube = 0, Tape, Solid
};

// Engine module 18: a colouring equaliser. The "Corvaner" model is a three-band boost/cut equaliser
// whose boosts pass through the voice's saturator (cuts stay linear); the "Spectre" model, where the
// engine builds it, is SpectreEq. The module's latency is a fixed 5 samples with either model: the
// engine delays the three-band output by it, Spectre delays its own dry path.
class CorvanEqModule
{
public:
    static constexpr int modelSpectreChoice = 1;
    static constexpr int latency = 5;

    struct SpectreBand
    {
        float gainDb = 0.0f, frequencyHz = 0.0f, q = 0.0f;
    };

    struct Parameters
    {
        int model = 0, voice = 0;
        float lowDb = 0.0f, midDb = 0.0f, highDb = 0.0f;
        std::array<SpectreBand, SpectreEq::numBands> spectreBands {};
    };

    // Whether this engine builds the Spectre model; fixed before the first preparation.
    bool spectreBuilt = false;

    void prepare (double sampleRate, int maximumBlockSize, int oversamplingFactor);
    // Clears both models and forgets the last model, so that the next block treats it as new.
    void reset() noexcept;

    // Voice, gains (scaled by the block-start intensity) and model; a change to Spectre resets it, and
    // while Spectre is chosen its five bands are written.
    void update (const Parameters&, float blockStartIntensity) noexcept;
    int latencySamples() const noexcept { return latency; }

    // The chosen model over the block. The three-band output is delayed to the module's latency;
    // Spectre delays its own dry path. Spectre chosen where it is not built only keeps the delay.
    void process (float* left, float* right, int count) noexcept;

    // At host rates above 44.1 kHz the five one-poles designed at 44.1 kHz are refitted as biquads.
    void prepareThreeBand (double sampleRate);
    void resetThreeBand() noexcept;

    void processThreeBand (float* const* block, int n, double fs, int voiceIndex, float lowDb, float midDb,
                           float highDb) noexcept;

    // True while Spectre is chosen and built; chosen but not built, the module only keeps its delay.
    bool runsSpectre() const noexcept { return model == modelSpectreChoice && spectre.isPrepared(); }

    // Per-block values.
    int voice = (int) CorvanVoice::Tape;
    int model = 0;
    float lowGainDb = 0.0f, midGainDb = 0.0f, highGainDb = 0.0f;

    // The one-pole corners, in fit order: 200, 400, 2200, 4500 and 8000 Hz.
    enum Corner { corner200 = 0, corner400, corner2200, corner4500, corner8000, numCorners };

    struct Channel
    {
        double lp200 = 0, lp400 = 0, lp2200 = 0, lp4500 = 0, tape8k = 0;
        std::array<Tdf2State, numCorners> fitStates {};
    };
    std::array<Channel, 2> channels;
    std::array<Biquad, numCorners> fits {};
    double fitRate = 0.0;
    // The widest path the three-band model's per-sample code may take; tests pick the portable one.
    SimdPath simdPath = SimdPath::avx512;

    SpectreEq spectre;
    // Holds the three-band output back to the module's latency; the engine clears it with its other
    // delay lines.
    StereoDelayLine outputDelay;

private:
    double rate = 44100.0;
    int lastModel = -1;
};

} // namespace drevelry
