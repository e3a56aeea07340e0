#pragma once

#include <array>

#include "modules/dsp/Biquad.h"
#include "modules/dsp/DesignMemo.h"
#include "modules/dsp/FirKernels.h"

namespace drevelry
{

// Engine module 6: a fixed four-band equaliser (low shelf, two peaks of fixed width, high shelf) run
// sample by sample. Every band's gain follows the engine's intensity, so at intensity 0 it is flat.
class ToneModule
{
public:
    struct Parameters
    {
        bool on = false;
        float lowShelfHz = 0.0f, lowShelfDb = 0.0f, peak1Hz = 0.0f, peak1Db = 0.0f;
        float peak2Hz = 0.0f, peak2Db = 0.0f, highShelfHz = 0.0f, highShelfDb = 0.0f;
    };

    void prepare (double sampleRate, int maximumBlockSize, int oversamplingFactor) noexcept;
    void reset() noexcept;

    // Redesigns all eight sections for the block; their signal state carries on untouched.
    void update (const Parameters&, float blockStartIntensity) noexcept;

    // Leaves the block untouched while the module is switched off.
    void process (float* left, float* right, int count) noexcept;
    int latencySamples() const noexcept { return 0; }

    // One channel's sections in signal order.
    struct Channel
    {
        Biquad lowShelf, peak1, peak2, highShelf;
    };
    std::array<Channel, 2> channels;

    // The widest instructions its per-sample code may use (tests compare the paths).
    SimdPath simdPath = SimdPath::avx512;

private:
    bool enabled = false;
    double rate = 44100.0;
    DesignMemo<10> designInputs;
};

} // namespace drevelry
