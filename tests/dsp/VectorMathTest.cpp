/*
 * Tests the vector math kernel tables for every SIMD path the processor supports, and the two-lane
 * expPair and logPair functions, against the scalar standard library. Accuracy is measured in
 * relative epsilons, with a bound of 4 for exp, log and double tanh on ordinary ranges and on
 * special inputs. Float tanh is held to 4 float epsilons absolute. Further checks cover results
 * that must not depend on block offset or length, exact oddness of double tanh, the processor
 * probe against the compiler's own feature check, and AVX-512 against AVX within 2.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "modules/dsp/VectorMath.h"

using namespace drevelry;

namespace
{
constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double quietNan = std::numeric_limits<double>::quiet_NaN();

// Every path on this machine: the vector ones only where the processor has them.
std::vector<const VectorMathKernels*> kernelPaths()
{
    // Portable is always present. AVX is added only when the probe reports AVX2 with FMA, and
    // AVX-512 only when it reports that, so no test runs instructions the processor lacks.
    std::vector<const VectorMathKernels*> paths { &vectorMathKernels (SimdPath::portable) };
    if (cpuHasAvx2AndFma())
        paths.push_back (&vectorMathKernels (SimdPath::avx));
    if (cpuHasAvx512())
        paths.push_back (&vectorMathKernels (SimdPath::avx512));
    return paths;
}

// Gives n evenly spaced values including both ends, for example spread(−1, 1, 3) gives −1, 0, 1.
// It needs n ≥ 2, since it divides by n − 1.
std::vector<double> spread (double low, double high, int n)
{
    std::vector<double> v ((size_t) n);
    for (int i = 0; i < n; ++i)
        v[(size_t) i] = low + (high - low) * i / (n - 1);
    return v;
}

// Relative error in units of double epsilon, exact zeros and equal non-finite values counting as 0.
double ulps (double got, double want)
{
    // Both zeros compare equal, so the sign of a zero is not checked. If want is infinite and got
    // is not, the quotient is NaN. If want is zero and got is not, the quotient is infinite. Both
    // of those fail any "at most 4" check.
    if (got == want || (std::isnan (got) && std::isnan (want)))
        return 0.0;
    return std::abs (got - want) / (std::abs (want) * std::numeric_limits<double>::epsilon());
}
} // namespace

TEST (VectorMath, DoubleFunctionsAgreeWithTheScalarLibrary)
{
    struct Case
    {
        const char* name;
        // A pointer to member that picks which map of a kernel table the case calls.
        VectorMathKernels::DoubleMap VectorMathKernels::*kernel;
        double (*reference) (double);
        std::vector<double> inputs;
    };
    // The plain ranges span most of each function's finite domain. The near cases pack points
    // around the argument where exp returns about 1 and log returns about 0.
    const Case cases[] {
        { "exp", &VectorMathKernels::exp, [] (double x) { return std::exp (x); }, spread (-745.0, 709.0, 4001) },
        { "exp near 0", &VectorMathKernels::exp, [] (double x) { return std::exp (x); }, spread (-1e-6, 1e-6, 101) },
        { "log", &VectorMathKernels::log, [] (double x) { return std::log (x); }, spread (1e-300, 1e3, 4001) },
        { "log near 1", &VectorMathKernels::log, [] (double x) { return std::log (x); }, spread (0.999, 1.001, 1001) },
        { "tanh", &VectorMathKernels::tanhDouble, [] (double x) { return std::tanh (x); }, spread (-25.0, 25.0, 4001) },
        { "tanh near 0", &VectorMathKernels::tanhDouble, [] (double x) { return std::tanh (x); }, spread (-1e-6, 1e-6, 101) },
    };

    for (const auto* paths : kernelPaths())
        for (const auto& c : cases)
        {
            std::vector<double> out (c.inputs.size());
            (paths->*c.kernel) (c.inputs.data(), out.data(), (int) out.size());
            double worst = 0.0;
            for (size_t i = 0; i < out.size(); ++i)
                worst = std::max (worst, ulps (out[i], c.reference (c.inputs[i])));
            EXPECT_LE (worst, 4.0) << c.name;
        }
}

TEST (VectorMath, SpecialValuesFollowTheScalarLibrary)
{
    // std::exp(710) overflows to infinity and std::exp(−750) underflows to 0, so each kernel must
    // produce those exact limits.
    const std::vector<double> expInputs { 0.0, -0.0, inf, -inf, quietNan, 710.0, -750.0, 1e-320 };
    const std::vector<double> logInputs { 0.0, -0.0, 1.0, inf, -inf, quietNan, -1.0, 1e-320 };
    const std::vector<double> tanhInputs { 0.0, -0.0, inf, -inf, quietNan, 1e-320, 400.0, -400.0 };

    for (const auto* paths : kernelPaths())
        for (const auto& [kernel, inputs, reference] :
             { std::tuple { paths->exp, expInputs, +[] (double x) { return std::exp (x); } },
               std::tuple { paths->log, logInputs, +[] (double x) { return std::log (x); } },
               std::tuple { paths->tanhDouble, tanhInputs, +[] (double x) { return std::tanh (x); } } })
        {
            std::vector<double> out (inputs.size());
            // The tuple holds each kernel as a plain function pointer taken from the table, so it
            // is called without the table.
            kernel (inputs.data(), out.data(), (int) out.size());
            for (size_t i = 0; i < out.size(); ++i)
                EXPECT_LE (ulps (out[i], reference (inputs[i])), 4.0) << "input " << inputs[i];
        }
}

// Each lane against the scalar library, the other lane holding a different value (the inputs reversed).
TEST (VectorMath, PairFunctionsAgreeWithTheScalarLibraryInEachLane)
{
    struct Case
    {
        const char* name;
        DoublePair (*kernel) (DoublePair) noexcept;
        double (*reference) (double);
        std::vector<double> inputs;
    };
    const Case cases[] {
        { "exp", &expPair, [] (double x) { return std::exp (x); }, spread (-745.0, 709.0, 4001) },
        { "exp near 0", &expPair, [] (double x) { return std::exp (x); }, spread (-1e-6, 1e-6, 101) },
        { "exp special", &expPair, [] (double x) { return std::exp (x); },
          { 0.0, -0.0, inf, -inf, quietNan, 710.0, -750.0, 1e-320 } },
        { "log", &logPair, [] (double x) { return std::log (x); }, spread (1e-300, 1e3, 4001) },
        { "log near 1", &logPair, [] (double x) { return std::log (x); }, spread (0.999, 1.001, 1001) },
        { "log special", &logPair, [] (double x) { return std::log (x); },
          { 0.0, -0.0, 1.0, inf, -inf, quietNan, -1.0, 1e-320 } },
    };

    for (const auto& c : cases)
    {
        double worst = 0.0;
        for (size_t i = 0, j = c.inputs.size() - 1; i < c.inputs.size(); ++i, --j)
        {
            // Lane 0 takes the inputs in order and lane 1 takes them reversed, so the two lanes
            // never hold the same value except at the middle of an odd-length list.
            const DoublePair out = c.kernel (DoublePair { c.inputs[i], c.inputs[j] });
            worst = std::max ({ worst, ulps (out[0], c.reference (c.inputs[i])),
                                ulps (out[1], c.reference (c.inputs[j])) });
        }
        EXPECT_LE (worst, 4.0) << c.name;
    }
}

TEST (VectorMath, ResultsDoNotDependOnPositionOrLength)
{
    // 37 points, so most piece lengths below leave a short remainder.
    const auto inputs = spread (-3.0, 3.0, 37);
    const auto floatInputs = std::vector<float> (inputs.begin(), inputs.end());
    for (const auto* paths : kernelPaths())
    {
        std::vector<double> whole (inputs.size()), piece (inputs.size());
        paths->exp (inputs.data(), whole.data(), (int) inputs.size());
        std::vector<float> wholeFloat (inputs.size()), pieceFloat (inputs.size());
        paths->tanh (floatInputs.data(), wholeFloat.data(), (int) inputs.size());

        // Uneven pieces put every element into some vector's tail at least once.
        for (int length = 1; length <= 9; ++length)
            for (size_t start = 0; start < inputs.size(); start += (size_t) length)
            {
                // The last piece is shorter when 37 is not a multiple of length, for example
                // length 5 gives seven pieces of 5 and one of 2.
                const int n = (int) std::min ((size_t) length, inputs.size() - start);
                paths->exp (inputs.data() + start, piece.data() + start, n);
                paths->tanh (floatInputs.data() + start, pieceFloat.data() + start, n);
            }
        // Exact equality, so any path whose result depends on where an element falls in a block
        // fails here.
        EXPECT_EQ (piece, whole);
        EXPECT_EQ (pieceFloat, wholeFloat);
    }
}

TEST (VectorMath, FloatTanhAgreesWithTheScalarLibraryInPlace)
{
    const auto inputs = spread (-20.0, 20.0, 4001);
    for (const auto* paths : kernelPaths())
    {
        std::vector<float> values (inputs.begin(), inputs.end());
        paths->tanh (values.data(), values.data(), (int) values.size());
        for (size_t i = 0; i < values.size(); ++i)
            ASSERT_NEAR (values[i], std::tanh ((float) inputs[i]), 4.0f * std::numeric_limits<float>::epsilon())
                << inputs[i];
    }
}

TEST (VectorMath, DoubleTanhIsExactlyOdd)
{
    auto inputs = spread (-22.0, 22.0, 4001);
    // Extra points are added off the evenly spaced grid, from subnormal-adjacent to just under 1,
    // where an odd-symmetric split could slip.
    for (double x : { 1e-300, 1e-9, 0.06, 0.992 })
        inputs.push_back (x);
    std::vector<double> negated (inputs.size());
    std::transform (inputs.begin(), inputs.end(), negated.begin(), [] (double x) { return -x; });
    for (const auto* paths : kernelPaths())
    {
        std::vector<double> out (inputs.size()), outNegated (inputs.size());
        paths->tanhDouble (inputs.data(), out.data(), (int) out.size());
        paths->tanhDouble (negated.data(), outNegated.data(), (int) out.size());
        for (size_t i = 0; i < out.size(); ++i)
            ASSERT_EQ (outNegated[i], -out[i]) << inputs[i];
    }
}

TEST (VectorMath, ProbeAgreesWithCompilerFeatureCheck)
{
#if defined(__x86_64__)
    // On x86-64 the probe must match the compiler's builtin, and AVX-512 support must imply AVX2
    // with FMA. Elsewhere the probe must report no AVX2.
    EXPECT_EQ (cpuHasAvx2AndFma(), __builtin_cpu_supports ("avx2") && __builtin_cpu_supports ("fma"));
    EXPECT_TRUE (! cpuHasAvx512() || cpuHasAvx2AndFma());
#else
    EXPECT_FALSE (cpuHasAvx2AndFma());
#endif
}

// The library's 512-bit functions are other implementations than its 256-bit ones; where a result
// moves, it may move by a unit in the last place (up to two in the relative measure here), so that
// switching paths stays far below what any module can hear.
TEST (VectorMath, Avx512PathAgreesWithTheAvxPathToTheLastPlace)
{
    if (! cpuHasAvx512())
        GTEST_SKIP() << "processor without AVX-512";

    const auto& wide = vectorMathKernels (SimdPath::avx512);
    const auto& narrow = vectorMathKernels (SimdPath::avx);
    struct Case
    {
        const char* name;
        VectorMathKernels::DoubleMap VectorMathKernels::*kernel;
        std::vector<double> inputs;
    };
    const Case cases[] {
        { "exp", &VectorMathKernels::exp, spread (-745.0, 709.0, 4001) },
        { "log", &VectorMathKernels::log, spread (1e-300, 1e3, 4001) },
        { "log near 1", &VectorMathKernels::log, spread (0.999, 1.001, 1001) },
        { "tanh", &VectorMathKernels::tanhDouble, spread (-25.0, 25.0, 4001) },
    };
    for (const auto& c : cases)
    {
        std::vector<double> a (c.inputs.size()), b (c.inputs.size());
        (wide.*c.kernel) (c.inputs.data(), a.data(), (int) a.size());
        (narrow.*c.kernel) (c.inputs.data(), b.data(), (int) b.size());
        double worst = 0.0;
        for (size_t i = 0; i < a.size(); ++i)
            worst = std::max (worst, ulps (a[i], b[i]));
        // The two wide paths may differ by at most 2 in this relative measure.
        EXPECT_LE (worst, 2.0) << c.name;
    }

    const auto inputs = spread (-20.0, 20.0, 4001);
    std::vector<float> a (inputs.begin(), inputs.end()), b (a);
    wide.tanh (a.data(), a.data(), (int) a.size());
    narrow.tanh (b.data(), b.data(), (int) b.size());
    for (size_t i = 0; i < a.size(); ++i)
        ASSERT_LE (std::abs (a[i] - b[i]), std::abs (b[i]) * std::numeric_limits<float>::epsilon()) << inputs[i];
}
