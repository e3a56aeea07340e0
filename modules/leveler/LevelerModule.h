#pragma once

#include <array>
#include <vector>

#include "modules/dsp/Biquad.h"
#include "modules/dsp/DesignMemo.h"

namespace drevelry
{

// Engine module 1: a two-band level rider. It follows the mean square of the mid signal and pulls the
// band below and the band above the crossover towards a pivot level, each by its own fold of the
// distance in dB, within a largest boost and cut; the gains reach the audio after a short lag, and the
// low band gets a tilt on top.
class LevelerModule
{
public:
    // Plain parameter values; the defaults are the parameters' defaults.
    struct Controls
    {
        double crossoverHz = 300.0;
        float foldLow = 0.95f;
        float foldHigh = 0.78f;
        float pivotDb = -23.0f;
        float attackMs = 15.0f;
        float releaseMs = 150.0f;
        float maxBoostDb = 20.0f;
        float maxCutDb = 6.0f;
        float lagMs = 2.0f;
        float tiltDb = 3.0f;
    };

    struct Parameters
    {
        bool on = false;
        Controls controls;
    };

    // Sizes the lag rings for 6 ms at the rate; allocates.
    void prepare (double sampleRate, int maximumBlockSize, int oversamplingFactor);
    void reset() noexcept;

    // Once per block, before any sample: poles, lag and the band split at the prepared rate.
    void update (const Parameters&, float blockStartIntensity) noexcept;
    int latencySamples() const noexcept { return 0; }

    // u is the smoothed intensity of this sample: it scales both corrections and the tilt in dB.
    void processSample (float& left, float& right, float u) noexcept;
    void process (float* left, float* right, int count, const float* intensity) noexcept;

    double envelope() const noexcept { return levelEnvelope; }
    int ringLength() const noexcept { return (int) lowGains.size(); }
    int lagSamples() const noexcept { return lag; }

private:
    bool on = false;
    double rate = 44100.0;
    Controls controls;
    double attackPole = 0.0, releasePole = 0.0;
    int lag = 0;
    // The rate and crossover the split was last designed for.
    DesignMemo<2> splitInputs;

    double levelEnvelope = 1e-10;
    // Correction gains of the low and the high band, written as they are made, read lag samples later;
    // one slot, no lag, until the preparation sizes them.
    std::vector<float> lowGains { 1.0f }, highGains { 1.0f };
    int writeIndex = 0;
    std::array<Biquad, 2> split;
};

} // namespace drevelry
