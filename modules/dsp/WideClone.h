#pragma once

#include "modules/dsp/FirKernels.h"

namespace drevelry
{

// A per-sample recursion with many states spills them to the stack when it has only the sixteen
// registers of baseline x86-64, and its array passes run two doubles at a time. runCloned compiles
// one body twice: for AVX-512 (thirty-two registers, eight doubles a vector) and for the baseline,
// and runs the widest allowed one the processor has. The body is a lambda marked
// DREVELRY_INLINE_BODY; each clone flattens it, so every call it makes within the program is compiled
// for the clone that runs it. Without contraction the clones round alike: their outputs agree bit for
// bit.
#define DREVELRY_INLINE_BODY __attribute__ ((always_inline))

#if defined(__x86_64__) || defined(__i386__)
template <typename Body>
__attribute__ ((target ("avx512f,avx512vl,avx512dq,avx512bw"), noinline, flatten)) void runWideClone (Body& body) noexcept
{
    body();
}
#endif

template <typename Body>
__attribute__ ((noinline, flatten)) void runPortableClone (Body& body) noexcept
{
    body();
}

template <typename Body>
void runCloned (SimdPath widest, Body&& body) noexcept
{
#if defined(__x86_64__) || defined(__i386__)
    if (widest == SimdPath::avx512 && cpuHasAvx512())
    {
        runWideClone (body);
        return;
    }
#else
    (void) widest;
#endif
    runPortableClone (body);
}

} // namespace drevelry
