#pragma once

#include <array>

#include "modules/dsp/Biquad.h"
#include "modules/dsp/DesignMemo.h"

namespace drevelry
{

// Engine module 4: reinforces the knock of a kick. A band around the fundamental, normalised by its
// peak, is bent by a square and a cube; the 100 to 450 Hz part of the result, scaled back by the same
// peak, is added to the input, so the added knock follows the level of the source band.
class KnockModule
{
public:
    // Plain parameter values; the defaults are the parameters' defaults.
    struct Controls
    {
        double fundamentalHz = 80.0;
        float secondHarmonic = 1.4f;
        float thirdHarmonic = 0.6f;
    };

    struct Parameters
    {
        bool on = false;
        Controls controls;
    };

    void prepare (double sampleRate, int maximumBlockSize, int oversamplingFactor) noexcept;
    void reset() noexcept;

    // Once per block, before any sample: the band and output sections at the prepared rate.
    void update (const Parameters&, float blockStartIntensity) noexcept;
    int latencySamples() const noexcept { return 0; }

    void processSample (float& left, float& right) noexcept;
    void process (float* left, float* right, int count) noexcept;

    double peak() const noexcept { return knockPeak; }
    double peakDecay() const noexcept { return knockDecay; }

private:
    struct Channel
    {
        Biquad bandUpper, bandLower, outputUpper, outputLower;
    };

    float addedFor (Channel&, float band, float level) const noexcept;

    bool on = false;
    double rate = 44100.0;
    float secondHarmonic = 1.4f, thirdHarmonic = 0.6f;
    // The rate and fundamental the sections were last designed for.
    DesignMemo<2> designInputs;
    double knockPeak = 1e-6;
    double knockDecay = 0.99995;
    std::array<Channel, 2> channels;
};

} // namespace drevelry
