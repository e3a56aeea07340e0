/*
 * Runs one block of the drive module. `update` copies the block's settings, scales the amount by
 * the block-start intensity and clears every state when the type changes. `process` then picks one
 * of three paths: the Decap voice, the stamps, or the Zener voice. The stamps are lambdas run by
 * one of two frames. `runStamp` works sample by sample. `runSplitStamp` works in 64-sample chunks
 * of three phases: recursions, curves over arrays, recursions. Both frames work on a local copy of
 * the shared per-channel `stampState`. Every path except Decap ends in `outputDelay`, so each type
 * leaves the module `latency` samples late.
 */
#include "modules/drive/DriveModule.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <tuple>

#include "modules/dsp/VectorMath.h"

namespace drevelry
{

namespace
{
constexpr float twoPi = 6.2831853071795864f;

// One-pole low-pass step: the state moves towards the input by the coefficient and is the output.
inline float lp (float& state, float input, float coefficient) noexcept
{
    // Coefficient 1 jumps straight to the input and 0 holds the state. Example: state 0, input 1,
    // coefficient 0.25 gives 0.25, then 0.4375 on the next call.
    state += (input - state) * coefficient;
    return state;
}

// The corners the tweaks move stay inside the audible top octaves.
inline float topCorner (float hz) noexcept
{
    // Example: Tape's top corner at A = 1 with T4 = 3 is 9000 x 3 = 27000 Hz, which is held at
    // 20000.
    return std::clamp (hz, 2000.0f, 20000.0f);
}

// |x| / 0.85 raised to the sixth, softly limited: the V72's rounded clip.
inline float roundedClip (float x) noexcept
{
    const float r = std::abs (x) / 0.85f;
    const float r2 = r * r;
    // Gives x / (r^6 + 1)^(1/6). Small inputs pass almost unchanged, and large ones approach 0.85
    // with the sign of x. At x = 0.85, r = 1 and the output is 0.85 / 2^(1/6), about 0.757.
    return x / std::pow (r2 * r2 * r2 + 1.0f, 1.0f / 6.0f);
}

// GCC and Clang vector extensions: four lanes in 16 bytes. A cast between Float4 and Int4
// reinterprets the bits without converting the values.
typedef float Float4 __attribute__ ((vector_size (16)));
typedef int32_t Int4 __attribute__ ((vector_size (16)));

inline Float4 magnitude (Float4 x) noexcept
{
    // Clearing bit 31 of each lane drops the float's sign and leaves its absolute value.
    return (Float4) ((Int4) x & 0x7fffffff);
}

// std::copysign lane by lane.
inline Float4 copySign (Float4 magnitudeFrom, Float4 signFrom) noexcept
{
    return (Float4) (((Int4) magnitudeFrom & 0x7fffffff) | ((Int4) signFrom & (int32_t) 0x80000000));
}

// Every stamp shares the frame: input gain, the stamp, output gain and the wet mix. The channels run
// side by side, so that their recursions overlap, on a local copy of the state: the samples are floats
// too, and the compiler would otherwise reload the state after every sample it writes.
template <typename Stamp>
void runStamp (DriveModule::StampState& stampState, float* const* channels, int count, float inGain, float outGain,
               float mix, Stamp stamp) noexcept
{
    // The copy goes back into the shared state only after the whole block.
    auto state = stampState;
    for (int i = 0; i < count; ++i)
        for (size_t ch = 0; ch < 2; ++ch)
        {
            const float x = channels[ch][i];
            const float z = stamp (x, x * inGain, state[ch]);
            // A dry/wet blend: mix 0 returns the untouched x and mix 1 returns z x outGain.
            // Example: x = 0.5, z x outGain = 0.8, mix 0.5 gives 0.65.
            channels[ch][i] = x + (z * outGain - x) * mix;
        }
    stampState = state;
}

// The same frame for stamps whose curves only feed forward: `before` runs the recursions in front of
// the curves and returns `width` values per sample (from the sample and its gained copy), `shape`
// turns them into the curves' values over whole arrays (each value's slot holds 2 n entries, the
// channels interleaved, `stride` apart), and `after` runs the recursions behind the curves. The
// curves then cost their throughput, not their latency.
template <size_t width, typename Before, typename Shape, typename After>
void runSplitStamp (DriveModule::StampState& stampState, float* const* channels, int count, float inGain,
                    float outGain, float mix, Before before, Shape shape, After after) noexcept
{
    auto state = stampState;
    // Each value slot holds both channels interleaved, so it is twice the chunk wide.
    constexpr int chunk = 64, stride = 2 * chunk;
    // Zero-initialised. A shape that rounds up to whole vectors reads entries past 2 n in a slot;
    // these hold zeros or values from an earlier chunk and are never read back.
    std::array<float, width * stride> values {};
    for (int start = 0; start < count; start += chunk)
    {
        // The last chunk may be short: 150 samples run as 64, 64 and 22. A count of 0 runs
        // nothing.
        const int n = std::min (chunk, count - start);
        for (int i = 0; i < n; ++i)
            for (size_t ch = 0; ch < 2; ++ch)
            {
                const float x = channels[ch][start + i];
                const std::array<float, width> v = before (x, x * inGain, state[ch]);
                for (size_t k = 0; k < width; ++k)
                    values[k * stride + 2 * (size_t) i + ch] = v[k];
            }

        // The whole chunk passes through `before` before any sample reaches `after`. A stamp's two
        // recursions must therefore use separate state slots, and each stamp below does.
        shape (values.data(), stride, 2 * n);

        for (int i = 0; i < n; ++i)
            for (size_t ch = 0; ch < 2; ++ch)
            {
                std::array<float, width> v;
                for (size_t k = 0; k < width; ++k)
                    v[k] = values[k * stride + 2 * (size_t) i + ch];
                float& sample = channels[ch][start + i];
                const float x = sample;
                // `after` sees the samples in the order `before` produced them, so each channel's
                // recursions stay in time order.
                sample = x + (after (v, state[ch]) * outGain - x) * mix;
            }
    }
    stampState = state;
}

// The shape of stamps whose first `curves` values are tanh arguments; further values pass as they are.
template <size_t curves>
void tanhCurves (float* values, int stride, int n) noexcept
{
    // Only the first `curves` slots are shaped, in place; the later slots pass unchanged.
    for (size_t k = 0; k < curves; ++k)
        tanhArray (values + k * (size_t) stride, values + k * (size_t) stride, n);
}
} // namespace

void DriveModule::prepare (double sampleRate, int, int)
{
    rate = sampleRate;
    // Voices the engine does not build stay unprepared. `reset` runs last so that prepared voices
    // start from clear state.
    outputDelay.setSlots (latency + 1);
    if (decapBuilt)
        decap.prepare (sampleRate);
    if (zenerBuilt)
        zener.prepare (sampleRate);
    reset();
}

void DriveModule::reset() noexcept
{
    stampState = {};
    if (zenerBuilt)
        zener.resetState();
    // -1 matches no type, so the next `update` clears the states again and records its type.
    lastType = -1;
    if (decapBuilt)
        decap.reset();
}

void DriveModule::update (const Parameters& parameters, float blockStartIntensity) noexcept
{
    settings = parameters;
    // Example: amount 0.6 at intensity 0.5 runs as 0.3, and every later stage reads the scaled
    // value.
    settings.amount = parameters.amount * blockStartIntensity;
    // The stamps reuse the same slots with other meanings, so leftover values from another type
    // would be wrong initial conditions.
    if (settings.type != lastType)
    {
        stampState = {};
        if (decapBuilt)
            decap.reset();
        if (zenerBuilt)
            zener.resetState();
        lastType = settings.type;
    }
    if (decapBuilt && settings.type == driveDecapE)
        decap.setTone (0.5 * settings.amount, settings.tone);
    if (zenerBuilt && settings.type == driveZenerThd)
        zener.update (settings.amount, settings.calibration);
}

void DriveModule::process (float* left, float* right, int count) noexcept
{
    // Decap already delays its dry signal by the latency, so it returns before the delay line.
    if (decapBuilt && settings.type == driveDecapE)
    {
        decap.process (left, right, count, wetMix (settings.amount));
        return;
    }
    if (isStamp (settings.type))
    {
        float* channels[2] { left, right };
        processStamps (stampState, channels, count, (float) rate, settings.type, settings.amount, settings.tweaks);
    }
    else if (settings.type == driveZenerThd && zenerBuilt)
    {
        zener.process (left, right, count, wetMix (settings.amount));
    }
    // A Decap type the engine does not build falls through both branches and is only delayed here.
    outputDelay.processBlock (left, right, count, latency);
}

float DriveModule::wetMix (float amount) noexcept
{
    // Example: amount 0.0625 gives mix 0.5; any amount from 0.125 upward gives 1.
    return std::clamp (8.0f * amount, 0.0f, 1.0f);
}

float DriveModule::trimDb (const std::array<float, 11>& table, float amount) noexcept
{
    // The clamp keeps a inside [0, 9.999], so i stays at most 9 and i + 1 stays inside the 11
    // entries. Example: amount 0.25 gives a = 2.5 and, in the Ratty table, 9.12 + 1.82 x 0.5 =
    // 10.03 dB.
    const float a = 10.0f * std::min (std::max (amount, 0.0f), 0.9999f);
    const auto i = (size_t) a;
    return table[i] + (table[i + 1] - table[i]) * (a - (float) i);
}

void DriveModule::processStamps (StampState& state, float* const* channels, int count, float fs, int type, float A,
                                 const Tweaks& T) noexcept
{
    // Near-zero amounts leave the block untouched, dry as well as wet.
    if (A <= 0.001f)
        return;

    // 24 dB of input gain at A = 1 (about 15.85). The output gain at A = 1 is 1.6 x 10^(-0.7),
    // about 0.32.
    const float gIn = std::pow (10.0f, 24.0f * A / 20.0f);
    const float gOut = (1.0f + 0.6f * A) * std::pow (10.0f, -14.0f * A / 20.0f);
    const float m = wetMix (A);
    // Coefficients are per block: only the stamps' own curves run per sample.
    const auto c = [fs] (float hz) { return 1.0f - std::exp (-twoPi * hz / fs); };
    const auto run = [&] (auto stamp) { runStamp (state, channels, count, gIn, gOut, m, stamp); };
    const auto runSplit = [&] (auto before, auto shape, auto after) {
        using Values = decltype (before (0.0f, 0.0f, state[0]));
        runSplitStamp<std::tuple_size_v<Values>> (state, channels, count, gIn, gOut, m, before, shape, after);
    };
    const float T1 = T[0], T2 = T[1], T3 = T[2], T4 = T[3], T5 = T[4];

    switch (type)
    {
        case driveTape:
        {
            const float c120 = c (120.0f), c50 = c (50.0f), c8500 = c (8500.0f), c5500 = c (5500.0f);
            const float cTop = c (topCorner ((15000.0f - 6000.0f * A) * T4));
            runSplit (
                [=] (float, float xi, auto& s) {
                    lp (s[1], xi, c120);
                    lp (s[0], xi, c50);
                    // s[1] - s[0] is the band between the 50 Hz and 120 Hz low-passes. It is
                    // boosted by (A + 1) x T1 on top of the gained input, then becomes the tanh
                    // argument.
                    return std::array { ((s[1] - s[0]) * (A + 1.0f) * T1 + xi) * 0.9f * T2 };
                },
                tanhCurves<1>,
                [=] (const auto& v, auto& s) {
                    const float g = 1.1f * v[0];
                    lp (s[3], g, c8500);
                    lp (s[4], g, c5500);
                    // s[3] - s[4] is the band between 5.5 and 8.5 kHz. It is added before the top
                    // low-pass.
                    return lp (s[2], (s[3] - s[4]) * (0.5f * A + 0.3f) * T3 + g, cTop);
                });
            return;
        }

        case driveTwoInch:
        {
            const float c28 = c (28.0f), c60 = c (60.0f), c18 = c (18.0f), c6500 = c (6500.0f), c3000 = c (3000.0f);
            const float cTop = c (topCorner ((16000.0f - 7000.0f * A) * T4));
            runSplit (
                [=] (float, float xi, auto& s) {
                    lp (s[0], xi, c28);
                    lp (s[1], xi, c60);
                    lp (s[5], xi, c18);
                    // The 18 Hz low-pass is subtracted, scaled by 0.6 x T5, so the lowest content
                    // is thinned before the curve.
                    return std::array { (((s[1] - s[0]) * (2.2f * A + 1.3f) * T1 + xi) - 0.6f * s[5] * T5)
                                        * (0.8f * A + 1.0f) * T2 };
                },
                tanhCurves<1>,
                [=] (const auto& v, auto& s) {
                    const float h = v[0] / (0.35f * A + 1.0f);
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
            runSplit (
                [=] (float, float xi, auto& s) {
                    lp (s[1], xi, c130);
                    lp (s[0], xi, c60);
                    lp (s[5], xi, c35);
                    return std::array { (((s[1] - s[0]) * (0.9f * A + 0.6f) * T1 + xi)
                                         - (0.25f * A + 0.35f) * s[5] * T5)
                                        * k };
                },
                tanhCurves<1>,
                [=] (const auto& curve, auto& s) {
                    // Dividing by k undoes the gain before the curve: small signals, where tanh is
                    // nearly linear, return at their own level.
                    const float v = curve[0] / k;
                    lp (s[2], v, c10000);
                    // v - s[2] is the content above 10 kHz; 0.15 x T3 of it is added back.
                    return lp (s[3], (v - s[2]) * 0.15f * T3 + v, cTop);
                });
            return;
        }

        case driveTransistor:
        {
            const float c100 = c (100.0f), c6000 = c (6000.0f), c2500 = c (2500.0f);
            run ([=] (float, float xi, auto& s) {
                lp (s[0], xi, c100);
                const float u = xi - 0.65f * s[0];
                lp (s[2], u, c6000);
                lp (s[1], u, c2500);
                // The clamp keeps w - w^3 / 3 rising: it reaches its peak 2/3 at w = 1 and holds
                // there.
                const float w = std::clamp (((s[2] - s[1]) * 1.1f + u) * 1.1f, -1.0f, 1.0f);
                return w - w * w * w / 3.0f;
            });
            return;
        }

        case driveTransformer:
        {
            const float c150 = c (150.0f), c40 = c (40.0f), c1200 = c (1200.0f), c400 = c (400.0f), c250 = c (250.0f);
            const float cTop = c (topCorner (9000.0f * T4));
            runSplit (
                [=] (float, float xi, auto& s) {
                    lp (s[1], xi, c150);
                    lp (s[0], xi, c40);
                    lp (s[3], xi, c1200);
                    lp (s[2], xi, c400);
                    const float drive = (s[1] - s[0]) * 1.2f * T1 + xi - (s[3] - s[2]) * 0.4f * T5;
                    lp (s[4], drive, c250);
                    // Two tanh arguments: the part above the 250 Hz low-pass, and the low part
                    // doubled.
                    return std::array { (drive - s[4]) * 0.8f * T3, 2.0f * s[4] * T2 };
                },
                tanhCurves<2>,
                [=] (const auto& v, auto& s) { return lp (s[5], 1.25f * v[0] + 0.55f * v[1], cTop); });
            return;
        }

        case driveIron:
        {
            const float c200 = c (200.0f), c80 = c (80.0f), c8000 = c (8000.0f);
            const float k = 2.5f * A * T2 + 1.0f;
            // Behind the curve only sums remain: the high band's share and the difference pass along.
            runSplit (
                [=] (float, float xi, auto& s) {
                    lp (s[0], xi, c200);
                    const float d = xi - s[0];
                    lp (s[1], xi, c80);
                    lp (s[2], d, c8000);
                    // Only the first value gets tanh. The other two carry the high band's share
                    // and the 200 Hz difference to the sum behind the curve.
                    return std::array { (0.7f * s[1] * T1 + s[0]) * k, (d - s[2]) * 0.12f * (A + 0.5f) * T3, d };
                },
                tanhCurves<1>,
                [=] (const auto& v, auto&) { return v[1] + v[0] / k + v[2]; });
            return;
        }

        case driveV72:
        {
            const float c48 = c (48.0f), c14000 = c (14000.0f), c8000 = c (8000.0f);
            const float cTop = c (topCorner (15500.0f * T4));
            const float e = 0.06f * T5;
            const float push = 0.8f * A * T2 + 1.0f;
            runSplit (
                [=] (float, float xi, auto& s) {
                    lp (s[0], xi, c48);
                    return std::array { xi - s[0] };
                },
                [=] (float* values, int, int n) {
                    for (int j = 0; j < n; ++j)
                    {
                        float d = values[j];
                        // e adds a square-law term. Multiplying by |d| keeps it odd, so both
                        // polarities bend alike.
                        d = d + e * d * std::abs (d);
                        float q = roundedClip (d) * push;
                        q = q + e * q * std::abs (q);
                        values[j] = roundedClip (q);
                    }
                },
                [=] (const auto& v, auto& s) {
                    const float q = v[0];
                    lp (s[2], q, c14000);
                    lp (s[1], q, c8000);
                    lp (s[3], (s[2] - s[1]) * 0.5f * T3 + q, cTop);
                    // Two low-passes in series at the same top corner.
                    return lp (s[4], s[3], cTop);
                });
            return;
        }

        case driveRatty:
        {
            const float c60 = c (60.0f), c1500 = c (1500.0f), cDark = c (14000.0f * std::pow (0.05f, A));
            // The follower slews at most 500000 / fs per sample (about 11.34 at 44.1 kHz).
            const float slew = 500000.0f / fs;
            // The table's dB are subtracted. Example: at A = 1 the trim is 10^(-12.14 / 20), about
            // 0.247.
            const float trim = std::pow (10.0f, -trimDb (rattyTrimTable, A) / 20.0f);
            runSplit (
                [=] (float, float xi, auto& s) {
                    lp (s[0], xi, c60);
                    const float h = xi - s[0];
                    lp (s[1], h, c1500);
                    // s[2] is a follower whose step per sample is clamped to plus or minus the
                    // slew.
                    const float w = std::clamp ((h - s[1]) * 18.0f * A + (14.0f * A + 1.0f) * h - s[2], -slew, slew);
                    s[2] = s[2] + w;
                    return std::array { s[2], s[0] };
                },
                [] (float* values, int, int n) {
                    for (int j = 0; j < n; ++j)
                    {
                        const float sq = values[j] * values[j];
                        const float sq2 = sq * sq;
                        // Gives x / (x^8 + 1)^(1/8): nearly linear when small, approaching plus or
                        // minus 1 when large. Only the first slot is shaped; s[0] passes
                        // unchanged.
                        values[j] = values[j] / std::pow (sq2 * sq2 + 1.0f, 0.125f);
                    }
                },
                [=] (const auto& v, auto& s) { return lp (s[3], 0.85f * v[0] + v[1], cDark) * trim; });
            return;
        }

        case driveGrumpy:
        {
            const float c150 = c (150.0f), c8000 = c (8000.0f), c2500 = c (2500.0f), c5000 = c (5000.0f), c20 = c (20.0f);
            const float attack = 1.0f - std::exp (-1.0f / (fs * 0.025f));
            const float release = 1.0f - std::exp (-1.0f / (fs * 0.22f));
            // In dB, 40 A^2 - 24 A: -3.6 dB at A = 0.3 and +16 dB at A = 1.
            const float errorGain = std::pow (10.0f, (40.0f * A * A - 24.0f * A) / 20.0f);
            const float lowDrive = 1.5f * A + 1.0f;
            const float biasScale = 0.28f * A * A + 0.12f;
            // k is zero until A^2 passes 0.55 (A above about 0.742) and reaches 0.99 at A = 1.
            const float k = 2.2f * std::max (A * A - 0.55f, 0.0f);
            const float trim = std::pow (10.0f, -trimDb (grumpyTrimTable, A) / 20.0f);
            // The curves in front of the 8 kHz low-pass: tanh of the low band, then the biased error's
            // asymmetric curve (from the bias c0 and the biased error b) through its own soft clip.
            runSplit (
                [=] (float x, float xi, auto& s) {
                    lp (s[0], x, c150);
                    // The low-pass runs on the ungained sample, so it is scaled by gIn to subtract
                    // from the gained one.
                    const float e = (xi - s[0] * gIn) * errorGain;
                    const float level = std::abs (e);
                    // The level envelope rises with the 25 ms coefficient and falls with the 220
                    // ms one. It starts at 0 and only moves toward |e|, so it is never negative,
                    // and c0 is at least 0.15.
                    s[1] = s[1] + (level - s[1]) * (level > s[1] ? attack : release);
                    const float c0 = s[1] * biasScale + 0.15f;
                    return std::array { lowDrive * s[0], c0, c0 + e };
                },
                [=] (float* values, int stride, int n) {
                    tanhCurves<1> (values, stride, n);
                    float* const bias = values + stride;
                    const float* const biased = values + 2 * stride;
                    for (int j = 0; j < n; ++j)
                    {
                        const float b = biased[j];
                        // The positive branch has slope 1 at zero. The negative branch has slope
                        // 0.75 x 2.4 = 1.8 and saturates at -0.75, which makes the curve
                        // asymmetric.
                        float v = b >= 0.0f ? 1.0f - std::exp (-b) : -0.75f * std::tanh (b * -1.8f / 0.75f);
                        // Subtracting the curve's value at the bias alone makes e = 0 give v = 0,
                        // since b is then c0, which is positive.
                        v = v - (1.0f - std::exp (-bias[j]));
                        // A blend of tanh and the straight value, weighted by k.
                        bias[j] = std::tanh (1.5f * v) * k + (1.0f - k) * v;
                    }
                },
                [=] (const auto& v, auto& s) {
                    lp (s[2], v[1], c8000);
                    lp (s[4], s[2], c2500);
                    lp (s[3], s[2], c5000);
                    const float u = (s[3] - s[4]) * 0.17f + s[2];
                    lp (s[5], u, c20);
                    // Dividing by gOut cancels the frame's output gain on the low band. u - s[5]
                    // removes content below 20 Hz.
                    return (0.9f * v[0] / gOut + 0.8f * (u - s[5])) * trim;
                });
            return;
        }

        case driveInflate:
        {
            const float gain = std::pow (10.0f, 10.0f * A * T2 / 20.0f);
            const float C = std::clamp (50.0f * A * T1 + (T3 - 1.0f) * 66.7f, -50.0f, 50.0f);
            // The bend is 0.0625 at C = 0, falls to 0 at C = 50 and rises to 0.25 at C = -50.
            const float bend = 0.0625f - 0.0025f * C + 0.000025f * C * C;
            // No memory: the curve runs over the arrays four values at a time, branch-free (noise would
            // make the branches of a scalar loop unpredictable). The frame's arrays are whole vectors long.
            runSplit ([] (float x, float, auto&) { return std::array { x }; },
                      [=] (float* values, int, int n) {
                          const Float4 two = Float4 {} + 2.0f;
                          // j may run past 2 n up to the next multiple of 4. That stays inside the
                          // slot, because the stride of 128 is a multiple of 4.
                          for (int j = 0; j < n; j += 4)
                          {
                              Float4 v;
                              std::memcpy (&v, values + j, sizeof v);
                              v *= gain;
                              // Clamped to plus or minus 2, where the fold reaches 0.
                              v = v < -two ? -two : v > two ? two : v;
                              const Float4 a = magnitude (v);
                              const Float4 a2 = a * a, a3 = a2 * a;
                              // Beyond full scale the curve folds back: 1 stays 1, 2 comes down to 0.
                              const Float4 folded = 2.0f * a - a2;
                              // The curve is 0 at a = 0 and exactly 1 at a = 1, whatever C and the
                              // bend are, so it meets the fold there.
                              const Float4 curve = a2 * (-0.02f * C) + a * (1.5f + 0.01f * C)
                                                 + a3 * (0.01f * C - 0.5f) - (a2 - 2.0f * a3 + a2 * a2) * bend;
                              // Dividing by gOut cancels the frame's output gain, so full wet
                              // returns the curve itself.
                              const Float4 y = copySign (a >= 1.0f ? folded : curve, v) / gOut;
                              std::memcpy (values + j, &y, sizeof y);
                          }
                      },
                      [] (const auto& v, auto&) { return v[0]; });
            return;
        }

        default:
            // The voice types and unknown values leave the block untouched.
            return;
    }
}

} // namespace drevelry
