#pragma once

#include <algorithm>
#include <cmath>

#include "modules/dsp/VectorMath.h"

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

// tanhDifference (a[i], b) over an array (out may be a), from the identity
// tanh (a) - tanh (b) = tanh (a - b) (1 - tanh a tanh b): still exactly 0 where a = b, nothing to
// overflow far out, and the tanh of whole arrays at once.
inline void tanhDifferenceBlock (const double* a, double b, double* out, int n) noexcept
{
    constexpr int chunk = 64;
    double difference[chunk], tanhA[chunk];
    const double tanhB = std::tanh (b);
    for (int start = 0; start < n; start += chunk)
    {
        const int m = std::min (chunk, n - start);
        for (int i = 0; i < m; ++i)
            difference[i] = a[start + i] - b;
        tanhArray (difference, difference, m);
        tanhArray (a + start, tanhA, m);
        for (int i = 0; i < m; ++i)
            out[start + i] = difference[i] * (1.0 - tanhA[i] * tanhB);
    }
}

} // namespace drevelry
