#pragma once

#include <algorithm>
#include <array>

#include "modules/drive/DecapVoice.h"
#include "modules/drive/ZenerVoice.h"
#include "modules/dsp/StereoDelayLine.h"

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
    static constexpr int latency = 2;

    using Tweaks = std::array<float, 6>;
    // Per channel s0 to s5; the meaning of each slot belongs to the stamp that runs.
    using StampState = std::array<std::array<float, 6>, 2>;

    struct Settings
    {
        int type = driveTape;
        float amount = 0.0f; // "drv_amt", scaled by the block-start intensity once updated
        Tweaks tweaks { 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f };
        float tone = 0.5f; // "drv_tone", Decap only
        float calibration = 0.0f; // "drv_cal", read by the Zener voice
    };
    using Parameters = Settings;

    // Loudness trims of Ratty and Grumpy over the amount 0.0, 0.1, ..., 1.0, in dB.
    static constexpr std::array<float, 11> rattyTrimTable { 0.0f, 4.75f, 9.12f, 10.94f, 11.79f, 12.16f,
                                                            12.27f, 12.24f, 12.17f, 12.11f, 12.14f };
    static constexpr std::array<float, 11> grumpyTrimTable { 0.0f, -2.25f, -1.66f, -0.72f, 0.18f, 1.06f,
                                                             2.0f, 3.06f, 4.23f, 4.75f, 4.12f };

    // Fixed before preparation: whether this engine builds the Zener voice.
    bool zenerBuilt = false;

    void prepare (double sampleRate, int maximumBlockSize, int oversamplingFactor);
    // Clears the stamps and forgets the last type, so that the next block treats its type as new.
    void reset() noexcept;

    // The type, the amount and the tweaks of the block, whatever the module's switch. The stamps reuse
    // the same state slots for different things, so a new type starts clean.
    void update (const Parameters&, float blockStartIntensity) noexcept;
    int latencySamples() const noexcept { return latency; }

    // The character of the current settings over one block, then the delay that makes up the module's
    // latency. The Decap voice delays its own dry signal by the latency and its wet signal needs no
    // delay, so it skips the delay line. A voice the engine does not build leaves the block as it is,
    // only delayed.
    void process (float* left, float* right, int count) noexcept;

    static void processStamps (StampState& state, float* const* channels, int count, float sampleRate, int type,
                               float amount, const Tweaks& tweaks) noexcept;

    // Linear interpolation of a trim table at the amount, in dB.
    static float trimDb (const std::array<float, 11>& table, float amount) noexcept;

    static bool isStamp (int type) noexcept { return type >= driveTape && type <= driveInflate; }

    // The wet share of every type at the amount: full from an eighth of the amount's range on.
    static float wetMix (float amount) noexcept;

    Settings settings;
    StampState stampState {};
    // Holds the output back to the module's latency; the engine clears it with its other delay lines.
    StereoDelayLine outputDelay;
    ZenerVoice zener;

    // Set by the engine before preparation: whether it carries the Decap voice.
    bool decapBuilt = false;
    DecapVoice decap;

private:
    double rate = 44100.0;
    int lastType = -1;
};

} // namespace drevelry
