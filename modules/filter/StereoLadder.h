#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "modules/dsp/FirKernels.h"

namespace drevelry
{

// FILTER's ladder: a two-channel Moog-style low-pass at 24 dB/octave with resonance 0.1 and drive 1.2,
// the framework's ladder in that mode with the same float arithmetic sample for sample (its tanh
// table, its one-pole stages, its 50 ms linear glide of the stage coefficient). Both channels run
// side by side in one inlined loop, so their recursions overlap instead of costing a call per sample
// and channel.
class StereoLadder
{
public:
    // As the framework prepares: the coefficient snaps to the last cutoff set (200 Hz before any).
    void prepare (double sampleRate) noexcept;
    // Clears the stages and ends any glide at its target.
    void reset() noexcept;
    // Glides the stage coefficient to the one of this cutoff over 50 ms.
    void setCutoffHz (float cutoffHz) noexcept;
    // On the widest instruction set allowed (the clones round alike).
    void process (float* left, float* right, int n, SimdPath widest = SimdPath::avx512) noexcept;
    // Polyphase streams interleaved in one pair of channels: sample i goes through
    // ladders[(i + firstPhase) % phases]. The ladders run side by side, so that their recursions overlap,
    // on the widest instruction set allowed (the clones round alike).
    static void processPhases (StereoLadder* ladders, int phases, int firstPhase, float* left, float* right, int n,
                               SimdPath widest = SimdPath::avx512) noexcept;

private:
    class Run;
    template <std::size_t phases>
    static void processInterleaved (StereoLadder* ladders, int firstPhase, float* left, float* right, int n) noexcept;

    float cutoffHz = 200.0f;
    float cutoffScaler = 0.0f; // -2 pi / rate
    float coefficient = 0.0f, targetCoefficient = 0.0f, coefficientStep = 0.0f;
    int32_t glideSteps = 0, glideLeft = 0;
    std::array<std::array<float, 5>, 2> stages {};
};

} // namespace drevelry
