#pragma once

#include <array>
#include <cstdint>

#include "modules/dsp/Biquad.h"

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

} // namespace drevelry
