#pragma once

#include <cmath>
#include <vector>

namespace drevelry::test
{

inline constexpr double twoPi = 6.283185307179586;

inline std::vector<float> sine (int n, double frequency, double sampleRate, double amplitude)
{
    std::vector<float> out ((size_t) n);
    for (int i = 0; i < n; ++i)
        out[(size_t) i] = (float) (amplitude * std::sin (twoPi * frequency * i / sampleRate));
    return out;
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

} // namespace drevelry::test
