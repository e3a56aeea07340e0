#pragma once

#include <array>
#include <cstdint>

#include "modules/dsp/VectorMath.h"

namespace drevelry
{

// x^power for one fixed power, two lanes at a time, for a recursion whose every step needs a power of
// its own state: exp (power x log x) costs two library calls one after the other, this a few table
// reads and a short polynomial. With x = 2^k x m (m in [1, 2)) and c the centre of m's 1/128 slot:
//   x^power = 2^(power k) x c^power x (1 + t)^power,  t = (m - c) / c,  |t| < 2^-8,
// the first two factors from tables, the last from its binomial series. Within a few units in the
// last place of std::pow for positive x, |power| <= 4 and results between 2^-1000 and 2^1000 (closer
// to the ends a table entry may leave the range its product returns to); 0, subnormals and inf give
// the limits of the power there; the sign is ignored. Deterministic: each lane from its own value.
class PowerLaw
{
public:
    explicit PowerLaw (double power);

    DoublePair operator() (DoublePair x) const noexcept
    {
        const Parts p = parts (x);
        return p.scale * (1.0 + p.t * p.tail);
    }

    // a x^power + b for positive normal x, a and b finite, with the tables' product and a beside the
    // series, so that only a multiply and an add follow it: for a recursion through x, a shorter path
    // than a x (x^power) + b. The same accuracy as the plain power, plus the rounding of the sum.
    DoublePair scaledPlus (DoublePair x, DoublePair a, DoublePair b) const noexcept
    {
        const Parts p = parts (x);
        const DoublePair k = a * p.scale;
        return (k * p.t) * p.tail + (k + b);
    }

private:
    // x^power = scale x (1 + t x tail).
    struct Parts
    {
        DoublePair scale, t, tail;
    };

    Parts parts (DoublePair x) const noexcept
    {
        using Bits = std::uint64_t __attribute__ ((vector_size (16)));
        constexpr std::uint64_t mantissaMask = (std::uint64_t { 1 } << 52) - 1;
        constexpr std::uint64_t oneBits = std::uint64_t { 1023 } << 52;
        constexpr int slotShift = 52 - slotBits;
        constexpr std::uint64_t belowSlot = (std::uint64_t { 1 } << slotShift) - 1;

        const auto bits = (Bits) x;
        const Bits exponent = (bits >> 52) & 2047;
        const Bits slot = (bits >> slotShift) & (slots - 1);
        const Bits mantissaBits = (bits & mantissaMask) | oneBits;
        // The slot's centre: m with the bits below the slot number replaced by one half.
        const Bits centreBits = (mantissaBits & ~belowSlot) | (belowSlot + 1) / 2;

        // m - c is exact (both in one binade, close together), so t carries only the rounding of the product.
        const DoublePair t = ((DoublePair) mantissaBits - (DoublePair) centreBits)
                             * DoublePair { inverseCentres[slot[0]], inverseCentres[slot[1]] };
        const DoublePair t2 = t * t;
        const DoublePair t4 = t2 * t2;
        const auto& a = series;
        const DoublePair tail = (a[1] + a[2] * t) + t2 * (a[3] + a[4] * t) + t4 * ((a[5] + a[6] * t) + t2 * a[7]);
        return { DoublePair { exponentScales[exponent[0]], exponentScales[exponent[1]] }
                     * DoublePair { centreScales[slot[0]], centreScales[slot[1]] },
                 t, tail };
    }

    static constexpr int slotBits = 7;
    static constexpr std::uint64_t slots = std::uint64_t { 1 } << slotBits;

    std::array<double, 2048> exponentScales {}; // 2^(power k) by biased exponent field
    std::array<double, slots> centreScales {}, inverseCentres {};
    std::array<double, 8> series {}; // binomial coefficients of (1 + t)^power
};

} // namespace drevelry
