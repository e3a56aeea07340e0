#pragma once

#include <array>
#include <vector>

namespace drevelry
{

// The least-squares FIR at targetRate whose response best matches that of `taps` (sampled at
// sourceRate) within a weighted pass band; ceil(count x targetRate / sourceRate) + 16 taps.
// Preparation-time work: it allocates and runs in O(n x count + n^2).
std::vector<float> resampleImpulseTable (const float* taps, int count, double sourceRate, double targetRate);

// A biquad at targetRate fitted to the complex response of the one-pole low-pass with the given
// corner designed at referenceRate. Returns b0, b1, b2, a1, a2 (a0 = 1); stability is the caller's
// to check.
std::array<double, 5> designRateMatchedFilter (double cornerHz, double targetRate, double referenceRate);

} // namespace drevelry
