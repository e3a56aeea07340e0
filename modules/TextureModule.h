#pragma once

#include <atomic>

#include "modules/TextureFilterRecord.h"

namespace juce
{
class AudioProcessorValueTreeState;
}

namespace drevelry
{

// Engine module 13: a sample-rate crusher (sample and hold at a lowered rate with coarser
// quantisation) and a vintage-cut network, either or both.
class TextureModule
{
public:
    void bindParameters (juce::AudioProcessorValueTreeState& parameters);

    // crush = "tex_crush" and the vintage amount above 1 scaled by the block-start intensity.
    void updateSettings (float blockStartIntensity) noexcept;

    // The hold rate of a crush amount: 44.1 kHz at 0 down to 8 kHz at 1, evenly in the log domain.
    static double crushRateHz (float crush) noexcept;

    static void process (TextureFilterRecord& record, float* left, float* right, int count, double sampleRate,
                         float crush, float vintage) noexcept;

    float crush = 0.0f;
    float vintage = 1.0f;

private:
    std::atomic<float>* crushValue = nullptr;
    std::atomic<float>* vintageValue = nullptr;
};

} // namespace drevelry
