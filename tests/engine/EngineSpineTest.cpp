/*
 * Tests the engine's processing frame: model and prefix lookups, module and model masks, chain
 * order and range processing, bit-exact pass-through, the bypass crossfade, input sanitising,
 * non-finite parameters, intensity smoothing, latency per module and rate, block sizing and reset.
 * Most tests build a DrevelProcessor with chosen module and model masks and prepare it at a rate
 * and block size. They then drive it through runEngine with noise or an impulse, usually comparing
 * the output with the input delayed by the reported latency. The modules in latentModules delay
 * the signal whether switched on or off. The dry delay and the reported latency therefore follow
 * preparation and the active set rather than the on switches.
 */
#include <gtest/gtest.h>

#include "engine/DrevelProcessor.h"
#include "engine/EngineTestUtils.h"
#include "modules/dsp/GainLaw.h"

#include <algorithm>
#include <limits>

using namespace drevelry;
using namespace drevelry::test;

namespace
{
// The six modules with a latency. ActiveModulesChooseTheChainLatency takes all of them out of the
// active set at once.
constexpr uint32_t latentModules = moduleBit (CASSETTE) | moduleBit (SQUEEZE) | moduleBit (PUNCH)
                                 | moduleBit (VULF) | moduleBit (DRIVE) | moduleBit (CORVAN_EQ);
} // namespace

TEST (EngineVocabulary, ModelKeysAndPrefixes)
{
    EXPECT_EQ (modelKeyToBit ("sq:Omnipressor"), 2);
    // Model keys are case sensitive: the same name in another case gives 0, as does an empty key.
    EXPECT_EQ (modelKeyToBit ("sq:omnipressor"), 0);
    EXPECT_EQ (modelKeyToBit ("ceq:Spectre"), 64);
    EXPECT_EQ (modelKeyToBit (""), 0);
    EXPECT_EQ (moduleIndexForPrefix ("ceq"), 18);
    EXPECT_EQ (moduleIndexForPrefix ("vulf"), 22);
    // A prefix must match whole: a shortened prefix gives -1, and so does a full parameter id.
    EXPECT_EQ (moduleIndexForPrefix ("vul"), -1);
    EXPECT_EQ (moduleIndexForPrefix ("cass_on"), -1);
}

TEST (EngineMasks, HighBitsAreDroppedAndInactiveModulesStayUnbuilt)
{
    // Module bits from 23 up and model bits from 7 up are dropped, so 0xFF800001 keeps only bit 0
    // and the model mask keeps only 2.
    DrevelProcessor engine ((int) 0xFF800001u, 0x7FFFFF80 | 2);
    EXPECT_EQ (engine.getBuiltModules(), 1u);
    EXPECT_EQ (engine.getBuiltModels(), 2u);
    // The active set starts as the built set.
    EXPECT_EQ (engine.getActiveModules(), 1u);

    engine.setActiveModules (moduleBit (CASSETTE) | moduleBit (VULF));
    // Activating a module that was never built has no effect, so VULF drops out and CASSETTE
    // stays.
    EXPECT_EQ (engine.getActiveModules(), moduleBit (CASSETTE));
}

TEST (EngineFrame, DefaultChainOrderBreaksTiesByModuleIndex)
{
    DrevelProcessor engine;
    engine.prepareToPlay (44100.0, 64);
    auto silence = std::vector<float> (64, 0.0f);
    // The order is read only after a block has run, both here and after the positions change.
    runEngine (engine, silence, silence, 64);

    const std::array<int32_t, numModules> expected { CASSETTE, LEVELER, BOOM, HARMONICS, KNOCK, PRESENCE, TONE,
                                                     TAPE, LIMITER, ECHOBUSS, FINISHER, COLOR, DRIVE, TEXTURE,
                                                     SQUEEZE, PUNCH, VULF, WIDTH, SPRING, DUST, CORVAN_EQ, CLIP,
                                                     FILTER };
    // With every position at its default, all ties fall back to module index, giving this fixed
    // listing of the 23 modules.
    EXPECT_EQ (engine.getChainOrder(), expected);

    // A smaller position comes first whatever the index; equal positions keep index order.
    setParameter (engine, "vulf_pos", 0.0f);
    // CASSETTE and LEVELER share position 1, so index order puts CASSETTE before LEVELER, and both
    // come after VULF at 0.
    setParameter (engine, "cass_pos", 1.0f);
    setParameter (engine, "lev_pos", 1.0f);
    runEngine (engine, silence, silence, 64);
    EXPECT_EQ (engine.getChainOrder()[0], VULF);
    EXPECT_EQ (engine.getChainOrder()[1], CASSETTE);
    EXPECT_EQ (engine.getChainOrder()[2], LEVELER);
}

TEST (EngineFrame, ProcessChainRangeClampsAndRestoresTheFields)
{
    // DRIVE alone, switched on, stands at chain position 12 and delays by 2 samples: whether the
    // impulse arrives late shows whether position 12 was inside the clamped range.
    struct Case { int start, end; bool driveRuns; };
    // A range wider than the chain is clamped and includes 12, and a reversed range runs nothing.
    // 12..13 runs position 12 alone, while 13..23 and 0..12 both miss it, so the end is exclusive.
    const Case cases[] { { -5, 40, true }, { 10, 4, false }, { 12, 13, true }, { 13, 23, false }, { 0, 12, false } };

    for (const auto& c : cases)
    {
        DrevelProcessor engine ((int) moduleBit (DRIVE), 0);
        setParameter (engine, "drv_on", 1.0f);
        setParameter (engine, "drv_amt", 0.0f); // the stamp leaves the signal alone: only the delay shows
        engine.prepareToPlay (44100.0, 16);
        juce::AudioBuffer<float> buffer (2, 16);
        buffer.clear();
        buffer.setSample (0, 0, 1.0f);
        engine.processChainRange (buffer, c.start, c.end, true);
        // With DRIVE run, the impulse moves from sample 0 to sample 2; otherwise it stays at 0.
        EXPECT_EQ (buffer.getSample (0, c.driveRuns ? 2 : 0), 1.0f) << c.start << ".." << c.end;
        // Whatever range was asked, the chain start, end and input-stage flag read 0, 23 and true
        // after the call.
        EXPECT_EQ (engine.getChainStart(), 0);
        EXPECT_EQ (engine.getChainEnd(), 23);
        EXPECT_TRUE (engine.isRunningInputStage());
    }
}

TEST (EngineFrame, AllModulesOffPassesInputBitForBit)
{
    for (double rate : { 44100.0, 96000.0 })
    {
        DrevelProcessor engine (0, 0);
        engine.prepareToPlay (rate, 128);
        const auto left = noise (1000, 1), right = noise (1000, 2);
        // Blocks of 100 under the prepared 128; the output must equal the input exactly, at both
        // rates.
        const auto out = runEngine (engine, left, right, 100);
        EXPECT_EQ (out[0], left);
        EXPECT_EQ (out[1], right);
        EXPECT_EQ (engine.getLatencySamples(), 0);
    }
}

TEST (EngineFrame, DefaultEngineKeepsEveryLatentModuleDelay)
{
    // Every module is built and off: the latent ones still delay, the rest pass untouched.
    DrevelProcessor engine;
    engine.prepareToPlay (44100.0, 512);
    const int latency = engine.getLatencySamples();
    // The six latent delays at 44.1 kHz, the first row of ModuleLatenciesByRate:
    // 127+176+120+16+2+5 = 446 samples.
    EXPECT_EQ (latency, 127 + 176 + 120 + 16 + 2 + 5);

    const auto left = noise (4000, 3), right = noise (4000, 4);
    const auto out = runEngine (engine, left, right, 512);
    // Exact equality: the off modules and the latent delay leave the samples unchanged, only
    // shifted.
    EXPECT_EQ (out[0], delayed (left, latency));
    EXPECT_EQ (out[1], delayed (right, latency));
}

TEST (EngineFrame, MixZeroGivesInputDelayedByChainLatency)
{
    DrevelProcessor engine;
    // Switches every module on through its prefix plus _on.
    for (int m = 0; m < numModules; ++m)
        setParameter (engine, juce::String (moduleIdPrefixes[(size_t) m].data()) + "_on", 1.0f);
    // Mix 0 leaves only the dry path, which must be delayed to line up with the wet chain's
    // latency.
    setParameter (engine, "mix", 0.0f);
    engine.prepareToPlay (48000.0, 256);

    const auto left = noise (3000, 5), right = noise (3000, 6);
    const auto out = runEngine (engine, left, right, 256);
    EXPECT_EQ (out[0], delayed (left, engine.getLatencySamples()));
    EXPECT_EQ (out[1], delayed (right, engine.getLatencySamples()));
}

TEST (EngineFrame, GlobalBypassCrossfadesOverTenMillisecondsThenIsTheAlignedDry)
{
    // Only DRIVE and CORVAN_EQ are built; their delays of 2 and 5 give the latency of 7.
    DrevelProcessor engine (moduleBit (DRIVE) | moduleBit (CORVAN_EQ), 0);
    // A 6 dB out_gain makes the wet differ from the dry, so the crossfade can be seen.
    setParameter (engine, "out_gain", 6.0f);
    engine.prepareToPlay (44100.0, 1024);
    EXPECT_EQ (engine.getLatencySamples(), 7);

    const auto left = noise (4096, 7), right = noise (4096, 8);
    // The first pass fills the delay lines, so the second pass starts from a running engine.
    runEngine (engine, left, right, 1024);

    setParameter (engine, "global_bypass", 1.0f);
    const auto out = runEngine (engine, left, right, 1024);
    // The engine keeps running across both passes, so the aligned dry continues the first pass.
    std::vector<float> dryL (left.size());
    // The dry is delayed by 7 samples. Because the same noise was sent twice, its first 7 samples
    // are the last 7 of the first pass, which the modulo wraps to.
    for (size_t i = 0; i < left.size(); ++i)
        dryL[i] = left[(i + left.size() - 7) % left.size()];
    // 6 dB as a linear gain, about 1.995.
    const float wet = std::pow (10.0f, 6.0f / 20.0f);

    // The first crossfade sample is already one step in; from sample 441 on the output is the dry.
    const float r0 = 1.0f / 441.0f;
    // Equal-power fade: the cosine weights the wet and the sine weights the dry, already one step
    // into the fade.
    EXPECT_NEAR (out[0][0], std::cos (r0 * juce::MathConstants<float>::halfPi) * wet * dryL[0]
                                + std::sin (r0 * juce::MathConstants<float>::halfPi) * dryL[0], 1e-5f);
    // Sample 439 is still inside the fade, so it differs from the dry.
    EXPECT_NE (out[0][439], dryL[439]);
    for (size_t i = 441; i < out[0].size(); ++i)
        ASSERT_EQ (out[0][i], dryL[i]) << i;
}

TEST (EngineFrame, NonFiniteInputBecomesZeroAndFiniteInputStopsAtTheCeilingBeforeAnyModule)
{
    DrevelProcessor engine (0, 0);
    engine.prepareToPlay (44100.0, 12);
    const float largest = std::numeric_limits<float>::max();
    std::vector<float> left { 1.0f, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                              -std::numeric_limits<float>::infinity(), 0.5f, 1e-40f, -2.0f, 3.0f,
                              1000.0f, 1000.5f, -1.0e13f, largest };
    // The right channel gets the same values reversed, so every value passes through both
    // channels.
    std::vector<float> right (left.rbegin(), left.rend());
    const auto out = runEngine (engine, left, right, 12);
    // Denormals are flushed while the engine processes.
    const std::vector<float> expectedLeft { 1.0f, 0.0f, 0.0f, 0.0f, 0.5f, 0.0f, -2.0f, 3.0f,
                                            inputCeiling, inputCeiling, -inputCeiling, inputCeiling };
    EXPECT_EQ (out[0], expectedLeft);
    EXPECT_EQ (out[1], std::vector<float> (expectedLeft.rbegin(), expectedLeft.rend()));

    // The engine's input gain applies to the bounded sample.
    setParameter (engine, "in_gain", 6.0f);
    // The largest floats go in and come out as the ceiling times the 6 dB gain, so the bound is
    // applied before in_gain.
    const auto boosted = runEngine (engine, { largest }, { -largest }, 1);
    EXPECT_NEAR (boosted[0][0], inputCeiling * gainFromDb (6.0f), 0.01f);
    EXPECT_NEAR (boosted[1][0], -inputCeiling * gainFromDb (6.0f), 0.01f);
    // isNonFinite also catches a signalling NaN, and it treats the largest finite float as finite.
    EXPECT_TRUE (isNonFinite (std::numeric_limits<float>::signaling_NaN()));
    EXPECT_FALSE (isNonFinite (std::numeric_limits<float>::max()));
}

// A host can set any parameter to a non-finite value, and the framework keeps it: the engine reads it
// as the parameter's default. Every parameter at once, first with the modules as they start (off),
// then with every module on so that their own parameters count; the engine's input gain alone, held
// for one block, then leaves nothing behind.
TEST (EngineFrame, NonFiniteParameterValuesSoundAsTheirDefaults)
{
    const auto left = noise (4096, 21), right = noise (4096, 22);
    // Builds a fresh engine and stores a value straight into every raw parameter. With modulesOn,
    // the _on switches are forced to 1 so that each module's own parameters take part.
    const auto render = [&] (bool modulesOn, float (*value) (juce::RangedAudioParameter&)) {
        DrevelProcessor engine;
        for (auto* p : engine.getParameters())
        {
            auto& ranged = dynamic_cast<juce::RangedAudioParameter&> (*p);
            const bool isSwitch = ranged.getParameterID().endsWith ("_on");
            engine.rawValue (ranged.getParameterID())->store (modulesOn && isSwitch ? 1.0f : value (ranged));
        }
        engine.prepareToPlay (48000.0, 512);
        return runEngine (engine, left, right, 512);
    };
    // The default, converted to plain units, the form rawValue holds.
    const auto defaultOf = [] (juce::RangedAudioParameter& p) { return p.convertFrom0to1 (p.getDefaultValue()); };
    const auto notANumber = [] (juce::RangedAudioParameter&) { return std::numeric_limits<float>::quiet_NaN(); };
    for (const bool modulesOn : { false, true })
    {
        const auto expected = render (modulesOn, defaultOf);
        // The reference must itself be finite, or the equality would prove nothing.
        ASSERT_TRUE (allFinite (expected[0]) && allFinite (expected[1]));
        EXPECT_EQ (render (modulesOn, notANumber), expected) << (modulesOn ? "modules on" : "modules off");
    }

    DrevelProcessor engine;
    engine.prepareToPlay (48000.0, 512);
    runEngine (engine, left, right, 512);
    // NaN in_gain is held for one block, then set back to 0 dB. The following block must be
    // finite, so nothing from the NaN block carries over.
    engine.rawValue ("in_gain")->store (std::numeric_limits<float>::quiet_NaN());
    runEngine (engine, left, right, 512);
    setParameter (engine, "in_gain", 0.0f);
    const auto after = runEngine (engine, left, right, 512);
    EXPECT_TRUE (allFinite (after[0]) && allFinite (after[1]));
}

TEST (EngineFrame, OutputGainBendsWithIntensity)
{
    DrevelProcessor engine (0, 0);
    setParameter (engine, "out_gain", -24.0f);
    setParameter (engine, "intensity", 0.5f);
    engine.prepareToPlay (44100.0, 64);
    const std::vector<float> ones (64, 1.0f);
    const auto out = runEngine (engine, ones, ones, 64);
    // -24 dB at intensity 0.5 comes out as -12 dB, so the output gain scales in decibels with
    // intensity.
    EXPECT_NEAR (20.0f * std::log10 (out[0][10]), -12.0f, 1e-4f);
}

TEST (EngineFrame, IntensitySettlesWithFifteenMillisecondSmoothing)
{
    DrevelProcessor engine (0, 0);
    // in_gain of 12 dB at the default intensity lifts the output above 1; dropping intensity to 0
    // brings it back to exactly 1 once smoothing ends.
    setParameter (engine, "in_gain", 12.0f);
    engine.prepareToPlay (44100.0, 441);
    const std::vector<float> ones (441, 1.0f);
    runEngine (engine, ones, ones, 441);
    setParameter (engine, "intensity", 0.0f);

    // exp(-t / 15 ms) falls below 1e-4 after about 0.138 s; then the smoother snaps to the target.
    std::vector<float> input (44100 / 5, 1.0f);
    const auto out = runEngine (engine, input, input, 441);
    // At 0.13 s the smoother is still short of its 1e-4 threshold, so some gain remains; by 0.15 s
    // it has snapped.
    EXPECT_GT (out[0][(size_t) (0.13 * 44100)], 1.0f);
    EXPECT_EQ (out[0][(size_t) (0.15 * 44100)], 1.0f);
    // The smoother ends exactly on 0 rather than only approaching it.
    EXPECT_EQ (engine.getCurrentIntensity(), 0.0f);
}

TEST (EngineLatency, SqueezeLatencyByRateAndLookaheadMode)
{
    struct Case { double rate; int mode; int models; int expected; };
    // Mode 2 grows with rate, 176 samples at 44.1 kHz, until it stops at 2000 at 768 kHz, and it
    // gives 1 at 100 Hz. Mode 1 gives 44 at 44.1 kHz with or without the Omnipressor model. Mode 0
    // gives 1 unless that model is set, then 22 at 44.1 kHz and 24 at 48 kHz. The model leaves
    // mode 2 unchanged.
    const Case cases[] {
        { 44100.0, 2, 0, 176 }, { 48000.0, 2, 0, 192 }, { 96000.0, 2, 0, 384 }, { 192000.0, 2, 0, 768 },
        { 768000.0, 2, 0, 2000 }, { 100.0, 2, 0, 1 },
        { 44100.0, 1, 0, 44 }, { 44100.0, 1, modelOmnipressor, 44 },
        { 44100.0, 0, 0, 1 }, { 44100.0, 0, modelOmnipressor, 22 }, { 48000.0, 0, modelOmnipressor, 24 },
        { 44100.0, 2, modelOmnipressor, 176 },
    };
    for (const auto& c : cases)
    {
        // Only SQUEEZE is built, so the squeeze latency is the whole reported latency.
        DrevelProcessor engine ((int) moduleBit (SQUEEZE), c.models);
        engine.setLookaheadMode (c.mode);
        engine.prepareToPlay (c.rate, 64);
        EXPECT_EQ (engine.getSqueezeLatencySamples(), c.expected) << c.rate << " mode " << c.mode;
        EXPECT_EQ (engine.getLatencySamples(), c.expected);
    }
}

TEST (EngineLatency, ModuleLatenciesByRate)
{
    struct Case { double rate; int factor; std::array<int32_t, numLatentSlots> expected; };
    // At 88.2 kHz with factor 2, the first four values are about double those at 44.1 kHz. The
    // last two stay at 2 and 5 on every row.
    const Case cases[] {
        { 44100.0, 1, { 127, 176, 120, 16, 2, 5 } },
        { 48000.0, 1, { 139, 192, 131, 17, 2, 5 } },
        { 88200.0, 2, { 254, 353, 241, 32, 2, 5 } },
        { 96000.0, 1, { 277, 384, 262, 35, 2, 5 } },
    };
    for (const auto& c : cases)
    {
        DrevelProcessor engine;
        engine.setOversamplingFactor (c.factor);
        engine.prepareToPlay (c.rate, 64);
        EXPECT_EQ (engine.getModuleLatencySamples(), c.expected) << c.rate;
    }
}

TEST (EngineLatency, ActiveModulesChooseTheChainLatency)
{
    DrevelProcessor engine;
    engine.prepareToPlay (48000.0, 64);
    // 48 samples are 1 ms at 48 kHz.
    EXPECT_EQ (engine.getSqueezeOneMsLookaheadSamples(), 48);

    engine.setActiveModules (moduleBit (DRIVE) | moduleBit (CORVAN_EQ));
    // A dry delay of 8 for the 7 samples of DRIVE and CORVAN_EQ; with no latent module active it
    // is 1.
    EXPECT_EQ (engine.getDryDelayLength(), 8);
    // SQUEEZE is out of the active set, so it reports neither latency nor lookahead, although it
    // is still built.
    EXPECT_EQ (engine.getSqueezeLatencySamples(), 0);
    EXPECT_EQ (engine.getSqueezeOneMsLookaheadSamples(), 0);
    // The reported latency belongs to preparation: it stays the sum over built modules.
    EXPECT_EQ (engine.getLatencySamples(), 139 + 192 + 131 + 17 + 2 + 5);

    engine.setActiveModules (allModulesMask & ~latentModules);
    EXPECT_EQ (engine.getDryDelayLength(), 1);
    setParameter (engine, "mix", 0.0f);
    const auto left = noise (500, 9), right = noise (500, 10);
    const auto out = runEngine (engine, left, right, 64);
    // With no latent module active and mix 0, the output is the input undelayed, even though the
    // reported latency is still the full sum.
    EXPECT_EQ (out[0], left);
}

TEST (EngineLatency, SwitchedOffLatentModuleDelaysBySameAmountAsSwitchedOn)
{
    // An impulse leaves the chain at the same sample whether a latent module is on or off.
    for (int type : latentModuleTypes)
    {
        std::array<int, 2> arrival {};
        for (int on = 0; on < 2; ++on)
        {
            DrevelProcessor engine ((int) moduleBit (type), 0);
            setParameter (engine, juce::String (moduleIdPrefixes[(size_t) type].data()) + "_on", (float) on);
            // CASSETTE's tape response is minimum-phase, so its peak trails the first tap.
            setParameter (engine, "cass_type", 0.0f);
            engine.prepareToPlay (44100.0, 512);
            std::vector<float> impulse (1024, 0.0f);
            // The impulse sits at sample 3, so it must arrive at 3 plus the reported latency,
            // whether the module is on or off.
            impulse[3] = 1.0f;
            const auto out = runEngine (engine, impulse, impulse, 512);
            // Arrival is the index of the sample with the largest magnitude.
            arrival[(size_t) on] = (int) (std::max_element (out[0].begin(), out[0].end(),
                                                            [] (float a, float b) { return std::abs (a) < std::abs (b); })
                                          - out[0].begin());
            EXPECT_EQ (arrival[(size_t) on], 3 + engine.getLatencySamples()) << type;
        }
    }
}

TEST (EnginePreparation, BlockSizeZeroPreparesAsOneAndRepeatsDoNotNotifyTheHost)
{
    drevelry::test::LatencyChangeCounter listener;

    DrevelProcessor engine;
    engine.addListener (&listener);
    // A block size of 0 sizes the intensity and source buffers for one sample.
    engine.prepareToPlay (44100.0, 0);
    EXPECT_EQ (engine.getIntensityBuffer().size(), 1u);
    EXPECT_EQ (engine.getSourceBuffer().getNumSamples(), 1);
    // The first preparation reports one latency change, and the identical second one adds none.
    EXPECT_EQ (listener.latencyChanges, 1);
    engine.prepareToPlay (44100.0, 0);
    EXPECT_EQ (listener.latencyChanges, 1);
    engine.removeListener (&listener);

    // A block longer than the prepared size grows the buffers instead of overflowing them.
    const auto left = noise (700, 11), right = noise (700, 12);
    // Blocks of 700 after preparing for a single sample; the output must still be the input
    // delayed by the latency.
    const auto out = runEngine (engine, left, right, 700);
    EXPECT_EQ (out[0], delayed (left, engine.getLatencySamples()));
}

// Some hosts announce a million samples for offline bounces: nothing is sized beyond the internal
// largest block, and a longer block runs in pieces of it, so it sounds as the same audio sent in
// blocks of that size, also where the controls move between blocks.
TEST (EnginePreparation, AnnouncedBlocksBeyondTheInternalLargestRunInPiecesOfIt)
{
    DrevelProcessor announced;
    announced.prepareToPlay (48000.0, 1 << 20);
    // An announcement of a million samples sizes the source and intensity buffers only to
    // largestInternalBlock.
    EXPECT_EQ (announced.getSourceBuffer().getNumSamples(), largestInternalBlock);
    EXPECT_EQ (announced.getIntensityBuffer().size(), (size_t) largestInternalBlock);

    // A host block 1000 samples longer than the internal largest, so the whole engine must split
    // it into one full piece and one of 1000.
    constexpr int hostBlock = largestInternalBlock + 1000;
    DrevelProcessor whole, pieces;
    for (auto* engine : { &whole, &pieces })
        for (const auto& prefix : moduleIdPrefixes)
            setParameter (*engine, juce::String (prefix.data(), prefix.size()) + "_on", 1.0f);
    whole.prepareToPlay (48000.0, hostBlock);
    // runEngine feeds this engine in blocks of largestInternalBlock, so each host block reaches it
    // split exactly where the whole engine splits it internally.
    pieces.prepareToPlay (48000.0, largestInternalBlock);

    const auto left = noise (2 * hostBlock, 41), right = noise (2 * hostBlock, 42);
    std::array<std::vector<float>, 2> wholeOut, piecesOut;
    for (int b = 0; b < 2; ++b)
    {
        // Controls change only between host blocks, so the second block checks that both engines
        // agree after settings moved.
        if (b == 1)
            for (auto* engine : { &whole, &pieces })
            {
                setParameter (*engine, "intensity", 0.4f);
                setParameter (*engine, "in_gain", 6.0f);
            }
        const std::vector<float> blockLeft (left.begin() + b * hostBlock, left.begin() + (b + 1) * hostBlock),
            blockRight (right.begin() + b * hostBlock, right.begin() + (b + 1) * hostBlock);
        const auto fromWhole = runEngine (whole, blockLeft, blockRight, hostBlock);
        const auto fromPieces = runEngine (pieces, blockLeft, blockRight, largestInternalBlock);
        for (size_t c = 0; c < 2; ++c)
        {
            wholeOut[c].insert (wholeOut[c].end(), fromWhole[c].begin(), fromWhole[c].end());
            piecesOut[c].insert (piecesOut[c].end(), fromPieces[c].begin(), fromPieces[c].end());
        }
    }
    EXPECT_EQ (wholeOut[0], piecesOut[0]);
    EXPECT_EQ (wholeOut[1], piecesOut[1]);
}

TEST (EngineReset, ResetBeforePreparationChangesNothingAndBypassSnapsAfterIt)
{
    DrevelProcessor engine (moduleBit (DRIVE), 0);
    // A reset before prepareToPlay leaves the engine unprepared and the intensity buffer empty.
    engine.resetDsp();
    EXPECT_FALSE (engine.isDspPrepared());
    EXPECT_TRUE (engine.getIntensityBuffer().empty());

    setParameter (engine, "out_gain", 6.0f);
    engine.prepareToPlay (44100.0, 64);
    setParameter (engine, "global_bypass", 1.0f);
    // Resetting after bypass is switched on makes the bypass take effect at once. The block is the
    // dry delayed by DRIVE's 2 samples, with no crossfade and none of the 6 dB.
    engine.resetDsp();
    const auto left = noise (64, 13);
    const auto out = runEngine (engine, left, left, 64);
    EXPECT_EQ (out[0], delayed (left, 2));
}

// At a resting lever and full mix a latent module's dry path is only written, never read; a mix
// lowered afterwards must still find the input delayed by the module's latency, not old audio.
TEST (EngineFrame, DryPathWrittenAtFullMixIsTheDelayedInputOnceTheMixDrops)
{
    DrevelProcessor engine (moduleBit (PUNCH), 0);
    setParameter (engine, "pun_on", 1.0f);
    engine.prepareToPlay (48000.0, 32);
    const int latency = engine.getLatencySamples();
    // The latency must exceed a block of 32, so the dry delay spans several blocks.
    ASSERT_GT (latency, 32);

    // 9600 samples, 0.2 s at 48 kHz, run at full mix before the mix drops.
    const int fullMix = 9600, length = 12000;
    const auto left = noise (length, 31), right = noise (length, 32);
    const auto part = [] (const std::vector<float>& x, int from, int to) {
        return std::vector<float> (x.begin() + from, x.begin() + to);
    };
    runEngine (engine, part (left, 0, fullMix), part (right, 0, fullMix), 32);
    // pun_mix at 0 leaves only PUNCH's dry path, which was written but not read during the
    // full-mix part.
    setParameter (engine, "pun_mix", 0.0f);
    const auto out = runEngine (engine, part (left, fullMix, length), part (right, fullMix, length), 32);

    const auto expectedLeft = delayed (left, latency), expectedRight = delayed (right, latency);
    // The output is compared from sample 9600 of the delayed input, so it must continue the dry
    // with no seam and no old audio.
    EXPECT_TRUE (std::equal (out[0].begin(), out[0].end(), expectedLeft.begin() + fullMix));
    EXPECT_TRUE (std::equal (out[1].begin(), out[1].end(), expectedRight.begin() + fullMix));
}
