#include "engine/DrevelProcessor.h"

#include <algorithm>
#include <type_traits>

namespace drevelry
{

static_assert (EngineModule<CassetteModule>);
static_assert (EngineModule<HarmonicsModule>);
static_assert (EngineModule<PresenceModule>);
static_assert (EngineModule<ToneModule>);
static_assert (EngineModule<TapeModule>);
static_assert (EngineModule<LimiterModule>);
static_assert (EngineModule<FinisherModule>);
static_assert (EngineModule<EchoBussModule>);
static_assert (EngineModule<ColorModule>);
static_assert (EngineModule<DriveModule>);
static_assert (EngineModule<TextureModule>);
static_assert (EngineModule<SqueezeModule>);
static_assert (EngineModule<WidthModule>);
static_assert (EngineModule<CorvanEqModule>);
static_assert (EngineModule<ClipModule>);
static_assert (EngineModule<FilterModule>);
static_assert (EngineModule<PunchModule>);
static_assert (EngineModule<VulfModule>);
static_assert (EngineModule<SpringModule>);
static_assert (EngineModule<LevelerModule>);
static_assert (EngineModule<KnockModule>);
static_assert (EngineModule<DustModule>);
static_assert (EngineModule<BoomModule>);

namespace
{
void copyBlock (const std::vector<float>& from, float* to, int n) noexcept
{
    std::copy (from.begin(), from.begin() + n, to);
}

// A unit gain is skipped: it would change no sample but a denormal, which the flushing mode every
// later step runs in reads as zero anyway, and in short blocks its pass would mostly wait for the
// module's last stores to land.
void scaleBlock (float* left, float* right, int n, float gain) noexcept
{
    if (gain == 1.0f)
        return;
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

template <typename Visit>
void DrevelProcessor::visitModule (int type, Visit&& visit)
{
    switch ((ModuleType) type)
    {
        case CASSETTE: visit (cassette); return;
        case HARMONICS: visit (harmonics); return;
        case PRESENCE: visit (presence); return;
        case TONE: visit (tone); return;
        case TAPE: visit (tape); return;
        case LIMITER: visit (limiter); return;
        case FINISHER: visit (finisher); return;
        case ECHOBUSS: visit (echoBuss); return;
        case COLOR: visit (color); return;
        case DRIVE: visit (drive); return;
        case TEXTURE: visit (texture); return;
        case SQUEEZE: visit (squeeze); return;
        case WIDTH: visit (width); return;
        case CORVAN_EQ: visit (corvanEq); return;
        case CLIP: visit (clip); return;
        case FILTER: visit (filter); return;
        case PUNCH: visit (punch); return;
        case VULF: visit (vulf); return;
        case LEVELER: visit (leveler); return;
        case BOOM: visit (boom); return;
        case KNOCK: visit (knock); return;
        case SPRING: visit (spring); return;
        case DUST: visit (dust); return;
    }
}

void DrevelProcessor::processModule (int type, const ModuleBlockContext& context)
{
    visitModule (type, [&] (auto& module) { processInFrame (module, type, context); });
}

template <EngineModule Module>
void DrevelProcessor::processInFrame (Module& module, int type, const ModuleBlockContext& context)
{
    float* left = context.left;
    float* right = context.right;
    const int n = context.numSamples;
    const auto t = (size_t) type;
    const int latency = chainLatencyOf (type);
    const float* intensity = intensityBuffer.data();
    const float mix = moduleMix[t];
    // VULF's and KNOCK's mixes follow the intensity; CASSETTE always blends, so its dry path is the
    // aligned one even at full mix.
    const bool mixFollowsIntensity = type == VULF || type == KNOCK;
    const auto mixAt = [mix, mixFollowsIntensity] (float u) { return mixFollowsIntensity ? mix * u : mix; };
    const bool alwaysBlend = type == CASSETTE;
    // Once the lever rests, every sample has the same gains and mix: the frame's passes then run as
    // plain array loops with the same arithmetic per sample.
    const bool steady = context.steadyIntensity;

    // At a resting lever and full mix the module's output takes nothing from its dry signal.
    const bool restingFullMix = steady && ! alwaysBlend && mixAt (intensity[0]) == 1.0f;

    // With unit gains too, the frame adds nothing around the module. A latent module's dry ring still
    // takes the block in, for a mix that moves later, but nothing reads it back.
    const bool bare = restingFullMix && context.moduleOn[t] && moduleInGain[t] == 1.0f && moduleOutGain[t] == 1.0f;
    if constexpr (! std::is_same_v<Module, ClipModule> && ! std::is_same_v<Module, BoomModule>)
        if (bare)
        {
            if (latency > 0)
                dryRingFor (type)->pushBlock (left, right, n, latency);
            processStereo (module, left, right, n, intensity);
            currentIntensity = intensity[n - 1];
            return;
        }

    // The dry path, delayed as the module delays its wet one; a module that runs without latency at a
    // resting lever and full mix never reads it, and short blocks would pay its copies for nothing.
    if (latency > 0 || ! context.moduleOn[t] || ! restingFullMix)
    {
        std::copy (left, left + n, moduleDry[0].begin());
        std::copy (right, right + n, moduleDry[1].begin());
        if (latency > 0)
            dryRingFor (type)->processBlock (moduleDry[0].data(), moduleDry[1].data(), n, latency);
    }

    if (! context.moduleOn[t])
    {
        // A latent module keeps its delay while off, so the chain latency never changes.
        if (latency > 0)
        {
            if constexpr (requires { module.processSwitchedOff (left, right, n); })
                module.processSwitchedOff (left, right, n);
            else
            {
                copyBlock (moduleDry[0], left, n);
                copyBlock (moduleDry[1], right, n);
            }
        }
        return;
    }

    PerIntensity inGainAt ([this, t] (float u) { return bentGain (moduleLogInGain[t], moduleInGain[t], u); });
    if (steady)
        scaleBlock (left, right, n, inGainAt (intensity[0]));
    else
        for (int i = 0; i < n; ++i)
        {
            const float g = inGainAt (intensity[i]);
            left[i] *= g;
            right[i] *= g;
        }

    if constexpr (std::is_same_v<Module, ClipModule>)
    {
        // CLIP's depth blends the clipper's output against its own input.
        std::copy (left, left + n, clipDry[0].begin());
        std::copy (right, right + n, clipDry[1].begin());
        processStereo (module, left, right, n, intensity);
        float* channels[2] { left, right };
        const float* dry[2] { clipDry[0].data(), clipDry[1].data() };
        ClipModule::blendDepth (channels, dry, n, module.depth);
    }
    else
    {
        if constexpr (std::is_same_v<Module, BoomModule>)
            if (module.needsSource())
            {
                fillBoomSource (left, right, n);
                module.setSource (sourceBuffer.getWritePointer (0), sourceBuffer.getWritePointer (1));
            }
        processStereo (module, left, right, n, intensity);
    }
    currentIntensity = intensity[n - 1];

    PerIntensity outGainAt ([this, t] (float u) { return bentGain (moduleLogOutGain[t], moduleOutGain[t], u); });
    outGainAndMix (outGainAt, mixAt, alwaysBlend, intensity, steady, moduleDry, left, right, n);
}

void DrevelProcessor::fillBoomSource (const float* left, const float* right, int n) noexcept
{
    float* sourceLeft = sourceBuffer.getWritePointer (0);
    float* sourceRight = sourceBuffer.getWritePointer (1);
    if (! boom.readsChainInput())
    {
        std::copy (left, left + n, sourceLeft);
        std::copy (right, right + n, sourceRight);
        return;
    }

    // The chain input reaches BOOM as late as the latent modules before it delay the chain.
    int delay = 0;
    for (const auto type : chainOrder)
    {
        if (type == BOOM)
            break;
        delay += chainLatencyOf (type);
    }
    const int V = chainInputRing.slots();
    const int w = chainInputRing.writeIndex;
    for (int j = 0; j < n; ++j)
    {
        const auto slot = (size_t) ((V + (w + j - n - delay) % V) % V);
        sourceLeft[j] = chainInputRing.left[slot];
        sourceRight[j] = chainInputRing.right[slot];
    }
}

} // namespace drevelry
