#pragma once

#include <juce_dsp/juce_dsp.h>

#include <array>

#include "modules/dsp/Biquad.h"

namespace drevelry
{

// The value of "boom_type": the VOG voice, then the four banks fed from the side source.
enum BoomType : int
{
    boomVog = 0, boomResonant, boomTight, boomRBass, boomRBassHp
};

// The value of "boom_src".
enum BoomSource : int
{
    boomOwn = 0, boomChainIn
};

// RBass's level-dependent equaliser: the low band's level in dB to a correction in dB, linear between
// its points and held at its ends.
float boomLevelCurve (float levelDb) noexcept;

// One topology-preserving state-variable section (low-pass, band-pass and high-pass at once) with the
// damping k, in single precision.
struct BoomSvf
{
    float a1 = 0.0f, a2 = 0.0f, a3 = 0.0f, k = 0.0f;
    float ic1 = 0.0f, ic2 = 0.0f;

    struct Outputs
    {
        float lowPass, bandPass, highPass;
    };

    void design (double cornerHz, float damping, double sampleRate) noexcept;
    Outputs tick (float x) noexcept;
};

// The "Resonant" bank's nonlinear feedback loop and what follows it, for one sample of the driven
// source u: the loop through its 60 Hz low-pass, the band its smoothing low-passes leave, and the
// level-dependent gain that evens it out.
struct BoomResonantLoop
{
    struct Coefficients
    {
        float lowPass60 = 0.0f, smoothing = 0.0f, band = 0.0f, rise = 0.0f, fall = 0.0f;
    };

    float feedback = 0.0f, lowPass60 = 0.0f, smoothing = 0.0f, band = 0.0f, level = 0.0f;

    // The loop's excitation, before the bank's amount.
    float step (float u, const Coefficients&) noexcept;
};

// Engine module 2: reinforces and reshapes a drum bus's low end. "VOG" turns the band below the
// crossover into a tuned, ringing bump, per sample and following the intensity; the four banks add
// a resonance or synthetic bass generated from a side source (the module's own input or the chain's
// input lined up with BOOM's position); the air control adds a saturated top-end excitation.
class BoomModule
{
public:
    // The "boom_" values as they stand; choices are their indices.
    struct Parameters
    {
        float frequencyHz = 47.2f, decaySeconds = 0.25f, amount = 0.5f, crossoverHz = 180.0f;
        bool solo = false;
        int type = boomVog, source = boomOwn;
        float tuneHz = 96.14f, air = 0.0f;
    };

    void prepare (double sampleRate, int maximumBlockSize, int oversamplingFactor);
    void reset() noexcept;
    void update (const Parameters&, float blockStartIntensity) noexcept;
    int latencySamples() const noexcept { return 0; }

    // The VOG voice per sample at the intensity of each, then the bank and the air. A bank reads the
    // source handed over by setSource and filters it in place.
    void process (float* left, float* right, int count, const float* intensity) noexcept;

    // Whether this block's bank reads the side source, and from where.
    bool needsSource() const noexcept { return type != boomVog && bankAmount > bankThreshold; }
    bool readsChainInput() const noexcept { return source == boomChainIn; }
    void setSource (float* left, float* right) noexcept;

    // The VOG voice's share of the intensity u: 0.5 at u = 0.2, 1 from u = 1 on.
    static float vogWeight (float u) noexcept;

    // Banks and air below this amount leave the block alone.
    static constexpr float bankThreshold = 0.001f;

private:
    struct VogCoefficients
    {
        double g = 0.0, c = 0.0, d = 0.0, R = 0.0;
        bool muted = false, slow = false;
    };
    VogCoefficients vogCoefficientsAt (float u) const noexcept;
    void processVogSample (float& left, float& right, const VogCoefficients&) noexcept;
    void processResonant (float* const* block, int count) noexcept;
    void processTight (float* const* block, int count) noexcept;
    void processRBass (float* const* block, int count) noexcept;
    void processAir (float* const* block, int count) noexcept;

    double rate = 44100.0;

    // Per-block values.
    int type = boomVog, source = boomOwn;
    bool solo = false;
    double rawAmount = 0.5, frequencyHz = 47.2, quality = 0.71;
    VogCoefficients block;
    double slowDecay = 1.0;
    float bankAmount = 0.0f, tuneHz = 96.14f, air = 0.0f;

    // VOG: the crossover low-passes and the state-variable integrators, per channel.
    std::array<Biquad, 2> crossover {};
    std::array<std::array<double, 2>, 2> vogState {};

    // Resonant: the framework's band-pass on the source, and the loop.
    juce::dsp::StateVariableTPTFilter<float> bandPass;
    BoomResonantLoop resonantLoop;

    // Tight: per channel the two float one-poles of the 180 Hz band and the two integrators.
    std::array<std::array<float, 2>, 2> tightLowBand {};
    std::array<std::array<double, 2>, 2> tightState {};

    // RBass: the sections on the mono source, the followers and one-poles, and the per-channel
    // sections on the source itself.
    struct RBassState
    {
        BoomSvf levelLowPass, wideBand, narrowBand, harmonicLowPass, harmonicHighPass1, harmonicHighPass2,
            harmonicsHighPass, harmonicsLowPass;
        float levelFollower = 0.0f, harmonicFollower = 0.0f, bassLowPass = 0.0f;
        std::array<BoomSvf, 2> ownHighPass, voicingHighPass, voicingBand;
        std::array<float, 2> ownLowPass {};
    } rbass;

    std::array<float, 2> airLowPass {};

    float* sourceLeft = nullptr;
    float* sourceRight = nullptr;
};

} // namespace drevelry
