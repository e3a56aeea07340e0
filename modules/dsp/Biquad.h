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

// One step of a section in transposed direct form II on the coefficients of a Biquad. Value is double
// or a vector of doubles holding several channels' states, which then run lane by lane as one would.
template <typename Value>
Value tdf2Tick (const Biquad& section, Value x, Value& z1, Value& z2) noexcept
{
    const Value y = section.b0 * x + z1;
    z1 = section.b1 * x - section.a1 * y + z2;
    z2 = section.b2 * x - section.a2 * y;
    return y;
}

// One channel of a section run in transposed direct form II on the coefficients of a Biquad shared by
// the channels (whose own direct-form-I state stays unused).
struct Tdf2State
{
    double z1 = 0.0, z2 = 0.0;

    double tick (const Biquad& section, double x) noexcept { return tdf2Tick (section, x, z1, z2); }

    void reset() noexcept { z1 = z2 = 0.0; }
};

// Audio EQ Cookbook sections. Corners are held below 0.49 x sampleRate, where the formulas would
// otherwise fold past Nyquist into an unstable or non-finite section.
void makeLowPass (Biquad& biquad, double frequency, double sampleRate, double q) noexcept;
void makeHighPass (Biquad& biquad, double frequency, double sampleRate, double q) noexcept;
void makePeak (Biquad& biquad, double frequency, double gainDb, double q, double sampleRate) noexcept;
void makeLowShelf (Biquad& biquad, double frequency, double gainDb, double sampleRate) noexcept;
void makeHighShelf (Biquad& biquad, double frequency, double gainDb, double sampleRate) noexcept;

// The cookbook shelves in their quality form (alpha = sin w / (2 q)), for sections given a Q rather
// than a slope.
void makeLowShelfQ (Biquad& biquad, double frequency, double gainDb, double q, double sampleRate) noexcept;
void makeHighShelfQ (Biquad& biquad, double frequency, double gainDb, double q, double sampleRate) noexcept;

// The exact inverse of a section: its zeros become poles (feed-forward 1/b0, a1/b0, a2/b0, feedback
// b1/b0, b2/b0). Stable for minimum-phase sections such as the shelves, so an emphasis can be undone
// after a nonlinear stage.
void makeInverse (Biquad& inverse, const Biquad& section) noexcept;

// Linear magnitude of the section's coefficients at a frequency.
double biquadMagnitudeAt (const Biquad& biquad, double frequency, double sampleRate) noexcept;

// The unit-circle point of a frequency, cos and sin of w and 2w: fitting loops that read many sections
// on one frequency grid compute it once per grid point.
struct BiquadPhasor
{
    double cos1 = 1.0, sin1 = 0.0, cos2 = 1.0, sin2 = 0.0;
};
BiquadPhasor biquadPhasorAt (double frequency, double sampleRate) noexcept;
double biquadMagnitudeAt (const Biquad& biquad, const BiquadPhasor& phasor) noexcept;

} // namespace drevelry
