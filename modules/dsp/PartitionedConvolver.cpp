#include "modules/dsp/PartitionedConvolver.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <type_traits>

#if defined(__x86_64__) || defined(__i386__)
 #include <immintrin.h>
#endif

namespace drevelry
{

namespace
{
constexpr double twoPi = 6.283185307179586;
constexpr int historyCapacity = 1024;

int powerOfTwoAtLeast (int least) noexcept
{
    int size = 1;
    while (size < least)
        size *= 2;
    return size;
}

template <typename Vector>
void zero (Vector& v) noexcept
{
    std::fill (v.begin(), v.end(), typename Vector::value_type (0));
}

// The transform's split steps and the spectral sums run on the compiler's generic vectors, built
// twice: for AVX where the processor has it, for the baseline elsewhere. Neither fuses a multiply
// with an add, so both give the same values. Vectors go by reference: passed by value, a 32-byte
// vector would change the calling convention between the two builds.
typedef float Float4 __attribute__ ((vector_size (16)));
typedef float Float8 __attribute__ ((vector_size (32)));
typedef double Double4 __attribute__ ((vector_size (32)));

template <typename Vector, typename Scalar>
__attribute__ ((always_inline)) inline void load (Vector& v, const Scalar* p) noexcept
{
    std::memcpy (&v, p, sizeof v);
}

template <typename Vector, typename Scalar>
__attribute__ ((always_inline)) inline void store (Scalar* p, const Vector& v) noexcept
{
    std::memcpy (p, &v, sizeof v);
}

__attribute__ ((always_inline)) inline void reverse (Double4& v) noexcept
{
    v = __builtin_shufflevector (v, v, 3, 2, 1, 0);
}

__attribute__ ((always_inline)) inline void loadWidened (Double4& v, const float* p) noexcept
{
    Float4 f;
    load (f, p);
    v = __builtin_convertvector (f, Double4);
}

__attribute__ ((always_inline)) inline void storeNarrowed (float* p, const Double4& v) noexcept
{
    store (p, __builtin_convertvector (v, Float4));
}

// One bin pair k, B - k of the forward split. With the even-sample spectrum
// E = (Z[k] + conj Z[B-k]) / 2 and the odd-sample one O = (Z[k] - conj Z[B-k]) / 2j,
// X[k] = E + W^k O and, as W^(B-k) = -conj W^k, X[B-k] = conj (E - W^k O).
template <typename T>
__attribute__ ((always_inline)) inline void splitPair (const T& zr, const T& zi, const T& yr, const T& yi, const T& wr,
                                                       const T& wi, T& xr, T& xi, T& mirrorRe, T& mirrorIm) noexcept
{
    const T er = (zr + yr) * 0.5, ei = (zi - yi) * 0.5;
    const T oddRe = (zi + yi) * 0.5, oddIm = (yr - zr) * 0.5;
    const T pr = wr * oddRe - wi * oddIm, pi = wr * oddIm + wi * oddRe;
    xr = er + pr;
    xi = ei + pi;
    mirrorRe = er - pr;
    mirrorIm = pi - ei;
}

// One bin pair of the inverse split, without its halving: S = X[k] + conj X[B-k],
// U = (X[k] - conj X[B-k]) / W^k, Z[k] = S + jU and Z[B-k] = conj S + j conj U.
template <typename T>
__attribute__ ((always_inline)) inline void joinPair (const T& xr, const T& xi, const T& yr, const T& yi, const T& wr,
                                                      const T& wi, T& zr, T& zi, T& mirrorRe, T& mirrorIm) noexcept
{
    const T sr = xr + yr, si = xi - yi;
    const T dr = xr - yr, di = xi + yi;
    const T ur = dr * wr + di * wi, ui = di * wr - dr * wi;
    zr = sr - ui;
    zi = si + ur;
    mirrorRe = sr + ui;
    mirrorIm = ur - si;
}

__attribute__ ((always_inline)) inline void loadSpectrum (Double4& v, const float* p) noexcept { loadWidened (v, p); }
__attribute__ ((always_inline)) inline void loadSpectrum (Double4& v, const double* p) noexcept { load (v, p); }
__attribute__ ((always_inline)) inline void storeSpectrum (float* p, const Double4& v) noexcept { storeNarrowed (p, v); }
__attribute__ ((always_inline)) inline void storeSpectrum (double* p, const Double4& v) noexcept { store (p, v); }

// Bins 1 .. B / 2 pair with B - 1 .. B / 2, four pairs at a time up to the middle bin, which pairs
// with itself: each group writes its mirrors first, so that the middle keeps the direct value. Only
// the pairs from first to end - 1 (bin 0 among them when first is 0), so that a long spectrum can be
// split in pieces.
template <typename Spectrum>
__attribute__ ((always_inline)) inline void splitSpectrum (const double* re, const double* im, const double* wr,
                                                           const double* wi, int b, Spectrum* outRe, Spectrum* outIm,
                                                           int first, int end) noexcept
{
    int k = first;
    if (k == 0)
    {
        outRe[0] = (Spectrum) (re[0] + im[0]);
        outIm[0] = (Spectrum) (re[0] - im[0]);
        k = 1;
    }
    for (; k + 3 < end; k += 4)
    {
        Double4 zr, zi, yr, yi, cr, ci, xr, xi, mr, mi;
        load (zr, re + k);
        load (zi, im + k);
        load (yr, re + b - k - 3);
        load (yi, im + b - k - 3);
        reverse (yr);
        reverse (yi);
        load (cr, wr + k);
        load (ci, wi + k);
        splitPair (zr, zi, yr, yi, cr, ci, xr, xi, mr, mi);
        reverse (mr);
        reverse (mi);
        storeSpectrum (outRe + b - k - 3, mr);
        storeSpectrum (outIm + b - k - 3, mi);
        storeSpectrum (outRe + k, xr);
        storeSpectrum (outIm + k, xi);
    }
    for (; k < end; ++k)
    {
        double xr, xi, mr, mi;
        splitPair (re[k], im[k], re[b - k], im[b - k], wr[k], wi[k], xr, xi, mr, mi);
        outRe[b - k] = (Spectrum) mr;
        outIm[b - k] = (Spectrum) mi;
        outRe[k] = (Spectrum) xr;
        outIm[k] = (Spectrum) xi;
    }
}

// The pairs from first to end - 1, as splitSpectrum. Every pair reads both its bins before it writes
// them, so the output may be the input.
template <typename Spectrum>
__attribute__ ((always_inline)) inline void joinSpectrum (const Spectrum* inRe, const Spectrum* inIm, const double* wr,
                                                          const double* wi, int b, double* re, double* im, int first,
                                                          int end) noexcept
{
    int k = first;
    if (k == 0)
    {
        const double dc = (double) inRe[0], nyquist = (double) inIm[0];
        re[0] = dc + nyquist;
        im[0] = dc - nyquist;
        k = 1;
    }
    for (; k + 3 < end; k += 4)
    {
        Double4 xr, xi, yr, yi, cr, ci, zr, zi, mr, mi;
        loadSpectrum (xr, inRe + k);
        loadSpectrum (xi, inIm + k);
        loadSpectrum (yr, inRe + b - k - 3);
        loadSpectrum (yi, inIm + b - k - 3);
        reverse (yr);
        reverse (yi);
        load (cr, wr + k);
        load (ci, wi + k);
        joinPair (xr, xi, yr, yi, cr, ci, zr, zi, mr, mi);
        reverse (mr);
        reverse (mi);
        store (re + b - k - 3, mr);
        store (im + b - k - 3, mi);
        store (re + k, zr);
        store (im + k, zi);
    }
    for (; k < end; ++k)
    {
        double zr, zi, mr, mi;
        joinPair ((double) inRe[k], (double) inIm[k], (double) inRe[b - k], (double) inIm[b - k], wr[k], wi[k], zr, zi,
                  mr, mi);
        re[b - k] = mr;
        im[b - k] = mi;
        re[k] = zr;
        im[k] = zi;
    }
}

// Pairs p[2 t], p[2 t + 1] (t < 4) as a vector of real parts and one of imaginary parts.
__attribute__ ((always_inline)) inline void loadPairs (const float* p, Double4& re, Double4& im) noexcept
{
    Float8 v;
    load (v, p);
    re = __builtin_convertvector (__builtin_shufflevector (v, v, 0, 2, 4, 6), Double4);
    im = __builtin_convertvector (__builtin_shufflevector (v, v, 1, 3, 5, 7), Double4);
}

__attribute__ ((always_inline)) inline void loadPairs (const double* p, Double4& re, Double4& im) noexcept
{
    Double4 low, high;
    load (low, p);
    load (high, p + 4);
    re = __builtin_shufflevector (low, high, 0, 2, 4, 6);
    im = __builtin_shufflevector (low, high, 1, 3, 5, 7);
}

// The inverse of loadPairs, narrowed to float.
__attribute__ ((always_inline)) inline void storePairs (float* p, const Double4& re, const Double4& im) noexcept
{
    const Float4 narrowRe = __builtin_convertvector (re, Float4), narrowIm = __builtin_convertvector (im, Float4);
    const Float8 pairs = __builtin_shufflevector (narrowRe, narrowIm, 0, 4, 1, 5, 2, 6, 3, 7);
    store (p, pairs);
}

__attribute__ ((always_inline)) inline void storePairs (double* p, const Double4& re, const Double4& im) noexcept
{
    store (p, __builtin_shufflevector (re, im, 0, 4, 1, 5));
    store (p + 4, __builtin_shufflevector (re, im, 2, 6, 3, 7));
}

// Rows a, b, c, d become columns.
__attribute__ ((always_inline)) inline void transpose (Double4& a, Double4& b, Double4& c, Double4& d) noexcept
{
    const Double4 t0 = __builtin_shufflevector (a, b, 0, 4, 2, 6), t1 = __builtin_shufflevector (a, b, 1, 5, 3, 7);
    const Double4 t2 = __builtin_shufflevector (c, d, 0, 4, 2, 6), t3 = __builtin_shufflevector (c, d, 1, 5, 3, 7);
    a = __builtin_shufflevector (t0, t2, 0, 1, 4, 5);
    b = __builtin_shufflevector (t1, t3, 0, 1, 4, 5);
    c = __builtin_shufflevector (t0, t2, 2, 3, 6, 7);
    d = __builtin_shufflevector (t1, t3, 2, 3, 6, 7);
}

// The B / 2 sample pairs of a frame of 2B samples as the transform's input in bit-reversed order,
// through its first two stages: the group of four slots from permutedIndex (r) (r < B / 4) takes the
// pairs r, r + B / 2, r + B / 4 and r + 3B / 4, so the stages run as the pairs are gathered and every
// slot is written once. Four consecutive r at a time, one per vector lane, then a transpose turns the
// lanes into their groups. The frame's halves are apart (`early` and `late`), and only the groups
// from first to end - 1 are gathered, so that a long frame can be read from a ring in pieces.
template <typename Sample>
__attribute__ ((always_inline)) inline void gatherQuads (const Sample* early, const Sample* late, const RadixTwoFft& fft,
                                                         int b, double* re, double* im, int first, int end) noexcept
{
    int r = first;
    for (; r + 4 <= end; r += 4)
    {
        Double4 r0, m0, r1, m1, r2, m2, r3, m3;
        loadPairs (early + 2 * r, r0, m0);
        loadPairs (late + 2 * r, r1, m1);
        loadPairs (early + 2 * r + b / 2, r2, m2);
        loadPairs (late + 2 * r + b / 2, r3, m3);
        RadixTwoFft::quad<false, true> (r0, m0, r1, m1, r2, m2, r3, m3);
        transpose (r0, r1, r2, r3);
        transpose (m0, m1, m2, m3);
        const auto storeGroup = [&] (int t, const Double4& groupRe, const Double4& groupIm)
        {
            const int slot = fft.permutedIndex (r + t);
            store (re + slot, groupRe);
            store (im + slot, groupIm);
        };
        storeGroup (0, r0, m0);
        storeGroup (1, r1, m1);
        storeGroup (2, r2, m2);
        storeGroup (3, r3, m3);
    }
    for (; r < end; ++r)
    {
        const Sample* pair = early + 2 * r;
        const Sample* latePair = late + 2 * r;
        double r0 = (double) pair[0], m0 = (double) pair[1];
        double r1 = (double) latePair[0], m1 = (double) latePair[1];
        double r2 = (double) pair[b / 2], m2 = (double) pair[b / 2 + 1];
        double r3 = (double) latePair[b / 2], m3 = (double) latePair[b / 2 + 1];
        RadixTwoFft::quad<false, true> (r0, m0, r1, m1, r2, m2, r3, m3);
        const int slot = fft.permutedIndex (r);
        re[slot] = r0;
        re[slot + 1] = r1;
        re[slot + 2] = r2;
        re[slot + 3] = r3;
        im[slot] = m0;
        im[slot + 1] = m1;
        im[slot + 2] = m2;
        im[slot + 3] = m3;
    }
}

// The inverse's last two stages per group of four slots as they are read: the group from
// permutedIndex (r) ends as the elements r, r + B / 2, r + B / 4 and r + 3B / 4, of which r + B / 2
// and r + 3B / 4 are in the last half; time sample 2n is the real part of element n, 2n + 1 its
// imaginary part. Four consecutive r at a time, as in gatherQuads, for the groups first to end - 1.
template <typename Sample>
__attribute__ ((always_inline)) inline void readQuads (const double* re, const double* im, const RadixTwoFft& fft,
                                                       int b, double scale, Sample* lastHalf, int first, int end) noexcept
{
    int r = first;
    for (; r + 4 <= end; r += 4)
    {
        Double4 r0, m0, r1, m1, r2, m2, r3, m3;
        const auto loadGroup = [&] (int t, Double4& groupRe, Double4& groupIm)
        {
            const int slot = fft.permutedIndex (r + t);
            load (groupRe, re + slot);
            load (groupIm, im + slot);
        };
        loadGroup (0, r0, m0);
        loadGroup (1, r1, m1);
        loadGroup (2, r2, m2);
        loadGroup (3, r3, m3);
        transpose (r0, r1, r2, r3);
        transpose (m0, m1, m2, m3);
        RadixTwoFft::quad<true, false> (r0, m0, r1, m1, r2, m2, r3, m3);
        storePairs (lastHalf + 2 * r, r1 * scale, m1 * scale);
        storePairs (lastHalf + 2 * r + b / 2, r3 * scale, m3 * scale);
    }
    for (; r < end; ++r)
    {
        const int slot = fft.permutedIndex (r);
        double r0 = re[slot], r1 = re[slot + 1], r2 = re[slot + 2], r3 = re[slot + 3];
        double m0 = im[slot], m1 = im[slot + 1], m2 = im[slot + 2], m3 = im[slot + 3];
        RadixTwoFft::quad<true, false> (r0, m0, r1, m1, r2, m2, r3, m3);
        Sample* out = lastHalf + 2 * r;
        out[0] = (Sample) (r1 * scale);
        out[1] = (Sample) (m1 * scale);
        out[b / 2] = (Sample) (r3 * scale);
        out[b / 2 + 1] = (Sample) (m3 * scale);
    }
}

// One far partition size's spectral sums over bins first .. end - 1: partition p of the impulse times
// the input spectrum p jobs back (its ring slot `slots[p]`), summed in ascending order. Bin 0 packs DC
// and Nyquist, two real bins that multiply separately.
struct LevelSum
{
    const double* impulseRe;
    const double* impulseIm;
    const double* spectraRe;
    const double* spectraIm;
    double* outRe;
    double* outIm;
    int bins; // distance from one partition or slot to the next
    int partitions;
    int newestSlot;
    int first;
    int end;
};

__attribute__ ((always_inline)) inline void levelSum (const LevelSum& s) noexcept
{
    const int n = s.end - s.first;
    double* __restrict accRe = s.outRe + s.first;
    double* __restrict accIm = s.outIm + s.first;
    std::fill_n (accRe, n, 0.0);
    std::fill_n (accIm, n, 0.0);
    double dc = 0.0, nyquist = 0.0;
    for (int p = 0, slot = s.newestSlot; p < s.partitions; ++p, slot = slot == 0 ? s.partitions - 1 : slot - 1)
    {
        const double* __restrict hr = s.impulseRe + (size_t) p * (size_t) s.bins + s.first;
        const double* __restrict hi = s.impulseIm + (size_t) p * (size_t) s.bins + s.first;
        const double* __restrict xr = s.spectraRe + (size_t) slot * (size_t) s.bins + s.first;
        const double* __restrict xi = s.spectraIm + (size_t) slot * (size_t) s.bins + s.first;
        if (s.first == 0)
        {
            dc += hr[0] * xr[0];
            nyquist += hi[0] * xi[0];
        }
        for (int j = 0; j < n; ++j)
        {
            accRe[j] += hr[j] * xr[j] - hi[j] * xi[j];
            accIm[j] += hr[j] * xi[j] + hi[j] * xr[j];
        }
    }
    if (s.first == 0)
    {
        accRe[0] = dc;
        accIm[0] = nyquist;
    }
}

// The tail's spectral sums of one impulse over one chunk of bins, for one row or two rows at the same
// ring position: partition p of the impulse times the frame `first + p` places into each row's ring of
// `slots` input spectra (wrapping), summed over the partitions in ascending order. `bins` is the
// chunk's width, the distance from one slot to the next; in the first chunk, bin 0 packs DC and
// Nyquist. With more frames, frame f's sums (its newest spectrum f slots before `first`) go to outputs
// 2 f and 2 f + 1.
struct SpectralSum
{
    const float* impulseRe;
    const float* impulseIm;
    std::array<const float*, 2> framesRe, framesIm;
    std::array<float*, 2 * PartitionedConvolver::maxFrames> outRe, outIm;
    int rows;
    int bins;
    int partitions;
    int slots;
    int first;
    int frames;
    bool packed;
};

// Frame f's sums as a one-frame sum of their own.
SpectralSum frameOf (const SpectralSum& s, int f) noexcept
{
    SpectralSum one = s;
    one.first = (s.first - f + s.slots) % s.slots;
    one.outRe = {};
    one.outIm = {};
    for (size_t r = 0; r < 2; ++r)
    {
        one.outRe[r] = s.outRe[(size_t) (2 * f) + r];
        one.outIm[r] = s.outIm[(size_t) (2 * f) + r];
    }
    one.frames = 1;
    return one;
}

// Bins j .. j + 8 Vectors - 1 of one row, their sums held in registers across all partitions.
template <std::size_t Vectors>
__attribute__ ((always_inline)) inline void accumulateBins (const SpectralSum& s, int row, int j) noexcept
{
    const float* framesRe = s.framesRe[(size_t) row];
    const float* framesIm = s.framesIm[(size_t) row];
    Float8 accRe[Vectors] = {}, accIm[Vectors] = {};
    int frame = s.first;
    for (int p = 0; p < s.partitions; ++p)
    {
        const size_t h = (size_t) (p * s.bins + j), x = (size_t) (frame * s.bins + j);
#pragma GCC unroll 4
        for (std::size_t v = 0; v < Vectors; ++v)
        {
            Float8 hr, hi, xr, xi;
            load (hr, s.impulseRe + h + 8 * v);
            load (hi, s.impulseIm + h + 8 * v);
            load (xr, framesRe + x + 8 * v);
            load (xi, framesIm + x + 8 * v);
            accRe[v] += hr * xr - hi * xi;
            accIm[v] += hr * xi + hi * xr;
        }
        if (++frame == s.slots)
            frame = 0;
    }
#pragma GCC unroll 4
    for (std::size_t v = 0; v < Vectors; ++v)
    {
        store (s.outRe[(size_t) row] + j + 8 * v, accRe[v]);
        store (s.outIm[(size_t) row] + j + 8 * v, accIm[v]);
    }
}

__attribute__ ((always_inline)) inline void spectralSum (const SpectralSum& s, int row) noexcept
{
    const float* framesRe = s.framesRe[(size_t) row];
    const float* framesIm = s.framesIm[(size_t) row];
    float* outRe = s.outRe[(size_t) row];
    float* outIm = s.outIm[(size_t) row];
    int j = 0;
    for (; j + 16 <= s.bins; j += 16)
        accumulateBins<2> (s, row, j);
    for (; j + 8 <= s.bins; j += 8)
        accumulateBins<1> (s, row, j);
    for (; j < s.bins; ++j)
    {
        float re = 0.0f, im = 0.0f;
        for (int p = 0, frame = s.first; p < s.partitions; ++p, frame = frame + 1 == s.slots ? 0 : frame + 1)
        {
            const size_t h = (size_t) (p * s.bins + j), x = (size_t) (frame * s.bins + j);
            re += s.impulseRe[h] * framesRe[x] - s.impulseIm[h] * framesIm[x];
            im += s.impulseRe[h] * framesIm[x] + s.impulseIm[h] * framesRe[x];
        }
        outRe[j] = re;
        outIm[j] = im;
    }
    if (! s.packed)
        return;

    // Slot 0 packs two real bins, DC and Nyquist, that multiply separately.
    float dc = 0.0f, nyquist = 0.0f;
    for (int p = 0, frame = s.first; p < s.partitions; ++p, frame = frame + 1 == s.slots ? 0 : frame + 1)
    {
        dc += s.impulseRe[p * s.bins] * framesRe[frame * s.bins];
        nyquist += s.impulseIm[p * s.bins] * framesIm[frame * s.bins];
    }
    outRe[0] = dc;
    outIm[0] = nyquist;
}

#if defined(__x86_64__) || defined(__i386__)
// The same sums with fused multiply-adds, with AVX and FMA (16 bins, two vectors, at a time) or
// AVX-512 (32, or 32 of each of two rows that share one read of the impulse). Each of the four
// products of a complex multiply accumulates in its own chain, one fused step per partition, so that
// eight chains keep both multiply-add units busy; they meet once at the end. Every bin runs the same
// steps in both builds, in the one-bin rest and with or without a second row, so they agree to the
// bit. The wide loops are written per instruction set as GCC inlines intrinsics only into functions
// built for their target.
struct FusedChains
{
    float rr, ii, ri, ir; // sums of re re, im im, re im and im re products
};

// A packed bin 0 holds DC and Nyquist, two real bins whose sums are the re re and im im chains.
__attribute__ ((always_inline)) inline void storeBin (const FusedChains& c, bool packedBin, float* outRe, float* outIm) noexcept
{
    *outRe = packedBin ? c.rr : c.rr - c.ii;
    *outIm = packedBin ? c.ii : c.ri + c.ir;
}

__attribute__ ((target ("avx,fma"))) void sumAvxFmaFrom (const SpectralSum& s, int row, int j) noexcept
{
    const float* framesRe = s.framesRe[(size_t) row];
    const float* framesIm = s.framesIm[(size_t) row];
    float* outRe = s.outRe[(size_t) row];
    float* outIm = s.outIm[(size_t) row];
    for (; j + 16 <= s.bins; j += 16)
    {
        __m256 rr[2], ii[2], ri[2], ir[2];
        for (int g = 0; g < 2; ++g)
            rr[g] = ii[g] = ri[g] = ir[g] = _mm256_setzero_ps();
        for (int p = 0, frame = s.first; p < s.partitions; ++p, frame = frame + 1 == s.slots ? 0 : frame + 1)
            for (int g = 0; g < 2; ++g)
            {
                const int h = p * s.bins + j + 8 * g, x = frame * s.bins + j + 8 * g;
                const __m256 hr = _mm256_loadu_ps (s.impulseRe + h), hi = _mm256_loadu_ps (s.impulseIm + h);
                const __m256 xr = _mm256_loadu_ps (framesRe + x), xi = _mm256_loadu_ps (framesIm + x);
                rr[g] = _mm256_fmadd_ps (hr, xr, rr[g]);
                ii[g] = _mm256_fmadd_ps (hi, xi, ii[g]);
                ri[g] = _mm256_fmadd_ps (hr, xi, ri[g]);
                ir[g] = _mm256_fmadd_ps (hi, xr, ir[g]);
            }
        for (int g = 0; g < 2; ++g)
        {
            _mm256_storeu_ps (outRe + j + 8 * g, _mm256_sub_ps (rr[g], ii[g]));
            _mm256_storeu_ps (outIm + j + 8 * g, _mm256_add_ps (ri[g], ir[g]));
        }
        if (j == 0 && s.packed)
            storeBin ({ _mm256_cvtss_f32 (rr[0]), _mm256_cvtss_f32 (ii[0]), 0.0f, 0.0f }, true, outRe, outIm);
    }
    for (; j < s.bins; ++j)
    {
        FusedChains c {};
        for (int p = 0, frame = s.first; p < s.partitions; ++p, frame = frame + 1 == s.slots ? 0 : frame + 1)
        {
            const size_t h = (size_t) (p * s.bins + j), x = (size_t) (frame * s.bins + j);
            c.rr = std::fma (s.impulseRe[h], framesRe[x], c.rr);
            c.ii = std::fma (s.impulseIm[h], framesIm[x], c.ii);
            c.ri = std::fma (s.impulseRe[h], framesIm[x], c.ri);
            c.ir = std::fma (s.impulseIm[h], framesRe[x], c.ir);
        }
        storeBin (c, j == 0 && s.packed, outRe + j, outIm + j);
    }
}

__attribute__ ((target ("avx,fma"))) void sumAvxFma (const SpectralSum& s) noexcept
{
    for (int f = 0; f < s.frames; ++f)
    {
        const SpectralSum one = frameOf (s, f);
        for (int row = 0; row < s.rows; ++row)
            sumAvxFmaFrom (one, row, 0);
    }
}

// Bins j .. j + 31 of `Rows` rows from `row` on, over all partitions: each partition's impulse bins
// are read once for all rows.
template <std::size_t Rows>
__attribute__ ((target ("avx512f,avx,fma"), always_inline)) inline void accumulateAvx512 (const SpectralSum& s, int row, int j) noexcept
{
    constexpr std::size_t Groups = 2;
    __m512 rr[Rows][Groups], ii[Rows][Groups], ri[Rows][Groups], ir[Rows][Groups];
    for (std::size_t r = 0; r < Rows; ++r)
        for (std::size_t g = 0; g < Groups; ++g)
            rr[r][g] = ii[r][g] = ri[r][g] = ir[r][g] = _mm512_setzero_ps();
    for (int p = 0, frame = s.first; p < s.partitions; ++p, frame = frame + 1 == s.slots ? 0 : frame + 1)
    {
        const float* hRe = s.impulseRe + p * s.bins + j;
        const float* hIm = s.impulseIm + p * s.bins + j;
#pragma GCC unroll 2
        for (std::size_t g = 0; g < Groups; ++g)
        {
            const __m512 hr = _mm512_loadu_ps (hRe + 16 * g), hi = _mm512_loadu_ps (hIm + 16 * g);
#pragma GCC unroll 2
            for (std::size_t r = 0; r < Rows; ++r)
            {
                const size_t x = (size_t) (frame * s.bins + j) + 16 * g;
                const __m512 xr = _mm512_loadu_ps (s.framesRe[(size_t) row + r] + x);
                const __m512 xi = _mm512_loadu_ps (s.framesIm[(size_t) row + r] + x);
                rr[r][g] = _mm512_fmadd_ps (hr, xr, rr[r][g]);
                ii[r][g] = _mm512_fmadd_ps (hi, xi, ii[r][g]);
                ri[r][g] = _mm512_fmadd_ps (hr, xi, ri[r][g]);
                ir[r][g] = _mm512_fmadd_ps (hi, xr, ir[r][g]);
            }
        }
    }
#pragma GCC unroll 2
    for (std::size_t r = 0; r < Rows; ++r)
    {
        float* outRe = s.outRe[(size_t) row + r];
        float* outIm = s.outIm[(size_t) row + r];
#pragma GCC unroll 2
        for (std::size_t g = 0; g < Groups; ++g)
        {
            _mm512_storeu_ps (outRe + j + 16 * g, _mm512_sub_ps (rr[r][g], ii[r][g]));
            _mm512_storeu_ps (outIm + j + 16 * g, _mm512_add_ps (ri[r][g], ir[r][g]));
        }
        if (j == 0 && s.packed)
            storeBin ({ _mm512_cvtss_f32 (rr[r][0]), _mm512_cvtss_f32 (ii[r][0]), 0.0f, 0.0f }, true, outRe, outIm);
    }
}

// Bins j .. j + 15 of `Rows` rows from `row` on for `Frames` frames at once. Frame f's partition p
// reads the ring slot frame 0 read at p - f, so the last slots read stay in registers and each ring
// vector is loaded once for every frame; each impulse vector serves every row and frame. Two rows of
// two frames or one row of up to four fit the registers; where the spectra outgrow the first-level
// cache, more frames wait far less on loads.
template <std::size_t Rows, std::size_t Frames>
__attribute__ ((target ("avx512f,avx,fma"), always_inline)) inline void accumulateFramesAvx512 (const SpectralSum& s, int row,
                                                                                              int j) noexcept
{
    static_assert (Frames >= 2 && Rows * Frames <= 4);
    __m512 rr[Frames][Rows], ii[Frames][Rows], ri[Frames][Rows], ir[Frames][Rows];
    __m512 earlierRe[Frames - 1][Rows], earlierIm[Frames - 1][Rows];
    for (std::size_t r = 0; r < Rows; ++r)
    {
        for (std::size_t f = 0; f < Frames; ++f)
            rr[f][r] = ii[f][r] = ri[f][r] = ir[f][r] = _mm512_setzero_ps();
        for (std::size_t e = 0; e + 1 < Frames; ++e)
        {
            const auto slot = (size_t) ((s.first - 1 - (int) e + 2 * s.slots) % s.slots);
            earlierRe[e][r] = _mm512_loadu_ps (s.framesRe[(size_t) row + r] + slot * (size_t) s.bins + (size_t) j);
            earlierIm[e][r] = _mm512_loadu_ps (s.framesIm[(size_t) row + r] + slot * (size_t) s.bins + (size_t) j);
        }
    }
    for (int p = 0, frame = s.first; p < s.partitions; ++p, frame = frame + 1 == s.slots ? 0 : frame + 1)
    {
        const __m512 hr = _mm512_loadu_ps (s.impulseRe + p * s.bins + j), hi = _mm512_loadu_ps (s.impulseIm + p * s.bins + j);
#pragma GCC unroll 2
        for (std::size_t r = 0; r < Rows; ++r)
        {
            const size_t x = (size_t) (frame * s.bins + j);
            const __m512 xr = _mm512_loadu_ps (s.framesRe[(size_t) row + r] + x);
            const __m512 xi = _mm512_loadu_ps (s.framesIm[(size_t) row + r] + x);
            rr[0][r] = _mm512_fmadd_ps (hr, xr, rr[0][r]);
            ii[0][r] = _mm512_fmadd_ps (hi, xi, ii[0][r]);
            ri[0][r] = _mm512_fmadd_ps (hr, xi, ri[0][r]);
            ir[0][r] = _mm512_fmadd_ps (hi, xr, ir[0][r]);
#pragma GCC unroll 3
            for (std::size_t f = 1; f < Frames; ++f)
            {
                rr[f][r] = _mm512_fmadd_ps (hr, earlierRe[f - 1][r], rr[f][r]);
                ii[f][r] = _mm512_fmadd_ps (hi, earlierIm[f - 1][r], ii[f][r]);
                ri[f][r] = _mm512_fmadd_ps (hr, earlierIm[f - 1][r], ri[f][r]);
                ir[f][r] = _mm512_fmadd_ps (hi, earlierRe[f - 1][r], ir[f][r]);
            }
#pragma GCC unroll 3
            for (std::size_t e = Frames - 2; e > 0; --e)
            {
                earlierRe[e][r] = earlierRe[e - 1][r];
                earlierIm[e][r] = earlierIm[e - 1][r];
            }
            earlierRe[0][r] = xr;
            earlierIm[0][r] = xi;
        }
    }
#pragma GCC unroll 4
    for (std::size_t f = 0; f < Frames; ++f)
#pragma GCC unroll 2
        for (std::size_t r = 0; r < Rows; ++r)
        {
            float* outRe = s.outRe[2 * f + (size_t) row + r];
            float* outIm = s.outIm[2 * f + (size_t) row + r];
            _mm512_storeu_ps (outRe + j, _mm512_sub_ps (rr[f][r], ii[f][r]));
            _mm512_storeu_ps (outIm + j, _mm512_add_ps (ri[f][r], ir[f][r]));
            if (j == 0 && s.packed)
                storeBin ({ _mm512_cvtss_f32 (rr[f][r]), _mm512_cvtss_f32 (ii[f][r]), 0.0f, 0.0f }, true, outRe, outIm);
        }
}

__attribute__ ((target ("avx512f,avx,fma"))) void sumAvx512 (const SpectralSum& s) noexcept
{
    if (s.frames > 1)
    {
        int j = 0;
        for (; j + 16 <= s.bins; j += 16)
            if (s.frames == 2 && s.rows == 2)
                accumulateFramesAvx512<2, 2> (s, 0, j);
            else
                for (int row = 0; row < s.rows; ++row)
                    if (s.frames == 2)
                        accumulateFramesAvx512<1, 2> (s, row, j);
                    else if (s.frames == 3)
                        accumulateFramesAvx512<1, 3> (s, row, j);
                    else
                        accumulateFramesAvx512<1, 4> (s, row, j);
        if (j == s.bins)
            return;
        for (int f = 0; f < s.frames; ++f)
        {
            const SpectralSum one = frameOf (s, f);
            for (int row = 0; row < s.rows; ++row)
                sumAvxFmaFrom (one, row, j);
        }
        return;
    }

    int shared = 0;
    if (s.rows == 2)
        for (; shared + 32 <= s.bins; shared += 32)
            accumulateAvx512<2> (s, 0, shared);
    for (int row = 0; row < s.rows; ++row)
    {
        int j = shared;
        for (; j + 32 <= s.bins; j += 32)
            accumulateAvx512<1> (s, row, j);
        sumAvxFmaFrom (s, row, j);
    }
}

#endif

} // namespace

struct TailKernels
{
    void (*split) (const double*, const double*, const double*, const double*, int, float*, float*) noexcept;
    void (*join) (const float*, const float*, const double*, const double*, int, double*, double*) noexcept;
    void (*sum) (const SpectralSum&) noexcept;
    void (*gather) (const float*, const RadixTwoFft&, int, double*, double*) noexcept;
    void (*read) (const double*, const double*, const RadixTwoFft&, int, double, float*) noexcept;
    void (*addTail) (const float*, double*, int) noexcept;
    void (*widen) (const float*, double*, int) noexcept;
    // The far partitions' steps, in double precision and in pieces.
    void (*levelGather) (const float*, const float*, const RadixTwoFft&, int, double*, double*, int, int) noexcept;
    void (*levelSplit) (const double*, const double*, const double*, const double*, int, double*, double*, int, int) noexcept;
    void (*levelJoin) (const double*, const double*, const double*, const double*, int, double*, double*, int, int) noexcept;
    void (*levelRead) (const double*, const double*, const RadixTwoFft&, int, double, double*, int, int) noexcept;
    void (*levelSum) (const LevelSum&) noexcept;
};

namespace
{
// The transform steps, built once per instruction set (Target is the build's attribute). Where the
// processor has AVX-512, its 256-bit forms reverse and transpose vectors of doubles in fewer shuffles.
#define DREVELRY_TRANSFORM_STEPS(Suffix, Target)                                                                      \
    Target void split##Suffix (const double* re, const double* im, const double* wr, const double* wi, int b,         \
                               float* outRe, float* outIm) noexcept                                                   \
    {                                                                                                                 \
        splitSpectrum (re, im, wr, wi, b, outRe, outIm, 0, b / 2 + 1);                                                \
    }                                                                                                                 \
    Target void join##Suffix (const float* inRe, const float* inIm, const double* wr, const double* wi, int b,        \
                              double* re, double* im) noexcept                                                        \
    {                                                                                                                 \
        joinSpectrum (inRe, inIm, wr, wi, b, re, im, 0, b / 2 + 1);                                                   \
    }                                                                                                                 \
    Target void gather##Suffix (const float* frame, const RadixTwoFft& fft, int b, double* re, double* im) noexcept   \
    {                                                                                                                 \
        gatherQuads (frame, frame + b, fft, b, re, im, 0, b / 4);                                                     \
    }                                                                                                                 \
    Target void read##Suffix (const double* re, const double* im, const RadixTwoFft& fft, int b, double scale,        \
                              float* lastHalf) noexcept                                                               \
    {                                                                                                                 \
        readQuads (re, im, fft, b, scale, lastHalf, 0, b / 4);                                                        \
    }                                                                                                                 \
    Target void levelGather##Suffix (const float* early, const float* late, const RadixTwoFft& fft, int b,           \
                                     double* re, double* im, int first, int end) noexcept                            \
    {                                                                                                                 \
        gatherQuads (early, late, fft, b, re, im, first, end);                                                        \
    }                                                                                                                 \
    Target void levelSplit##Suffix (const double* re, const double* im, const double* wr, const double* wi, int b,    \
                                    double* outRe, double* outIm, int first, int end) noexcept                        \
    {                                                                                                                 \
        splitSpectrum (re, im, wr, wi, b, outRe, outIm, first, end);                                                  \
    }                                                                                                                 \
    Target void levelJoin##Suffix (const double* inRe, const double* inIm, const double* wr, const double* wi, int b,  \
                                   double* re, double* im, int first, int end) noexcept                               \
    {                                                                                                                 \
        joinSpectrum (inRe, inIm, wr, wi, b, re, im, first, end);                                                     \
    }                                                                                                                 \
    Target void levelRead##Suffix (const double* re, const double* im, const RadixTwoFft& fft, int b, double scale,   \
                                   double* lastHalf, int first, int end) noexcept                                     \
    {                                                                                                                 \
        readQuads (re, im, fft, b, scale, lastHalf, first, end);                                                      \
    }                                                                                                                 \
    Target void levelSum##Suffix (const LevelSum& s) noexcept                                                         \
    {                                                                                                                 \
        levelSum (s);                                                                                                 \
    }

DREVELRY_TRANSFORM_STEPS (Portable, )

void sumPortable (const SpectralSum& s) noexcept
{
    for (int f = 0; f < s.frames; ++f)
    {
        const SpectralSum one = frameOf (s, f);
        for (int row = 0; row < s.rows; ++row)
            spectralSum (one, row);
    }
}

// Widening and adding round the same at any width, so every build gives the same values.
__attribute__ ((always_inline)) inline void addWidened (const float* tail, double* out, int m) noexcept
{
    for (int i = 0; i < m; ++i)
        out[i] += (double) tail[i];
}

__attribute__ ((always_inline)) inline void copyWidened (const float* input, double* out, int m) noexcept
{
    for (int i = 0; i < m; ++i)
        out[i] = (double) input[i];
}

void addTailPortable (const float* tail, double* out, int m) noexcept
{
    addWidened (tail, out, m);
}

void widenPortable (const float* input, double* out, int m) noexcept
{
    copyWidened (input, out, m);
}

#if defined(__x86_64__) || defined(__i386__)
DREVELRY_TRANSFORM_STEPS (Avx, __attribute__ ((target ("avx"))))
DREVELRY_TRANSFORM_STEPS (Avx512, __attribute__ ((target ("avx512f,avx512vl,avx512dq,avx512bw"))))

__attribute__ ((target ("avx"))) void addTailAvx (const float* tail, double* out, int m) noexcept
{
    addWidened (tail, out, m);
}

__attribute__ ((target ("avx512f,avx"))) void addTailAvx512 (const float* tail, double* out, int m) noexcept
{
    addWidened (tail, out, m);
}

__attribute__ ((target ("avx"))) void widenAvx (const float* input, double* out, int m) noexcept
{
    copyWidened (input, out, m);
}

__attribute__ ((target ("avx512f,avx"))) void widenAvx512 (const float* input, double* out, int m) noexcept
{
    copyWidened (input, out, m);
}
#endif
#undef DREVELRY_TRANSFORM_STEPS

const TailKernels& selectTailKernels (SimdPath widest) noexcept
{
    static const TailKernels portable { &splitPortable,       &joinPortable,       &sumPortable,     &gatherPortable,
                                        &readPortable,        &addTailPortable,    &widenPortable,   &levelGatherPortable,
                                        &levelSplitPortable,  &levelJoinPortable,  &levelReadPortable, &levelSumPortable };
#if defined(__x86_64__) || defined(__i386__)
    static const TailKernels avx { &splitAvx,      &joinAvx,      &sumAvxFma,      &gatherAvx,
                                   &readAvx,       &addTailAvx,   &widenAvx,       &levelGatherAvx,
                                   &levelSplitAvx, &levelJoinAvx, &levelReadAvx,   &levelSumAvx };
    static const TailKernels avx512 { &splitAvx512,      &joinAvx512,      &sumAvx512,       &gatherAvx512,
                                      &readAvx512,       &addTailAvx512,   &widenAvx512,     &levelGatherAvx512,
                                      &levelSplitAvx512, &levelJoinAvx512, &levelReadAvx512, &levelSumAvx512 };
    return pickByPath (widest, portable, avx, avx512);
#else
    (void) widest;
    return portable;
#endif
}
} // namespace

void PartitionedConvolver::prepare (int newBlockSize, int newImpulseCount, int newImpulseLength, int newRowCount,
                                    SimdPath widest)
{
    blockSize = std::max (newBlockSize, 1);
    impulseCount = std::max (newImpulseCount, 1);
    impulseLength = std::max (newImpulseLength, 1);
    rowCount = std::max (newRowCount, 1);
    tailPartitions = std::max ((impulseLength - 1) / blockSize, 0);
    planLevels();
    fftSize = 2 * blockSize;
    ringSlots = tailPartitions + maxFrames - 1;

    const int b = blockSize;
    const int p = tailPartitions;

    // Chosen here rather than as the library loads: a convolver prepared during static
    // initialisation would otherwise meet kernels not yet chosen. The audio thread then passes no guard.
    tailKernels = &selectTailKernels (widest);
    headKernel = firDoubleKernel (widest);
    fft.prepare (b, widest);

    splitRe.resize ((size_t) (b / 2 + 1));
    splitIm.resize ((size_t) (b / 2 + 1));
    for (int k = 0; k <= b / 2; ++k)
    {
        const double angle = -twoPi * k / fftSize;
        splitRe[(size_t) k] = std::cos (angle);
        splitIm[(size_t) k] = std::sin (angle);
    }

    workRe.assign ((size_t) b, 0.0);
    workIm.assign ((size_t) b, 0.0);
    int largestLevel = 0, farthestOffset = 0;
    for (const auto& level : levels)
    {
        largestLevel = std::max (largestLevel, level.size);
        farthestOffset = std::max (farthestOffset, level.offset);
    }
    paddedTaps.assign ((size_t) std::max (fftSize, 2 * largestLevel), 0.0);
    levelLoadRe.assign ((size_t) largestLevel, 0.0);
    levelLoadIm.assign ((size_t) largestLevel, 0.0);
    for (auto& level : levels)
        prepareLevel (level, widest);
    chunkBins = std::min (b, 32);
    transformRe.assign ((size_t) b, 0.0f);
    transformIm.assign ((size_t) b, 0.0f);
    for (auto* accum : { &accumRe, &accumIm })
        for (auto& vector : *accum)
            vector.assign ((size_t) b, 0.0f);

    headTaps.assign ((size_t) (impulseCount * b), 0.0);
    impulseSpectrumRe.assign ((size_t) (impulseCount * p * b), 0.0f);
    impulseSpectrumIm.assign ((size_t) (impulseCount * p * b), 0.0f);

    rows.resize ((size_t) rowCount);
    for (auto& row : rows)
    {
        // A block never exceeds the room, so the head always sees one contiguous window.
        row.history.prepare (b, std::max (historyCapacity, b));
        row.frame.assign ((size_t) fftSize, 0.0f);
        row.spectrumRe.assign ((size_t) (ringSlots * b), 0.0f);
        row.spectrumIm.assign ((size_t) (ringSlots * b), 0.0f);
        row.tailOutputs.assign ((size_t) (maxFrames * impulseCount * b), 0.0f);
        row.tailSlot = 0;
        row.tailsAhead = 0;
        row.fill = 0;
        row.ringIndex = 0;

        // The input stays until the job of the partition after the one it completes is over; the
        // output is written at most the farthest offset ahead.
        row.recentInput.assign (levels.empty() ? 0 : (size_t) powerOfTwoAtLeast (3 * largestLevel), 0.0f);
        row.farOutput.resize (levels.empty() ? 0 : (size_t) impulseCount);
        for (auto& output : row.farOutput)
            output.assign ((size_t) powerOfTwoAtLeast (farthestOffset + b), 0.0);
        row.readScratch.assign ((size_t) largestLevel, 0.0);
        row.levels.resize (levels.size());
        for (size_t l = 0; l < levels.size(); ++l)
        {
            const auto spectra = (size_t) levels[l].partitions * (size_t) levels[l].size;
            auto& levelRow = row.levels[l];
            levelRow.spectraRe.assign (spectra, 0.0);
            levelRow.spectraIm.assign (spectra, 0.0);
            levelRow.workRe.resize ((size_t) impulseCount);
            levelRow.workIm.resize ((size_t) impulseCount);
            for (int k = 0; k < impulseCount; ++k)
            {
                levelRow.workRe[(size_t) k].assign ((size_t) levels[l].size, 0.0);
                levelRow.workIm[(size_t) k].assign ((size_t) levels[l].size, 0.0);
            }
        }
        row.samples = 0;
    }
}

void PartitionedConvolver::planLevels()
{
    levels.clear();
    const int b = blockSize;
    // The smallest far partition, and the uniform partitions it needs ahead of it for its job to be
    // over before its output sounds.
    const int smallest = std::max (2 * b, 64);
    const int uniform = std::max (uniformPartitions, (2 * smallest - b + b - 1) / b - 1);
    if (tailPartitions <= uniform || smallest > largestPartition)
        return;

    tailPartitions = uniform;
    int offset = (uniform + 1) * b;
    int size = smallest;
    while (offset < impulseLength)
    {
        const int remaining = impulseLength - offset;
        // As large as the offset allows, and no larger than what is left to cover.
        while (2 * size <= largestPartition && 4 * size - b <= offset && size < remaining)
            size *= 2;
        int count = (remaining + size - 1) / size;
        // Where a larger size may follow, only as many as take the offset to where it can.
        if (2 * size <= largestPartition && size < remaining)
            count = std::clamp ((4 * size - b - offset + size - 1) / size, 1, count);
        offset += count * size;
        if (! levels.empty() && levels.back().size == size)
        {
            levels.back().partitions += count;
            continue;
        }
        ConvolverLevel level;
        level.size = size;
        level.partitions = count;
        level.offset = offset - count * size;
        level.blocks = size / b;
        levels.push_back (std::move (level));
    }
}

void PartitionedConvolver::prepareLevel (ConvolverLevel& level, SimdPath widest)
{
    const int n = level.size;
    level.fft.prepare (n, widest);
    level.splitRe.resize ((size_t) (n / 2 + 1));
    level.splitIm.resize ((size_t) (n / 2 + 1));
    for (int k = 0; k <= n / 2; ++k)
    {
        const double angle = -twoPi * k / (2 * n);
        level.splitRe[(size_t) k] = std::cos (angle);
        level.splitIm[(size_t) k] = std::sin (angle);
    }
    const auto spectra = (size_t) impulseCount * (size_t) level.partitions * (size_t) n;
    level.impulseRe.assign (spectra, 0.0);
    level.impulseIm.assign (spectra, 0.0);

    // Rough costs, in butterflies: a transform of `points` without its first two stages; the job with
    // transforms whose short stages run on blocks of that many points.
    const auto transformCost = [] (int points) { return points / 2.0 * std::max (std::log2 (points) - 2.0, 1.0); };
    const auto jobCost = [&] (int points) {
        const double longStages = n / 2.0 * std::log2 (n / points);
        const double transform = n / points * transformCost (points) + longStages;
        return 2.0 * n + transform + n + impulseCount * (level.partitions * (double) n + n + transform + 2.0 * n);
    };
    // Blocks short enough that one fits in a block's share of the job.
    int blockPoints = std::min (n, 256);
    while (blockPoints > 16 && transformCost (blockPoints) > jobCost (blockPoints) / level.blocks)
        blockPoints /= 2;
    level.blockFft.prepare (blockPoints, widest);
    const double share = jobCost (blockPoints) / level.blocks;

    // The job's steps in order, none costing more than a share where it can be cut, then cut into
    // one slice per block by their running cost.
    using Kind = LevelStep::Kind;
    level.steps.clear();
    const auto pieces = [&] (Kind kind, int impulse, int stage, int total, double costEach) {
        int piece = std::max (1, (int) (share / costEach));
        if (piece >= 8)
            piece -= piece % 8;
        for (int first = 0; first < total; first += piece)
        {
            const int count = std::min (piece, total - first);
            level.steps.push_back ({ kind, impulse, stage, first, count, costEach * count });
        }
    };
    pieces (Kind::gather, 0, 0, n / 4, 8.0);
    pieces (Kind::forwardBlocks, 0, 0, n / blockPoints, transformCost (blockPoints));
    for (int stage = 2 * blockPoints; stage <= n; stage *= 2)
        pieces (Kind::forwardStage, 0, stage, n / 2, 1.0);
    pieces (Kind::split, 0, 0, n / 2 + 1, 2.0);
    for (int k = 0; k < impulseCount; ++k)
    {
        pieces (Kind::sum, k, 0, n, level.partitions);
        pieces (Kind::join, k, 0, n / 2 + 1, 2.0);
        for (int stage = n; stage >= 2 * blockPoints; stage /= 2)
            pieces (Kind::inverseStage, k, stage, n / 2, 1.0);
        pieces (Kind::inverseBlocks, k, 0, n / blockPoints, transformCost (blockPoints));
        pieces (Kind::read, k, 0, n / 4, 8.0);
    }

    double total = 0.0;
    for (const auto& step : level.steps)
        total += step.cost;
    level.sliceStart.assign ((size_t) level.blocks + 1, (int) level.steps.size());
    double before = 0.0;
    int slice = 0;
    for (size_t i = 0; i < level.steps.size(); ++i)
    {
        const int due = std::min ((int) (before * level.blocks / total), level.blocks - 1);
        for (; slice <= due; ++slice)
            level.sliceStart[(size_t) slice] = (int) i;
        before += level.steps[i].cost;
    }
}

template <typename Sample>
void PartitionedConvolver::loadTaps (int impulse, const Sample* taps, int count) noexcept
{
    if (impulse < 0 || impulse >= impulseCount)
        return;

    const int b = blockSize;
    count = std::max (count, 0);

    double* head = headTaps.data() + impulse * b;
    for (int i = 0; i < b; ++i)
        head[i] = i < count ? (double) taps[i] : 0.0;

    for (int p = 0; p < tailPartitions; ++p)
    {
        const int first = (p + 1) * b;
        const int available = std::clamp (count - first, 0, b);
        const Sample* partition = taps + std::min (first, count);
        std::fill (std::copy (partition, partition + available, paddedTaps.begin()), paddedTaps.begin() + fftSize, 0.0);
        const size_t offset = (size_t) (b * impulse * tailPartitions);
        forwardTransform (paddedTaps.data(), impulseSpectrumRe.data() + offset, impulseSpectrumIm.data() + offset, p,
                          tailPartitions);
    }

    for (auto& level : levels)
        for (int p = 0; p < level.partitions; ++p)
        {
            const int first = level.offset + p * level.size;
            const int available = std::clamp (count - first, 0, level.size);
            const Sample* partition = taps + std::min (first, count);
            std::fill (std::copy (partition, partition + available, paddedTaps.begin()),
                       paddedTaps.begin() + 2 * level.size, 0.0);
            loadLevelPartition (level, impulse, p);
        }
}

void PartitionedConvolver::loadLevelPartition (ConvolverLevel& level, int impulse, int p) noexcept
{
    const int n = level.size;
    double* re = levelLoadRe.data();
    double* im = levelLoadIm.data();
    const double* frame = paddedTaps.data();
    gatherQuads (frame, frame + n, level.fft, n, re, im, 0, n / 4);
    level.fft.forwardPermutedAfterQuads (re, im);
    const size_t at = ((size_t) impulse * (size_t) level.partitions + (size_t) p) * (size_t) n;
    splitSpectrum (re, im, level.splitRe.data(), level.splitIm.data(), n, level.impulseRe.data() + at,
                   level.impulseIm.data() + at, 0, n / 2 + 1);
}

void PartitionedConvolver::loadImpulseChannel (int impulse, const double* taps, int count) noexcept
{
    loadTaps (impulse, taps, count);
}

void PartitionedConvolver::loadImpulse (const float* taps, int count) noexcept
{
    loadTaps (0, taps, count);
}

// Real transform of the 2B samples of frame through a B-point complex transform of sample pairs and
// the split step; stored packed, Nyquist beside DC.
template <typename Sample>
void PartitionedConvolver::forwardTransform (const Sample* frame, float* setRe, float* setIm, int slot, int slots) noexcept
{
    const int b = blockSize;
    double* re = workRe.data();
    double* im = workIm.data();

    if (b >= 4)
    {
        if constexpr (std::is_same_v<Sample, float>)
            tailKernels->gather (frame, fft, b, re, im);
        else
            gatherQuads (frame, frame + b, fft, b, re, im, 0, b / 4);
        fft.forwardPermutedAfterQuads (re, im);
    }
    else
    {
        for (int i = 0; i < b; ++i)
        {
            const size_t permuted = (size_t) fft.permutedIndex (i);
            re[permuted] = (double) frame[2 * i];
            im[permuted] = (double) frame[2 * i + 1];
        }
        fft.forwardPermuted (re, im);
    }
    tailKernels->split (re, im, splitRe.data(), splitIm.data(), b, transformRe.data(), transformIm.data());

    const int w = chunkBins;
    for (int first = 0; first < b; first += w)
    {
        const size_t to = (size_t) (first * slots + slot * w);
        std::copy_n (transformRe.begin() + first, w, setRe + to);
        std::copy_n (transformIm.begin() + first, w, setIm + to);
    }
}

// Undoes the split without its halving (the complex inverse then carries a factor 2B) and writes the
// last B of the 2B time samples, the part overlap-save keeps.
void PartitionedConvolver::inverseTransform (const float* spectrumRe, const float* spectrumIm, float* lastHalf) noexcept
{
    const int b = blockSize;
    double* re = workRe.data();
    double* im = workIm.data();
    const double scale = 1.0 / fftSize;

    tailKernels->join (spectrumRe, spectrumIm, splitRe.data(), splitIm.data(), b, re, im);

    if (b >= 4)
    {
        fft.inverseUnscaledBeforeQuads (re, im);
        tailKernels->read (re, im, fft, b, scale, lastHalf);
        return;
    }

    // With a single element the last half is its imaginary part alone.
    fft.inverseUnscaledToPermuted (re, im);
    for (int n = b / 2; n < b; ++n)
    {
        const size_t slot = (size_t) fft.permutedIndex (n);
        const int t = 2 * n - b;
        if (t >= 0)
            lastHalf[t] = (float) (re[slot] * scale);
        lastHalf[t + 1] = (float) (im[slot] * scale);
    }
}

void PartitionedConvolver::computeTails (ConvolverRow* const* tailRows, int tailRowCount, const float* const* ahead,
                                         int blocksAhead) noexcept
{
    const int b = blockSize;
    const int partitions = tailPartitions;
    const int slots = ringSlots;
    const int w = chunkBins;
    const int frames = 1 + blocksAhead;
    const auto transformFrame = [&] (ConvolverRow& row) {
        row.ringIndex = (row.ringIndex + slots - 1) % slots;
        forwardTransform (row.frame.data(), row.spectrumRe.data(), row.spectrumIm.data(), row.ringIndex, slots);
        std::copy (row.frame.begin() + b, row.frame.end(), row.frame.begin());
    };

    for (int r = 0; r < tailRowCount; ++r)
    {
        transformFrame (*tailRows[r]);
        for (int f = 1; f < frames; ++f)
        {
            std::copy_n (ahead[r] + (f - 1) * b, b, tailRows[r]->frame.begin() + b);
            transformFrame (*tailRows[r]);
        }
        tailRows[r]->tailsAhead = blocksAhead;
    }
    // The completed frame's newest spectrum, a slot after the next frame's for each that joined.
    const int first = (tailRows[0]->ringIndex + frames - 1) % slots;

    for (int k = 0; k < impulseCount; ++k)
    {
        const size_t impulseOffset = (size_t) (b * k * partitions);
        for (int bin = 0; bin < b; bin += w)
        {
            SpectralSum sum { impulseSpectrumRe.data() + impulseOffset + (size_t) (bin * partitions),
                              impulseSpectrumIm.data() + impulseOffset + (size_t) (bin * partitions),
                              {}, {}, {}, {}, tailRowCount, w, partitions, slots, first, frames, bin == 0 };
            for (int r = 0; r < tailRowCount; ++r)
            {
                sum.framesRe[(size_t) r] = tailRows[r]->spectrumRe.data() + bin * slots;
                sum.framesIm[(size_t) r] = tailRows[r]->spectrumIm.data() + bin * slots;
                for (int f = 0; f < frames; ++f)
                {
                    sum.outRe[(size_t) (2 * f + r)] = accumRe[(size_t) (2 * f + r)].data() + bin;
                    sum.outIm[(size_t) (2 * f + r)] = accumIm[(size_t) (2 * f + r)].data() + bin;
                }
            }
            tailKernels->sum (sum);
        }
        for (int r = 0; r < tailRowCount; ++r)
            for (int f = 0; f < frames; ++f)
            {
                const auto out = (size_t) (((tailRows[r]->tailSlot + f) % maxFrames * impulseCount + k) * b);
                inverseTransform (accumRe[(size_t) (2 * f + r)].data(), accumIm[(size_t) (2 * f + r)].data(),
                                  tailRows[r]->tailOutputs.data() + out);
            }
    }
}

void PartitionedConvolver::run (const ConvolverInput* inputs, int inputCount, int count) noexcept
{
    const int b = blockSize;
    std::array<ConvolverRow*, 2> active {};
    for (int r = 0; r < inputCount; ++r)
        active[(size_t) r] = &rows[(size_t) inputs[r].row];

    for (int done = 0; done < count;)
    {
        const int m = std::min (b - active[0]->fill, count - done);
        for (int r = 0; r < inputCount; ++r)
        {
            ConvolverRow& row = *active[(size_t) r];
            const float* input = inputs[r].input + done;
            double* newest = row.history.makeRoom (m);
            tailKernels->widen (input, newest, m);
            const double* window = newest - (b - 1);
            if (tailPartitions > 0 && row.tailsAhead == 0)
                std::copy (input, input + m, row.frame.begin() + b + row.fill);

            const float* tail = row.tailOutputs.data() + (size_t) (row.tailSlot * impulseCount * b + row.fill);
            for (int k = 0; k < impulseCount; ++k)
            {
                double* out = inputs[r].outputs[k] + done;
                headKernel (headTaps.data() + k * b, b, window, out, m);
                tailKernels->addTail (tail + k * b, out, m);
            }
            if (! levels.empty())
                exchangeFar (row, input, inputs[r].outputs, done, m);
            row.fill += m;
            row.samples += m;
        }
        done += m;

        if (active[0]->fill == b)
        {
            for (int r = 0; r < inputCount; ++r)
                active[(size_t) r]->fill = 0;
            if (tailPartitions == 0)
                continue;
            // A block whose tail was summed with an earlier one only takes that up: its spectrum is in
            // the ring, and the last of those blocks' samples are already in the first half of the frame.
            if (active[0]->tailsAhead > 0)
            {
                for (int r = 0; r < inputCount; ++r)
                {
                    ConvolverRow& row = *active[(size_t) r];
                    row.tailSlot = (row.tailSlot + 1) % maxFrames;
                    --row.tailsAhead;
                }
            }
            else
            {
                std::array<const float*, 2> ahead {};
                for (int r = 0; r < inputCount; ++r)
                    ahead[(size_t) r] = inputs[r].input + done;
                computeTails (active.data(), inputCount, ahead.data(), std::min ((count - done) / b, maxFrames - 1));
            }
            for (int r = 0; r < inputCount; ++r)
                runLevelSlices (*active[(size_t) r]);
        }
    }
}

void PartitionedConvolver::exchangeFar (ConvolverRow& row, const float* input, double* const* outputs, int done, int m) noexcept
{
    const auto inputMask = (std::int64_t) row.recentInput.size() - 1;
    for (int i = 0; i < m;)
    {
        const auto at = (size_t) ((row.samples + i) & inputMask);
        const int run = std::min (m - i, (int) (row.recentInput.size() - at));
        std::copy_n (input + i, run, row.recentInput.begin() + (std::ptrdiff_t) at);
        i += run;
    }
    for (int k = 0; k < impulseCount; ++k)
    {
        auto& far = row.farOutput[(size_t) k];
        const auto mask = (std::int64_t) far.size() - 1;
        double* out = outputs[k] + done;
        for (int i = 0; i < m; ++i)
        {
            double& slot = far[(size_t) ((row.samples + i) & mask)];
            out[i] += slot;
            slot = 0.0;
        }
    }
}

void PartitionedConvolver::runLevelSlices (ConvolverRow& row) noexcept
{
    const std::int64_t completed = row.samples / blockSize;
    for (size_t l = 0; l < levels.size(); ++l)
    {
        const auto& level = levels[l];
        // Job j runs in the blocks of partition j + 1, from the one that completes partition j on.
        if (completed < level.blocks)
            continue;
        const std::int64_t job = completed / level.blocks - 1;
        const auto slice = (size_t) (completed % level.blocks);
        for (int i = level.sliceStart[slice]; i < level.sliceStart[slice + 1]; ++i)
            runLevelStep (row, level, row.levels[l], level.steps[(size_t) i], job);
    }
}

void PartitionedConvolver::runLevelStep (ConvolverRow& row, const ConvolverLevel& level, ConvolverLevelRow& levelRow,
                                         const LevelStep& step, std::int64_t job) noexcept
{
    using Kind = LevelStep::Kind;
    const int n = level.size;
    const int end = step.first + step.count;
    double* re = levelRow.workRe[(size_t) step.impulse].data();
    double* im = levelRow.workIm[(size_t) step.impulse].data();
    const int blockPoints = level.blockFft.size();
    const int newestSlot = (int) (job % level.partitions);

    switch (step.kind)
    {
        case Kind::gather:
        {
            // The frame of partitions job - 1 and job.
            const auto mask = (std::int64_t) row.recentInput.size() - 1;
            const float* early = row.recentInput.data() + (((job - 1) * n) & mask);
            const float* late = row.recentInput.data() + ((job * n) & mask);
            tailKernels->levelGather (early, late, level.fft, n, re, im, step.first, end);
            break;
        }
        case Kind::forwardBlocks:
            for (int block = step.first; block < end; ++block)
                level.blockFft.forwardPermutedAfterQuads (re + block * blockPoints, im + block * blockPoints);
            break;
        case Kind::forwardStage:
            level.fft.forwardStage (re, im, step.stage, step.first, step.count);
            break;
        case Kind::split:
        {
            const auto at = (size_t) newestSlot * (size_t) n;
            tailKernels->levelSplit (re, im, level.splitRe.data(), level.splitIm.data(), n,
                                     levelRow.spectraRe.data() + at, levelRow.spectraIm.data() + at, step.first, end);
            break;
        }
        case Kind::sum:
        {
            const auto at = (size_t) step.impulse * (size_t) level.partitions * (size_t) n;
            tailKernels->levelSum ({ level.impulseRe.data() + at, level.impulseIm.data() + at, levelRow.spectraRe.data(),
                                     levelRow.spectraIm.data(), re, im, n, level.partitions, newestSlot, step.first, end });
            break;
        }
        case Kind::join:
            tailKernels->levelJoin (re, im, level.splitRe.data(), level.splitIm.data(), n, re, im, step.first, end);
            break;
        case Kind::inverseStage:
            level.fft.inverseStage (re, im, step.stage, step.first, step.count);
            break;
        case Kind::inverseBlocks:
            for (int block = step.first; block < end; ++block)
                level.blockFft.inverseUnscaledBeforeQuads (re + block * blockPoints, im + block * blockPoints);
            break;
        case Kind::read:
        {
            // Partition job's output sounds from job n + offset on: its quads give two runs of samples.
            double* scratch = row.readScratch.data();
            tailKernels->levelRead (re, im, level.fft, n, 1.0 / (2 * n), scratch, step.first, end);
            auto& far = row.farOutput[(size_t) step.impulse];
            const auto mask = (std::int64_t) far.size() - 1;
            const std::int64_t start = job * n + level.offset;
            for (const int from : { 2 * step.first, n / 2 + 2 * step.first })
                for (int t = from; t < from + 2 * step.count; ++t)
                    far[(size_t) ((start + t) & mask)] += scratch[t];
            break;
        }
    }
}

void PartitionedConvolver::process (int rowIndex, const float* input, int count, double* const* outputs) noexcept
{
    if (rowIndex < 0 || rowIndex >= (int) rows.size())
        return;

    const ConvolverInput single { rowIndex, input, outputs };
    run (&single, 1, count);
}

void PartitionedConvolver::processPair (ConvolverInput first, ConvolverInput second, int count) noexcept
{
    const auto valid = [this] (int row) { return row >= 0 && row < (int) rows.size(); };
    if (valid (first.row) && valid (second.row) && first.row != second.row)
    {
        const ConvolverRow& a = rows[(size_t) first.row];
        const ConvolverRow& b = rows[(size_t) second.row];
        if (a.fill == b.fill && a.ringIndex == b.ringIndex && a.tailsAhead == b.tailsAhead)
        {
            const ConvolverInput pair[] { first, second };
            run (pair, 2, count);
            return;
        }
    }
    process (first.row, first.input, count, first.outputs);
    process (second.row, second.input, count, second.outputs);
}

void PartitionedConvolver::reset() noexcept
{
    for (auto& row : rows)
    {
        row.history.clear();
        zero (row.frame);
        zero (row.spectrumRe);
        zero (row.spectrumIm);
        zero (row.tailOutputs);
        row.tailSlot = 0;
        row.tailsAhead = 0;
        row.fill = 0;
        row.ringIndex = 0;
        zero (row.recentInput);
        for (auto& output : row.farOutput)
            zero (output);
        for (auto& levelRow : row.levels)
        {
            zero (levelRow.spectraRe);
            zero (levelRow.spectraIm);
            for (auto* set : { &levelRow.workRe, &levelRow.workIm })
                for (auto& work : *set)
                    zero (work);
        }
        row.samples = 0;
    }
}

} // namespace drevelry
