#pragma once

#include <array>
#include <atomic>

namespace juce
{
class AudioProcessorValueTreeState;
}

namespace drevelry
{

enum class ColorType : int
{
    Console = 0,
    Grit,
    Neve
};

// One channel's imprint: frequencies in Hz, gains linear.
struct ColorImprint
{
    float f0, g0, fA, fB, gBand, fH, gHigh, bias, drive, gSat;
};

// Rows Console left, Console right, Grit left, Grit right: the two channels differ on purpose.
extern const std::array<ColorImprint, 4> colorImprintTable;

// Engine module 11: console imprints. "Console" and "Grit" add a fixed mix of filtered bands and a
// bias-corrected saturation term, with different coefficients left and right; "Neve" is a small
// saturating network with its own wet law. The amount scales the whole effect. No latency.
class ColorModule
{
public:
    // Two channels of four one-pole states.
    using State = std::array<std::array<float, 4>, 2>;

    void bindParameters (juce::AudioProcessorValueTreeState& parameters);

    // Type and amount (scaled by the block-start intensity) of the block. A type other than the
    // last one seen restarts the filters from zero, whether or not the module is on.
    void updateSettings (float blockStartIntensity, int& lastType) noexcept;

    void clearState() noexcept { state = {}; }

    // Both channels in place; single precision throughout. Amounts up to 0.001 leave the block and
    // the state untouched.
    static void process (State& state, float* const* channels, int count, float sampleRate, int type, float c) noexcept;

    State state {};
    int type = (int) ColorType::Grit;
    float amount = 0.0f;

private:
    std::atomic<float>* typeValue = nullptr;
    std::atomic<float>* amountValue = nullptr;
};

} // namespace drevelry
