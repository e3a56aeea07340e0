/*
 * Runs the product's module chain on a stereo buffer at 1x, 2x or 4x. At 1x one main engine
 * processes the chain at the host rate. At 2x and 4x a half-band oversampler raises each chunk,
 * and the flavour's segments take turns between a full-rate engine at the raised rate and one
 * base-rate engine per phase. applyFlavor writes a flavour's snapshot into every engine and sets
 * each role's module mask; prepare measures every path's latency, and run delays each path so the
 * host always sees the longest. applyBrightnessMatch adds a gliding high shelf afterwards.
 */
#include "plugin/OversampledChain.h"

#include <algorithm>
#include <bit>

using drevelry::DrevelProcessor;

namespace
{
constexpr int productModelMask = drevelry::modelOmnipressor;

// gainDb is the gain at full lever and is scaled by the lever below that. slope sets the shelf's
// steepness through alpha in applyBrightnessMatch.
struct BrightnessShelf
{
    double frequencyHz;
    float gainDb;
    double slope;
};

// Per flavour, variant and oversampling mode (2x, 4x): the high shelf that gives the oversampled
// chain the brightness it has without oversampling.
const std::array<std::array<std::array<BrightnessShelf, 2>, 2>, FlavorTable::numFlavors> brightnessMatchTable { {
    { { { { { 5355, -0.05f, 2.0 }, { 5110, -0.2f, 0.5 } } }, { { { 16506, 0.45f, 2.0 }, { 8168, -0.15f, 0.5 } } } } },
    { { { { { 4236, -0.1f, 2.0 }, { 5355, -0.15f, 0.5 } } }, { { { 16506, 0.2f, 2.0 }, { 5612, -0.05f, 2.0 } } } } },
    { { { { { 19000, 2.0f, 1.5 }, { 18129, 1.3f, 1.5 } } }, { { { 17299, 1.1f, 2.0 }, { 18129, 1.1f, 2.0 } } } } },
    { { { { { 13683, 2.9f, 0.5 }, { 13056, 3.35f, 0.5 } } }, { { { 13056, 2.65f, 0.5 }, { 13056, 3.25f, 0.5 } } } } },
} };

// One phase of both oversampled channels out of (or back into) their interleaved samples. The stride
// is a constant of each build, so the copies run in vectors instead of one sample at a time.
template <int factor, bool gather>
void copyPhase (float* const* interleaved, float* const* phase, int p, int perPhase) noexcept
{
    // At factor 4, phase p takes interleaved samples p, p+4, p+8 and so on; phase 1 reads indices
    // 1, 5, 9. The scatter writes the same positions back, so gather, process and scatter leave
    // the other phases untouched.
    for (int c = 0; c < 2; ++c)
    {
        float* const from = interleaved[c] + p;
        float* const to = phase[c];
        for (int k = 0; k < perPhase; ++k)
        {
            if constexpr (gather)
                to[k] = from[k * factor];
            else
                from[k * factor] = to[k];
        }
    }
}

// The engine's chain latency with its current active modules.
int engineLatency (const DrevelProcessor& engine) noexcept
{
    return engine.getDryDelayLength() - 1;
}
} // namespace

// Phase engines are built only for modules that are also phase-split candidates. Every polyphase
// mask draws from saturating modules and candidates, and all the saturating ones are candidates
// too.
OversampledChain::OversampledChain()
    : mainEngine ((int) FlavorTable::productModuleMask(), productModelMask)
{
    for (auto& engine : fullRateEngines)
        engine = std::make_unique<DrevelProcessor> ((int) FlavorTable::productModuleMask(), productModelMask);

    // The 2x row runs two phases, the 4x row four; no optional voice model splits into phases.
    const std::array<int, 2> phasesPerRow { 2, 4 };
    for (size_t row = 0; row < polyphaseEngines.size(); ++row)
        for (int phase = 0; phase < phasesPerRow[row]; ++phase)
            polyphaseEngines[row][(size_t) phase] = std::make_unique<DrevelProcessor> (
                (int) (FlavorTable::productModuleMask() & FlavorTable::polyphaseCandidateMask()), 0);

    // Engines are indexed as main, then the two full-rate engines, then the phases of the 2x and
    // 4x rows; engineRoles and every value table below share this index. Two plus four phases make
    // nine engines.
    engines = { &mainEngine, fullRateEngines[0].get(), fullRateEngines[1].get() };
    engineRoles = { EngineRole::main, EngineRole::fullRate, EngineRole::fullRate };
    for (const auto& row : polyphaseEngines)
        for (const auto& engine : row)
            if (engine != nullptr)
            {
                engines.push_back (engine.get());
                engineRoles.push_back (EngineRole::polyphase);
            }
    jassert (engines.size() == (size_t) numEngines);

    for (auto* engine : engines)
    {
        // The product shows no compare slots, so their meters would only cost time.
        engine->setSlotMetering (false);
        // values[j] points at the raw value of parameter j, so it lines up with snapshot index j.
        // Entries that are not ranged parameters keep their slot as null.
        auto& values = engineValues.emplace_back();
        for (auto* parameter : engine->parameterList())
        {
            auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter);
            values.push_back (ranged != nullptr ? engine->rawValue (ranged->getParameterID()) : nullptr);
        }
        // These three are kept apart: applyFlavor skips the first two, leaving them to setLever
        // and reset, and forces the third to 0.
        intensityValues.push_back (engine->rawValue ("intensity"));
        globalBypassValues.push_back (engine->rawValue ("global_bypass"));
        intMatchValues.push_back (engine->rawValue ("int_match"));
    }
}

void OversampledChain::setLookaheadMode (int mode)
{
    // A mode of -1, meaning no flavour wants look-ahead, leaves every engine as it was.
    if (mode >= 0)
        for (auto* engine : engines)
            engine->setLookaheadMode (mode);
}

void OversampledChain::applyFlavor (const FlavorTable& flavors, int flavor, bool extra)
{
    // An out-of-range flavour is clamped; for example, 7 plays flavour 3.
    const int f = juce::jlimit (0, FlavorTable::numFlavors - 1, flavor);
    const int e = extra ? 1 : 0;
    const auto& snapshot = flavors.getSnapshot (f, e);

    for (size_t i = 0; i < engines.size(); ++i)
    {
        const auto& values = engineValues[i];
        for (size_t j = 0; j < values.size(); ++j)
            if (values[j] != nullptr && values[j] != intensityValues[i] && values[j] != globalBypassValues[i])
                values[j]->store (snapshot[j]);
        intMatchValues[i]->store (0.0f);
    }

    // Masks are reset only when they differ, so switching between variants with equal masks keeps
    // the delays' contents.
    if (flavors.getOnMask (f) != currentOnMask || flavors.getFullRateMask (f) != currentFullRateMask
        || flavors.getPolyphaseMask (f) != currentPolyphaseMask)
    {
        currentOnMask = flavors.getOnMask (f);
        currentFullRateMask = flavors.getFullRateMask (f);
        currentPolyphaseMask = flavors.getPolyphaseMask (f);
        for (size_t i = 0; i < engines.size(); ++i)
            engines[i]->setActiveModules (engineRoles[i] == EngineRole::main       ? currentOnMask
                                          : engineRoles[i] == EngineRole::fullRate ? currentFullRateMask
                                                                                   : currentPolyphaseMask);
        // A new mask can change each path's latency, so the pad and final delays start empty
        // instead of replaying samples at a stale length.
        padDelay.clear();
        finalDelay.clear();
    }

    currentFlavor = f;
    currentExtra = e;
}

void OversampledChain::setOversamplingMode (int mode)
{
    currentOs = mode;
    // The pad and final delay amounts depend on the mode, so both start empty.
    padDelay.clear();
    finalDelay.clear();
}

void OversampledChain::setLever (float lever) noexcept
{
    // Written only where their bits differ: a sequentially consistent store costs a locked exchange,
    // and a resting lever would pay nine engines' worth of them on every block.
    const auto storeChanged = [] (std::atomic<float>& value, float wanted) noexcept {
        // The comparison is by bit pattern, so 0.0 and -0.0 count as different, and a NaN matches
        // itself where == would not.
        if (std::bit_cast<uint32_t> (value.load()) != std::bit_cast<uint32_t> (wanted))
            value.store (wanted);
    };
    for (size_t i = 0; i < engines.size(); ++i)
    {
        storeChanged (*intensityValues[i], lever);
        storeChanged (*globalBypassValues[i], 0.0f);
    }
}

void OversampledChain::prepare (double rate, int blockSize, const FlavorTable& flavors)
{
    mainEngine.setRateAndBufferSizeDetails (rate, blockSize);
    mainEngine.prepareToPlay (rate, blockSize);

    for (size_t mode = 0; mode < oversamplingFactors.size(); ++mode)
    {
        const int factor = oversamplingFactors[mode];
        oversamplers[mode] = std::make_unique<drevelry::HalfBandOversampler> (2, (int) mode + 1);
        oversamplers[mode]->initProcessing (blockSize);

        auto& fullRate = *fullRateEngines[mode];
        fullRate.setOversamplingFactor (std::min (factor, 8));
        // The full-rate engine runs at factor times the host rate and block size. Each phase
        // engine runs at the host rate, since it receives one sample in every factor.
        fullRate.setRateAndBufferSizeDetails (factor * rate, factor * blockSize);
        fullRate.prepareToPlay (factor * rate, factor * blockSize);

        for (int phase = 0; phase < factor; ++phase)
        {
            auto& engine = *polyphaseEngines[mode][(size_t) phase];
            engine.setRateAndBufferSizeDetails (rate, blockSize);
            engine.prepareToPlay (rate, blockSize);
        }
    }

    // One phase holds t / factor samples, at most one host block. The silence scratch must hold a
    // whole 4x chunk.
    polyphaseScratch.setSize (2, blockSize);
    silenceScratch.setSize (2, 4 * blockSize);

    // Every flavour and mode is measured, and the longest path sets the one latency the host sees,
    // so switching either never changes it.
    maxLatency = 0;
    // Module masks are switched per flavour only to read latency. They are restored to the current
    // ones after each mode, so the running flavour is unchanged.
    for (int m = 0; m < numOversamplingModes; ++m)
    {
        const int factor = m == 0 ? 1 : oversamplingFactors[(size_t) m - 1];
        const int oversamplerLatency = m == 0 ? 0 : roundedOversampledLatency (*oversamplers[(size_t) m - 1], factor);
        for (int f = 0; f < FlavorTable::numFlavors; ++f)
        {
            int chainLatency = 0;
            if (m == 0)
            {
                mainEngine.setActiveModules (flavors.getOnMask (f));
                chainLatency = engineLatency (mainEngine);
            }
            else
            {
                auto& fullRate = *fullRateEngines[(size_t) m - 1];
                auto& polyphase = *polyphaseEngines[(size_t) m - 1][0];
                fullRate.setActiveModules (flavors.getFullRateMask (f));
                polyphase.setActiveModules (flavors.getPolyphaseMask (f));
                // Phase engines count base samples, each factor oversampled samples long, so their
                // latency is scaled up and added to the full-rate engine's. At 4x, 3 phase samples
                // and 5 full-rate samples give 17. Phase 0 stands for its whole row, since
                // applyFlavor gives all phases one mask.
                chainLatency = factor * engineLatency (polyphase) + engineLatency (fullRate);
            }
            // padToFactor turns the oversampled total, including the oversampler's round trip,
            // into two parts: a pad that padDelay runs at the raised rate, and a whole number of
            // base samples.
            const auto padded = padToFactor (chainLatency + oversamplerLatency, factor);
            padTable[(size_t) m][(size_t) f] = padded.pad;
            latencyTable[(size_t) m][(size_t) f] = padded.baseSamples;
            maxLatency = std::max (maxLatency, latencyTable[(size_t) m][(size_t) f]);
        }

        if (m == 0)
            mainEngine.setActiveModules (currentOnMask);
        else
        {
            fullRateEngines[(size_t) m - 1]->setActiveModules (currentFullRateMask);
            polyphaseEngines[(size_t) m - 1][0]->setActiveModules (currentPolyphaseMask);
        }
    }

    int longestPad = 0, longestFinal = 0;
    for (int m = 0; m < numOversamplingModes; ++m)
        for (int f = 0; f < FlavorTable::numFlavors; ++f)
        {
            longestPad = std::max (longestPad, padTable[(size_t) m][(size_t) f]);
            // Each path is later delayed by maxLatency minus its own latency; paths of 10 and 14
            // base samples give the shorter one 4. The slot counts add one so that the longest
            // amount fits.
            longestFinal = std::max (longestFinal, maxLatency - latencyTable[(size_t) m][(size_t) f]);
        }
    padDelay.setSlots (longestPad + 1);
    finalDelay.setSlots (longestFinal + 1);
}

void OversampledChain::reset (float lever)
{
    for (size_t i = 0; i < engines.size(); ++i)
    {
        intensityValues[i]->store (lever);
        globalBypassValues[i]->store (0.0f);
        engines[i]->resetDsp();
    }
    for (auto& oversampler : oversamplers)
        oversampler->reset();

    padDelay.clear();
    finalDelay.clear();
    // Only the shelf's filter memory is cleared; its current gain glides on from where it was.
    shelfZ1 = {};
    shelfZ2 = {};
}

void OversampledChain::run (juce::AudioBuffer<float>& buffer, const FlavorTable& flavors, int blockSize)
{
    const int n = buffer.getNumSamples();
    const int m = currentOs;
    float* const* channels = buffer.getArrayOfWritePointers();

    if (m == 0)
    {
        // At 1x the buffer is cut into chunks of at most blockSize, each referring to the buffer's
        // own memory so the engine writes in place. For example, 700 samples with blockSize 256
        // run as 256, 256 and 188.
        for (int start = 0; start < n; start += blockSize)
        {
            juce::AudioBuffer<float> chunk (channels, 2, start, std::min (blockSize, n - start));
            mainEngine.processBlock (chunk, noMidi);
        }
    }
    else
    {
        const int factor = m == 1 ? 2 : 4;
        auto& fullRate = *fullRateEngines[(size_t) m - 1];
        auto& phases = polyphaseEngines[(size_t) m - 1];
        auto& oversampler = *oversamplers[(size_t) m - 1];
        // The pad for the current flavour and mode. It is applied at the raised rate, before
        // downsampling.
        const int pad = padTable[(size_t) m][(size_t) currentFlavor];

        for (int start = 0; start < n; start += blockSize)
        {
            juce::dsp::AudioBlock<float> chunk (channels, 2, (size_t) start, (size_t) std::min (blockSize, n - start));
            auto up = oversampler.processSamplesUp (chunk);
            const int t = (int) up.getNumSamples();
            const int perPhase = t / factor;
            float* upChannels[] { up.getChannelPointer (0), up.getChannelPointer (1) };
            // upBuffer refers to the oversampler's memory, so segments process the raised signal
            // in place, each on the result of the one before.
            juce::AudioBuffer<float> upBuffer (upChannels, 2, t);

            // Only the engine that processes a chunk's first segment runs its input stage in full.
            bool fullRatePending = true, polyphasePending = true;
            for (const auto& segment : flavors.getSegments (currentFlavor))
            {
                if (! segment.polyphase)
                {
                    fullRate.processChainRange (upBuffer, segment.first, segment.last, fullRatePending);
                    fullRatePending = false;
                    continue;
                }
                float* const* phaseChannels = polyphaseScratch.getArrayOfWritePointers();
                juce::AudioBuffer<float> phaseBuffer (phaseChannels, 2, perPhase);
                // Phase p always goes to engine p, so each engine keeps its own phase's state. One
                // scratch buffer is enough because each phase is written back before the next is
                // gathered.
                for (int p = 0; p < factor; ++p)
                {
                    if (factor == 2)
                        copyPhase<2, true> (upChannels, phaseChannels, p, perPhase);
                    else
                        copyPhase<4, true> (upChannels, phaseChannels, p, perPhase);
                    phases[(size_t) p]->processChainRange (phaseBuffer, segment.first, segment.last, polyphasePending);
                    if (factor == 2)
                        copyPhase<2, false> (upChannels, phaseChannels, p, perPhase);
                    else
                        copyPhase<4, false> (upChannels, phaseChannels, p, perPhase);
                }
                polyphasePending = false;
            }

            // Engines without a segment still run on silence, so their smoothers and output stages
            // stay in step with the ones that work.
            if (fullRatePending)
            {
                juce::AudioBuffer<float> silence (silenceScratch.getArrayOfWritePointers(), 2, t);
                silence.clear();
                fullRate.processChainRange (silence, drevelry::numModules, drevelry::numModules, true);
            }
            if (polyphasePending)
                for (int p = 0; p < factor; ++p)
                {
                    juce::AudioBuffer<float> silence (silenceScratch.getArrayOfWritePointers(), 2, perPhase);
                    silence.clear();
                    phases[(size_t) p]->processChainRange (silence, drevelry::numModules, drevelry::numModules, true);
                }

            // The pad delays the raised signal, which is then brought back to base rate in the
            // host buffer's own memory.
            padDelay.processBlock (upChannels[0], upChannels[1], t, pad);
            oversampler.processSamplesDown (chunk);
        }
    }

    // Runs in every mode, after all chunks, and tops each path up to maxLatency.
    finalDelay.processBlock (channels[0], channels[1], n, maxLatency - latencyTable[(size_t) m][(size_t) currentFlavor]);
}

void OversampledChain::applyBrightnessMatch (juce::AudioBuffer<float>& buffer, float lever, bool on, double sampleRate)
{
    // At 1x there is no row, so the target is 0 and an active shelf can only fade out.
    const BrightnessShelf* row = currentOs == 0 ? nullptr
                                                : &brightnessMatchTable[(size_t) currentFlavor][(size_t) currentExtra]
                                                                       [(size_t) currentOs - 1];
    // The gain scales with the lever held to 0..1; lever 0.5 on a 2.0 dB row aims at 1.0 dB.
    const float targetDb = on && row != nullptr ? juce::jlimit (0.0f, 1.0f, lever) * row->gainDb : 0.0f;
    // With both target and current gain at 0, the shelf is skipped and its state cleared, so the
    // next fade-in starts from empty state.
    if (targetDb == 0.0f && shelfGainDb == 0.0f)
    {
        shelfZ1 = {};
        shelfZ2 = {};
        return;
    }
    // The corner and slope are kept from the last row, so a fade-out at 1x keeps its shape.
    if (row != nullptr)
    {
        shelfFrequency = row->frequencyHz;
        shelfSlope = row->slope;
    }

    const int n = buffer.getNumSamples();
    for (int start = 0; start < n; start += 32)
    {
        const int count = std::min (32, n - start);
        // The gain moves at most 0.25 dB per 32-sample step, and the coefficients are recomputed
        // for each step. Going from 0 to 2.0 dB takes 8 steps, or 256 samples.
        shelfGainDb += juce::jlimit (-0.25f, 0.25f, targetDb - shelfGainDb);

        // Held below the Nyquist frequency: at low host rates the table's corners would not be.
        const double A = std::pow (10.0, shelfGainDb / 40.0);
        // For example, 19000 Hz at a 32000 Hz rate is held to 15680 Hz.
        const double w0 = juce::MathConstants<double>::twoPi * std::min (shelfFrequency, 0.49 * sampleRate) / sampleRate;
        const double cosW0 = std::cos (w0);
        // Alpha comes from the shelf slope, and the square root's argument is held at zero or
        // above.
        const double alpha = std::sin (w0) / 2.0 * std::sqrt (std::max ((1.0 / shelfSlope - 1.0) * (A + 1.0 / A) + 2.0, 0.0));
        const double twoSqrtAAlpha = 2.0 * std::sqrt (A) * alpha;
        const double a0 = (A + 1.0) - (A - 1.0) * cosW0 + twoSqrtAAlpha;
        // High-shelf biquad coefficients, normalised by a0 so the recursion needs no division. At
        // 0 dB, A is 1 and the filter passes the signal unchanged.
        shelfB0 = A * ((A + 1.0) + (A - 1.0) * cosW0 + twoSqrtAAlpha) / a0;
        shelfB1 = -2.0 * A * ((A - 1.0) + (A + 1.0) * cosW0) / a0;
        shelfB2 = A * ((A + 1.0) + (A - 1.0) * cosW0 - twoSqrtAAlpha) / a0;
        shelfA1 = 2.0 * ((A - 1.0) - (A + 1.0) * cosW0) / a0;
        shelfA2 = ((A + 1.0) - (A - 1.0) * cosW0 - twoSqrtAAlpha) / a0;

        for (int c = 0; c < 2; ++c)
        {
            float* samples = buffer.getWritePointer (c, start);
            double z1 = shelfZ1[(size_t) c], z2 = shelfZ2[(size_t) c];
            // Transposed direct form II in double precision. The two state values of each channel
            // carry across steps and blocks.
            for (int k = 0; k < count; ++k)
            {
                const double x = samples[k];
                const double y = shelfB0 * x + z1;
                z1 = shelfB1 * x - shelfA1 * y + z2;
                z2 = shelfB2 * x - shelfA2 * y;
                samples[k] = (float) y;
            }
            shelfZ1[(size_t) c] = z1;
            shelfZ2[(size_t) c] = z2;
        }
    }
}
