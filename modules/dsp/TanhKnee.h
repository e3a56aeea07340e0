#pragma once

#include <bit>
#include <cmath>
#include <cstdint>

#include "modules/dsp/VectorMath.h"

namespace drevelry
{

// tanh (x k) / tanh (k): a soft knee that keeps full scale at full scale, so raising k saturates
// harder without raising the peak level. Its small-signal slope is k / tanh (k).
struct TanhKnee
{
    float k = 1.0f;
    float normaliser = 1.0f / std::tanh (1.0f);

    TanhKnee() = default;
    explicit TanhKnee (float steepness) noexcept { set (steepness); }

    // Blocks set the same steepness again and again; only a new one pays for the tanh.
    void set (float steepness) noexcept
    {
        if (std::bit_cast<uint32_t> (steepness) == std::bit_cast<uint32_t> (k))
            return;
        k = steepness;
        normaliser = 1.0f / std::tanh (steepness);
    }

    float operator() (float x) const noexcept { return std::tanh (x * k) * normaliser; }

    // The knee over a block: out may be in.
    void process (const float* in, float* out, int n) const noexcept
    {
        for (int i = 0; i < n; ++i)
            out[i] = in[i] * k;
        tanhArray (out, out, n);
        for (int i = 0; i < n; ++i)
            out[i] *= normaliser;
    }
};

} // namespace drevelry
