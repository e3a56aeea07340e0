#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace drevelry
{

// Everything one setting of the FET 76 model needs: the detector and reduction law of the ratio,
// the clipper curve, the input filter and its two leaky integrators recorded at 44.1 kHz, and the
// knob gains and mix.
struct Fet76Settings
{
    double detectorThreshold = 0.0;  // linear
    double reductionScale = 0.0;
    double detectorExponent = 0.0;
    double attackMs = 0.0, releaseMs = 0.0;
    double levelFeedback = 0.0;      // of the level into the divider
    double kneeScale = 0.0;          // of the detector law
    double exponentReduction = 0.0;  // above the knee
    double slowScale = 0.0;
    double slowRiseMs = 0.0, slowFallMs = 0.0;
    double envelopeThreshold = 0.0;
    double reductionExponent = 0.0;
    double outputScale = 0.0;
    // The detector signal takes the clipper curve only when both are non-zero.
    int32_t shapeDetector = 0, detectorShapeSwitch = 0;

    // Clipper: square, cube and |x| x terms, then a knee and hardness for each sign.
    double clipSquare = 0.0, clipCube = 0.0, clipAbsolute = 0.0;
    double negativeKnee = 0.0, negativeHardness = 0.0, positiveKnee = 0.0, positiveHardness = 0.0;

    std::array<double, 16> inputTaps {};
    double gainA = 0.0, poleA = 0.0, gainB = 0.0, poleB = 0.0;

    double inputGain = 1.0, outputGain = 1.0, mix = 0.0;
    int32_t dcBlockerOn = 0;
    double dcCornerHz = 0.0;
};

// One channel of the model at one rate: its input filter (the recorded one at 44.1 kHz, a
// least-squares refit elsewhere), integrators, gain computer, clipper and DC blocker.
class Fet76Channel
{
public:
    // Coefficients of the settings' time constants at the rate.
    void prepare (const Fet76Settings&, double sampleRate) noexcept;
    // The input filter and integrators for the rate; sizes the history, so preparation only.
    void setInputFilter (const Fet76Settings&, double sampleRate);
    void reset() noexcept;

    double processSample (double x, const Fet76Settings&) noexcept;

    const std::vector<double>& taps() const noexcept { return filterTaps; }
    int delaySamples() const noexcept { return delay; }
    double integratorGainA() const noexcept { return gainA; }
    double integratorPoleA() const noexcept { return poleA; }
    double integratorGainB() const noexcept { return gainB; }
    double integratorPoleB() const noexcept { return poleB; }
    double reductionLevel() const noexcept { return reduction + slowReduction; }

private:
    double rate = 44100.0;
    double attackCoef = 0.0, releaseCoef = 0.0, slowRise = 0.0, slowFall = 0.0, dcPole = 0.0;
    std::vector<double> history;
    int writeIndex = 0;
    std::vector<double> filterTaps;
    int32_t delay = 0;
    double gainA = 0.0, poleA = 0.0, gainB = 0.0, poleB = 0.0;
    double integA = 0.0, integB = 0.0, envelope = 0.0, reduction = 0.0, slowReduction = 0.0;
    double dcIn = 0.0, dcOut = 0.0;
};

// SQUEEZE's "CLA-76 Blue" voice: a feed-back style FET limiter with two ratio settings ("4:1" and
// "All"), an input knob and an output knob. It works inside SQUEEZE's latency and adds none.
class Fet76Voice
{
public:
    // The "sq_cla_" values as they stand; the ratio is its choice index.
    struct Parameters
    {
        float ratio = 0.0f, inputKnob = 24.0f, outputKnob = 30.0f;
    };

    // Knob positions 0, 2, ..., 60 with the input and output gains they stand for.
    struct KnobRow
    {
        double inDb, outDb;
    };
    static const std::array<KnobRow, 31> knobTable;

    static Fet76Settings computeSettings (bool ratioAll, double inputKnob, double outputKnob, double mixPercent) noexcept;

    // Preparation only: refits the input filter to the rate.
    void prepare (double sampleRate);
    void reset() noexcept;

    // New settings when a knob or the ratio moved (new time constants only with the ratio); the mix
    // follows amount ("sq_amt" x block-start intensity) every block.
    void update (const Parameters&, float amount) noexcept;

    // In place; right may be null, when only the left channel runs.
    void process (float* left, float* right, int n) noexcept;

    const Fet76Settings& settings() const noexcept { return current; }
    const Fet76Channel& channel (int index) const noexcept { return channels[(std::size_t) index]; }

private:
    double rate = 44100.0;
    int ratioIndex = 0;
    float inputKnob = 24.0f, outputKnob = 30.0f;
    Fet76Settings current;
    std::array<Fet76Channel, 2> channels;
};

} // namespace drevelry
