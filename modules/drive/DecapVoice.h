#pragma once

#include <array>
#include <vector>

#include "modules/dsp/FirKernels.h"
#include "modules/dsp/PartitionedConvolver.h"

namespace drevelry
{

// DRIVE's "Decap E": a modelled saturation unit. Per channel the input runs through the unit's
// measured impulse (without latency: a direct head and FFT partitions), a blended tone impulse, a
// waveshaper whose bias follows the signal, a level-dependent gain and low-pass, a DC blocker and an
// automatic trim. The impulse peaks at tap 2, so the dry signal is delayed by 2 samples to match;
// that is DRIVE's latency, and the voice adds no other delay.
class DecapVoice
{
public:
    static constexpr int dryDelay = 2;
    static constexpr double maxDrive = 0.5;

    // What the drive and tone positions give, from the blended parameter rows.
    struct Controls
    {
        double posThreshold = 0.0, posRate = 0.0, negThreshold = 0.0, negRate = 0.0;
        double leakTime = 1.0, biasFeedback = 0.0, eSmoothTime = 1.0, envThreshold = 0.0;
        double posGainFactor = 0.0, negGainFactor = 0.0, attackTime = 1.0, releaseTime = 1.0;
        double dcTime = 1.0, fSmoothTime = 1.0, cutoffBase = 0.0, cutoffEnvScale = 0.0;
    };

    // Allocates everything the voice needs; the impulses are used at every rate as they stand, only
    // the time constants follow the rate.
    void prepare (double sampleRate);
    bool isPrepared() const noexcept { return ! curve.empty(); }

    // Clears the convolution, the tone history, every filter and integrator state and the dry delay.
    void reset() noexcept;

    // Drive 0 to 0.5 and tone 0 to 1 (both clamped); recomputes only what changed. Drives below 0.25
    // use the 0.25 curve and parameters, while the tone gain and the trim follow the true drive.
    void setTone (double drive, double tone) noexcept;

    // Both channels in place; mix 0 gives the input delayed by 2 samples, though the states still run.
    void process (float* left, float* right, int count, float mix) noexcept;

    // The unit's impulse applied to one channel, the voice's first stage: continues that channel's
    // convolution from where the last call left it.
    void convolve (int channel, const float* input, double* output, int count) noexcept;

    // The blended tone impulse applied to one channel's convolved signal, the second stage, without
    // the tone gain.
    void filterTone (int channel, const double* input, double* output, int count) noexcept;

    // The waveshaper at x: linear interpolation over the abscissae, held at the ends.
    double lookupCurve (double x) const noexcept;

    const Controls& getControls() const noexcept { return controls; }
    const std::vector<double>& getCurve() const noexcept { return curve; }
    const std::vector<double>& getToneFir() const noexcept { return toneFir; }
    double getToneGain() const noexcept { return toneGain; }
    double getTrim() const noexcept { return trim; }

    // The gain the level envelope leaves the waveshaper, 1 / (envelope x factor + 1). A negative
    // factor (some tone settings give one) would grow it without bound and then flip its sign as the
    // envelope rises, so the denominator is held at minGainDenominator or above: the gain stays
    // positive and at most 8.
    static constexpr double minGainDenominator = 0.125;
    static double envelopeGain (double envelope, double factor) noexcept;

private:
    struct ChannelState
    {
        double lowPass = 0.0, bias = 0.0, fSmoothed = 0.0, eSmoothed = 0.0, envelope = 0.0;
        double preIn = 0.0, preOut = 0.0, dcIn = 0.0, dcOut = 0.0;
        std::array<float, dryDelay> dry {};
    };

    static constexpr int chunk = 256;

    // The stages after the convolution, whose output for the channel is in convolved.
    void processChannel (int channel, float* samples, int count, float mix) noexcept;

    double rate = 44100.0;
    double drive = -1.0, tone = -1.0;
    Controls controls;
    std::vector<double> curve;
    std::vector<double> toneFir; // tap 0 first
    int toneTaps = 1;            // up to the last tap that is not zero
    double toneGain = 1.0, prePole = 0.0, dcPole = 0.0, leak = 0.0, eCoef = 0.0, fCoef = 0.0;
    double attackCoef = 0.0, releaseCoef = 0.0, trim = 1.0;
    bool useLowPass = false;

    PartitionedConvolver convolver;
    std::array<FirHistory, 2> toneHistory;
    std::array<ChannelState, 2> state {};
    std::array<std::array<double, chunk>, 2> convolved {};
    std::array<double, chunk> toned {};
};

} // namespace drevelry
