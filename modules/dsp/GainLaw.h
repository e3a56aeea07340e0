#pragma once

#include <cmath>

namespace drevelry
{

// A gain in dB as a linear factor. -100 dB and below is silence: parameters and presets use it as
// "off", and the logarithm of a true zero would otherwise leak -inf into gain bending.
inline float gainFromDb (float gainDb) noexcept
{
    return gainDb > -100.0f ? std::pow (10.0f, 0.05f * gainDb) : 0.0f;
}

} // namespace drevelry
