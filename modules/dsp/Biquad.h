#pragma once

namespace drevelry
{

// One second-order section in direct form I, coefficients divided by a0. Designers rewrite only the
// coefficients, so a section redesigned every block keeps its state and runs on without a click.
struct Biquad
{
    double b0 = 1.0, b1 = 0.0, b2 = 0.0;
    double a1 = 0.0, a2 = 0.0;
    double x1 = 0.0, x2 = 0.0;
    double y1 = 0.0, y2 = 0.0;

    // Float in and out, double inside: the state keeps the unrounded output.
    float tick (float input) noexcept
    {
        const double x = input;
        const double y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        return (float) y;
    }

    void resetState() noexcept { x1 = x2 = y1 = y2 = 0.0; }
};

// Audio EQ Cookbook sections. Corners are held below 0.49 x sampleRate, where the formulas would
// otherwise fold past Nyquist into an unstable or non-finite section.
void makeLowPass (Biquad& biquad, double frequency, double sampleRate, double q) noexcept;
void makeHighPass (Biquad& biquad, double frequency, double sampleRate, double q) noexcept;
void makePeak (Biquad& biquad, double frequency, double gainDb, double q, double sampleRate) noexcept;
void makeLowShelf (Biquad& biquad, double frequency, double gainDb, double sampleRate) noexcept;
void makeHighShelf (Biquad& biquad, double frequency, double gainDb, double sampleRate) noexcept;

// Linear magnitude of the section's coefficients at a frequency.
double biquadMagnitudeAt (const Biquad& biquad, double frequency, double sampleRate) noexcept;

} // namespace drevelry
