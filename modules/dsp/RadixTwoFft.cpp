#include "modules/dsp/RadixTwoFft.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace drevelry
{

namespace
{
// One butterfly with twiddle (cr, ci) (conjugated by the caller for the inverse).
// Decimation in time: a, b = a + w b, a - w b. Decimation in frequency: a, b = a + b, (a - b) w.
template <bool inTime>
__attribute__ ((always_inline)) inline void butterfly (double& ar, double& ai, double& br, double& bi, double cr,
                                                       double ci) noexcept
{
    if constexpr (inTime)
    {
        const double tr = br * cr - bi * ci;
        const double ti = br * ci + bi * cr;
        br = ar - tr;
        bi = ai - ti;
        ar += tr;
        ai += ti;
    }
    else
    {
        const double dr = ar - br;
        const double di = ai - bi;
        ar += br;
        ai += bi;
        br = dr * cr - di * ci;
        bi = dr * ci + di * cr;
    }
}

template <bool inverse>
__attribute__ ((always_inline)) inline double twiddleIm (const double* wi, int j) noexcept
{
    return inverse ? -wi[j] : wi[j];
}

// One group of butterflies of a stage, j < half, with twiddle w[j]. The halves never overlap, which
// lets the compiler vectorise the loop.
template <bool inverse, bool inTime>
__attribute__ ((always_inline)) inline void butterflyRun (double* __restrict ar, double* __restrict ai,
                                                          double* __restrict br, double* __restrict bi,
                                                          const double* __restrict wr, const double* __restrict wi,
                                                          int half) noexcept
{
    for (int j = 0; j < half; ++j)
        butterfly<inTime> (ar[j], ai[j], br[j], bi[j], wr[j], twiddleIm<inverse> (wi, j));
}

// Two consecutive stages over one group of the larger one, each element loaded and stored once:
// the quarters a, b, c, d (j < quarter) meet as (a, b) and (c, d) in the smaller stage and as (a, c)
// and (b, d) in the larger one. In time the smaller stage (twiddles small) comes first, in frequency
// the larger (twiddles large). Every value meets the same butterflies as in two single stages, so the
// results are the same.
template <bool inverse, bool inTime>
__attribute__ ((always_inline)) inline void butterflyPairRun (double* __restrict ar, double* __restrict ai,
                                                              double* __restrict br, double* __restrict bi,
                                                              double* __restrict cr, double* __restrict ci,
                                                              double* __restrict dr, double* __restrict di,
                                                              const double* __restrict smallRe,
                                                              const double* __restrict smallIm,
                                                              const double* __restrict largeRe,
                                                              const double* __restrict largeIm, int quarter) noexcept
{
    for (int j = 0; j < quarter; ++j)
    {
        double aRe = ar[j], aIm = ai[j], bRe = br[j], bIm = bi[j];
        double cRe = cr[j], cIm = ci[j], dRe = dr[j], dIm = di[j];
        const double sr = smallRe[j], si = twiddleIm<inverse> (smallIm, j);
        const double lr0 = largeRe[j], li0 = twiddleIm<inverse> (largeIm, j);
        const double lr1 = largeRe[j + quarter], li1 = twiddleIm<inverse> (largeIm, j + quarter);
        if constexpr (inTime)
        {
            butterfly<inTime> (aRe, aIm, bRe, bIm, sr, si);
            butterfly<inTime> (cRe, cIm, dRe, dIm, sr, si);
            butterfly<inTime> (aRe, aIm, cRe, cIm, lr0, li0);
            butterfly<inTime> (bRe, bIm, dRe, dIm, lr1, li1);
        }
        else
        {
            butterfly<inTime> (aRe, aIm, cRe, cIm, lr0, li0);
            butterfly<inTime> (bRe, bIm, dRe, dIm, lr1, li1);
            butterfly<inTime> (aRe, aIm, bRe, bIm, sr, si);
            butterfly<inTime> (cRe, cIm, dRe, dIm, sr, si);
        }
        ar[j] = aRe;
        ai[j] = aIm;
        br[j] = bRe;
        bi[j] = bIm;
        cr[j] = cRe;
        ci[j] = cIm;
        dr[j] = dRe;
        di[j] = dIm;
    }
}

// The stages of length 2 and 4 in one pass over each group of four: the same additions in the same
// order as two separate stages.
template <bool inverse, bool inTime>
__attribute__ ((always_inline)) inline void shortStages (double* __restrict re, double* __restrict im, int n) noexcept
{
    for (int start = 0; start + 4 <= n; start += 4)
        RadixTwoFft::quad<inverse, inTime> (re[start], im[start], re[start + 1], im[start + 1], re[start + 2],
                                            im[start + 2], re[start + 3], im[start + 3]);
    // A two-point transform has the first stage only.
    if (n == 2)
    {
        const double dr = re[0] - re[1], di = im[0] - im[1];
        re[0] += re[1];
        im[0] += im[1];
        re[1] = dr;
        im[1] = di;
    }
}

// Stages `small` and 2 small over every group of the larger one.
template <bool inverse, bool inTime>
__attribute__ ((always_inline)) inline void stagePair (double* re, double* im, int n, const double* twiddleRe,
                                                       const double* twiddleIm, int small) noexcept
{
    const int large = 2 * small, quarter = small / 2;
    for (int start = 0; start < n; start += large)
    {
        double* r = re + start;
        double* m = im + start;
        butterflyPairRun<inverse, inTime> (r, m, r + quarter, m + quarter, r + small, m + small, r + small + quarter,
                                           m + small + quarter, twiddleRe + quarter - 1, twiddleIm + quarter - 1,
                                           twiddleRe + small - 1, twiddleIm + small - 1, quarter);
    }
}

template <bool inverse, bool inTime>
__attribute__ ((always_inline)) inline void butterflies (double* re, double* im, int n, const double* twiddleRe,
                                                         const double* twiddleIm, bool withShortStages) noexcept
{
    const auto singleStage = [&] (int stage)
    {
        const int half = stage / 2;
        for (int start = 0; start < n; start += stage)
            butterflyRun<inverse, inTime> (re + start, im + start, re + start + half, im + start + half,
                                           twiddleRe + half - 1, twiddleIm + half - 1, half);
    };

    // The stages from 8 up go in pairs, the pair of 8 and 16 with its length spelt out so that each
    // group compiles to straight code; with an odd count the longest stage, whose runs are longest,
    // goes alone.
    const bool oddCount = n >= 8 && (__builtin_ctz ((unsigned) n) - 2) % 2 != 0;
    if constexpr (inTime)
    {
        if (withShortStages)
            shortStages<inverse, inTime> (re, im, n);
        if (n >= 16)
            stagePair<inverse, inTime> (re, im, n, twiddleRe, twiddleIm, 8);
        for (int stage = 32; 2 * stage <= n; stage *= 4)
            stagePair<inverse, inTime> (re, im, n, twiddleRe, twiddleIm, stage);
        if (oddCount)
            singleStage (n);
    }
    else
    {
        if (oddCount)
            singleStage (n);
        for (int stage = oddCount ? n / 2 : n; stage >= 64; stage /= 4)
            stagePair<inverse, inTime> (re, im, n, twiddleRe, twiddleIm, stage / 2);
        if (n >= 16)
            stagePair<inverse, inTime> (re, im, n, twiddleRe, twiddleIm, 8);
        if (withShortStages)
            shortStages<inverse, inTime> (re, im, n);
    }
}

// Butterflies first .. first + count - 1 of one stage, in runs that stay inside one group.
template <bool inverse, bool inTime>
__attribute__ ((always_inline)) inline void stageRange (double* re, double* im, const double* twiddleRe,
                                                        const double* twiddleIm, int stage, int first, int count) noexcept
{
    const int half = stage / 2;
    const double* wr = twiddleRe + half - 1;
    const double* wi = twiddleIm + half - 1;
    for (int b = first, end = first + count; b < end;)
    {
        const int start = b / half * stage, j = b % half;
        const int run = std::min (half - j, end - b);
        butterflyRun<inverse, inTime> (re + start + j, im + start + j, re + start + half + j, im + start + half + j,
                                       wr + j, wi + j, run);
        b += run;
    }
}

// The same stages compiled three times: eight doubles per vector where the processor has AVX-512,
// four where it has AVX, two elsewhere. All round every multiply and add separately, so they give
// the same values.
template <bool inverse, bool inTime>
void butterfliesPortable (double* re, double* im, int n, const double* twiddleRe, const double* twiddleIm,
                          bool withShortStages) noexcept
{
    butterflies<inverse, inTime> (re, im, n, twiddleRe, twiddleIm, withShortStages);
}

template <bool inverse, bool inTime>
void stageRangePortable (double* re, double* im, const double* twiddleRe, const double* twiddleIm, int stage, int first,
                         int count) noexcept
{
    stageRange<inverse, inTime> (re, im, twiddleRe, twiddleIm, stage, first, count);
}

#if defined(__x86_64__) || defined(__i386__)
template <bool inverse, bool inTime>
__attribute__ ((target ("avx"))) void butterfliesAvx (double* re, double* im, int n, const double* twiddleRe,
                                                     const double* twiddleIm, bool withShortStages) noexcept
{
    butterflies<inverse, inTime> (re, im, n, twiddleRe, twiddleIm, withShortStages);
}

template <bool inverse, bool inTime>
__attribute__ ((target ("avx512f,avx512vl,avx512dq,avx512bw"))) void
    butterfliesAvx512 (double* re, double* im, int n, const double* twiddleRe, const double* twiddleIm,
                       bool withShortStages) noexcept
{
    butterflies<inverse, inTime> (re, im, n, twiddleRe, twiddleIm, withShortStages);
}

template <bool inverse, bool inTime>
__attribute__ ((target ("avx"))) void stageRangeAvx (double* re, double* im, const double* twiddleRe,
                                                    const double* twiddleIm, int stage, int first, int count) noexcept
{
    stageRange<inverse, inTime> (re, im, twiddleRe, twiddleIm, stage, first, count);
}

template <bool inverse, bool inTime>
__attribute__ ((target ("avx512f,avx512vl,avx512dq,avx512bw"))) void
    stageRangeAvx512 (double* re, double* im, const double* twiddleRe, const double* twiddleIm, int stage, int first,
                      int count) noexcept
{
    stageRange<inverse, inTime> (re, im, twiddleRe, twiddleIm, stage, first, count);
}
#endif
} // namespace

using ButterflyStages = void (*) (double*, double*, int, const double*, const double*, bool) noexcept;
using ButterflyRange = void (*) (double*, double*, const double*, const double*, int, int, int) noexcept;

struct ButterflyKernels
{
    ButterflyStages forwardInTime, inverseInTime, inverseInFrequency;
    ButterflyRange forwardRange, inverseRange;
};

namespace
{
const ButterflyKernels& selectButterflies (SimdPath widest) noexcept
{
    static const ButterflyKernels portable { &butterfliesPortable<false, true>, &butterfliesPortable<true, true>,
                                             &butterfliesPortable<true, false>, &stageRangePortable<false, true>,
                                             &stageRangePortable<true, false> };
#if defined(__x86_64__) || defined(__i386__)
    static const ButterflyKernels avx { &butterfliesAvx<false, true>, &butterfliesAvx<true, true>,
                                        &butterfliesAvx<true, false>, &stageRangeAvx<false, true>,
                                        &stageRangeAvx<true, false> };
    static const ButterflyKernels avx512 { &butterfliesAvx512<false, true>, &butterfliesAvx512<true, true>,
                                           &butterfliesAvx512<true, false>, &stageRangeAvx512<false, true>,
                                           &stageRangeAvx512<true, false> };
    return pickByPath (widest, portable, avx, avx512);
#else
    (void) widest;
    return portable;
#endif
}
} // namespace

void RadixTwoFft::prepare (int size, SimdPath widest)
{
    int bits = 0;
    while ((1 << bits) < size)
        ++bits;
    const int n = 1 << bits;

    // Measured on a processor that runs 512-bit vectors on 256-bit units: the AVX-512 build is
    // slower at 32 points, no faster at 64 and 128, and faster from 256.
    kernels = &selectButterflies (n < 256 && widest == SimdPath::avx512 ? SimdPath::avx : widest);

    length = n;
    bitReverse.resize ((size_t) n);
    swapPairs.clear();
    for (int i = 0; i < n; ++i)
    {
        int reversed = 0;
        for (int bit = 0; bit < bits; ++bit)
            if ((i >> bit) & 1)
                reversed |= 1 << (bits - 1 - bit);
        bitReverse[(size_t) i] = reversed;
        if (reversed > i)
            swapPairs.push_back ({ i, reversed });
    }

    twiddleRe.clear();
    twiddleIm.clear();
    twiddleRe.reserve ((size_t) n);
    twiddleIm.reserve ((size_t) n);
    for (int stage = 2; stage <= n; stage *= 2)
        for (int j = 0; j < stage / 2; ++j)
        {
            const double angle = -6.283185307179586 * j / stage;
            twiddleRe.push_back (std::cos (angle));
            twiddleIm.push_back (std::sin (angle));
        }
}

void RadixTwoFft::forward (double* re, double* im) const noexcept
{
    permute (re, im);
    forwardPermuted (re, im);
}

void RadixTwoFft::forwardPermuted (double* re, double* im) const noexcept
{
    kernels->forwardInTime (re, im, length, twiddleRe.data(), twiddleIm.data(), true);
}

void RadixTwoFft::inverse (double* re, double* im) const noexcept
{
    permute (re, im);
    kernels->inverseInTime (re, im, length, twiddleRe.data(), twiddleIm.data(), true);
    const double scale = 1.0 / length;
    for (int i = 0; i < length; ++i)
    {
        re[i] *= scale;
        im[i] *= scale;
    }
}

void RadixTwoFft::inverseUnscaledToPermuted (double* re, double* im) const noexcept
{
    kernels->inverseInFrequency (re, im, length, twiddleRe.data(), twiddleIm.data(), true);
}

void RadixTwoFft::forwardPermutedAfterQuads (double* re, double* im) const noexcept
{
    kernels->forwardInTime (re, im, length, twiddleRe.data(), twiddleIm.data(), false);
}

void RadixTwoFft::inverseUnscaledBeforeQuads (double* re, double* im) const noexcept
{
    kernels->inverseInFrequency (re, im, length, twiddleRe.data(), twiddleIm.data(), false);
}

void RadixTwoFft::forwardStage (double* re, double* im, int stage, int first, int count) const noexcept
{
    kernels->forwardRange (re, im, twiddleRe.data(), twiddleIm.data(), stage, first, count);
}

void RadixTwoFft::inverseStage (double* re, double* im, int stage, int first, int count) const noexcept
{
    kernels->inverseRange (re, im, twiddleRe.data(), twiddleIm.data(), stage, first, count);
}

void RadixTwoFft::permute (double* re, double* im) const noexcept
{
    for (const auto& [i, j] : swapPairs)
    {
        std::swap (re[i], re[j]);
        std::swap (im[i], im[j]);
    }
}

} // namespace drevelry
