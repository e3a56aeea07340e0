/*
 * Chooses, once per process, how arrays go through exp, log and tanh: through the C library's
 * vector functions on x86-64 with glibc when the processor has the instructions, otherwise element
 * by element through std::. vectorMathKernels hands out one of up to three static tables of
 * function pointers, and expPair and logPair give two-lane versions for recursions that need one
 * value per channel per step. The wide tables come from one macro that compiles each whole loop
 * for its instruction set, so the choice costs one indirect call per array rather than one per
 * element.
 */
#include "modules/dsp/VectorMath.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>

#if defined(__x86_64__) && defined(__GLIBC__)
 #include <cpuid.h>
 #include <immintrin.h>

// The C library's vector math functions (libmvec), named by the x86-64 vector function ABI: 'd' for
// the AVX2 variant, then the lane count and one 'v' per vector argument.
extern "C" __m128d _ZGVbN2v_exp (__m128d);
extern "C" __m128d _ZGVbN2v_log (__m128d);
extern "C" __m256d _ZGVdN4v_exp (__m256d);
extern "C" __m256d _ZGVdN4v_log (__m256d);
extern "C" __m256 _ZGVdN8v_tanhf (__m256);
extern "C" __m256d _ZGVdN4v_tanh (__m256d);
// 'e': the AVX-512 variants.
extern "C" __m512d _ZGVeN8v_exp (__m512d);
extern "C" __m512d _ZGVeN8v_log (__m512d);
extern "C" __m512 _ZGVeN16v_tanhf (__m512);
extern "C" __m512d _ZGVeN8v_tanh (__m512d);
 // libmvec ships with glibc, so the vector path exists only where both the architecture and the
 // library are present; elsewhere every kernel below is scalar.
 #define DREVELRY_VECTOR_MATH 1
#else
 #define DREVELRY_VECTOR_MATH 0
#endif

namespace drevelry
{

namespace
{

// The function is a template argument rather than a runtime pointer, so each instantiation can
// inline the call inside its loop.
template <typename Sample, Sample (*function) (Sample)>
void scalarMap (const Sample* in, Sample* out, int n) noexcept
{
    for (int i = 0; i < n; ++i)
        out[i] = function (in[i]);
}

// Named wrappers, because the std:: functions are overloaded and their addresses cannot be taken
// as a plain template argument.
double scalarExp (double x) { return std::exp (x); }
double scalarLog (double x) { return std::log (x); }
float scalarTanh (float x) { return std::tanh (x); }
double scalarTanhDouble (double x) { return std::tanh (x); }

#if DREVELRY_VECTOR_MATH
// CPUID leaf 7, subleaf 0 reports the extended features, with AVX2 in bit 5 of EBX; a zero return
// means the processor lacks that leaf, which counts as no AVX2.
bool probeAvx2()
{
    unsigned int eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (__get_cpuid_count (7, 0, &eax, &ebx, &ecx, &edx) == 0)
        return false;
    constexpr unsigned int avx2Bit = 1u << 5;
    return (ebx & avx2Bit) != 0;
}

// An array through a function of the C library, the whole loop compiled for the function's
// instruction set so that each vector costs one call. The last partial vector goes through the same
// function from a padded copy, so an element's result never depends on where in the array it falls.
#define DREVELRY_VECTOR_MAP(Name, Target, Sample, Vector, lanes, load, store)                     \
    template <Vector (*function) (Vector)>                                                       \
    Target void Name (const Sample* in, Sample* out, int n) noexcept                             \
    {                                                                                            \
        int i = 0;                                                                               \
        for (; i + (lanes) <= n; i += (lanes))                                                   \
            store (out + i, function (load (in + i)));                                           \
        if (i < n)                                                                               \
        {                                                                                        \
            Sample padded[lanes];                                                                \
            std::fill (padded, padded + (lanes), Sample (1));                                    \
            std::memcpy (padded, in + i, sizeof (Sample) * (size_t) (n - i));                    \
            store (padded, function (load (padded)));                                            \
            std::memcpy (out + i, padded, sizeof (Sample) * (size_t) (n - i));                   \
        }                                                                                        \
    }

// The AVX2 kernels take four doubles or eight floats per call, the AVX-512 ones eight or sixteen.
// In the tail the unused lanes hold 1, which every one of these functions takes without an
// infinity or NaN, and their results are discarded.
DREVELRY_VECTOR_MAP (mapDouble4, __attribute__ ((target ("avx2,fma"))), double, __m256d, 4, _mm256_loadu_pd,
                     _mm256_storeu_pd)
DREVELRY_VECTOR_MAP (mapFloat8, __attribute__ ((target ("avx2,fma"))), float, __m256, 8, _mm256_loadu_ps,
                     _mm256_storeu_ps)
DREVELRY_VECTOR_MAP (mapDouble8, __attribute__ ((target ("avx512f,fma"))), double, __m512d, 8, _mm512_loadu_pd,
                     _mm512_storeu_pd)
DREVELRY_VECTOR_MAP (mapFloat16, __attribute__ ((target ("avx512f,fma"))), float, __m512, 16, _mm512_loadu_ps,
                     _mm512_storeu_ps)
#undef DREVELRY_VECTOR_MAP
#else
bool probeAvx2() { return false; }
#endif

} // namespace

bool cpuHasAvx2AndFma()
{
    // Computed on the first call and cached; AVX2 counts only when the AVX and FMA check passes as
    // well.
    static const bool available = cpuHasAvxAndFma() && probeAvx2();
    return available;
}

#if DREVELRY_VECTOR_MATH
// The two-lane SSE variants need nothing beyond baseline x86-64, so they are called without a
// processor check.
DoublePair expPair (DoublePair x) noexcept { return _ZGVbN2v_exp (x); }
DoublePair logPair (DoublePair x) noexcept { return _ZGVbN2v_log (x); }
#else
DoublePair expPair (DoublePair x) noexcept { return DoublePair { std::exp (x[0]), std::exp (x[1]) }; }
DoublePair logPair (DoublePair x) noexcept { return DoublePair { std::log (x[0]), std::log (x[1]) }; }
#endif

// Prefers the AVX-512 table only when it is asked for and present, then the 256-bit table for any
// request other than portable when AVX2 and FMA are present, then scalar. For example, asking for
// avx512 on a processor with AVX2 but no AVX-512 gives the 256-bit table.
const VectorMathKernels& vectorMathKernels (SimdPath widest)
{
    static const VectorMathKernels scalar { &scalarMap<double, scalarExp>, &scalarMap<double, scalarLog>,
                                            &scalarMap<float, scalarTanh>, &scalarMap<double, scalarTanhDouble> };
#if DREVELRY_VECTOR_MATH
    static const VectorMathKernels vector { &mapDouble4<_ZGVdN4v_exp>, &mapDouble4<_ZGVdN4v_log>,
                                            &mapFloat8<_ZGVdN8v_tanhf>, &mapDouble4<_ZGVdN4v_tanh> };
    static const VectorMathKernels vector512 { &mapDouble8<_ZGVeN8v_exp>, &mapDouble8<_ZGVeN8v_log>,
                                               &mapFloat16<_ZGVeN16v_tanhf>, &mapDouble8<_ZGVeN8v_tanh> };
    if (widest == SimdPath::avx512 && cpuHasAvx512())
        return vector512;
    if (widest != SimdPath::portable && cpuHasAvx2AndFma())
        return vector;
#else
    (void) widest;
#endif
    return scalar;
}

} // namespace drevelry
