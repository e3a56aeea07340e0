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

// Engine module 6: a fixed four-band equaliser (low shelf, two peaks of fixed width, high shelf) run
// sample by sample. Every band's gain follows the engine's intensity, so at intensity 0 it is flat.
class ToneModule
{
public:
    void bindParameters (juce::AudioProcessorValueTreeState& parameters);

    // Redesigns all eight sections for the block; their signal state carries on untouched.
    void updateSettings (bool on, double sampleRate, float blockStartIntensity) noexcept;

    // Leaves the pair untouched while the module is switched off.
    void processSample (float& left, float& right) noexcept;

    void reset() noexcept;

    // One channel's sections in signal order.
    struct Channel
    {
        Biquad lowShelf, peak1, peak2, highShelf;
    };
    std::array<Channel, 2> channels;

private:
    bool enabled = false;
    DesignMemo<10> designInputs;
    std::atomic<float>* lowShelfHz = nullptr;
    std::atomic<float>* lowShelfDb = nullptr;
    std::atomic<float>* peak1Hz = nullptr;
    std::atomic<float>* peak1Db = nullptr;
    std::atomic<float>* peak2Hz = nullptr;
    std::atomic<float>* peak2Db = nullptr;
    std::atomic<float>* highShelfHz = nullptr;
    std::atomic<float>* highShelfDb = nullptr;
};

} // namespace drevelry
