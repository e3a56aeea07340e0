#pragma once

#include "modules/dsp/FirKernels.h"

namespace drevelry
{

// True when the processor has AVX2 and FMA and the operating system saves the YMM registers.
bool cpuHasAvx2AndFma();

// Element-wise functions over arrays, for per-sample gain laws split out of their recursions so that
// the transcendentals run at throughput instead of one latency after another. On processors with
// AVX2 and FMA the values come four (doubles) or eight (floats) at a time from the C library's vector
// math functions, with AVX-512 eight or sixteen; elsewhere from the scalar ones. All agree with std::
// to a few units in the last place. Each element's result depends on its value alone, never on its position or on n, so block
// sizes do not change the output. in and out may be the same array.
struct VectorMathKernels
{
    using DoubleMap = void (*) (const double* in, double* out, int n) noexcept;
    using FloatMap = void (*) (const float* in, float* out, int n) noexcept;

    DoubleMap exp;
    DoubleMap log;
    FloatMap tanh;
    // tanh over doubles, exactly odd as std::tanh is, so that symmetric curves built on it stay symmetric.
    DoubleMap tanhDouble;
};

// The widest allowed kernels the processor has (the 256-bit ones need AVX2 and FMA).
const VectorMathKernels& vectorMathKernels (SimdPath widest);

inline const VectorMathKernels& vectorMath() noexcept
{
    static const VectorMathKernels& kernels = vectorMathKernels (SimdPath::avx512);
    return kernels;
}

// Two doubles side by side, e.g. the left and right channel of a recursion that runs both at once.
using DoublePair = double __attribute__ ((vector_size (16)));

// exp and log of both lanes of a pair in one call, for recursions whose every step needs one: the two
// channels pay one latency instead of two, with no trip through memory. On x86-64 the C library's
// two-lane vector functions (any x86-64 processor has them), elsewhere the scalar ones lane by lane;
// they agree with std:: to a few units in the last place, each lane's result from its own value alone.
DoublePair expPair (DoublePair x) noexcept;
DoublePair logPair (DoublePair x) noexcept;

inline void expArray (const double* in, double* out, int n) noexcept { vectorMath().exp (in, out, n); }
inline void logArray (const double* in, double* out, int n) noexcept { vectorMath().log (in, out, n); }
inline void tanhArray (const float* in, float* out, int n) noexcept { vectorMath().tanh (in, out, n); }
inline void tanhArray (const double* in, double* out, int n) noexcept { vectorMath().tanhDouble (in, out, n); }

} // namespace drevelry
