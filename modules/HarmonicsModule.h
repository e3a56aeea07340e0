#pragma once

#include <array>
#include <atomic>

#include "modules/dsp/Biquad.h"
#include "modules/dsp/TanhKnee.h"

namespace juce
{
class AudioProcessorValueTreeState;
}

namespace drevelry
{

// Engine module 3: odd harmonics from a cubic of the whole signal and even harmonics from the square
// of the low band, with the square's DC removed and the sum rounded off by a normalised tanh knee.
class HarmonicsModule
{
public:
    // Plain parameter values; the defaults are the parameters' defaults.
    struct Controls
    {
        float driveDb = 0.0f;
        float odd = 0.6f;
        float even = 0.28f;
        double evenCrossoverHz = 300.0;
        float softKnee = 1.15f;
    };

    void bindParameters (juce::AudioProcessorValueTreeState&);

    // Once per block, before any sample: reads the bound parameters and designs the sections.
    void update (bool isOn, double sampleRate);
    void design (bool isOn, const Controls&, double sampleRate) noexcept;

    void reset() noexcept;

    // u is the smoothed intensity of this sample; below 1 the effect is blended back to the input.
    void processSample (float& left, float& right, float u) noexcept
    {
        if (! on)
            return;
        left = processChannel (0, left, u);
        right = processChannel (1, right, u);
    }

    bool on = false;
    float drive = 1.0f;
    float odd = 0.6f;
    float even = 0.28f;
    TanhKnee knee { 1.15f };

    std::array<Biquad, 2> evenLowPass, dcHighPass;

private:
    float processChannel (int channel, float s, float u) noexcept;

    std::atomic<float>* driveDbValue = nullptr;
    std::atomic<float>* oddValue = nullptr;
    std::atomic<float>* evenValue = nullptr;
    std::atomic<float>* evenCrossoverValue = nullptr;
    std::atomic<float>* softKneeValue = nullptr;
};

} // namespace drevelry
