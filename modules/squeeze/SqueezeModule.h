#pragma once

#include <juce_dsp/juce_dsp.h>

#include <array>
#include <cstdint>

#include "modules/squeeze/Fet76Voice.h"
#include "modules/squeeze/ManualVoice.h"
#include "modules/squeeze/OmniVoice.h"
#include "modules/squeeze/Type76DVoice.h"
#include "modules/dsp/DesignMemo.h"

namespace drevelry
{

// The value of "sq_type": seven character compressors of the main voice, then the optional voices
// that exist only where their model is built.
enum class SqueezeType : int
{
    smooth = 0, pump, fet76, devil, spectra, omni, gulp,
    dmg, omnipressor, cla76Blue, type76D
};

// The value of "sq_ptype".
enum class SqueezePunchType : int
{
    clean = 0, choke
};

using SqueezeTweaks = std::array<float, 6>;

// What SQUEEZE reads once per block.
struct SqueezeSettings
{
    SqueezeType type = SqueezeType::spectra;
    float amount = 0.0f;          // "sq_amt" x block-start intensity
    SqueezeTweaks tweaks { 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f };
    int lookaheadSamples = 0;     // how far the look-ahead detectors see ahead of the main path
    int sideChainDelay = 0;       // delay of the main voice's side chain
    int punchSideChainDelay = 0;  // delay of the punch stage's side chain
    SqueezePunchType punchType = SqueezePunchType::clean;
    float punchAmount = 0.0f;     // "sq_punch" or "sq_punch2" x block-start intensity
};

// Fixed ring length of every SQUEEZE delay: above the largest latency the engine prepares (2,000).
inline constexpr int squeezeRingSize = 2048;
using SqueezeRing = std::array<std::array<float, squeezeRingSize>, 2>;

// Follows every SQUEEZE voice: a transient shaper ("Clean", looking ahead through the undelayed side
// chain) or a stereo-linked ducker of tails ("Choke").
class SqueezePunchStage
{
public:
    void reset() noexcept;

    // Runs only for an amount above 0.001; the ring counter advances by n every block regardless.
    void process (float* left, float* right, int n, double rate, SqueezePunchType type, float amount,
                  const juce::AudioBuffer<float>& sideChain, int sideChainDelay, const SqueezeTweaks& tweaks) noexcept;

    struct CleanState
    {
        double lp = 0.0, fast = 0.0, slow = 0.0, t1 = 0.0, t2 = 0.0, t3 = 0.0, bass = 0.0;
    };

    SqueezeRing punchRing {};
    uint32_t counter = 0;
    std::array<CleanState, 2> clean {};
    double chokeEnvelope = 0.0, chokeGainDb = 0.0;

private:
    void processClean (float* const* channels, int n, double rate, double amount,
                       const juce::AudioBuffer<float>& sideChain, int sideChainDelay) noexcept;
    void processChoke (float* left, float* right, int n, double rate, double amount,
                       const SqueezeTweaks& tweaks) noexcept;

    // "Clean"'s coefficients, which depend on the rate alone: made again only when the rate moves.
    struct CleanCoefficients
    {
        double fast, slow, release, lowPass, sustainFast, sustainSlow, bass;
    };
    CleanCoefficients cleanCoefficients {};
    DesignMemo<1> cleanRate;
};

// Engine module 14, the compressor. Its main path is always delayed by the look-ahead length fixed at
// preparation, whatever the type, the look-ahead setting or the switch, so the chain latency never
// moves; detectors that look ahead read a less delayed copy of the input.
class SqueezeModule
{
public:
    // The "sq_" values as they stand; choices are their indices.
    struct Parameters
    {
        float type = 0.0f, amount = 0.0f;
        SqueezeTweaks tweaks { 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f };
        float lookahead = 0.0f, punchType = 0.0f, punch = 0.0f, chokeDepth = 0.0f;
        OmniVoice::Parameters omni;
        ManualCompVoice::Parameters manual;
        Fet76Voice::Parameters fet76;
        Voice76D::Parameters voice76D;
    };

    // Fixed before preparation: how far the look-ahead may reach (0, 1 or 2, 2 the full 4 ms) and
    // whether this engine builds the Omni and 76D voices.
    int lookaheadMode = 2;
    bool omniBuilt = false;
    bool manualBuilt = false;
    bool fet76Built = false;
    bool voice76DBuilt = false;

    // Fixes the latency from the rate and the look-ahead mode, then readies every voice.
    void prepare (double sampleRate, int maximumBlockSize, int oversamplingFactor);
    // Every voice's signal state, and the last type forgotten so that the next block starts it clean.
    void reset() noexcept;
    int latencySamples() const noexcept { return latency; }
    const ManualCompVoice& manualVoice() const noexcept { return manual; }
    const Fet76Voice& fet76Voice() const noexcept { return fet76; }
    const Voice76D& type76DVoice() const noexcept { return voice76D; }

    // The block's settings; a type other than the last one seen starts clean, since the types reuse
    // the same state slots for different things.
    void update (const Parameters&, float blockStartIntensity) noexcept;

    // The chosen voice, then the punch stage. Switched off, the main voice and the punch stage still
    // run with no amount, so the module keeps its delay.
    void process (float* left, float* right, int n) noexcept;
    void processSwitchedOff (float* left, float* right, int n) noexcept;

    // Compressor, both audio buffers (two channels of the block size), rings, type states and punch stage.
    void prepareMainVoice (double sampleRate, int blockSize);
    void resetMainVoice() noexcept;

    // Type states back to their start (sC = 1, the rest 0): the types reuse the slots differently.
    void resetTypeState() noexcept;

    // Copies the undelayed block into sideChainCopy, delays the block by mainDelay and, for an amount
    // above 0.001 and one of the seven built-in types, compresses it and blends it by the amount.
    void processMainVoice (float* left, float* right, int n, SqueezeType type, float amount,
                           const SqueezeTweaks& tweaks, int mainDelay, int sideChainDelay);

    // Per-channel slots the types reuse for their own detectors and filters.
    struct TypeState
    {
        double sA = 0.0, sB = 0.0, sC = 1.0, sD = 0.0, sE = 0.0, sF = 0.0, sG = 0.0, sH = 0.0;
    };

    SqueezeSettings settings;
    SqueezePunchStage punchStage;
    OmniVoice omni;
    double rate = 44100.0;
    juce::AudioBuffer<float> sideChainCopy, dryCopy;
    SqueezeRing mainRing {}, sideChainRing {};
    uint32_t ringCounter = 0;
    juce::dsp::Compressor<double> compressor;
    std::array<TypeState, 2> typeState {};

private:
    void run (float* left, float* right, int n, bool active) noexcept;
    void processCompressor (float* const* channels, int n, SqueezeType type, double a, const SqueezeTweaks& t) noexcept;
    void processFet76 (float* const* channels, int n, double a, const SqueezeTweaks& t) noexcept;
    void processDevil (float* const* channels, int n, double a, const SqueezeTweaks& t) noexcept;
    void processSpectra (float* const* channels, int n, double a, const SqueezeTweaks& t, int sideChainDelay) noexcept;
    void processOmni (float* const* channels, int n, double a, const SqueezeTweaks& t, int sideChainDelay) noexcept;
    void processGulp (float* const* channels, int n, double a, const SqueezeTweaks& t) noexcept;

    // Side-chain sample i of a channel as the look-ahead detectors of Spectra and Omni see it.
    float sideChainSample (int channel, int i, int sideChainDelay) noexcept;

    ManualCompVoice manual;
    Fet76Voice fet76;
    Voice76D voice76D;
    int32_t latency = 0;
    int32_t oneMsLookahead = 0;
    int lastType = -1;
};

} // namespace drevelry
