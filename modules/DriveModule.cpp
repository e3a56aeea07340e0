/*
 * Applies one of ten drive characters, called stamps, to a stereo block in place. updateSettings
 * loads the type, the intensity-scaled amount and the tweaks from pointers set by bindParameters.
 * processStamps turns them into per-block gains, a wet mix and one-pole coefficients, then runs
 * the chosen stamp lambda through runStamp with that channel's state array. Each stamp receives
 * the dry sample, the sample times the input gain and the state, and runStamp applies the output
 * gain and the mix. T1 to T5 scale parts of each stamp.
 */
#include "modules/DriveModule.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>
#include <cmath>

namespace drevelry
{

namespace
{
constexpr float twoPi = 6.2831853071795864f;

// One-pole low-pass step: the state moves towards the input by the coefficient and is the output.
inline float lp (float& state, float input, float coefficient) noexcept
{
    state += (input - state) * coefficient;
    return state;
}

// The corners the tweaks move stay inside the audible top octaves.
inline float topCorner (float hz) noexcept
{
    return std::clamp (hz, 2000.0f, 20000.0f);
}

// |x| / 0.85 raised to the sixth, softly limited: the V72's rounded clip.
inline float roundedClip (float x) noexcept
{
    const float r = std::abs (x) / 0.85f;
    const float r2 = r * r;
    // Near zero the result is about x. At |x| = 0.85 it is 0.85 / 2^(1/6), about 0.757, and it
    // levels off towards ±0.85.
    return x / std::pow (r2 * r2 * r2 + 1.0f, 1.0f / 6.0f);
}

// Every stamp shares the frame: input gain, the stamp, output gain and the wet mix.
template <typename Stamp>
void runStamp (DriveModule::StampState& state, float* const* channels, int count, float inGain, float outGain,
               float mix, Stamp stamp) noexcept
{
    for (int ch = 0; ch < 2; ++ch)
    {
        auto& s = state[(size_t) ch];
        float* samples = channels[ch];
        for (int i = 0; i < count; ++i)
        {
            const float x = samples[i];
            const float z = stamp (x, x * inGain, s);
            // A mix of 0 leaves the sample dry; a mix of 1 gives z × outGain.
            samples[i] = x + (z * outGain - x) * mix;
        }
    }
}
} // namespace

void DriveModule::bindParameters (juce::AudioProcessorValueTreeState& parameters)
{
    typeValue = parameters.getRawParameterValue ("drv_type");
    amountValue = parameters.getRawParameterValue ("drv_amt");
    for (size_t n = 0; n < tweakValues.size(); ++n)
        tweakValues[n] = parameters.getRawParameterValue ("drv_tw" + juce::String ((int) n + 1));
}

void DriveModule::updateSettings (float blockStartIntensity) noexcept
{
    settings.type = (int) typeValue->load();
    settings.amount = amountValue->load() * blockStartIntensity;
    for (size_t n = 0; n < tweakValues.size(); ++n)
        settings.tweaks[n] = tweakValues[n]->load();
}

void DriveModule::process (float* left, float* right, int count, float sampleRate) noexcept
{
    if (! isStamp (settings.type))
        return;
    float* channels[2] { left, right };
    processStamps (stampState, channels, count, sampleRate, settings.type, settings.amount, settings.tweaks);
}

float DriveModule::trimDb (const std::array<float, 11>& table, float amount) noexcept
{
    // The amount maps to 0 to 9.999, so i stays below 10 and i + 1 stays within the 11 entries. An
    // amount of 0.25 gives a = 2.5, halfway between entries 2 and 3.
    const float a = 10.0f * std::min (std::max (amount, 0.0f), 0.9999f);
    const auto i = (size_t) a;
    return table[i] + (table[i + 1] - table[i]) * (a - (float) i);
}

void DriveModule::processStamps (StampState& state, float* const* channels, int count, float fs, int type, float A,
                                 const Tweaks& T) noexcept
{
    if (A <= 0.001f)
        return;

    // At A = 1 the input gain is +24 dB (about 15.85) and gOut = 1.6 × 10^(-0.7) (about 0.319). m
    // reaches full wet at A = 0.125, so A = 0.05 mixes 40 %.
    const float gIn = std::pow (10.0f, 24.0f * A / 20.0f);
    const float gOut = (1.0f + 0.6f * A) * std::pow (10.0f, -14.0f * A / 20.0f);
    const float m = std::clamp (8.0f * A, 0.0f, 1.0f);
    // Coefficients are per block: only the stamps' own curves run per sample.
    const auto c = [fs] (float hz) { return 1.0f - std::exp (-twoPi * hz / fs); };
    const auto run = [&] (auto stamp) { runStamp (state, channels, count, gIn, gOut, m, stamp); };
    const float T1 = T[0], T2 = T[1], T3 = T[2], T4 = T[3], T5 = T[4];

    switch (type)
    {
        case driveTape:
        {
            const float c120 = c (120.0f), c50 = c (50.0f), c8500 = c (8500.0f), c5500 = c (5500.0f);
            // With A = 0.5 and T4 = 1 the top corner is 12 kHz; tweaks that push it outside 2 to
            // 20 kHz are clamped.
            const float cTop = c (topCorner ((15000.0f - 6000.0f * A) * T4));
            run ([=] (float, float xi, auto& s) {
                lp (s[1], xi, c120);
                lp (s[0], xi, c50);
                // The 50 to 120 Hz band, scaled by (A + 1) T1, is added before the tanh. A 5.5 to
                // 8.5 kHz band is added afterwards, followed by the top low-pass.
                const float g = 1.1f * std::tanh (((s[1] - s[0]) * (A + 1.0f) * T1 + xi) * 0.9f * T2);
                lp (s[3], g, c8500);
                lp (s[4], g, c5500);
                return lp (s[2], (s[3] - s[4]) * (0.5f * A + 0.3f) * T3 + g, cTop);
            });
            return;
        }

        case driveTwoInch:
        {
            const float c28 = c (28.0f), c60 = c (60.0f), c18 = c (18.0f), c6500 = c (6500.0f), c3000 = c (3000.0f);
            const float cTop = c (topCorner ((16000.0f - 7000.0f * A) * T4));
            run ([=] (float, float xi, auto& s) {
                lp (s[0], xi, c28);
                lp (s[1], xi, c60);
                lp (s[5], xi, c18);
                // The 28 to 60 Hz band is added and T5 times an 18 Hz low-pass is removed before
                // the tanh. Dividing by 0.35 A + 1 offsets part of the extra drive.
                const float h = std::tanh ((((s[1] - s[0]) * (2.2f * A + 1.3f) * T1 + xi) - 0.6f * s[5] * T5)
                                           * (0.8f * A + 1.0f) * T2)
                              / (0.35f * A + 1.0f);
                lp (s[3], h, c6500);
                lp (s[2], h, c3000);
                return lp (s[4], h - (s[3] - s[2]) * 0.25f * T3, cTop);
            });
            return;
        }

        case driveThirtyIps:
        {
            const float c130 = c (130.0f), c60 = c (60.0f), c35 = c (35.0f), c10000 = c (10000.0f);
            const float cTop = c (topCorner ((20000.0f - 3000.0f * A) * T4));
            const float k = (0.55f * A + 0.55f) * T2;
            run ([=] (float, float xi, auto& s) {
                lp (s[1], xi, c130);
                lp (s[0], xi, c60);
                lp (s[5], xi, c35);
                // tanh(k v) / k keeps unit slope at zero, so k sets only how early the curve
                // bends.
                const float v = std::tanh ((((s[1] - s[0]) * (0.9f * A + 0.6f) * T1 + xi)
                                            - (0.25f * A + 0.35f) * s[5] * T5) * k)
                              / k;
                lp (s[2], v, c10000);
                return lp (s[3], (v - s[2]) * 0.15f * T3 + v, cTop);
            });
            return;
        }

        case driveTransistor:
        {
            const float c100 = c (100.0f), c6000 = c (6000.0f), c2500 = c (2500.0f);
            run ([=] (float, float xi, auto& s) {
                lp (s[0], xi, c100);
                // Subtracting 0.65 of the 100 Hz low-pass thins the lows. The cubic on a ±1 clamp
                // caps the output at 2/3, and this stamp reads no tweaks.
                const float u = xi - 0.65f * s[0];
                lp (s[2], u, c6000);
                lp (s[1], u, c2500);
                const float w = std::clamp (((s[2] - s[1]) * 1.1f + u) * 1.1f, -1.0f, 1.0f);
                return w - w * w * w / 3.0f;
            });
            return;
        }

        case driveTransformer:
        {
            const float c150 = c (150.0f), c40 = c (40.0f), c1200 = c (1200.0f), c400 = c (400.0f), c250 = c (250.0f);
            const float cTop = c (topCorner (9000.0f * T4));
            run ([=] (float, float xi, auto& s) {
                lp (s[1], xi, c150);
                lp (s[0], xi, c40);
                lp (s[3], xi, c1200);
                lp (s[2], xi, c400);
                const float drive = (s[1] - s[0]) * 1.2f * T1 + xi - (s[3] - s[2]) * 0.4f * T5;
                lp (s[4], drive, c250);
                // The signal splits at 250 Hz: a is the tanh of the part above, b the tanh of
                // twice the part below.
                const float a = std::tanh ((drive - s[4]) * 0.8f * T3);
                const float b = std::tanh (2.0f * s[4] * T2);
                return lp (s[5], 1.25f * a + 0.55f * b, cTop);
            });
            return;
        }

        case driveIron:
        {
            const float c200 = c (200.0f), c80 = c (80.0f), c8000 = c (8000.0f);
            const float k = 2.5f * A * T2 + 1.0f;
            run ([=] (float, float xi, auto& s) {
                lp (s[0], xi, c200);
                const float d = xi - s[0];
                lp (s[1], xi, c80);
                // Only the part below 200 Hz saturates, as tanh(k ·) / k. The part above passes
                // linearly, with a small lift above 8 kHz.
                const float t = std::tanh ((0.7f * s[1] * T1 + s[0]) * k);
                lp (s[2], d, c8000);
                return (d - s[2]) * 0.12f * (A + 0.5f) * T3 + t / k + d;
            });
            return;
        }

        case driveV72:
        {
            const float c48 = c (48.0f), c14000 = c (14000.0f), c8000 = c (8000.0f);
            const float cTop = c (topCorner (15500.0f * T4));
            const float e = 0.06f * T5;
            const float push = 0.8f * A * T2 + 1.0f;
            run ([=] (float, float xi, auto& s) {
                lp (s[0], xi, c48);
                float d = xi - s[0];
                // d |d| keeps d's sign, so e adds a square-law push around each rounded clip. Two
                // cascaded low-passes at cTop end the stamp.
                d = d + e * d * std::abs (d);
                float q = roundedClip (d) * push;
                q = q + e * q * std::abs (q);
                q = roundedClip (q);
                lp (s[2], q, c14000);
                lp (s[1], q, c8000);
                lp (s[3], (s[2] - s[1]) * 0.5f * T3 + q, cTop);
                return lp (s[4], s[3], cTop);
            });
            return;
        }

        case driveRatty:
        {
            // cDark falls as A rises: 14 kHz at A = 0, about 3.13 kHz at 0.5 and 700 Hz at 1.
            const float c60 = c (60.0f), c1500 = c (1500.0f), cDark = c (14000.0f * std::pow (0.05f, A));
            // The follower slews at most 500000 / fs per sample (about 11.34 at 44.1 kHz).
            const float slew = 500000.0f / fs;
            const float trim = std::pow (10.0f, -trimDb (rattyTrimTable, A) / 20.0f);
            run ([=] (float, float xi, auto& s) {
                lp (s[0], xi, c60);
                const float h = xi - s[0];
                lp (s[1], h, c1500);
                // The follower s[2] chases a target built from the part above 60 Hz and its band
                // above 1.5 kHz, moving at most ±slew per sample. r then limits it softly towards
                // ±1.
                const float w = std::clamp ((h - s[1]) * 18.0f * A + (14.0f * A + 1.0f) * h - s[2], -slew, slew);
                s[2] = s[2] + w;
                const float sq = s[2] * s[2];
                const float sq2 = sq * sq;
                const float r = s[2] / std::pow (sq2 * sq2 + 1.0f, 0.125f);
                return lp (s[3], 0.85f * r + s[0], cDark) * trim;
            });
            return;
        }

        case driveGrumpy:
        {
            const float c150 = c (150.0f), c8000 = c (8000.0f), c2500 = c (2500.0f), c5000 = c (5000.0f), c20 = c (20.0f);
            // The envelope of |e| uses a 25 ms attack and a 220 ms release.
            const float attack = 1.0f - std::exp (-1.0f / (fs * 0.025f));
            const float release = 1.0f - std::exp (-1.0f / (fs * 0.22f));
            // errorGain is -3.6 dB at A = 0.3 and +16 dB at A = 1. k stays 0 until A² passes 0.55,
            // which is A of about 0.742.
            const float errorGain = std::pow (10.0f, (40.0f * A * A - 24.0f * A) / 20.0f);
            const float lowDrive = 1.5f * A + 1.0f;
            const float biasScale = 0.28f * A * A + 0.12f;
            const float k = 2.2f * std::max (A * A - 0.55f, 0.0f);
            const float trim = std::pow (10.0f, -trimDb (grumpyTrimTable, A) / 20.0f);
            run ([=] (float x, float xi, auto& s) {
                lp (s[0], x, c150);
                // e is gIn times the dry input minus its 150 Hz low-pass, that is the part above
                // 150 Hz, scaled by errorGain.
                const float e = (xi - s[0] * gIn) * errorGain;
                const float t = std::tanh (lowDrive * s[0]);
                const float level = std::abs (e);
                s[1] = s[1] + (level - s[1]) * (level > s[1] ? attack : release);
                const float c0 = s[1] * biasScale + 0.15f;
                const float b = c0 + e;
                float v = b >= 0.0f ? 1.0f - std::exp (-b) : -0.75f * std::tanh (b * -1.8f / 0.75f);
                // The curve rises as 1 - exp(-b) above zero and saturates at -0.75 below it.
                // Subtracting its value at c0 makes e = 0 give v = 0, and c0 ≥ 0.15 keeps that
                // value on the positive branch.
                v = v - (1.0f - std::exp (-c0));
                lp (s[2], std::tanh (1.5f * v) * k + (1.0f - k) * v, c8000);
                lp (s[4], s[2], c2500);
                lp (s[3], s[2], c5000);
                const float u = (s[3] - s[4]) * 0.17f + s[2];
                lp (s[5], u, c20);
                // Dividing by gOut cancels runStamp's output gain for the low tanh part, and u -
                // s[5] high-passes the rest at 20 Hz.
                return (0.9f * t / gOut + 0.8f * (u - s[5])) * trim;
            });
            return;
        }

        case driveInflate:
        {
            const float gain = std::pow (10.0f, 10.0f * A * T2 / 20.0f);
            const float C = std::clamp (50.0f * A * T1 + (T3 - 1.0f) * 66.7f, -50.0f, 50.0f);
            // bend is 0.0625 at C = 0. Below full scale the curve's slope at zero is 1.5 + 0.01 C.
            const float bend = 0.0625f - 0.0025f * C + 0.000025f * C * C;
            run ([=] (float x, float, auto&) {
                const float v = std::clamp (x * gain, -2.0f, 2.0f);
                const float a = std::abs (v);
                const float a2 = a * a, a3 = a2 * a;
                // Beyond full scale the curve folds back: 1 stays 1, 2 comes down to 0.
                const float y = a >= 1.0f ? 2.0f * a - a2
                                          : a2 * (-0.02f * C) + a * (1.5f + 0.01f * C) + a3 * (0.01f * C - 0.5f)
                                                - (a2 - 2.0f * a3 + a2 * a2) * bend;
                // Dividing by gOut cancels runStamp's output gain, so the wet signal is y itself.
                // At C = 0, a gained input of 0.5 gives about 0.684.
                return std::copysign (y, v) / gOut;
            });
            return;
        }

        // Any other type leaves the block untouched.
        default:
            return;
    }
}

} // namespace drevelry
