#pragma once

#include <array>

#include "modules/dsp/Biquad.h"
#include "modules/dsp/DesignMemo.h"
#include "modules/dsp/FirKernels.h"
#include "modules/dsp/TanhKnee.h"

namespace drevelry
{

// Engine module 3: odd harmonics from a cubic of the whole signal and even harmonics from the square
// of the low band, with the square's DC removed and the sum rounded off by a normalised tanh knee.
class HarmonicsModule
{
public:
    // Plain parameter values; the defaults are the parameters' defaults.
    struct Controls
    {
        float driveDb = 0.0f;
        float odd = 0.6f;
        float even = 0.28f;
        double evenCrossoverHz = 300.0;
        float softKnee = 1.15f;
    };

    struct Parameters
    {
        bool on = false;
        Controls controls;
    };

    void prepare (double sampleRate, int maximumBlockSize, int oversamplingFactor) noexcept;
    void reset() noexcept;

    // Once per block, before any sample: designs the sections at the prepared rate.
    void update (const Parameters&, float blockStartIntensity) noexcept;
    void design (bool isOn, const Controls&, double sampleRate) noexcept;
    int latencySamples() const noexcept { return 0; }

    // u is the smoothed intensity of this sample; below 1 the effect is blended back to the input.
    void processSample (float& left, float& right, float u) noexcept
    {
        if (! on)
            return;
        left = blend (left, knee (shaperInput (0, left)), u);
        right = blend (right, knee (shaperInput (1, right)), u);
    }

    // The same over a block, intensity[i] the smoothed intensity of sample i: the knee's tanh runs over
    // whole arrays instead of once per sample between the filters.
    void process (float* left, float* right, int count, const float* intensity) noexcept;

    bool on = false;
    float drive = 1.0f;
    float odd = 0.6f;
    float even = 0.28f;
    TanhKnee knee { 1.15f };

    std::array<Biquad, 2> evenLowPass, dcHighPass;
    // The widest path process may take; tests pick the portable one to compare.
    SimdPath simdPath = SimdPath::avx512;

private:
    double rate = 44100.0;
    DesignMemo<6> designInputs;
    // The sum of the drive, the cubic and the squared low band, its DC removed: what the knee rounds off.
    float shaperInput (int channel, float s) noexcept;
    // From the knee's output back to the input's level, blended by the intensity.
    float blend (float s, float kneeOutput, float u) const noexcept
    {
        // The knee maps 1 to 1, and dividing by the drive gives back the input's level.
        const float y = kneeOutput / drive;
        return u < 1.0f ? s + (y - s) * u : y;
    }

};

} // namespace drevelry
