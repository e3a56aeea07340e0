#include "modules/echobuss/EchoBussModule.h"
#include "modules/dsp/GainLaw.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "modules/echobuss/EchoBussImpulse.h"
#include "modules/dsp/ImpulseResampler.h"
#include "modules/dsp/SharedDesigns.h"
#include "modules/dsp/VectorMath.h"
#include "modules/dsp/WideClone.h"

namespace drevelry
{

namespace
{
constexpr double kneeHalfWidthDb = 10.73975;
constexpr double kneeSlope = 0.9121844127332601;
constexpr double clipScale = 0.6213;

// Interpolation half-width of the impulse below 44.1 kHz, in table taps.
constexpr int interpolationHalfWidth = 16;

using Stereo = EchoBussModule::Stereo;
typedef long long StereoBits __attribute__ ((vector_size (16)));

const StereoBits signBits = (StereoBits) Stereo { -0.0, -0.0 };

Stereo magnitude (Stereo v) noexcept
{
    return (Stereo) ((StereoBits) v & ~signBits);
}

double* lanes (std::array<Stereo, EchoBussModule::chunkSize>& a) noexcept
{
    return reinterpret_cast<double*> (a.data());
}

// EchoBussModule::kneeDb on doubles or on both channels at once. Every piece is formed and one
// chosen, without branches.
template <typename T>
T kneeCurve (T levelDb) noexcept
{
    const T x = levelDb + kneeHalfWidthDb;
    const T quadratic = x * x * kneeSlope / (4.0 * kneeHalfWidthDb);
    const T linear = levelDb * kneeSlope;
    const T knee = levelDb > -kneeHalfWidthDb ? quadratic : T {};
    return levelDb >= kneeHalfWidthDb ? linear : knee;
}

// The soft clip is v / (v^16 + 1)^(1/16): the identity for small v, bending smoothly into +-1.
// Above |v| = 1 it is taken as sign(v) / (1 + v^-16)^(1/16), which cannot overflow. This is the sum
// under the root, w^16 + 1 with |w| = the smaller of |v| and 1 / |v|.
Stereo softClipBase (Stereo v) noexcept
{
    const Stereo m = magnitude (v), reciprocal = 1.0 / m;
    const Stereo w = reciprocal < m ? reciprocal : m;
    const Stereo w2 = w * w, w4 = w2 * w2, w8 = w4 * w4;
    return w8 * w8 + 1.0;
}
} // namespace

void EchoBussModule::update (const Parameters& p, float blockStartIntensity) noexcept
{
    const float u = blockStartIntensity;
    setControls (p.widthDb * u, p.comp * u, p.clip * u, p.tone * u);
}

void EchoBussModule::setControls (float newWidthDb, float newComp, float newClip, float newTone) noexcept
{
    widthDb = newWidthDb;
    sideGain = std::pow (10.0f, widthDb / 20.0f);
    comp = newComp;
    clip = std::clamp (newClip, 0.0f, 1.0f);
    tone = newTone;
}

void EchoBussModule::prepare (double sampleRate, int, int factor)
{
    bussRate = sampleRate;
    bussFactor = std::max (factor, 1);
    bussBaseRate = sampleRate / bussFactor;
    const double ratio = bussBaseRate / echoBussImpulseRate;

    toneImpulse = SharedDesigns<std::vector<double>>::get (echoBussImpulse, { bussBaseRate, ratio, 0.0 }, [&]
    {
        std::vector<float> taps;
        if (ratio > 1.000000001)
            taps = resampleImpulseTable (storedEchoBussImpulses, echoBussImpulse, echoBussImpulseLength, echoBussImpulseRate,
                                        bussBaseRate);
        else if (std::abs (ratio - 1.0) < 1e-9)
        {
            taps.assign ((size_t) std::ceil (echoBussImpulseLength * ratio), 0.0f);
            std::copy_n (echoBussImpulse, std::min ((int) taps.size(), echoBussImpulseLength), taps.begin());
        }
        else
            taps = interpolateImpulseTable (echoBussImpulse, echoBussImpulseLength, ratio, interpolationHalfWidth);
        return std::vector<double> (taps.begin(), taps.end());
    });
    toneTaps = (int32_t) toneImpulse->size();

    // Partitioned at every rate: the direct FIR's output within rounding, without latency, for a
    // fraction of its cost. Uniform partitions throughout, even at high rates: the compressor after
    // the tone magnifies the rounding of the tail's single-precision sums, which its character holds.
    bussConvolver.uniformPartitions = PartitionedConvolver::allUniform;
    bussConvolver.prepare (convolverBlockSize, 1, toneTaps, 2 * bussFactor);
    bussConvolver.loadImpulseChannel (0, toneImpulse->data(), toneTaps);
    bussPhase = 0;
    channels = {};

    hp1 = std::exp (-50088.00886188716 / sampleRate);
    hp2 = std::exp (-10181.656117739009 / sampleRate);
    hp3 = std::exp (-1884.9581054279988 / sampleRate);
    fastAttack = 1.0 - std::exp (-1.0 / (sampleRate * 0.0000205));
    fastRelease = 1.0 - std::exp (-1.0 / (sampleRate * 0.0011163));
    slowAttack = 1.0 - std::exp (-1.0 / (sampleRate * 0.0108367));
    slowRelease = 1.0 - std::exp (-1.0 / (sampleRate * 0.0186073));
    clipPole = std::exp (-28669.497229284338 / sampleRate);

    setControls (widthDb, comp, clip, tone);
}

void EchoBussModule::reset() noexcept
{
    // The phase counter runs on: every convolver row restarts empty, so no phase is favoured.
    bussConvolver.reset();
    channels = {};
}

double EchoBussModule::kneeDb (double levelDb) noexcept
{
    return kneeCurve (levelDb);
}

void EchoBussModule::processConvolved (const float* left, const float* right, int count) noexcept
{
    // Both channels of a phase are fed in step, so the convolver sums them in one pass.
    const float* inputs[] { left, right };
    double* const outputs[2][1] { { phaseOutput[0].data() }, { phaseOutput[1].data() } };
    for (int phase = 0; phase < bussFactor; ++phase)
    {
        // Sample i belongs to phase (bussPhase + i) mod factor.
        const int first = (phase - bussPhase + bussFactor) % bussFactor;
        int length = 0;
        for (size_t c = 0; c < 2; ++c)
        {
            length = 0;
            for (int i = first; i < count; i += bussFactor)
                phaseInput[c][(size_t) length++] = inputs[c][i];
        }
        if (length == 0)
            continue;

        bussConvolver.processPair ({ phase, phaseInput[0].data(), outputs[0] },
                                   { bussFactor + phase, phaseInput[1].data(), outputs[1] }, length);
        for (size_t c = 0; c < 2; ++c)
            for (int i = first, k = 0; k < length; i += bussFactor, ++k)
                toneOutput[c][(size_t) i] = phaseOutput[c][(size_t) k];
    }
}

void EchoBussModule::process (float* left, float* right, int count) noexcept
{
    for (int start = 0; start < count; start += chunkSize)
    {
        const int m = std::min (chunkSize, count - start);
        float* l = left + start;
        float* r = right + start;

        processConvolved (l, r, m);
        bussPhase = (bussPhase + m) % bussFactor;

        runCloned (simdPath, [&] () DREVELRY_INLINE_BODY {
            mixToneAndWidth (l, r, m);
            compress (m);
            if (clip > 0.0f)
                clipLowPassed (m);

            for (int i = 0; i < m; ++i)
            {
                l[i] = (float) buss[(size_t) i][0];
                r[i] = (float) buss[(size_t) i][1];
            }
        });
    }
}

void EchoBussModule::processSample (float& left, float& right) noexcept
{
    process (&left, &right, 1);
}

void EchoBussModule::mixToneAndWidth (const float* left, const float* right, int count) noexcept
{
    const double toneDepth = tone;
    for (int i = 0; i < count; ++i)
    {
        double a = toneOutput[0][(size_t) i], b = toneOutput[1][(size_t) i];
        if (tone < 1.0f)
        {
            a = left[i] + (a - left[i]) * toneDepth;
            b = right[i] + (b - right[i]) * toneDepth;
        }
        const float l = (float) a, r = (float) b;
        const float s = (l - r) * 0.5f * sideGain;
        const float m = (l + r) * 0.5f;
        buss[(size_t) i] = Stereo { (double) (m + s), (double) (m - s) };
    }
}

void EchoBussModule::compress (int count) noexcept
{
    // The detector hears the signal through three one-pole high-passes (near 8 kHz, 1.6 kHz, 300 Hz).
    // The envelopes choose attack or release lane by lane instead of by a branch.
    Stereo in[3], out[3];
    for (size_t k = 0; k < 3; ++k)
    {
        in[k] = Stereo { channels[0].highPassIn[k], channels[1].highPassIn[k] };
        out[k] = Stereo { channels[0].highPassOut[k], channels[1].highPassOut[k] };
    }
    Stereo fast { channels[0].fastEnvelope, channels[1].fastEnvelope };
    Stereo slow { channels[0].slowEnvelope, channels[1].slowEnvelope };
    const double poles[3] { hp1, hp2, hp3 };
    const Stereo fastUp { fastAttack, fastAttack }, fastDown { fastRelease, fastRelease };
    const Stereo slowUp { slowAttack, slowAttack }, slowDown { slowRelease, slowRelease };
    const Stereo floor { 1e-9, 1e-9 };

    for (int i = 0; i < count; ++i)
    {
        Stereo x = buss[(size_t) i];
        for (size_t k = 0; k < 3; ++k)
        {
            const Stereo h = poles[k] * (out[k] + x - in[k]);
            in[k] = x;
            out[k] = h;
            x = h;
        }

        const Stereo u = magnitude (x);
        fast += (u - fast) * (u > fast ? fastUp : fastDown);
        slow += (u - slow) * (u > slow ? slowUp : slowDown);
        const Stereo level = 0.1156 * fast + 0.8844 * slow;
        work[(size_t) i] = floor < level ? level : floor; // std::max (1e-9, level)
    }

    for (size_t ch = 0; ch < 2; ++ch)
    {
        for (size_t k = 0; k < 3; ++k)
        {
            channels[ch].highPassIn[k] = in[k][ch];
            channels[ch].highPassOut[k] = out[k][ch];
        }
        channels[ch].fastEnvelope = fast[ch];
        channels[ch].slowEnvelope = slow[ch];
    }

    if (comp == 0.0f)
        return;

    // Level in dB (with its offset), the knee's reduction, and back to a gain.
    logArray (lanes (work), lanes (work), 2 * count);
    for (int i = 0; i < count; ++i)
    {
        const Stereo levelDb = work[(size_t) i] * (1.0 / nepersPerDecibel) + 18.619;
        work[(size_t) i] = -(double) comp * kneeCurve (levelDb) * nepersPerDecibel;
    }
    expArray (lanes (work), lanes (work), 2 * count);
    for (int i = 0; i < count; ++i)
        buss[(size_t) i] *= work[(size_t) i];
}

void EchoBussModule::clipLowPassed (int count) noexcept
{
    const double feed = 1.0 - clipPole;
    Stereo lowPass { channels[0].clipLowPass, channels[1].clipLowPass };
    for (int i = 0; i < count; ++i)
    {
        lowPass = clipPole * lowPass + feed * buss[(size_t) i];
        work[(size_t) i] = lowPass;
    }

    // The soft clip, its sixteenth root taken as exp (-ln (w^16 + 1) / 16) over the whole chunk.
    std::array<Stereo, chunkSize> root;
    for (int i = 0; i < count; ++i)
        root[(size_t) i] = softClipBase (clipScale * work[(size_t) i]);
    logArray (lanes (root), lanes (root), 2 * count);
    for (int i = 0; i < count; ++i)
        root[(size_t) i] *= -1.0 / 16.0;
    expArray (lanes (root), lanes (root), 2 * count);
    for (int i = 0; i < count; ++i)
    {
        const Stereo v = clipScale * work[(size_t) i];
        const Stereo inside = v * root[(size_t) i];
        const Stereo outside = (Stereo) ((StereoBits) root[(size_t) i] | ((StereoBits) v & signBits)); // copysign
        work[(size_t) i] = (magnitude (v) <= 1.0 ? inside : outside) / clipScale;
    }

    // Inverse of the low-pass: where the clip leaves its input alone, d is b again.
    const Stereo depth { clip, clip };
    Stereo previous { channels[0].clipPrevious, channels[1].clipPrevious };
    for (int i = 0; i < count; ++i)
    {
        const Stereo f = work[(size_t) i];
        const Stereo d = (f - clipPole * previous) / feed;
        previous = f;
        Stereo& b = buss[(size_t) i];
        b = clip >= 1.0f ? d : b + (d - b) * depth;
    }
    for (size_t ch = 0; ch < 2; ++ch)
    {
        channels[ch].clipLowPass = lowPass[ch];
        channels[ch].clipPrevious = previous[ch];
    }
}

} // namespace drevelry
