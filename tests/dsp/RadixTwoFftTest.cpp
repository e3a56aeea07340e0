/*
 * Checks RadixTwoFft against a direct O(n²) DFT and against its own inverse, checks that requested
 * sizes round up, and checks that the permuted forms chain without a reordering step. It also
 * checks that the portable, AVX and AVX-512 paths give identical values. Each test prepares a
 * fresh transform, fills the real and imaginary arrays with fixed sinusoid mixes, and transforms
 * them in place. The reference sum fixes the forward sign as e^(-2πi·k·i/n). The inverse has to
 * return the input itself, so it includes the 1/n scaling.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <utility>
#include <vector>

#include "modules/dsp/RadixTwoFft.h"

using namespace drevelry;

TEST (RadixTwoFft, MatchesTheDirectTransformAndInvertsIt)
{
    // Every size the convolvers and resamplers use, and the smallest ones where the first stages end.
    for (int n : { 1, 2, 4, 8, 16, 32, 64, 128, 256, 1024 })
    {
        // A fresh object per size, so no state from a previous prepare carries over.
        RadixTwoFft fft;
        fft.prepare (n);
        ASSERT_EQ (fft.size(), n);

        std::vector<double> re ((size_t) n), im ((size_t) n);
        for (int i = 0; i < n; ++i)
        {
            re[(size_t) i] = std::sin (0.37 * i) + 0.25 * (i % 3);
            im[(size_t) i] = std::cos (1.1 * i) - 0.5 * (i % 2);
        }
        // Every transform overwrites re and im in place, so the originals are kept here for the
        // DFT reference and for the round-trip check.
        const auto inRe = re, inIm = im;

        fft.forward (re.data(), im.data());
        for (int k = 0; k < n; ++k)
        {
            std::complex<double> sum = 0.0;
            // Direct DFT of bin k, where 6.283185307179586 is 2π. For n = 1 this is just x[0], so
            // the transform must leave that sample unchanged. The 1e-9·n tolerance grows with n
            // because the sum adds n rounded terms.
            for (int i = 0; i < n; ++i)
                sum += std::complex<double> (inRe[(size_t) i], inIm[(size_t) i])
                       * std::polar (1.0, -6.283185307179586 * k * i / n);
            ASSERT_NEAR (re[(size_t) k], sum.real(), 1e-9 * n) << n << " bin " << k;
            ASSERT_NEAR (im[(size_t) k], sum.imag(), 1e-9 * n) << n << " bin " << k;
        }

        // Forward then inverse must give back the input to 1e-12, which holds only if the inverse
        // applies the 1/n scale.
        fft.inverse (re.data(), im.data());
        for (int i = 0; i < n; ++i)
        {
            ASSERT_NEAR (re[(size_t) i], inRe[(size_t) i], 1e-12) << n << " sample " << i;
            ASSERT_NEAR (im[(size_t) i], inIm[(size_t) i], 1e-12) << n << " sample " << i;
        }
    }
}

TEST (RadixTwoFft, PermutedFormsChainWithoutAPermutationAndSizesRoundUp)
{
    // Each pair is a requested size and the size prepare must give, for example 100→128 and 3→4,
    // while exact powers of two such as 2 and 64 stay as they are.
    for (const auto& [requested, n] : { std::pair { 100, 128 }, { 3, 4 }, { 2, 2 }, { 20, 32 }, { 64, 64 }, { 200, 256 } })
    {
        RadixTwoFft fft;
        fft.prepare (requested);
        ASSERT_EQ (fft.size(), n);

        std::vector<double> re ((size_t) n), im ((size_t) n);
        for (int i = 0; i < n; ++i)
        {
            re[(size_t) i] = std::sin (0.1 * i * i);
            im[(size_t) i] = std::cos (0.3 * i);
        }
        auto invRe = re, invIm = im;
        fft.inverse (invRe.data(), invIm.data());

        // The unscaled inverse to bit-reversed order is N times the inverse, element i at permutedIndex (i).
        auto re2 = re, im2 = im;
        fft.inverseUnscaledToPermuted (re2.data(), im2.data());
        for (int i = 0; i < n; ++i)
        {
            // The permuted output is unscaled, so dividing by n brings it onto the natural-order
            // scaled inverse.
            const auto p = (size_t) fft.permutedIndex (i);
            ASSERT_NEAR (re2[p] / n, invRe[(size_t) i], 1e-14) << n << " element " << i;
            ASSERT_NEAR (im2[p] / n, invIm[(size_t) i], 1e-14) << n << " element " << i;
        }

        // ...which the permuted forward transform takes back to N times the original, in natural order.
        fft.forwardPermuted (re2.data(), im2.data());
        // Two chained transforms collect more rounding than one, so the tolerance is 1e-12 here
        // against 1e-14 above.
        for (int i = 0; i < n; ++i)
        {
            EXPECT_NEAR (re2[(size_t) i] / n, re[(size_t) i], 1e-12) << n << " element " << i;
            EXPECT_NEAR (im2[(size_t) i] / n, im[(size_t) i], 1e-12) << n << " element " << i;
        }
    }
}

TEST (RadixTwoFft, EveryInstructionSetGivesTheSameBits)
{
    // Each width runs the short runs of the early stages and the long ones of the late stages
    // differently; the sizes reach from the vectorless ones to past the widest vector.
    for (int n : { 1, 2, 4, 8, 16, 32, 64, 128, 256, 512, 1024 })
    {
        std::vector<double> re ((size_t) n), im ((size_t) n);
        for (int i = 0; i < n; ++i)
        {
            re[(size_t) i] = std::sin (0.7 * i) / (1.0 + i);
            im[(size_t) i] = std::cos (0.23 * i * i) - 0.1;
        }

        // Every form each path offers, chained as the convolver chains them.
        const auto run = [&] (SimdPath path)
        {
            RadixTwoFft fft;
            fft.prepare (n, path);
            std::vector<double> out;
            // Each path starts from the same input. The output alternately appends the real or the
            // imaginary part after each stage, so both parts are compared across the chain.
            auto r = re, m = im;
            fft.forward (r.data(), m.data());
            out.insert (out.end(), r.begin(), r.end());
            fft.inverseUnscaledToPermuted (r.data(), m.data());
            out.insert (out.end(), m.begin(), m.end());
            fft.forwardPermuted (r.data(), m.data());
            out.insert (out.end(), r.begin(), r.end());
            fft.inverse (r.data(), m.data());
            out.insert (out.end(), m.begin(), m.end());
            // The two quads forms are run only from four points upward, so sizes 1 and 2 compare
            // the first four stages only.
            if (n >= 4)
            {
                fft.inverseUnscaledBeforeQuads (r.data(), m.data());
                out.insert (out.end(), r.begin(), r.end());
                fft.forwardPermutedAfterQuads (r.data(), m.data());
                out.insert (out.end(), m.begin(), m.end());
            }
            return out;
        };

        // The portable result is the reference. Each wide path must match it in length and then
        // value for value with exact equality, not within a tolerance.
        const auto portable = run (SimdPath::portable);
        for (SimdPath path : { SimdPath::avx, SimdPath::avx512 })
        {
            const auto wide = run (path);
            ASSERT_EQ (wide.size(), portable.size());
            for (size_t i = 0; i < wide.size(); ++i)
                ASSERT_EQ (wide[i], portable[i]) << n << " points, path " << (int) path << ", value " << i;
        }
    }
}
