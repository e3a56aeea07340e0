#include "engine/DrevelProcessor.h"
#include "modules/dsp/GainLaw.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <optional>

namespace drevelry
{

namespace
{
// An input sample as the chain receives it: NaN and infinities become 0, finite samples stay within
// the ceiling.
float cleanInputSample (float x) noexcept
{
    return isNonFinite (x) ? 0.0f : std::clamp (x, -inputCeiling, inputCeiling);
}
} // namespace

float bentGain (float logGain, float linearGain, float intensity) noexcept
{
    if (intensity >= 1.0f || logGain == 0.0f)
        return linearGain;
    // A silent gain fades in from unity as the intensity rises; its logarithm alone would give 0 x inf.
    if (linearGain == 0.0f)
        return intensity > 0.0f ? 0.0f : 1.0f;
    return std::exp (logGain * intensity);
}

float DrevelProcessor::stepIntensity (float target, float coefficient) noexcept
{
    onePoleStep (currentIntensity, target, coefficient);
    if (std::abs (target - currentIntensity) < 1e-4f)
        currentIntensity = target;
    return currentIntensity;
}

void DrevelProcessor::ensureBlockCapacity (int n)
{
    // Preparation sizes every buffer for its largest block and the longest chain.
    if (dspPrepared && n <= preparedBlockSize)
        return;
    const auto size = (size_t) n;
    for (auto* v : { &moduleDry[0], &moduleDry[1], &clipDry[0], &clipDry[1], &intensityBuffer,
                     &alignedDry[0], &alignedDry[1] })
        if (v->size() < size)
            v->resize (size, 0.0f);
    if (sourceBuffer.getNumSamples() < n)
        sourceBuffer.setSize (2, n);

    const int ringNeeded = dryDelayLength - 1 + n + 8;
    if (chainInputRing.slots() < ringNeeded)
        chainInputRing.setSlots (ringNeeded);
}

// Every module takes its parameters and designs its coefficients here, once per block and before any
// sample, scaled by the block-start intensity where the module wants it. Only the modules this call
// runs: a module's settings depend on its inputs of the moment alone, so one that sits outside the
// range (another segment of the chain, or a module the flavour leaves out) takes them at the next call
// that runs it, before its first sample.
void DrevelProcessor::updateModuleSettings (const ModuleBlockContext& context)
{
    const float u0 = context.blockStartIntensity;
    const auto runs = [&context] (int type) { return (context.runningModules & moduleBit (type)) != 0; };
    const auto on = [&] (int type) { return context.moduleOn[(size_t) type]; };
    const auto update = [&] (auto& module, auto values) { module.update (values, u0); };
    // The modules whose own switch enters their design see it among their values.
    const auto withSwitch = [&] (auto values, int type) {
        values.on = on (type);
        return values;
    };

    // CASSETTE, ECHOBUSS and VULF keep their settings from their last block while switched off.
    if (runs (CASSETTE) && on (CASSETTE))
        update (cassette, moduleParameters.read<CassetteModule>());
    if (runs (HARMONICS))
        update (harmonics, withSwitch (moduleParameters.read<HarmonicsModule>(), HARMONICS));
    if (runs (PRESENCE))
        update (presence, withSwitch (moduleParameters.read<PresenceModule>(), PRESENCE));
    if (runs (TONE))
        update (tone, withSwitch (moduleParameters.read<ToneModule>(), TONE));
    if (runs (TAPE))
        update (tape, withSwitch (moduleParameters.read<TapeModule>(), TAPE));
    if (runs (LIMITER))
        update (limiter, withSwitch (moduleParameters.read<LimiterModule>(), LIMITER));
    if (runs (FINISHER))
        update (finisher, withSwitch (moduleParameters.read<FinisherModule>(), FINISHER));
    if (runs (ECHOBUSS) && on (ECHOBUSS))
        update (echoBuss, moduleParameters.read<EchoBussModule>());
    // The type tests run whether or not a module is on, so a type picked while it is off starts clean.
    if (runs (COLOR))
        update (color, moduleParameters.read<ColorModule>());
    if (runs (WIDTH))
        update (width, moduleParameters.read<WidthModule>());
    if (runs (SQUEEZE))
        update (squeeze, moduleParameters.read<SqueezeModule>());
    if (runs (DRIVE))
        update (drive, moduleParameters.read<DriveModule>());
    if (runs (TEXTURE))
        update (texture, moduleParameters.read<TextureModule>());
    if (runs (FILTER))
    {
        auto values = moduleParameters.read<FilterModule>();
        // Following TEXTURE, FILTER keeps its cutoff below the images of TEXTURE's hold rate.
        values.crushRateHz = context.filterFollowsTexture
                                     ? TextureModule::crushRateHz (moduleParameters.read<TextureModule>().crush * u0)
                                     : 44100.0;
        update (filter, values);
    }
    if (runs (CORVAN_EQ))
        update (corvanEq, moduleParameters.read<CorvanEqModule>());
    if (runs (CLIP))
        update (clip, moduleParameters.read<ClipModule>());
    if (runs (PUNCH))
        update (punch, moduleParameters.read<PunchModule>());
    if (runs (VULF) && on (VULF))
        update (vulf, moduleParameters.read<VulfModule>());
    if (runs (SPRING))
        update (spring, moduleParameters.read<SpringModule>());
    if (runs (LEVELER))
        update (leveler, withSwitch (moduleParameters.read<LevelerModule>(), LEVELER));
    if (runs (KNOCK))
        update (knock, withSwitch (moduleParameters.read<KnockModule>(), KNOCK));
    if (runs (DUST))
        update (dust, moduleParameters.read<DustModule>());
    if (runs (BOOM))
        update (boom, moduleParameters.read<BoomModule>());
}

void DrevelProcessor::sortChainOrder (const std::array<float, numModules>& positions)
{
    sortedPositions = positions;
    for (int t = 0; t < numModules; ++t)
        chainOrder[(size_t) t] = t;

    // Stable insertion sort: equal positions keep module-index order.
    for (int i = 1; i < numModules; ++i)
    {
        const int32_t type = chainOrder[(size_t) i];
        int j = i - 1;
        while (j >= 0 && positions[(size_t) chainOrder[(size_t) j]] > positions[(size_t) type])
        {
            chainOrder[(size_t) j + 1] = chainOrder[(size_t) j];
            --j;
        }
        chainOrder[(size_t) j + 1] = type;
    }
}

void DrevelProcessor::readModuleFrame (ModuleBlockContext& context)
{
    std::array<float, numModules> positions {};
    for (int t = 0; t < numModules; ++t)
        positions[(size_t) t] = moduleControlValues[(size_t) t][controlPos].load();

    // The order is sorted again only when a position moves ("not equal": the first block always sorts).
    bool moved = false;
    for (size_t t = 0; t < positions.size(); ++t)
        moved = moved || ! (positions[t] == sortedPositions[t]);
    if (moved)
        sortChainOrder (positions);

    uint32_t running = 0;
    for (int p = chainStart; p < chainEnd; ++p)
        running |= moduleBit (chainOrder[(size_t) p]);
    context.runningModules = running & activeModules;

    // Switches, gains and mixes only of the modules that run: one that runs later reads its own at
    // that call, since the dB values its gains came from stay with it. TEXTURE's switch also tells
    // whether FILTER follows it.
    for (uint32_t pending = context.runningModules | moduleBit (TEXTURE); pending != 0; pending &= pending - 1)
    {
        const auto t = (size_t) std::countr_zero (pending);
        context.moduleOn[t] = moduleOnValues[t].load() > 0.5f;
    }
    for (uint32_t pending = context.runningModules; pending != 0; pending &= pending - 1)
    {
        const auto t = (size_t) std::countr_zero (pending);
        const auto& controls = moduleControlValues[t];
        // The gains and their logarithms are worked out again only when a dB value moves.
        const float inDb = controls[controlIn].load(), outDb = controls[controlOut].load();
        if (! (inDb == moduleInDb[t]))
        {
            moduleInDb[t] = inDb;
            moduleInGain[t] = gainFromDb (inDb);
            moduleLogInGain[t] = std::log (moduleInGain[t]);
        }
        if (! (outDb == moduleOutDb[t]))
        {
            moduleOutDb[t] = outDb;
            moduleOutGain[t] = gainFromDb (outDb);
            moduleLogOutGain[t] = std::log (moduleOutGain[t]);
        }
        moduleMix[t] = controls[controlMix].load();
    }

    context.filterFollowsTexture = false;
    if (filterFollowValue.load() > 0.5f && context.moduleOn[TEXTURE])
        for (auto type : chainOrder)
        {
            if (type == TEXTURE || type == FILTER)
            {
                context.filterFollowsTexture = type == TEXTURE;
                break;
            }
        }
}

// In passes over the block, each doing per sample what one pass did, so that the plain ones vectorise.
void DrevelProcessor::runInputStageSamples (float* l, float* r, int n, float lnIn)
{
    for (int i = 0; i < n; ++i)
    {
        l[i] = cleanInputSample (l[i]);
        r[i] = cleanInputSample (r[i]);
    }

    std::copy (l, l + n, alignedDry[0].begin());
    std::copy (r, r + n, alignedDry[1].begin());
    dryAlignRing.processBlock (alignedDry[0].data(), alignedDry[1].data(), n, dryDelayLength - 1);

    if (lnIn != 0.0f)
    {
        PerIntensity inGainAt ([lnIn] (float u) { return std::exp (lnIn * u); });
        for (int i = 0; i < n; ++i)
        {
            const float g = inGainAt (intensityBuffer[(size_t) i]);
            l[i] *= g;
            r[i] *= g;
        }
    }

    // Written in runs up to the ring's end.
    for (int i = 0; i < n;)
    {
        const int w = chainInputRing.writeIndex;
        const int run = std::min (n - i, chainInputRing.slots() - w);
        std::copy (l + i, l + i + run, chainInputRing.left.begin() + w);
        std::copy (r + i, r + i + run, chainInputRing.right.begin() + w);
        chainInputRing.writeIndex = w + run == chainInputRing.slots() ? 0 : w + run;
        i += run;
    }
}

void DrevelProcessor::runOutputStage (float* l, float* r, int n)
{
    const double aM = rateCoefficients.matchPower;
    const float aG = rateCoefficients.matchGain;
    const bool matchOn = intMatchValue.load() > 0.5f;
    const float outGainDb = outGainValue.load();
    if (! (outGainDb == engineOutDb))
    {
        engineOutDb = outGainDb;
        engineOutGain = gainFromDb (outGainDb);
        engineLogOutGain = std::log (engineOutGain);
    }
    const float outGain = engineOutGain;
    const float lnOut = engineLogOutGain;
    const float m = mixValue.load();
    PerIntensity outGainAt ([lnOut, outGain] (float u) { return bentGain (lnOut, outGain, u); });

    for (int i = 0; i < n; ++i)
    {
        const float a = alignedDry[0][(size_t) i], b = alignedDry[1][(size_t) i];
        float x = l[i], y = r[i];

        matchDryPower += (((double) a * a + (double) b * b) * 0.5 - matchDryPower) * aM;
        matchWetPower += (((double) x * x + (double) y * y) * 0.5 - matchWetPower) * aM;
        float g = 1.0f;
        if (matchOn && matchDryPower > 1e-10 && matchWetPower > 1e-10)
            g = (float) juce::jlimit (0.0631, 15.85, std::sqrt (matchDryPower / matchWetPower));
        onePoleStep (matchGain, g, aG);
        if (! matchOn && std::abs (matchGain - 1.0f) < 1e-4f)
            matchGain = 1.0f;
        if (matchGain != 1.0f)
        {
            x *= matchGain;
            y *= matchGain;
        }

        const float o = outGainAt (intensityBuffer[(size_t) i]);
        l[i] = (1.0f - m) * a + m * o * x;
        r[i] = (1.0f - m) * b + m * o * y;
    }
}

void DrevelProcessor::applyGlobalBypass (float* l, float* r, int n)
{
    const float target = globalBypassValue.load() > 0.5f ? 1.0f : 0.0f;
    if (bypassRamp == target && target == 0.0f)
        return;

    const auto step = (float) (1.0 / std::max (sampleRate.load() * 0.01, 1.0));
    for (int i = 0; i < n; ++i)
    {
        bypassRamp = bypassRamp < target ? std::min (target, bypassRamp + step)
                                         : std::max (target, bypassRamp - step);
        const float a = alignedDry[0][(size_t) i], b = alignedDry[1][(size_t) i];
        if (bypassRamp >= 1.0f)
        {
            l[i] = a;
            r[i] = b;
        }
        else
        {
            const float angle = bypassRamp * juce::MathConstants<float>::halfPi;
            const float wet = std::cos (angle), dry = std::sin (angle);
            l[i] = wet * l[i] + dry * a;
            r[i] = wet * r[i] + dry * b;
        }
    }
}

void DrevelProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    // The product runs its engines several times per block inside a flushing scope of its own; the
    // status register, whose writes stall the pipeline, is set and restored only where it must be.
    std::optional<juce::ScopedNoDenormals> noDenormals;
    if (! juce::FloatVectorOperations::areDenormalsDisabled())
        noDenormals.emplace();
    const int n = buffer.getNumSamples();
    if (buffer.getNumChannels() < 2 || n <= 0)
        return;

    // The frame's buffers hold the block size prepared for (the one announced, up to the internal
    // largest); a longer block runs in pieces of that size, so the audio thread never has to grow them.
    const int piece = preparedBlockSize > 0 ? preparedBlockSize : n;
    for (int start = 0; start < n; start += piece)
        processFrame (buffer.getWritePointer (0) + start, buffer.getWritePointer (1) + start, std::min (piece, n - start));
}

void DrevelProcessor::processFrame (float* left, float* right, int n)
{
    const float targetIntensity = intensityValue.load();
    const float aI = rateCoefficients.intensity;

    ModuleBlockContext context;
    context.numSamples = n;
    context.left = left;
    context.right = right;
    context.blockStartIntensity = currentIntensity;

    const float lnIn = inGainValue.load() * 0.05f * std::log (10.0f);
    readModuleFrame (context);
    updateModuleSettings (context);
    ensureBlockCapacity (n);

    bool resting = false;
    if (runInputStage)
    {
        // A smoother already at its finite target steps onto the target at every sample.
        resting = currentIntensity == targetIntensity && std::isfinite (targetIntensity) && std::isfinite (aI);
        if (resting)
        {
            std::fill (intensityBuffer.begin(), intensityBuffer.begin() + n, targetIntensity);
            currentIntensity = targetIntensity;
        }
        else
            for (int i = 0; i < n; ++i)
                intensityBuffer[(size_t) i] = stepIntensity (targetIntensity, aI);
        if (chainStart == 0)
            runInputStageSamples (left, right, n, lnIn);
    }

    context.steadyIntensity = resting
                              || std::all_of (intensityBuffer.begin() + 1, intensityBuffer.begin() + n,
                                              [u0 = intensityBuffer[0]] (float u) { return u == u0; });
    for (int p = chainStart; p < chainEnd; ++p)
    {
        const int type = chainOrder[(size_t) p];
        if ((activeModules & moduleBit (type)) != 0)
            processModule (type, context);
    }

    if (chainEnd < numModules)
        return;

    runOutputStage (left, right, n);
    // Read only to tell whether audio runs: no order with other memory is needed.
    lastProcessMs.store (nowMs(), std::memory_order_relaxed);
    runCompareSlotStage (left, right, n);
    applyGlobalBypass (left, right, n);
}

} // namespace drevelry
