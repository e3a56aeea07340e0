#pragma once

#include <cmath>

namespace drevelry
{

// y / (1 + (|y| / ceiling)^power)^root: linear for small y and, with power x root = 1, flattening
// towards +-ceiling. Above the ceiling the same value is formed from the reciprocal ratio, so huge
// samples land on the ceiling instead of overflowing the power into inf / inf or 0.
inline double softCeiling (double y, double ceiling, double power, double root) noexcept
{
    const double r = std::abs (y) / ceiling;
    if (r <= 1.0)
        return y / std::pow (1.0 + std::pow (r, power), root);
    return std::copysign (ceiling * std::pow (r, 1.0 - power * root) / std::pow (1.0 + std::pow (r, -power), root), y);
}

} // namespace drevelry
