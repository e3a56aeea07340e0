/*
 * Designs second-order sections from cookbook formulas and reads their magnitude response. Each
 * designer turns a frequency into an angle through cornerOmega, forms raw coefficients, and hands
 * them to setNormalised, which divides by a0 and writes only the five coefficients, so a section's
 * running state survives a redesign. The shelves share ShelfTerms, built either from the fixed
 * slope or from a Q, and then become low or high shelves. Magnitude reads take a BiquadPhasor, so
 * a frequency grid can be computed once and reused across sections.
 */
#include "modules/dsp/Biquad.h"

#include <algorithm>
#include <cmath>

namespace drevelry
{

namespace
{
constexpr double twoPi = 6.283185307179586;
// At 48000 Hz any corner above 23520 Hz is designed at 23520 Hz, keeping w at or below 0.98 pi.
constexpr double maxCornerRatio = 0.49;

// Shelf slope S = 0.9, as 1/S - 1.
constexpr double shelfSlopeTerm = 0.11111111111111116;

double cornerOmega (double frequency, double sampleRate) noexcept
{
    return twoPi * std::min (frequency, maxCornerRatio * sampleRate) / sampleRate;
}

void setNormalised (Biquad& biquad, double b0, double b1, double b2, double a0, double a1, double a2) noexcept
{
    // Only b0 to a2 are written; x1, x2, y1 and y2 keep their values, so the section runs on with
    // its history.
    biquad.b0 = b0 / a0;
    biquad.b1 = b1 / a0;
    biquad.b2 = b2 / a0;
    biquad.a1 = a1 / a0;
    biquad.a2 = a2 / a0;
}

struct ShelfTerms
{
    // twoSqrtAAlpha is 2 sqrt(A) alpha, the term both shelf formulas add to and subtract from
    // their coefficients.
    double a, cosW, twoSqrtAAlpha;
};

ShelfTerms shelfTerms (double frequency, double gainDb, double sampleRate) noexcept
{
    // A is the square root of the linear gain: +6 dB gives A of about 1.413.
    const double a = std::pow (10.0, gainDb / 40.0);
    const double w = cornerOmega (frequency, sampleRate);
    // The slope form's alpha is sin w / 2 times sqrt((A + 1/A)(1/S - 1) + 2), so the factor 2
    // cancels. At 0 dB, A = 1 and the root is sqrt(2.222), about 1.491.
    return { a, std::cos (w), std::sqrt (a) * std::sin (w) * std::sqrt ((a + 1.0 / a) * shelfSlopeTerm + 2.0) };
}

// The shelf terms in the quality form, alpha = sin w / (2 q).
ShelfTerms shelfTermsQ (double frequency, double gainDb, double q, double sampleRate) noexcept
{
    const double a = std::pow (10.0, gainDb / 40.0);
    const double w = cornerOmega (frequency, sampleRate);
    return { a, std::cos (w), 2.0 * std::sqrt (a) * std::sin (w) / (2.0 * q) };
}

void setLowShelf (Biquad& biquad, const ShelfTerms& terms) noexcept
{
    const auto [a, cosW, twoSqrtAAlpha] = terms;
    setNormalised (biquad,
                   a * ((a + 1.0) - (a - 1.0) * cosW + twoSqrtAAlpha),
                   2.0 * a * ((a - 1.0) - (a + 1.0) * cosW),
                   a * ((a + 1.0) - (a - 1.0) * cosW - twoSqrtAAlpha),
                   (a + 1.0) + (a - 1.0) * cosW + twoSqrtAAlpha,
                   -2.0 * ((a - 1.0) + (a + 1.0) * cosW),
                   (a + 1.0) + (a - 1.0) * cosW - twoSqrtAAlpha);
}

void setHighShelf (Biquad& biquad, const ShelfTerms& terms) noexcept
{
    const auto [a, cosW, twoSqrtAAlpha] = terms;
    setNormalised (biquad,
                   a * ((a + 1.0) + (a - 1.0) * cosW + twoSqrtAAlpha),
                   -2.0 * a * ((a - 1.0) + (a + 1.0) * cosW),
                   a * ((a + 1.0) + (a - 1.0) * cosW - twoSqrtAAlpha),
                   (a + 1.0) - (a - 1.0) * cosW + twoSqrtAAlpha,
                   2.0 * ((a - 1.0) - (a + 1.0) * cosW),
                   (a + 1.0) - (a - 1.0) * cosW - twoSqrtAAlpha);
}
} // namespace

void makeLowPass (Biquad& biquad, double frequency, double sampleRate, double q) noexcept
{
    const double w = cornerOmega (frequency, sampleRate);
    const double cosW = std::cos (w);
    const double alpha = std::sin (w) / (2.0 * q);
    // At DC the numerator sums to 2(1 - cos w) and the denominator to 2(1 - cos w) as well, so the
    // pass band has unity gain.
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
    // b1 equals a1, and at 0 dB A is 1, so numerator and denominator match and the section is
    // flat.
    setNormalised (biquad, 1.0 + alpha * a, -2.0 * cosW, 1.0 - alpha * a, 1.0 + alpha / a, -2.0 * cosW, 1.0 - alpha / a);
}


void makeLowShelf (Biquad& biquad, double frequency, double gainDb, double sampleRate) noexcept
{
    setLowShelf (biquad, shelfTerms (frequency, gainDb, sampleRate));
}

void makeHighShelf (Biquad& biquad, double frequency, double gainDb, double sampleRate) noexcept
{
    setHighShelf (biquad, shelfTerms (frequency, gainDb, sampleRate));
}

void makeLowShelfQ (Biquad& biquad, double frequency, double gainDb, double q, double sampleRate) noexcept
{
    setLowShelf (biquad, shelfTermsQ (frequency, gainDb, q, sampleRate));
}

void makeHighShelfQ (Biquad& biquad, double frequency, double gainDb, double q, double sampleRate) noexcept
{
    setHighShelf (biquad, shelfTermsQ (frequency, gainDb, q, sampleRate));
}

void makeInverse (Biquad& inverse, const Biquad& section) noexcept
{
    // The section's denominator (1, a1, a2) becomes the numerator and its numerator the
    // denominator, so setNormalised divides everything by b0, which must not be zero.
    setNormalised (inverse, 1.0, section.a1, section.a2, section.b0, section.b1, section.b2);
}

double biquadMagnitudeAt (const Biquad& biquad, double frequency, double sampleRate) noexcept
{
    // Builds a fresh phasor on each call; loops over many sections should call biquadPhasorAt once
    // per frequency.
    return biquadMagnitudeAt (biquad, biquadPhasorAt (frequency, sampleRate));
}

BiquadPhasor biquadPhasorAt (double frequency, double sampleRate) noexcept
{
    // No corner clamp here, so responses can be read up to and beyond Nyquist.
    const double w = twoPi * frequency / sampleRate;
    return { std::cos (w), std::sin (w), std::cos (2.0 * w), std::sin (2.0 * w) };
}

double biquadMagnitudeAt (const Biquad& biquad, const BiquadPhasor& phasor) noexcept
{
    // z^-1 = cos w - j sin w
    const double numRe = biquad.b0 + biquad.b1 * phasor.cos1 + biquad.b2 * phasor.cos2;
    // z^-2 is cos 2w - j sin 2w, so both imaginary parts carry the minus sign.
    const double numIm = -(biquad.b1 * phasor.sin1 + biquad.b2 * phasor.sin2);
    const double denRe = 1.0 + biquad.a1 * phasor.cos1 + biquad.a2 * phasor.cos2;
    const double denIm = -(biquad.a1 * phasor.sin1 + biquad.a2 * phasor.sin2);
    // The ratio of squared moduli needs only one square root for |N| / |D|.
    return std::sqrt ((numRe * numRe + numIm * numIm) / (denRe * denRe + denIm * denIm));
}

} // namespace drevelry
