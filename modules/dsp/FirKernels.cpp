#include "modules/dsp/FirKernels.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
 #include <cpuid.h>
 #include <immintrin.h>
 #define DREVELRY_X86 1
#else
 #define DREVELRY_X86 0
#endif

namespace drevelry
{

namespace
{

#if DREVELRY_X86
bool probeAvxAndFma()
{
    unsigned int eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (__get_cpuid (1, &eax, &ebx, &ecx, &edx) == 0)
        return false;

    constexpr unsigned int fmaBit = 1u << 12, osxsaveBit = 1u << 27, avxBit = 1u << 28;
    if ((ecx & (fmaBit | osxsaveBit | avxBit)) != (fmaBit | osxsaveBit | avxBit))
        return false;

    // XGETBV exists only once OSXSAVE is reported; the OS must save both XMM (bit 1) and YMM (bit 2)
    // state or AVX registers would be lost at a context switch.
    unsigned int xcr0Low = 0, xcr0High = 0;
    __asm__ volatile ("xgetbv" : "=a"(xcr0Low), "=d"(xcr0High) : "c"(0));
    return (xcr0Low & 6u) == 6u;
}

bool probeAvx512()
{
    unsigned int eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (! probeAvxAndFma() || __get_cpuid_count (7, 0, &eax, &ebx, &ecx, &edx) == 0)
        return false;

    // The foundation with the doubleword, byte and vector-length forms that the kernels and the
    // cloned recursions are compiled with.
    constexpr unsigned int avx512Bits = (1u << 16) | (1u << 17) | (1u << 30) | (1u << 31);
    if ((ebx & avx512Bits) != avx512Bits)
        return false;

    // Besides XMM and YMM, the opmask registers (bit 5) and both halves of the ZMM file (bits 6, 7).
    unsigned int xcr0Low = 0, xcr0High = 0;
    __asm__ volatile ("xgetbv" : "=a"(xcr0Low), "=d"(xcr0High) : "c"(0));
    return (xcr0Low & 0xe6u) == 0xe6u;
}
#else
bool probeAvxAndFma() { return false; }
bool probeAvx512() { return false; }
#endif

// Portable path: groups of 8 outputs held as four pairs of doubles (SSE2 registers on x86-64, through
// the compiler's generic vectors so that other processors build it too). Products and sums round
// separately, which is what the reference order promises. The float kernel shares the structure:
// its products are formed four at a time in single precision and widened before the double sum.
typedef double Double2 __attribute__ ((vector_size (16)));
typedef float Float4 __attribute__ ((vector_size (16)));

inline Double2 loadDouble2 (const double* p) noexcept
{
    Double2 v;
    std::memcpy (&v, p, sizeof v);
    return v;
}

inline Float4 loadFloat4 (const float* p) noexcept
{
    Float4 v;
    std::memcpy (&v, p, sizeof v);
    return v;
}

struct OctetAccumulator
{
    static constexpr int outputs = 8;
    Double2 pairs[4] = {};

    void add (double tap, const double* x) noexcept
    {
        const Double2 t = { tap, tap };
#pragma GCC unroll 4
        for (int v = 0; v < 4; ++v)
            pairs[v] += t * loadDouble2 (x + 2 * v);
    }

    void add (float tap, const float* x) noexcept
    {
        const Float4 t = { tap, tap, tap, tap };
        const Float4 low = t * loadFloat4 (x);
        const Float4 high = t * loadFloat4 (x + 4);
        pairs[0] += Double2 { low[0], low[1] };
        pairs[1] += Double2 { low[2], low[3] };
        pairs[2] += Double2 { high[0], high[1] };
        pairs[3] += Double2 { high[2], high[3] };
    }

    template <typename Sample>
    void store (Sample* output) const noexcept
    {
        for (int v = 0; v < 4; ++v)
        {
            output[2 * v] = (Sample) pairs[v][0];
            output[2 * v + 1] = (Sample) pairs[v][1];
        }
    }
};

struct SingleAccumulator
{
    static constexpr int outputs = 1;
    double sum = 0.0;

    void add (double tap, const double* x) noexcept { sum += tap * x[0]; }
    void add (float tap, const float* x) noexcept { sum += (double) (tap * x[0]); }

    template <typename Sample>
    void store (Sample* output) const noexcept
    {
        output[0] = (Sample) sum;
    }
};

template <typename Accumulator, typename Sample>
inline void portableOutputGroup (const Sample* taps, int tapCount, const Sample* newest, Sample* output) noexcept
{
    Accumulator acc;
    int l = 0;
    for (; l + 4 <= tapCount; l += 4)
    {
        acc.add (taps[l], newest - l);
        acc.add (taps[l + 1], newest - l - 1);
        acc.add (taps[l + 2], newest - l - 2);
        acc.add (taps[l + 3], newest - l - 3);
    }
    for (; l < tapCount; ++l)
        acc.add (taps[l], newest - l);
    acc.store (output);
}

template <typename Sample>
void portableConvolve (const Sample* taps, int tapCount, const Sample* input, Sample* output, int count) noexcept
{
    int k = 0;
    for (; k + OctetAccumulator::outputs <= count; k += OctetAccumulator::outputs)
        portableOutputGroup<OctetAccumulator> (taps, tapCount, input + k + tapCount - 1, output + k);
    for (; k < count; ++k)
        portableOutputGroup<SingleAccumulator> (taps, tapCount, input + k + tapCount - 1, output + k);
}

void firConvolveDoublePortable (const double* taps, int tapCount, const double* input, double* output, int count) noexcept
{
    portableConvolve (taps, tapCount, input, output, count);
}

#if DREVELRY_X86
// Compiled for AVX and FMA without raising the baseline of the rest of the build: it runs only when
// the probe allows it.
template <std::size_t Vectors>
__attribute__ ((target ("avx,fma"), always_inline)) inline void avxAccumulateTap (__m256d (&acc)[Vectors], const double* tap,
                                                                                 const double* x) noexcept
{
    const __m256d t = _mm256_broadcast_sd (tap);
#pragma GCC unroll 4
    for (std::size_t v = 0; v < Vectors; ++v)
        acc[v] = _mm256_fmadd_pd (t, _mm256_loadu_pd (x + 4 * v), acc[v]);
}

template <std::size_t Vectors>
__attribute__ ((target ("avx,fma"), always_inline)) inline void avxOutputGroup (const double* taps, int tapCount,
                                                                               const double* newest, double* output) noexcept
{
    __m256d acc[Vectors];
#pragma GCC unroll 4
    for (std::size_t v = 0; v < Vectors; ++v)
        acc[v] = _mm256_setzero_pd();

    int l = 0;
    for (; l + 4 <= tapCount; l += 4)
    {
        avxAccumulateTap (acc, taps + l, newest - l);
        avxAccumulateTap (acc, taps + l + 1, newest - l - 1);
        avxAccumulateTap (acc, taps + l + 2, newest - l - 2);
        avxAccumulateTap (acc, taps + l + 3, newest - l - 3);
    }
    for (; l < tapCount; ++l)
        avxAccumulateTap (acc, taps + l, newest - l);

#pragma GCC unroll 4
    for (std::size_t v = 0; v < Vectors; ++v)
        _mm256_storeu_pd (output + 4 * v, acc[v]);
}

// The 512-bit kernel forms each output exactly as the 256-bit one does (one fused multiply-add per
// tap, taps in ascending order), so the two agree bit for bit; only the number of outputs per
// instruction changes.
template <std::size_t Vectors>
__attribute__ ((target ("avx512f,fma"), always_inline)) inline void avx512AccumulateTap (__m512d (&acc)[Vectors],
                                                                                        const double* tap,
                                                                                        const double* x) noexcept
{
    const __m512d t = _mm512_set1_pd (*tap);
#pragma GCC unroll 4
    for (std::size_t v = 0; v < Vectors; ++v)
        acc[v] = _mm512_fmadd_pd (t, _mm512_loadu_pd (x + 8 * v), acc[v]);
}

template <std::size_t Vectors>
__attribute__ ((target ("avx512f,fma"), always_inline)) inline void avx512OutputGroup (const double* taps, int tapCount,
                                                                                      const double* newest,
                                                                                      double* output) noexcept
{
    __m512d acc[Vectors];
#pragma GCC unroll 4
    for (std::size_t v = 0; v < Vectors; ++v)
        acc[v] = _mm512_setzero_pd();

    int l = 0;
    for (; l + 4 <= tapCount; l += 4)
    {
        avx512AccumulateTap (acc, taps + l, newest - l);
        avx512AccumulateTap (acc, taps + l + 1, newest - l - 1);
        avx512AccumulateTap (acc, taps + l + 2, newest - l - 2);
        avx512AccumulateTap (acc, taps + l + 3, newest - l - 3);
    }
    for (; l < tapCount; ++l)
        avx512AccumulateTap (acc, taps + l, newest - l);

#pragma GCC unroll 4
    for (std::size_t v = 0; v < Vectors; ++v)
        _mm512_storeu_pd (output + 8 * v, acc[v]);
}

// Outputs from k on that the wide groups left over (fewer than eight), four at a time in one
// accumulator with the lanes past count masked off: each output is still one fused multiply-add per
// tap in ascending order, and the masked loads never touch the input beyond its end.
__attribute__ ((target ("avx,fma"))) void firConvolveDoubleTail (const double* taps, int tapCount, const double* input,
                                                                 double* output, int k, int count) noexcept
{
    // Four set lanes then four clear ones: the mask of n lanes starts 4 - n entries in.
    static constexpr long long laneMasks[] { -1, -1, -1, -1, 0, 0, 0, 0 };
    for (; k < count; k += 4)
    {
        const int lanes = std::min (4, count - k);
        const __m256i mask = _mm256_loadu_si256 (reinterpret_cast<const __m256i*> (laneMasks + 4 - lanes));
        __m256d acc = _mm256_setzero_pd();
        const double* newest = input + k + tapCount - 1;
        for (int l = 0; l < tapCount; ++l)
            acc = _mm256_fmadd_pd (_mm256_broadcast_sd (taps + l), _mm256_maskload_pd (newest - l, mask), acc);
        _mm256_maskstore_pd (output + k, mask, acc);
    }
}

__attribute__ ((target ("avx,fma"))) void firConvolveDoubleAvx (const double* taps, int tapCount, const double* input,
                                                                double* output, int count) noexcept
{
    int k = 0;
    for (; k + 16 <= count; k += 16)
        avxOutputGroup<4> (taps, tapCount, input + k + tapCount - 1, output + k);
    for (; k + 8 <= count; k += 8)
        avxOutputGroup<2> (taps, tapCount, input + k + tapCount - 1, output + k);
    firConvolveDoubleTail (taps, tapCount, input, output, k, count);
}

// The same with all the leftover outputs in one 512-bit accumulator.
__attribute__ ((target ("avx512f,fma"))) void firConvolveDoubleTailAvx512 (const double* taps, int tapCount,
                                                                          const double* input, double* output, int k,
                                                                          int count) noexcept
{
    if (k >= count)
        return;
    const auto mask = (__mmask8) ((1u << (count - k)) - 1u);
    __m512d acc = _mm512_setzero_pd();
    const double* newest = input + k + tapCount - 1;
    for (int l = 0; l < tapCount; ++l)
        acc = _mm512_fmadd_pd (_mm512_set1_pd (taps[l]), _mm512_maskz_loadu_pd (mask, newest - l), acc);
    _mm512_mask_storeu_pd (output + k, mask, acc);
}

__attribute__ ((target ("avx512f,fma"))) void firConvolveDoubleAvx512 (const double* taps, int tapCount, const double* input,
                                                                      double* output, int count) noexcept
{
    int k = 0;
    for (; k + 32 <= count; k += 32)
        avx512OutputGroup<4> (taps, tapCount, input + k + tapCount - 1, output + k);
    for (; k + 16 <= count; k += 16)
        avx512OutputGroup<2> (taps, tapCount, input + k + tapCount - 1, output + k);
    for (; k + 8 <= count; k += 8)
        avx512OutputGroup<1> (taps, tapCount, input + k + tapCount - 1, output + k);
    firConvolveDoubleTailAvx512 (taps, tapCount, input, output, k, count);
}
#endif

} // namespace

bool cpuHasAvxAndFma()
{
    static const bool available = probeAvxAndFma();
    return available;
}

bool cpuHasAvx512()
{
    static const bool available = probeAvx512();
    return available;
}

SimdPath availablePath (SimdPath widest)
{
#if DREVELRY_X86
    if (widest == SimdPath::avx512 && cpuHasAvx512())
        return SimdPath::avx512;
    if (widest != SimdPath::portable && cpuHasAvxAndFma())
        return SimdPath::avx;
#else
    (void) widest;
#endif
    return SimdPath::portable;
}

FirDoubleKernel firDoubleKernel (SimdPath widest)
{
#if DREVELRY_X86
    static constexpr FirDoubleKernel portable = &firConvolveDoublePortable, avx = &firConvolveDoubleAvx,
                                     avx512 = &firConvolveDoubleAvx512;
    return pickByPath (widest, portable, avx, avx512);
#else
    (void) widest;
    return &firConvolveDoublePortable;
#endif
}

void firConvolveDouble (const double* taps, int tapCount, const double* input, double* output, int count) noexcept
{
    static const FirDoubleKernel kernel = firDoubleKernel (SimdPath::avx512);
    kernel (taps, tapCount, input, output, count);
}

void firConvolve (const float* taps, int tapCount, const float* input, float* output, int count) noexcept
{
    portableConvolve (taps, tapCount, input, output, count);
}

} // namespace drevelry
