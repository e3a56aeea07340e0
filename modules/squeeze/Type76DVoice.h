#pragma once

#include <array>
#include <vector>

namespace drevelry
{

// The 76D voice's model vector: every constant of its detector, gain law, bias and output stage.
inline constexpr int voice76dVectorSize = 41;
using Voice76DVector = std::array<double, voice76dVectorSize>;

// The vector the knobs start from; their default positions give it back.
inline constexpr Voice76DVector voice76dDefaults {
    -22.62102991, 1.405091563, 3.805831691, -0.1609842595, 3.39268797, 156.0134344, 9.337261467, -0.00814,
    -0.09048180551, 0.0, -0.003558289244, -0.5236713688, 10.0, 10.0, 10.0, 8.0, 1.940520906, 10.489, 8.918, 17.7,
    0.0, 1.0, 0.0230257229, -15.38571923, 2.726975614, -0.02089469258, 1.117689509, 1.643040713, 0.392703412,
    -0.5816875583, 0.3100933805, 71.46018342, 9.337261467, 0.2106898433, 1.440520989, 0.06884260027, 2.599000974,
    0.474828444, 7.393593913, 20.0, 0.05053294531
};

// SQUEEZE's "76D" voice: a stereo-linked feedback limiter. Its knobs pick and interpolate rows of
// measured tables into the model vector; per sample it clips the input, derives the gain from the
// previous output, adds a level-dependent bias with its modulation, soft-clips and high-passes.
class Voice76D
{
public:
    // The "sq_76_" values as they stand; the ratio is its choice index.
    struct Parameters
    {
        double thresholdDb = 0.0, ratio = 0.0, attack = 0.0, release = 0.0, makeupDb = 0.0, qBias = 0.0;
    };

    // The model vector for a set of knobs, out-of-range knobs clamped first.
    static Voice76DVector buildVector (const Parameters&) noexcept;

    // Fixes the output filters for the rate, re-derives the vector's rate-dependent values, clears
    // the signal state and sizes the work buffers for a block of blockSize.
    void prepare (double sampleRate, int blockSize);
    void reset() noexcept;
    void setParameters (const Voice76DVector&) noexcept;

    // Rebuilds the vector when a knob moved; amount is "sq_amt" times the block-start intensity.
    void update (const Parameters&, float amount) noexcept;

    // Processes a stereo block in place, blended with the input by the amount.
    void process (float* left, float* right, int n) noexcept;

    // One detector step on the larger of the two channels' last outputs; returns the linear gain.
    double gainComputer (double x) noexcept;

    // V1 ln (1 + exp (v / V1)), computed so that neither tail overflows.
    static double softKnee (double x, double width) noexcept;

    const Voice76DVector& modelVector() const noexcept { return v; }
    float mix() const noexcept { return mixAmount; }
    double getReductionDb() const noexcept { return reductionDb; }

private:
    void processChannels (float* left, float* right, int n) noexcept;

    Voice76DVector v = voice76dDefaults;
    double rate = 44100.0;

    // Derived from the vector and the rate.
    double inputGain = 1.0, clipLevel = 1.0, knee = 1.0, outputGain = 1.0;
    double attackCoef = 1.0, slowRise = 1.0, slowFall = 1.0, holdDecay = 0.0;

    // Output high-passes, fixed at preparation.
    double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
    double hpPole = 0.0, hpGain = 1.0;

    double envelope = 1e-30, slowEnvelope = 1e-30, reductionDb = 0.0, bias = 0.0;
    struct ChannelState
    {
        double feedback = 0.0, peakHold = 0.0;
        double s1 = 0.0, s2 = 0.0;          // biquad, transposed direct form II
        double xPrev = 0.0, yPrev = 0.0;    // first-order high-pass
    };
    std::array<ChannelState, 2> channels {};

    float mixAmount = 0.0f;
    std::array<std::vector<float>, 2> work;

    // The knobs the vector was last built from; impossible values until the first block.
    std::array<double, 5> lastKnobs { -1e9, -1e9, -1e9, -1e9, -1e9 };
    int lastRatio = -1;
};

} // namespace drevelry
