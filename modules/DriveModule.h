#pragma once

#include <array>
#include <atomic>

namespace juce
{
class AudioProcessorValueTreeState;
}

namespace drevelry
{

// The characters of "drv_type", in the order of its choices.
enum DriveType : int
{
    driveTape = 0, driveTwoInch, driveThirtyIps, driveTransistor, driveTransformer, driveIron, driveV72,
    driveRatty, driveGrumpy, driveInflate, driveZenerThd, driveDecapE
};

// Engine module 12: saturation with ten tone stamps (small fixed networks of one-pole filters around a
// saturating curve) and two modelled voices. Every type leaves the module two samples late, so the
// chain latency does not depend on the character chosen.
class DriveModule
{
public:
    static constexpr int latencySamples = 2;

    using Tweaks = std::array<float, 6>;
    // Per channel s0 to s5; the meaning of each slot belongs to the stamp that runs.
    using StampState = std::array<std::array<float, 6>, 2>;

    struct Settings
    {
        int type = driveTape;
        float amount = 0.0f; // "drv_amt" scaled by the block-start intensity
        Tweaks tweaks { 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f };
    };

    // Loudness trims of Ratty and Grumpy over the amount 0.0, 0.1, ..., 1.0, in dB.
    static constexpr std::array<float, 11> rattyTrimTable { 0.0f, 4.75f, 9.12f, 10.94f, 11.79f, 12.16f,
                                                            12.27f, 12.24f, 12.17f, 12.11f, 12.14f };
    static constexpr std::array<float, 11> grumpyTrimTable { 0.0f, -2.25f, -1.66f, -0.72f, 0.18f, 1.06f,
                                                             2.0f, 3.06f, 4.23f, 4.75f, 4.12f };

    void bindParameters (juce::AudioProcessorValueTreeState& parameters);

    // Reads the type, the amount and the tweaks once per block, whatever the module's switch.
    void updateSettings (float blockStartIntensity) noexcept;

    void clearStamps() noexcept { stampState = {}; }

    // The character of the current settings over one block. The Zener and Decap voices are not part
    // of this engine, so their types leave the block as it is; the dispatch still delays it.
    void process (float* left, float* right, int count, float sampleRate) noexcept;

    static void processStamps (StampState& state, float* const* channels, int count, float sampleRate, int type,
                               float amount, const Tweaks& tweaks) noexcept;

    // Linear interpolation of a trim table at the amount, in dB.
    static float trimDb (const std::array<float, 11>& table, float amount) noexcept;

    static bool isStamp (int type) noexcept { return type >= driveTape && type <= driveInflate; }

    Settings settings;
    StampState stampState {};

private:
    std::atomic<float>* typeValue = nullptr;
    std::atomic<float>* amountValue = nullptr;
    std::array<std::atomic<float>*, 6> tweakValues {};
};

} // namespace drevelry
