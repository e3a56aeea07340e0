#pragma once

#include <array>

#include "modules/dsp/FirKernels.h"

namespace drevelry
{

enum class ColorType : int
{
    Console = 0,
    Grit,
    Neve
};

// One channel's imprint: frequencies in Hz, gains linear.
struct ColorImprint
{
    float f0, g0, fA, fB, gBand, fH, gHigh, bias, drive, gSat;
};

// Rows Console left, Console right, Grit left, Grit right: the two channels differ on purpose.
extern const std::array<ColorImprint, 4> colorImprintTable;

// Engine module 11: console imprints. "Console" and "Grit" add a fixed mix of filtered bands and a
// bias-corrected saturation term, with different coefficients left and right; "Neve" is a small
// saturating network with its own wet law. The amount scales the whole effect. No latency.
class ColorModule
{
public:
    // Two channels of four one-pole states.
    using State = std::array<std::array<float, 4>, 2>;

    struct Parameters
    {
        int type = 0;
        float amount = 0.0f;
    };

    void prepare (double sampleRate, int maximumBlockSize, int oversamplingFactor) noexcept;
    // Clears the filters and forgets the last type, so that the next block treats its type as new.
    void reset() noexcept;

    // Type and amount (scaled by the block-start intensity) of the block. A type other than the
    // last one seen restarts the filters from zero, whether or not the module is on.
    void update (const Parameters&, float blockStartIntensity) noexcept;
    int latencySamples() const noexcept { return 0; }

    void process (float* left, float* right, int count) noexcept;

    // Both channels in place; single precision throughout. Amounts up to 0.001 leave the block and
    // the state untouched. widest is the widest path the per-sample code may take.
    static void process (State& state, float* const* channels, int count, float sampleRate, int type, float c,
                         SimdPath widest = SimdPath::avx512) noexcept;

    State state {};
    int type = (int) ColorType::Grit;
    float amount = 0.0f;
    SimdPath simdPath = SimdPath::avx512;

private:
    double rate = 44100.0;
    int lastType = -1;
};

} // namespace drevelry
