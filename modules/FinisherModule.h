#pragma once

#include <atomic>

#include "modules/dsp/TanhKnee.h"

namespace juce
{
class AudioProcessorValueTreeState;
}

namespace drevelry
{

// Engine module 9: drive into a blend of a hard clip at +-1 and a normalised tanh, then a trim. The
// intensity scales the drive and trim in dB and the knee's distance from a hard clip, so at
// intensity 0 the module is a unity-gain safety clip.
class FinisherModule
{
public:
    void bindParameters (juce::AudioProcessorValueTreeState&);

    // Once per block: reads drive, knee and trim.
    void update (bool isOn);
    void design (bool isOn, float driveDbIn, float kneeIn, float trimDbIn) noexcept;

    void processSample (float& left, float& right, float u) const noexcept;

    bool on = false;
    float driveDb = 12.0f, driveGain = 1.0f;
    float trimDb = -9.0f, trimGain = 1.0f;
    float knee = 0.35f;

private:
    std::atomic<float>* driveDbValue = nullptr;
    std::atomic<float>* kneeValue = nullptr;
    std::atomic<float>* trimDbValue = nullptr;
};

} // namespace drevelry
