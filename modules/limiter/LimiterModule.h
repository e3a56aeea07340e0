#pragma once


#include "modules/dsp/TanhKnee.h"

namespace drevelry
{

// Engine module 8 ("glue"): a memoryless normalised tanh whose effect the intensity blends in.
class LimiterModule
{
public:
    struct Parameters
    {
        bool on = false;
        float amount = 0.0f;
    };

    // Memoryless: nothing to prepare or clear.
    void prepare (double, int, int) noexcept {}
    void reset() noexcept {}

    // Once per block: sets the drive from the saturation amount.
    void update (const Parameters& parameters, float) noexcept { design (parameters.on, parameters.amount); }
    void design (bool isOn, float amount) noexcept;
    int latencySamples() const noexcept { return 0; }

    // The block in place, each sample's blend following its own smoothed intensity.
    void process (float* left, float* right, int n, const float* intensity) const noexcept;

    bool on = false;
    // Drive d = 0.4 + 2.6 x amount; the normaliser keeps full scale at full scale.
    TanhKnee drive { 0.92f };
};

} // namespace drevelry
