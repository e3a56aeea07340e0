#pragma once

#include <array>
#include <span>
#include <vector>

namespace drevelry
{

// The least-squares FIR at targetRate whose response best matches that of `taps` (sampled at
// sourceRate) within a weighted pass band; ceil(count x targetRate / sourceRate) + 16 taps.
// Preparation-time work: it allocates and runs in O(n x count + n^2).
std::vector<float> resampleImpulseTable (const float* taps, int count, double sourceRate, double targetRate);

// One of a table's resamplings worked out ahead, bit for bit as resampleImpulseTable gives it.
struct StoredImpulse
{
    double rate;
    const float* taps;
    int count;
};

// resampleImpulseTable's answer, copied from `stored` where it holds targetRate.
std::vector<float> resampleImpulseTable (std::span<const StoredImpulse> stored, const float* taps, int count,
                                         double sourceRate, double targetRate);

// Below the table's rate (ratio = target rate / table rate < 1): ceil(count x ratio) taps at the lower
// rate holding the table's response band-limited to the lower rate's Nyquist frequency. Table tap s
// spreads over the lower rate's taps q as the windowed sinc k(q - ratio s), k(d) = sinc(d) (0.5 + 0.5
// cos(pi d / halfWidth)) for |d| < halfWidth; the taps are then refitted to that response's magnitude
// without its ringing ahead of the first tap. halfWidth 16 keeps the band flat to 0.45 x the lower
// rate. Preparation-time work: it allocates.
std::vector<float> interpolateImpulseTable (const float* taps, int count, double ratio, int halfWidth);

// A biquad at targetRate fitted to the complex response of the one-pole low-pass with the given
// corner designed at referenceRate (that one-pole itself within a thousandth of referenceRate).
// Returns b0, b1, b2, a1, a2 (a0 = 1); stability is the caller's to check. Each fit is kept for the
// process: asked again, it costs a lookup.
std::array<double, 5> designRateMatchedFilter (double cornerHz, double targetRate, double referenceRate);

// Solves the dense system matrix x = rhs (n = rhs.size(), the matrix n x n row by row) by Gaussian
// elimination with partial pivoting and back substitution. Preparation-time work: it allocates.
std::vector<double> solveDenseSystem (std::vector<double> matrix, std::vector<double> rhs);

} // namespace drevelry
