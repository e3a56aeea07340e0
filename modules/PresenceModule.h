#pragma once

#include <array>
#include <atomic>

#include "modules/dsp/Biquad.h"
#include "modules/dsp/DesignMemo.h"

namespace juce
{
class AudioProcessorValueTreeState;
}

namespace drevelry
{

// Engine module 5: one peaking band per channel whose boost follows the engine's intensity.
class PresenceModule
{
public:
    void bindParameters (juce::AudioProcessorValueTreeState& parameters);

    // Redesigns both sections for the block; their signal state carries on untouched.
    void updateSettings (bool on, double sampleRate, float blockStartIntensity) noexcept;

    // Leaves the pair untouched while the module is switched off.
    void processSample (float& left, float& right) noexcept;

    void reset() noexcept;

    std::array<Biquad, 2> sections;

private:
    bool enabled = false;
    DesignMemo<5> designInputs;
    std::atomic<float>* frequencyHz = nullptr;
    std::atomic<float>* gainDb = nullptr;
    std::atomic<float>* q = nullptr;
};

} // namespace drevelry
