#pragma once

#include <cmath>

namespace drevelry
{

// tanh (a) - tanh (b) as sinh (a - b) / (cosh a cosh b): exactly 0 for a = b, where the plain
// difference can be an ulp off (a constant folded at build time against a library call at run time),
// which would leave a biased saturator humming on silence. Far out, where cosh would overflow,
// tanh (a) is +-1.
inline double tanhDifference (double a, double b) noexcept
{
    if (std::abs (a) > 20.0)
        return std::copysign (1.0, a) - std::tanh (b);
    return std::sinh (a - b) / (std::cosh (a) * std::cosh (b));
}

} // namespace drevelry
