#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

// Test signals and measures shared by the in-process and the host-level suites.
namespace quorler::test
{

inline constexpr double twoPi = 6.283185307179586;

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

inline std::vector<float> sine (int n, double hz, double sampleRate, double amplitude)
{
    std::vector<float> out ((size_t) n);
    for (int i = 0; i < n; ++i)
        out[(size_t) i] = (float) (amplitude * std::sin (twoPi * hz * i / sampleRate));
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

// x delayed by `delay` samples, zeros first.
inline std::vector<float> delayed (const std::vector<float>& x, int delay)
{
    std::vector<float> out (x.size(), 0.0f);
    for (size_t i = (size_t) delay; i < x.size(); ++i)
        out[i] = x[i - (size_t) delay];
    return out;
}

inline bool allFinite (const std::vector<float>& x)
{
    return std::all_of (x.begin(), x.end(), [] (float v) { return std::isfinite (v); });
}

inline bool allFinite (const std::array<std::vector<float>, 2>& stereo)
{
    return allFinite (stereo[0]) && allFinite (stereo[1]);
}

// Root mean square of the samples [from, to).
inline double rms (const std::vector<float>& x, size_t from, size_t to)
{
    double sum = 0.0;
    for (size_t i = from; i < to; ++i)
        sum += (double) x[i] * x[i];
    return std::sqrt (sum / (double) (to - from));
}

// Level in dB of the samples [from, to).
inline double rmsDb (const std::vector<float>& x, size_t from, size_t to)
{
    return 20.0 * std::log10 (rms (x, from, to));
}

inline double peakDb (const std::vector<float>& x, size_t from, size_t to)
{
    double peak = 0.0;
    for (size_t i = from; i < to; ++i)
        peak = std::max (peak, (double) std::abs (x[i]));
    return 20.0 * std::log10 (peak);
}

// Amplitude of one frequency over samples [start, end) by a single DFT bin; exact for a whole number
// of cycles in the window. Frequency 0 gives the mean.
inline double toneAmplitude (const std::vector<float>& x, size_t start, size_t end, double frequency, double sampleRate)
{
    double re = 0.0, im = 0.0;
    for (size_t i = start; i < end; ++i)
    {
        const double phase = twoPi * frequency * (double) i / sampleRate;
        re += x[i] * std::cos (phase);
        im += x[i] * std::sin (phase);
    }
    const double scale = (frequency == 0.0 ? 1.0 : 2.0) / (double) (end - start);
    return std::sqrt (re * re + im * im) * scale;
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
