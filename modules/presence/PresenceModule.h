#pragma once

#include <array>

#include "modules/dsp/Biquad.h"
#include "modules/dsp/DesignMemo.h"

namespace drevelry
{

// Engine module 5: one peaking band per channel whose boost follows the engine's intensity.
class PresenceModule
{
public:
    struct Parameters
    {
        bool on = false;
        float frequencyHz = 0.0f, gainDb = 0.0f, q = 0.0f;
    };

    void prepare (double sampleRate, int maximumBlockSize, int oversamplingFactor) noexcept;
    void reset() noexcept;

    // Redesigns both sections for the block; their signal state carries on untouched.
    void update (const Parameters&, float blockStartIntensity) noexcept;

    // Leaves the block untouched while the module is switched off.
    void process (float* left, float* right, int count) noexcept;
    int latencySamples() const noexcept { return 0; }

    std::array<Biquad, 2> sections;

private:
    bool enabled = false;
    double rate = 44100.0;
    DesignMemo<5> designInputs;
};

} // namespace drevelry
