#pragma once

#include <cmath>

namespace drevelry
{

// Conversions between dB and linear factors. The exponential and natural logarithm forms cost a
// fraction of pow and log10, which matters where a gain is worked out for every sample.
inline constexpr double nepersPerDecibel = 0.11512925464970228; // ln(10) / 20

inline double decibelsToGain (double gainDb) noexcept
{
    return std::exp (gainDb * nepersPerDecibel);
}

inline double gainToDecibels (double gain) noexcept
{
    return std::log (gain) * (1.0 / nepersPerDecibel);
}

// A gain in dB as a linear factor. -100 dB and below is silence: parameters and presets use it as
// "off", and the logarithm of a true zero would otherwise leak -inf into gain bending.
inline float gainFromDb (float gainDb) noexcept
{
    return gainDb > -100.0f ? (float) decibelsToGain (gainDb) : 0.0f;
}

} // namespace drevelry
