#pragma once

namespace drevelry
{

// below < above ? whenLess : otherwise, picked by a lane mask rather than a branch: a recursion whose
// choice follows a noisy signal (a follower's rise or fall) would miss a predicted branch about half
// the time, each miss costing more than computing both sides.
inline double selectIfLess (double below, double above, double whenLess, double otherwise) noexcept
{
    using Lanes = double __attribute__ ((vector_size (16)));
    return (Lanes { below } < Lanes { above } ? Lanes { whenLess } : Lanes { otherwise })[0];
}

inline float selectIfLess (float below, float above, float whenLess, float otherwise) noexcept
{
    // Every lane holds the value, which the compiler forms with a shuffle inside the register instead
    // of a trip through a general register to clear the upper lanes.
    using Lanes = float __attribute__ ((vector_size (16)));
    const auto lanes = [] (float x) { return Lanes { x, x, x, x }; };
    return (lanes (below) < lanes (above) ? lanes (whenLess) : lanes (otherwise))[0];
}

} // namespace drevelry
