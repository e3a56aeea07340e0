#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "modules/dsp/DesignMemo.h"
#include "modules/dsp/FirKernels.h"

namespace drevelry
{

enum class WidthMode : int
{
    Sixties = 0,
    Tails
};

// Engine module 15: a mid/side widener with a bass-mono law. Up to an amount of 1 it scales the side
// signal, with the side's lows taken out in proportion to "Width Bass Mono"; above 1 it adds a side
// synthesised from the mid: "Sixties" alternates bands of the mid against an adaptive decorrelator,
// "Tails" runs the mid through four allpass diffusers gated off during transients, so that only
// the tails widen. The mid itself is never touched, so the mono fold-down stays the input's.
// No latency.
class WidthModule
{
public:
    struct Parameters
    {
        float amount = 1.0f;
        int mode = 0;
        float mono = 0.0f;
    };

    // Amount, mode and bass-mono depth of the block; intensity 0 gives amount 1 and no bass mono.
    void update (const Parameters&, float blockStartIntensity) noexcept;

    // Sizes the diffusers for the rate and clears every state.
    void prepare (double sampleRate, int maximumBlockSize, int oversamplingFactor);
    void reset() noexcept;
    int latencySamples() const noexcept { return 0; }

    // Both channels in place with the block's settings. States carry over blocks and mode changes.
    void process (float* left, float* right, int count) noexcept;
    void process (float* left, float* right, int count, double sampleRate, float a, int mode, float mono) noexcept;

    // Allpass stage: y = buf[pos] - gain x, buf[pos] = gain y + x.
    struct Diffuser
    {
        std::vector<float> delay;
        int32_t position = 0;
        float gain = 0.6f;

        float process (float x) noexcept;
    };

    std::array<Diffuser, 4> diffusers;
    // The filters and followers carried from sample to sample.
    struct States
    {
        float sideLow = 0.0f;
        float bandLow = 0.0f, bandHigh = 0.0f;
        float fastEnv = 0.0f, slowEnv = 0.0f, gate = 0.0f;
        float lp500 = 0.0f, lp1200 = 0.0f, lp2800 = 0.0f, lp6000 = 0.0f;
        float decorr = 0.0f;
        float midPower = 0.0f;
    };
    States states;

    float amount = 1.0f;
    int mode = (int) WidthMode::Sixties;
    float mono = 0.0f;

    // The widest instructions the Sixties synthesis may use (tests compare the paths).
    SimdPath simdPath = SimdPath::avx512;

private:
    void clearStates() noexcept;
    void processSixties (float* left, float* right, int count, float a, float bassMono, double extra) noexcept;

    double rate = 44100.0;

    // The filters' and followers' coefficients, which depend on the rate alone: made again only when
    // a block comes at another rate than the last.
    struct Coefficients
    {
        double c150, c250, c500, c1200, c2800, c6000;
        double fastRise, slowRise, fall, gateOpen, gateClose;
    };
    Coefficients coefficients {};
    DesignMemo<1> coefficientRate;
};

} // namespace drevelry
