#pragma once

#include <algorithm>
#include <cmath>

#include "modules/dsp/VectorMath.h"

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

// softCeiling over a block in place, its powers taken as exponentials and logarithms of whole arrays.
// With l = ln r and t = r^-power|l|/l (at most 1, so 1 + t never overflows):
//   r <= 1:  y x exp (-root ln (1 + t))
//   r > 1:   sign (y) x ceiling x exp ((1 - power x root) l - root ln (1 + t))
// The same values as the scalar form to within a few units in the last place.
inline void softCeilingBlock (double* y, int n, double ceiling, double power, double root) noexcept
{
    constexpr int chunk = 64;
    double logRatio[chunk], work[chunk];
    const double outerPower = 1.0 - power * root;

    for (int start = 0; start < n; start += chunk)
    {
        double* v = y + start;
        const int m = std::min (chunk, n - start);
        for (int i = 0; i < m; ++i)
            logRatio[i] = std::abs (v[i]) / ceiling;
        logArray (logRatio, logRatio, m);
        for (int i = 0; i < m; ++i)
            work[i] = -power * std::abs (logRatio[i]);
        expArray (work, work, m);
        for (int i = 0; i < m; ++i)
            work[i] += 1.0;
        logArray (work, work, m);
        for (int i = 0; i < m; ++i)
        {
            // An infinite sample with power x root = 1 would give 0 x inf; it lands on the ceiling.
            const double outer = logRatio[i] > 0.0 && outerPower != 0.0 ? outerPower * logRatio[i] : 0.0;
            work[i] = outer - root * work[i];
        }
        expArray (work, work, m);
        for (int i = 0; i < m; ++i)
            v[i] = std::abs (v[i]) <= ceiling ? v[i] * work[i] : std::copysign (ceiling * work[i], v[i]);
    }
}

} // namespace drevelry
