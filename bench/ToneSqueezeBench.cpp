/*
 * Times TONE, PRESENCE and the SQUEEZE voices, each taken from a DrevelProcessor that has only
 * that module's bit (and any requested model bits) enabled. Every benchmark reads the module's
 * default parameters from the engine's parameter store, then calls update and process on each
 * block. The squeeze benchmarks call the module's stages directly: the main voice, the Omni voice
 * on its look-ahead copy where present, then the punch stage, in the order the comments above them
 * give.
 */
#include "BlockBench.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <memory>
#include <random>
#include <vector>

#include "engine/DrevelProcessor.h"

using namespace drevelry;

namespace
{

using blockbench::blockLength;
using blockbench::rate;
using blockbench::runBlocks;

// The engine holds the parameters the modules bind to; the modules run on their own.
std::unique_ptr<DrevelProcessor> preparedEngine (int module, uint32_t models = 0)
{
    // prepareToPlay at the benchmark's rate and block length happens here, so every module is
    // prepared before a benchmark takes a reference to it; the engine is returned by pointer and
    // lives until the benchmark returns, for as long as those references are used.
    auto engine = std::make_unique<DrevelProcessor> ((int) moduleBit (module), (int) models);
    engine->prepareToPlay (rate, blockLength);
    return engine;
}

void BM_Tone (benchmark::State& state)
{
    auto engine = preparedEngine (TONE);
    auto& tone = engine->module<ToneModule>();
    // A copy, since auto drops the reference, so switching it on here affects only the values
    // passed to update.
    auto parameters = engine->moduleParameterValues().read<ToneModule>();
    parameters.on = true;
    runBlocks (state, [&] (float* l, float* r) {
        tone.update (parameters, 1.0f);
        tone.process (l, r, blockLength);
    });
}
BENCHMARK (BM_Tone);

void BM_Presence (benchmark::State& state)
{
    auto engine = preparedEngine (PRESENCE);
    auto& presence = engine->module<PresenceModule>();
    auto parameters = engine->moduleParameterValues().read<PresenceModule>();
    parameters.on = true;
    runBlocks (state, [&] (float* l, float* r) {
        presence.update (parameters, 1.0f);
        presence.process (l, r, blockLength);
    });
}
BENCHMARK (BM_Presence);

// Argument: "sq_type" of the main voice (0 to 6), with the default 4 ms look-ahead and the default
// punch stage ("Clean" at 0.7619) after it.
void BM_SqueezeMainVoice (benchmark::State& state)
{
    auto engine = preparedEngine (SQUEEZE);
    auto& squeeze = engine->module<SqueezeModule>();
    // DenseRange (0, 6) below runs each of the seven main voice types.
    const auto type = (SqueezeType) state.range (0);
    const auto parameters = engine->moduleParameterValues().read<SqueezeModule>();
    runBlocks (state, [&] (float* l, float* r) {
        squeeze.update (parameters, 1.0f);
        const auto& s = squeeze.settings;
        // Reads settings only after update has refreshed them in this block; the module's own
        // latency is passed as the look-ahead.
        squeeze.processMainVoice (l, r, blockLength, type, s.amount, s.tweaks, squeeze.latencySamples(), s.sideChainDelay);
        // The punch stage takes the module's sideChainCopy buffer as its side chain, with its own
        // side-chain delay.
        squeeze.punchStage.process (l, r, blockLength, rate, s.punchType, s.punchAmount, squeeze.sideChainCopy,
                                    s.punchSideChainDelay, s.tweaks);
    });
}
BENCHMARK (BM_SqueezeMainVoice)->DenseRange (0, 6);

// "Omnipressor": the main voice only delays, the Omni voice runs on its look-ahead copy, then the
// punch stage follows.
void BM_SqueezeOmniVoice (benchmark::State& state)
{
    auto engine = preparedEngine (SQUEEZE, modelOmnipressor);
    auto& squeeze = engine->module<SqueezeModule>();
    auto& omni = squeeze.omni;
    const auto parameters = engine->moduleParameterValues().read<SqueezeModule>();
    runBlocks (state, [&] (float* l, float* r) {
        squeeze.update (parameters, 1.0f);
        // Called after squeeze.update, because it takes the amount that update has just written
        // into settings.
        omni.update (parameters.omni, squeeze.settings.amount);
        const auto& s = squeeze.settings;
        // The block is pushed before processMainVoice works on l and r in place.
        omni.pushLookahead (l, r, blockLength);
        // An amount of 0.0f, so the main voice only delays l and r.
        squeeze.processMainVoice (l, r, blockLength, SqueezeType::omnipressor, 0.0f, s.tweaks, squeeze.latencySamples(),
                                  s.sideChainDelay);
        // The Omni voice works in its own work buffers; the result is copied back into l and r so
        // that the punch stage processes it.
        omni.process (omni.work[0].data(), omni.work[1].data(), blockLength);
        std::copy_n (omni.work[0].begin(), blockLength, l);
        std::copy_n (omni.work[1].begin(), blockLength, r);
        squeeze.punchStage.process (l, r, blockLength, rate, s.punchType, s.punchAmount, squeeze.sideChainCopy,
                                    s.punchSideChainDelay, s.tweaks);
    });
}
BENCHMARK (BM_SqueezeOmniVoice);

} // namespace
