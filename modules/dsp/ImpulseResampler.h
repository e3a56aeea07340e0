#pragma once

#include <array>
#include <vector>

namespace drevelry
{

// The least-squares FIR at targetRate whose response best matches that of `taps` (sampled at
// sourceRate) within a weighted pass band; ceil(count x targetRate / sourceRate) + 16 taps.
// Preparation-time work: it allocates and runs in O(n x count + n^2).
std::vector<float> resampleImpulseTable (const float* taps, int count, double sourceRate, double targetRate);

// Below the table's rate (ratio = target rate / table rate < 1): ceil(count x ratio) taps, tap q the
// table's windowed-sinc interpolant at t = q / ratio, i.e. the sum over the table taps s within
// halfWidth of t of taps[s] sinc(t - s) (0.5 + 0.5 cos(pi (t - s) / halfWidth)), divided by ratio so
// that a smooth response keeps its gain with fewer taps. A large first tap keeps only the right half
// of its kernel, which lifts the low end. Preparation-time work: it allocates.
std::vector<float> interpolateImpulseTable (const float* taps, int count, double ratio, int halfWidth);

// A biquad at targetRate fitted to the complex response of the one-pole low-pass with the given
// corner designed at referenceRate. Returns b0, b1, b2, a1, a2 (a0 = 1); stability is the caller's
// to check.
std::array<double, 5> designRateMatchedFilter (double cornerHz, double targetRate, double referenceRate);

} // namespace drevelry
