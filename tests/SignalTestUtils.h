#pragma once

#include <cstdint>
#include <vector>

// Test signals and measures shared by the in-process and the host-level suites.
namespace quorler::test
{

inline std::vector<float> noise (int n, uint32_t seed, float level = 0.5f)
{
    std::vector<float> out ((size_t) n);
    for (auto& x : out)
    {
        seed = seed * 1664525u + 1013904223u;
        x = (float) ((int32_t) seed) * (level / 2147483648.0f);
    }
    return out;
}

// The lag (0..maxLag) at which `output` correlates best with `input`.
inline int bestLag (const std::vector<float>& input, const std::vector<float>& output, int maxLag)
{
    int best = 0;
    double bestScore = -1.0;
    for (int lag = 0; lag <= maxLag; ++lag)
    {
        double score = 0.0;
        for (size_t i = (size_t) lag; i < output.size(); ++i)
            score += (double) output[i] * input[i - (size_t) lag];
        if (score > bestScore)
        {
            bestScore = score;
            best = lag;
        }
    }
    return best;
}

} // namespace quorler::test
