#pragma once

#include <array>
#include <cmath>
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

// A two-bar drum loop at 120 BPM, the same music at any rate: a kick with a falling pitch on every
// beat, a noise snare on two and four, closed hats on the eighths, the right channel's hats panned
// apart. Stands in for a drum bus wherever a render must be repeatable.
inline std::array<std::vector<float>, 2> drumLoop (double sampleRate, double seconds = 4.0)
{
    const int n = (int) std::lround (sampleRate * seconds);
    std::array<std::vector<float>, 2> out { std::vector<float> ((size_t) n), std::vector<float> ((size_t) n) };
    const auto snareNoise = noise (n, 911, 1.0f), hatNoise = noise (n, 912, 1.0f);
    const double eighth = 0.25;
    for (int i = 0; i < n; ++i)
    {
        const double t = (double) i / sampleRate;
        const int step = (int) (t / eighth);
        const double sinceStep = t - step * eighth;
        double left = 0.0, right = 0.0;
        if (step % 2 == 0)
        {
            const double phase = 2.0 * 3.141592653589793 * (45.0 * sinceStep + 0.9 * (1.0 - std::exp (-sinceStep / 0.03)));
            const double kick = 0.8 * std::exp (-sinceStep / 0.18) * std::sin (phase);
            left += kick;
            right += kick;
        }
        if (step % 4 == 2)
        {
            const double snare = 0.45 * std::exp (-sinceStep / 0.07) * snareNoise[(size_t) i]
                                 + 0.2 * std::exp (-sinceStep / 0.05) * std::sin (2.0 * 3.141592653589793 * 190.0 * sinceStep);
            left += snare;
            right += snare;
        }
        const double hat = 0.12 * std::exp (-sinceStep / 0.012) * hatNoise[(size_t) i];
        left += (step % 2 == 0 ? 0.6 : 1.0) * hat;
        right += (step % 2 == 0 ? 1.0 : 0.6) * hat;
        out[0][(size_t) i] = (float) left;
        out[1][(size_t) i] = (float) right;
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
