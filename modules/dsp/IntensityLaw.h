#pragma once

#include <cmath>
#include <limits>

namespace drevelry
{

// Smoothed intensity as the tape response and other curved amounts see it: it rises faster than the
// intensity itself, passing 0.5 at about 0.33.
inline float intensityCurve (float x) noexcept
{
    if (x >= 1.0f)
        return 1.0f;
    if (x <= 0.0f)
        return 0.0f;
    return (float) (1.0 - std::pow (1.0 - (double) x, 1.7308015189206372));
}

// A law of the smoothed intensity, worked out again only when the intensity moves: once the lever's
// smoother has settled, a whole block shares one value instead of one exp or pow per sample.
template <typename Law>
class PerIntensity
{
public:
    explicit PerIntensity (Law lawToUse) noexcept : law (lawToUse) {}

    float operator() (float intensity) noexcept
    {
        if (! (intensity == lastIntensity))
        {
            lastIntensity = intensity;
            value = law (intensity);
        }
        return value;
    }

private:
    Law law;
    float lastIntensity = std::numeric_limits<float>::quiet_NaN();
    float value = 0.0f;
};

} // namespace drevelry
