#include "modules/dsp/VectorMath.h"
#include "modules/dsp/FirKernels.h"

#include <cmath>
#include <cstring>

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
 #define DREVELRY_VECTOR_MATH 1
#else
 #define DREVELRY_VECTOR_MATH 0
#endif

namespace drevelry
{

namespace
{

template <typename Sample, Sample (*function) (Sample)>
void scalarMap (const Sample* in, Sample* out, int n) noexcept
{
    for (int i = 0; i < n; ++i)
        out[i] = function (in[i]);
}

double scalarExp (double x) { return std::exp (x); }
double scalarLog (double x) { return std::log (x); }
float scalarTanh (float x) { return std::tanh (x); }
double scalarTanhDouble (double x) { return std::tanh (x); }

#if DREVELRY_VECTOR_MATH
bool probeAvx2()
{
    unsigned int eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (__get_cpuid_count (7, 0, &eax, &ebx, &ecx, &edx) == 0)
        return false;
    constexpr unsigned int avx2Bit = 1u << 5;
    return (ebx & avx2Bit) != 0;
}

// The last partial vector goes through the same function from a padded copy, so an element's result
// never depends on where in the array it falls.
template <__m256d (*function) (__m256d)>
__attribute__ ((target ("avx2,fma"))) void vectorMapDouble (const double* in, double* out, int n) noexcept
{
    int i = 0;
    for (; i + 4 <= n; i += 4)
        _mm256_storeu_pd (out + i, function (_mm256_loadu_pd (in + i)));
    if (i < n)
    {
        double lanes[4] { 1.0, 1.0, 1.0, 1.0 };
        std::memcpy (lanes, in + i, sizeof (double) * (size_t) (n - i));
        _mm256_storeu_pd (lanes, function (_mm256_loadu_pd (lanes)));
        std::memcpy (out + i, lanes, sizeof (double) * (size_t) (n - i));
    }
}

template <__m256 (*function) (__m256)>
__attribute__ ((target ("avx2,fma"))) void vectorMapFloat (const float* in, float* out, int n) noexcept
{
    int i = 0;
    for (; i + 8 <= n; i += 8)
        _mm256_storeu_ps (out + i, function (_mm256_loadu_ps (in + i)));
    if (i < n)
    {
        float lanes[8] { 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f };
        std::memcpy (lanes, in + i, sizeof (float) * (size_t) (n - i));
        _mm256_storeu_ps (lanes, function (_mm256_loadu_ps (lanes)));
        std::memcpy (out + i, lanes, sizeof (float) * (size_t) (n - i));
    }
}
#else
bool probeAvx2() { return false; }
#endif

} // namespace

bool cpuHasAvx2AndFma()
{
    static const bool available = cpuHasAvxAndFma() && probeAvx2();
    return available;
}

#if DREVELRY_VECTOR_MATH
DoublePair expPair (DoublePair x) noexcept { return _ZGVbN2v_exp (x); }
DoublePair logPair (DoublePair x) noexcept { return _ZGVbN2v_log (x); }
#else
DoublePair expPair (DoublePair x) noexcept { return DoublePair { std::exp (x[0]), std::exp (x[1]) }; }
DoublePair logPair (DoublePair x) noexcept { return DoublePair { std::log (x[0]), std::log (x[1]) }; }
#endif

const VectorMathKernels& vectorMathKernels (bool allowAvx2)
{
    static const VectorMathKernels scalar { &scalarMap<double, scalarExp>, &scalarMap<double, scalarLog>,
                                            &scalarMap<float, scalarTanh>, &scalarMap<double, scalarTanhDouble> };
#if DREVELRY_VECTOR_MATH
    static const VectorMathKernels vector { &vectorMapDouble<_ZGVdN4v_exp>, &vectorMapDouble<_ZGVdN4v_log>,
                                            &vectorMapFloat<_ZGVdN8v_tanhf>, &vectorMapDouble<_ZGVdN4v_tanh> };
    if (allowAvx2 && cpuHasAvx2AndFma())
        return vector;
#else
    (void) allowAvx2;
#endif
    return scalar;
}

} // namespace drevelry
