#pragma once

#include <algorithm>
#include <cmath>
#include <vector>

namespace drevelry::test
{

inline std::vector<float> sine (double hz, double amplitude, double rate, int n)
{
    std::vector<float> out ((size_t) n);
    for (int i = 0; i < n; ++i)
        out[(size_t) i] = (float) (amplitude * std::sin (6.283185307179586 * hz * i / rate));
    return out;
}

// Level in dB of the samples [from, to).
inline double rmsDb (const std::vector<float>& x, size_t from, size_t to)
{
    double sum = 0.0;
    for (size_t i = from; i < to; ++i)
        sum += (double) x[i] * x[i];
    return 10.0 * std::log10 (sum / (double) (to - from));
}

inline double peakDb (const std::vector<float>& x, size_t from, size_t to)
{
    double peak = 0.0;
    for (size_t i = from; i < to; ++i)
        peak = std::max (peak, (double) std::abs (x[i]));
    return 20.0 * std::log10 (peak);
}

// x delayed by d samples, zeros first.
inline std::vector<float> delayed (const std::vector<float>& x, int d)
{
    std::vector<float> out (x.size(), 0.0f);
    for (size_t i = (size_t) d; i < x.size(); ++i)
        out[i] = x[i - (size_t) d];
    return out;
}

inline bool allFinite (const std::vector<float>& x)
{
    return std::all_of (x.begin(), x.end(), [] (float v) { return std::isfinite (v); });
}

// Silence, a full-scale square, and input that only a broken host sends: NaN, infinities, denormals
// and absurdly large samples.
inline std::vector<std::vector<float>> stressSignals (int n)
{
    std::vector<float> silence ((size_t) n, 0.0f), fullScale ((size_t) n), hostile ((size_t) n);
    const float specials[] { std::nanf (""), INFINITY, -INFINITY, 1e-40f, -1e-42f, 1e20f, -1e20f, 1.0f, -1.0f, 0.0f };
    for (int i = 0; i < n; ++i)
    {
        fullScale[(size_t) i] = (i / 37) % 2 == 0 ? 1.0f : -1.0f;
        hostile[(size_t) i] = specials[(size_t) ((i * 7 + i / 13) % 10)];
    }
    return { silence, fullScale, hostile };
}

} // namespace drevelry::test
