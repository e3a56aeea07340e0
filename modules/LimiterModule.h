#pragma once

#include <atomic>

#include "modules/dsp/TanhKnee.h"

namespace juce
{
class AudioProcessorValueTreeState;
}

namespace drevelry
{

// Engine module 8 ("glue"): a memoryless normalised tanh whose effect the intensity blends in.
class LimiterModule
{
public:
    void bindParameters (juce::AudioProcessorValueTreeState&);

    // Once per block: reads the saturation amount and sets the drive.
    void update (bool isOn);
    void design (bool isOn, float amount) noexcept;

    void processSample (float& left, float& right, float u) const noexcept
    {
        if (! on)
            return;
        left = processChannel (left, u);
        right = processChannel (right, u);
    }

    bool on = false;
    // Drive d = 0.4 + 2.6 x amount; the normaliser keeps full scale at full scale.
    TanhKnee drive { 0.92f };

private:
    float processChannel (float x, float u) const noexcept
    {
        const float y = drive (x);
        return u < 1.0f ? x + (y - x) * u : y;
    }

    std::atomic<float>* amountValue = nullptr;
};

} // namespace drevelry
