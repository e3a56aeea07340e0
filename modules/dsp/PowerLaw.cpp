#include "modules/dsp/PowerLaw.h"

#include <cmath>

namespace drevelry
{

// The tables in long double: power x k is exact there (a 53-bit power times an 11-bit k), so every
// entry is the double nearest its true value and the table errors stay below the polynomial's.
PowerLaw::PowerLaw (double power)
{
    const long double p = power;
    for (int field = 1; field < 2047; ++field)
        exponentScales[(size_t) field] = (double) std::exp2 (p * (field - 1023));
    // Zero and subnormals, inf and NaN: the limits of the power at the two ends.
    exponentScales[0] = power < 0.0 ? HUGE_VAL : power > 0.0 ? 0.0 : 1.0;
    exponentScales[2047] = power < 0.0 ? 0.0 : power > 0.0 ? HUGE_VAL : 1.0;

    for (size_t slot = 0; slot < slots; ++slot)
    {
        const long double centre = 1.0L + ((long double) slot + 0.5L) / (long double) slots;
        centreScales[slot] = (double) std::pow (centre, p);
        inverseCentres[slot] = (double) (1.0L / centre);
    }

    long double coefficient = 1.0L;
    for (size_t n = 0; n < series.size(); ++n)
    {
        series[n] = (double) coefficient;
        coefficient *= (p - (long double) n) / (long double) (n + 1);
    }
}

} // namespace drevelry
