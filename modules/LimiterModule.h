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

    // The block in place, each sample's blend following its own smoothed intensity.
    void process (float* left, float* right, int n, const float* intensity) const noexcept;

    bool on = false;
    // Drive d = 0.4 + 2.6 x amount; the normaliser keeps full scale at full scale.
    TanhKnee drive { 0.92f };

private:
    std::atomic<float>* amountValue = nullptr;
};

} // namespace drevelry
