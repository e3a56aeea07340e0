#include "modules/dsp/Biquad.h"

#include <algorithm>
#include <cmath>

namespace drevelry
{

namespace
{
constexpr double twoPi = 6.283185307179586;
constexpr double maxCornerRatio = 0.49;

// Shelf slope S = 0.9, as 1/S - 1.
constexpr double shelfSlopeTerm = 0.11111111111111116;

double cornerOmega (double frequency, double sampleRate) noexcept
{
    return twoPi * std::min (frequency, maxCornerRatio * sampleRate) / sampleRate;
}

void setNormalised (Biquad& biquad, double b0, double b1, double b2, double a0, double a1, double a2) noexcept
{
    biquad.b0 = b0 / a0;
    biquad.b1 = b1 / a0;
    biquad.b2 = b2 / a0;
    biquad.a1 = a1 / a0;
    biquad.a2 = a2 / a0;
}

struct ShelfTerms
{
    double a, cosW, twoSqrtAAlpha;
};

ShelfTerms shelfTerms (double frequency, double gainDb, double sampleRate) noexcept
{
    const double a = std::pow (10.0, gainDb / 40.0);
    const double w = cornerOmega (frequency, sampleRate);
    return { a, std::cos (w), std::sqrt (a) * std::sin (w) * std::sqrt ((a + 1.0 / a) * shelfSlopeTerm + 2.0) };
}
} // namespace

void makeLowPass (Biquad& biquad, double frequency, double sampleRate, double q) noexcept
{
    const double w = cornerOmega (frequency, sampleRate);
    const double cosW = std::cos (w);
    const double alpha = std::sin (w) / (2.0 * q);
    setNormalised (biquad, (1.0 - cosW) / 2.0, 1.0 - cosW, (1.0 - cosW) / 2.0, 1.0 + alpha, -2.0 * cosW, 1.0 - alpha);
}

void makeHighPass (Biquad& biquad, double frequency, double sampleRate, double q) noexcept
{
    const double w = cornerOmega (frequency, sampleRate);
    const double cosW = std::cos (w);
    const double alpha = std::sin (w) / (2.0 * q);
    setNormalised (biquad, (1.0 + cosW) / 2.0, -(1.0 + cosW), (1.0 + cosW) / 2.0, 1.0 + alpha, -2.0 * cosW, 1.0 - alpha);
}

void makePeak (Biquad& biquad, double frequency, double gainDb, double q, double sampleRate) noexcept
{
    const double a = std::pow (10.0, gainDb / 40.0);
    const double w = cornerOmega (frequency, sampleRate);
    const double cosW = std::cos (w);
    const double alpha = std::sin (w) / (2.0 * q);
    setNormalised (biquad, 1.0 + alpha * a, -2.0 * cosW, 1.0 - alpha * a, 1.0 + alpha / a, -2.0 * cosW, 1.0 - alpha / a);
}

void makeLowShelf (Biquad& biquad, double frequency, double gainDb, double sampleRate) noexcept
{
    const auto [a, cosW, twoSqrtAAlpha] = shelfTerms (frequency, gainDb, sampleRate);
    setNormalised (biquad,
                   a * ((a + 1.0) - (a - 1.0) * cosW + twoSqrtAAlpha),
                   2.0 * a * ((a - 1.0) - (a + 1.0) * cosW),
                   a * ((a + 1.0) - (a - 1.0) * cosW - twoSqrtAAlpha),
                   (a + 1.0) + (a - 1.0) * cosW + twoSqrtAAlpha,
                   -2.0 * ((a - 1.0) + (a + 1.0) * cosW),
                   (a + 1.0) + (a - 1.0) * cosW - twoSqrtAAlpha);
}

void makeHighShelf (Biquad& biquad, double frequency, double gainDb, double sampleRate) noexcept
{
    const auto [a, cosW, twoSqrtAAlpha] = shelfTerms (frequency, gainDb, sampleRate);
    setNormalised (biquad,
                   a * ((a + 1.0) + (a - 1.0) * cosW + twoSqrtAAlpha),
                   -2.0 * a * ((a - 1.0) + (a + 1.0) * cosW),
                   a * ((a + 1.0) + (a - 1.0) * cosW - twoSqrtAAlpha),
                   (a + 1.0) - (a - 1.0) * cosW + twoSqrtAAlpha,
                   2.0 * ((a - 1.0) - (a + 1.0) * cosW),
                   (a + 1.0) - (a - 1.0) * cosW - twoSqrtAAlpha);
}

double biquadMagnitudeAt (const Biquad& biquad, double frequency, double sampleRate) noexcept
{
    const double w = twoPi * frequency / sampleRate;
    const double c1 = std::cos (w), s1 = std::sin (w);
    const double c2 = std::cos (2.0 * w), s2 = std::sin (2.0 * w);
    // z^-1 = cos w - j sin w
    const double numRe = biquad.b0 + biquad.b1 * c1 + biquad.b2 * c2;
    const double numIm = -(biquad.b1 * s1 + biquad.b2 * s2);
    const double denRe = 1.0 + biquad.a1 * c1 + biquad.a2 * c2;
    const double denIm = -(biquad.a1 * s1 + biquad.a2 * s2);
    return std::sqrt ((numRe * numRe + numIm * numIm) / (denRe * denRe + denIm * denIm));
}

} // namespace drevelry
