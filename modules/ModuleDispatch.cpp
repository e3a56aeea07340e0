/*
 * Runs one chain module over a block inside a shared frame. The dry block is saved, delayed to
 * match the module where it has latency. Then the in gain is applied, the module runs, and the out
 * gain and a dry/wet mix follow, each tracking the per-sample intensity. processModule chooses
 * between a per-sample path and a block path. Switched-off modules that add delay still delay, so
 * the chain latency stays constant. currentIntensity holds the intensity of the sample in hand, or
 * the last sample's once a block pass ends.
 */
#include "engine/DrevelProcessor.h"

#include <algorithm>
#include <cmath>

namespace drevelry
{

float intensityCurve (float x) noexcept
{
    // Bends the lever as 1 - (1 - x)^p, clamped to 0..1; x = 0.5 gives about 0.70.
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

// Once the lever rests, every sample of a block has the same intensity, so the same gains and mix:
// the frame's passes then run as plain array loops with the same arithmetic per sample.
bool steadyOver (const float* intensity, int n) noexcept
{
    // Every sample is compared with the first.
    return std::all_of (intensity + 1, intensity + n, [u0 = intensity[0]] (float u) { return u == u0; });
}

void scaleBlock (float* left, float* right, int n, float gain) noexcept
{
    for (int i = 0; i < n; ++i)
    {
        left[i] *= gain;
        right[i] *= gain;
    }
}

// A module's out gain and its blend with the dry block by the mix; alwaysBlend keeps the blend even
// at a mix of 1, so that the output is the blend's arithmetic whatever the mix.
template <typename GainAt, typename MixAt>
void outGainAndMix (GainAt& gainAt, MixAt mixAt, bool alwaysBlend, const float* intensity, bool steady,
                    const std::array<std::vector<float>, 2>& dry, float* left, float* right, int n) noexcept
{
    // With one intensity, no forced blend and a full mix, the block needs only one gain. Otherwise
    // each sample gets its gain and then dry + (wet - dry) * mix: dry 0.2, wet 0.6 and mix 0.5
    // give 0.4.
    if (steady && ! alwaysBlend && mixAt (intensity[0]) == 1.0f)
    {
        scaleBlock (left, right, n, gainAt (intensity[0]));
        return;
    }
    for (int i = 0; i < n; ++i)
    {
        const float u = intensity[i];
        const float g = gainAt (u);
        float l = left[i] * g, r = right[i] * g;
        const float m = mixAt (u);
        if (alwaysBlend || m != 1.0f)
        {
            l = dry[0][(size_t) i] + (l - dry[0][(size_t) i]) * m;
            r = dry[1][(size_t) i] + (r - dry[1][(size_t) i]) * m;
        }
        left[i] = l;
        right[i] = r;
    }
}
} // namespace

StereoDelayLine* DrevelProcessor::dryRingFor (int type) noexcept
{
    // processBlockModule dereferences this whenever the type's chain latency is above zero, so
    // each latent block type needs its own ring here.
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
    // BOOM and every type from COLOR up take the block path.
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
                // For CASSETTE this routes the sample through its dry ring, so the switched-off
                // module still delays by cassetteLatency.
                processModuleSample (type, left[i], right[i]);
            }
        return;
    }

    // The frame runs as passes over the block: the in gain, the module, then the out gain and mix.
    // Each sample meets the same operations in the same order as it would one sample at a time.
    PerIntensity inGainAt ([this, t] (float u) { return bentGain (moduleLogInGain[t], moduleInGain[t], u); });
    PerIntensity outGainAt ([this, t] (float u) { return bentGain (moduleLogOutGain[t], moduleOutGain[t], u); });
    PerIntensity curveAt (intensityCurve);
    for (int i = 0; i < n; ++i)
    {
        const float u = intensityBuffer[(size_t) i];
        float a = left[i], b = right[i];
        if (type == CASSETTE)
        {
            // The cassette's dry copy goes through its ring to line up with the delayed wet
            // signal, and the bent intensity is stored per sample for the cassette block.
            cassetteDryRing.process (a, b, cassetteLatency);
            intensityCurveBuffer[(size_t) i] = curveAt (u);
        }
        // The dry copy is taken before the in gain, so the mix blends against the unscaled input.
        moduleDry[0][(size_t) i] = a;
        moduleDry[1][(size_t) i] = b;
        const float g = inGainAt (u);
        left[i] *= g;
        right[i] *= g;
    }

    runSampleModule (type, left, right, n);

    const float* intensity = intensityBuffer.data();
    // The out stage and later readers see the last sample's intensity.
    currentIntensity = intensity[n - 1];
    // KNOCK's mix also scales with the intensity, so mix 0.8 at intensity 0.5 blends at 0.4; every
    // other type keeps its fixed mix.
    const float mix = moduleMix[t];
    // CASSETTE always blends, so its dry path is the aligned one even at full mix.
    outGainAndMix (outGainAt, [mix, type] (float u) { return type == KNOCK ? mix * u : mix; }, type == CASSETTE,
                   intensity, steadyOver (intensity, n), moduleDry, left, right, n);
}

void DrevelProcessor::runSampleModule (int type, float* left, float* right, int n)
{
    // Modules with a block routine take the whole block, plus the intensity array where they
    // follow it. The rest go sample by sample, with currentIntensity set to each sample's value,
    // which FINISHER reads.
    switch (type)
    {
        case CASSETTE:
            cassette.processBlock (left, right, n, intensityBuffer.data(), intensityCurveBuffer.data());
            return;
        case ECHOBUSS:
            echoBuss.processBlock (left, right, n);
            return;
        case LIMITER:
            limiter.process (left, right, n, intensityBuffer.data());
            return;
        case TAPE:
            tape.processBlock (left, right, n);
            return;
        case HARMONICS:
            harmonics.processBlock (left, right, n, intensityBuffer.data());
            return;
        default:
            for (int i = 0; i < n; ++i)
            {
                currentIntensity = intensityBuffer[(size_t) i];
                processModuleSample (type, left[i], right[i]);
            }
            return;
    }
}

void DrevelProcessor::processModuleSample (int type, float& left, float& right)
{
    switch (type)
    {
        // CASSETTE's per-sample work here is only its dry ring, used by the switched-off path;
        // types without a case leave the sample as it is.
        case CASSETTE:
            cassetteDryRing.process (left, right, cassetteLatency);
            break;
        case PRESENCE:
            presence.processSample (left, right);
            break;
        case TONE:
            tone.processSample (left, right);
            break;
        case FINISHER:
            finisher.processSample (left, right, currentIntensity);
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

    // The dry copy is delayed by the module's chain latency, so the final mix blends samples that
    // line up with the wet output.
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

    const float* intensity = intensityBuffer.data();
    const bool steady = steadyOver (intensity, n);
    currentIntensity = intensity[n - 1];

    PerIntensity inGainAt ([this, t] (float u) { return bentGain (moduleLogInGain[t], moduleInGain[t], u); });
    // A steady block takes one gain for every sample.
    if (steady)
        scaleBlock (left, right, n, inGainAt (intensity[0]));
    else
        for (int i = 0; i < n; ++i)
        {
            const float g = inGainAt (intensity[i]);
            left[i] *= g;
            right[i] *= g;
        }

    runBlockModule (type, context, left, right, true);
    currentIntensity = intensity[n - 1];

    PerIntensity outGainAt ([this, t] (float u) { return bentGain (moduleLogOutGain[t], moduleOutGain[t], u); });
    // VULF's mix follows the intensity, as KNOCK's does in the per-sample path; the block path
    // never forces the blend.
    const float mix = moduleMix[t];
    outGainAndMix (outGainAt, [mix, type] (float u) { return type == VULF ? mix * u : mix; }, false, intensity, steady,
                   moduleDry, left, right, n);
}

void DrevelProcessor::runBlockModule (int type, const ModuleBlockContext& context, float* left, float* right, bool active)
{
    const int n = context.numSamples;
    switch (type)
    {
        case DRIVE:
            // Inactive, the delayed dry copy becomes the output, so the block keeps the module's
            // delay.
            if (! active)
            {
                copyBlock (moduleDry[0], left, n);
                copyBlock (moduleDry[1], right, n);
                return;
            }
            drive.process (left, right, n, (float) sampleRate);
            // The wet output is delayed by driveLatency after the character runs.
            driveAlignRing.processBlock (left, right, n, driveLatency);
            return;

        case TEXTURE:
            TextureModule::process (textureFilter, left, right, n, sampleRate, texture.crush, texture.vintage);
            return;

        case FILTER:
            // When the filter follows the texture it takes the texture's crush rate; otherwise it
            // uses 44100 Hz.
            textureFilter.crushRate = context.filterFollowsTexture ? TextureModule::crushRateHz (texture.crush) : 44100.0;
            FilterModule::process (textureFilter, left, right, n, filter.cutoffHz);
            return;

        case SQUEEZE:
        {
            const auto& s = squeeze.settings;
            // Only a voice this engine built has been prepared. Any other optional type leaves the
            // main voice's delayed block as it is, and the punch stage still follows.
            const bool omniRuns = s.type == SqueezeType::omnipressor && (builtModels & modelOmnipressor) != 0;
            // The look-ahead is pushed even when the module is inactive, so the omnipressor's
            // buffer is already filled when it starts.
            if (omniRuns)
                omniVoice.pushLookahead (left, right, n);
            // Types up to gulp belong to the main voice. It runs at amount 0 when inactive or when
            // another type is chosen, and still delays by squeezeLatency.
            const bool mainType = s.type <= SqueezeType::gulp;
            squeeze.processMainVoice (left, right, n, s.type, active && mainType ? s.amount : 0.0f, s.tweaks,
                                      squeezeLatency, s.sideChainDelay);
            if (active && omniRuns)
            {
                // The omnipressor's output replaces the main voice's block.
                omniVoice.process (omniVoice.work[0].data(), omniVoice.work[1].data(), n);
                copyBlock (omniVoice.work[0], left, n);
                copyBlock (omniVoice.work[1], right, n);
            }
            // The punch stage always runs, at amount 0 when inactive.
            squeeze.punchStage.process (left, right, n, sampleRate, s.punchType, active ? s.punchAmount : 0.0f,
                                        squeeze.sideChainCopy, s.punchSideChainDelay, s.tweaks);
            return;
        }

        case CORVAN_EQ:
        {
            if (! active)
            {
                copyBlock (moduleDry[0], left, n);
                copyBlock (moduleDry[1], right, n);
                return;
            }
            float* channels[2] { left, right };
            // Spectre's output is returned directly, without the align ring.
            if (corvanEq.runsSpectre())
            {
                corvanEq.spectre.process (channels, n);
                return;
            }
            // Spectre chosen in an engine that does not build it: only the module's delay remains.
            if (corvanEq.model != CorvanEqModule::modelSpectreChoice)
                corvanEq.processThreeBand (channels, n, sampleRate, corvanEq.voice, corvanEq.lowGainDb,
                                           corvanEq.midGainDb, corvanEq.highGainDb);
            // Both the three-band path and the unbuilt Spectre choice receive the alignment delay.
            corvanEqAlignRing.processBlock (left, right, n, corvanEqLatency);
            return;
        }

        case CLIP:
        {
            // CLIP keeps its own dry copy, taken after the in gain, so depth blends against the
            // clip's actual input rather than the frame's dry block.
            std::copy (left, left + n, clipDry[0].begin());
            std::copy (right, right + n, clipDry[1].begin());
            float* channels[2] { left, right };
            clip.process (channels, n, sampleRate, clip.clipType);
            const float* dry[2] { clipDry[0].data(), clipDry[1].data() };
            ClipModule::blendDepth (channels, dry, n, clip.depth);
            return;
        }

        case PUNCH:
        {
            float* channels[2] { left, right };
            // Switched off, the neutral values leave only the look-ahead delay.
            if (active)
                punch.process (channels, n, punch.attackAmount, punch.sustainAmount, punch.clipAmount);
            else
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

        case COLOR:
        {
            float* channels[2] { left, right };
            ColorModule::process (color.state, channels, n, (float) sampleRate, color.type, color.amount);
            return;
        }

        case WIDTH:
            width.process (left, right, n, sampleRate, width.amount, width.mode, width.mono);
            return;

        default:
            return;
    }
}

} // namespace drevelry
