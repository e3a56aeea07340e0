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

} // namespace drevelry
