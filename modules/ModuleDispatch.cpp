#include "engine/DrevelProcessor.h"

#include <algorithm>
#include <cmath>

namespace drevelry
{

float intensityCurve (float x) noexcept
{
    if (x >= 1.0f)
        return 1.0f;
    if (x <= 0.0f)
        return 0.0f;
    return (float) (1.0 - std::pow (1.0 - (double) x, 1.7308015189206372));
}

namespace
{
void copyBlock (const std::vector<float>& from, float* to, int n) noexcept
{
    std::copy (from.begin(), from.begin() + n, to);
}
} // namespace

StereoDelayLine* DrevelProcessor::dryRingFor (int type) noexcept
{
    switch (type)
    {
        case SQUEEZE: return &squeezeDryRing;
        case PUNCH: return &punchDryRing;
        case VULF: return &vulfDryRing;
        case DRIVE: return &driveDryRing;
        case CORVAN_EQ: return &corvanEqDryRing;
        default: return nullptr;
    }
}

void DrevelProcessor::processModule (int type, const ModuleBlockContext& context)
{
    if (type == BOOM || type >= COLOR)
    {
        processBlockModule (type, context);
        return;
    }

    float* left = context.left;
    float* right = context.right;
    const int n = context.numSamples;
    const auto t = (size_t) type;

    if (! context.moduleOn[t])
    {
        // Switched-off per-sample modules pass the signal; only CASSETTE keeps delaying it.
        if (type == CASSETTE)
            for (int i = 0; i < n; ++i)
            {
                currentIntensity = intensityBuffer[(size_t) i];
                processModuleSample (type, left[i], right[i]);
            }
        return;
    }

    const auto inGainAt = [&] (float u) { return bentGain (moduleLogInGain[t], moduleInGain[t], u); };
    const auto outGainAt = [&] (float u) { return bentGain (moduleLogOutGain[t], moduleOutGain[t], u); };

    if (type == CASSETTE || type == ECHOBUSS)
    {
        for (int i = 0; i < n; ++i)
        {
            const float u = currentIntensity = intensityBuffer[(size_t) i];
            float a = left[i], b = right[i];
            if (type == CASSETTE)
            {
                cassetteDryRing.process (a, b, cassetteLatency);
                intensityCurveBuffer[(size_t) i] = intensityCurve (u);
            }
            moduleDry[0][(size_t) i] = a;
            moduleDry[1][(size_t) i] = b;
            const float g = inGainAt (u);
            left[i] *= g;
            right[i] *= g;
        }

        if (type == CASSETTE)
            cassette.processBlock (left, right, n, intensityBuffer.data(), intensityCurveBuffer.data());

        const float m = moduleMix[t];
        for (int i = 0; i < n; ++i)
        {
            const float u = currentIntensity = intensityBuffer[(size_t) i];
            const float g = outGainAt (u);
            left[i] *= g;
            right[i] *= g;
            // CASSETTE always blends, so its dry path is the aligned one even at full mix.
            if (type == CASSETTE || m != 1.0f)
            {
                left[i] = moduleDry[0][(size_t) i] + (left[i] - moduleDry[0][(size_t) i]) * m;
                right[i] = moduleDry[1][(size_t) i] + (right[i] - moduleDry[1][(size_t) i]) * m;
            }
        }
        return;
    }

    for (int i = 0; i < n; ++i)
    {
        const float u = currentIntensity = intensityBuffer[(size_t) i];
        const float dryL = left[i], dryR = right[i];
        const float gIn = inGainAt (u);
        float l = dryL * gIn, r = dryR * gIn;
        processModuleSample (type, l, r);
        const float gOut = outGainAt (u);
        l *= gOut;
        r *= gOut;
        const float m = type == KNOCK ? moduleMix[t] * u : moduleMix[t];
        if (m != 1.0f)
        {
            l = dryL + (l - dryL) * m;
            r = dryR + (r - dryR) * m;
        }
        left[i] = l;
        right[i] = r;
    }
}

void DrevelProcessor::processModuleSample (int type, float& left, float& right)
{
    switch (type)
    {
        case CASSETTE:
            cassetteDryRing.process (left, right, cassetteLatency);
            break;
        default:
            break;
    }
}

void DrevelProcessor::processBlockModule (int type, const ModuleBlockContext& context)
{
    float* left = context.left;
    float* right = context.right;
    const int n = context.numSamples;
    const auto t = (size_t) type;
    const int latency = chainLatencyOf (type);

    std::copy (left, left + n, moduleDry[0].begin());
    std::copy (right, right + n, moduleDry[1].begin());
    if (latency > 0)
        dryRingFor (type)->processBlock (moduleDry[0].data(), moduleDry[1].data(), n, latency);

    if (! context.moduleOn[t])
    {
        // A latent module keeps its delay while off, so the chain latency never changes.
        if (latency > 0)
            runBlockModule (type, context, left, right, false);
        return;
    }

    for (int i = 0; i < n; ++i)
    {
        const float u = currentIntensity = intensityBuffer[(size_t) i];
        const float g = bentGain (moduleLogInGain[t], moduleInGain[t], u);
        left[i] *= g;
        right[i] *= g;
    }

    runBlockModule (type, context, left, right, true);

    for (int i = 0; i < n; ++i)
    {
        const float u = currentIntensity = intensityBuffer[(size_t) i];
        const float g = bentGain (moduleLogOutGain[t], moduleOutGain[t], u);
        float l = left[i] * g, r = right[i] * g;
        const float m = type == VULF ? moduleMix[t] * u : moduleMix[t];
        if (m != 1.0f)
        {
            l = moduleDry[0][(size_t) i] + (l - moduleDry[0][(size_t) i]) * m;
            r = moduleDry[1][(size_t) i] + (r - moduleDry[1][(size_t) i]) * m;
        }
        left[i] = l;
        right[i] = r;
    }
}

void DrevelProcessor::runBlockModule (int type, const ModuleBlockContext& context, float* left, float* right, bool active)
{
    const int n = context.numSamples;
    switch (type)
    {
        case DRIVE:
            if (! active)
            {
                copyBlock (moduleDry[0], left, n);
                copyBlock (moduleDry[1], right, n);
                return;
            }
            driveAlignRing.processBlock (left, right, n, driveLatency);
            return;

        case SQUEEZE:
            squeeze.process (left, right, n);
            return;

        case CORVAN_EQ:
            if (! active)
            {
                copyBlock (moduleDry[0], left, n);
                copyBlock (moduleDry[1], right, n);
                return;
            }
            corvanEqAlignRing.processBlock (left, right, n, corvanEqLatency);
            return;

        case CLIP:
            std::copy (left, left + n, clipDry[0].begin());
            std::copy (right, right + n, clipDry[1].begin());
            return;

        case PUNCH:
        {
            float* channels[2] { left, right };
            punch.process (channels, n, 0.5f, 0.5f, 0.0f);
            return;
        }

        case VULF:
            if (active)
                vulf.process (left, right, n);
            else
            {
                copyBlock (moduleDry[0], left, n);
                copyBlock (moduleDry[1], right, n);
            }
            return;

        default:
            return;
    }
}

} // namespace drevelry
