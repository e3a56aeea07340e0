#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cmath>
#include <limits>

#include "modules/dsp/PowerLaw.h"

using namespace drevelry;

namespace
{
double ulps (double got, double want)
{
    return got == want ? 0.0 : std::abs (got - want) / (std::abs (want) * std::numeric_limits<double>::epsilon());
}
} // namespace

// Across the whole range of positive normal numbers, for powers of either sign and size up to the
// documented bound; the second lane holds a slot edge, where the series reaches furthest. The scaled
// form a x^power + b keeps the same accuracy, counted against the size of its two terms.
TEST (PowerLaw, AgreesWithPowAcrossTheNormalRange)
{
    constexpr double a = 3.7, b = 0.25;
    for (double power : { -0.9020084142684937, 0.5, -0.06930006783446276, 1.0, 2.71, -4.0, 4.0 })
    {
        const PowerLaw law (power);
        double worst = 0.0, worstScaled = 0.0;
        const int steps = 100000;
        for (int i = 0; i <= steps; ++i)
        {
            // Log-spaced from 1e-300 to 1e300, then the same value moved down onto its slot's edge
            // (the mantissa bits below the top seven cleared).
            const double x = std::exp (std::log (1e-300) + 2.0 * std::log (1e300) * i / steps);
            constexpr std::uint64_t belowSlot = (std::uint64_t { 1 } << 45) - 1;
            const double edge = std::bit_cast<double> (std::bit_cast<std::uint64_t> (x) & ~belowSlot);
            const DoublePair inputs { x, edge };
            const DoublePair got = law (inputs);
            const DoublePair scaled = law.scaledPlus (inputs, DoublePair { a, a }, DoublePair { b, b });
            for (int lane = 0; lane < 2; ++lane)
            {
                const double want = std::pow (inputs[lane], power);
                if (want > 0x1p-1000 && want < 0x1p1000)
                    worst = std::max (worst, ulps (got[lane], want));
                if (want > 0x1p-1000 && want < 0x1p900)
                    worstScaled = std::max (worstScaled, ulps (scaled[lane], a * want + b));
            }
        }
        EXPECT_LE (worst, 4.0) << power;
        EXPECT_LE (worstScaled, 4.0) << power;
    }
}

TEST (PowerLaw, ZeroAndInfinityGiveTheLimits)
{
    constexpr double inf = std::numeric_limits<double>::infinity();
    struct Case { double power, atZero, atInfinity; };
    for (const auto& c : { Case { -0.9, inf, 0.0 }, Case { 0.5, 0.0, inf } })
    {
        const DoublePair got = PowerLaw (c.power) (DoublePair { 0.0, inf });
        EXPECT_EQ (got[0], c.atZero) << c.power;
        EXPECT_EQ (got[1], c.atInfinity) << c.power;
    }
}
