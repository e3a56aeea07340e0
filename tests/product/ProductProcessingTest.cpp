/*
 * Drives QuorlerProcessor as a host would: parameters are set through setParameter, prepareToPlay
 * fixes rate and block size, and audio goes through processBlock or the process helper in
 * fixed-size blocks. Outputs are compared sample for sample with the input delayed by
 * getLatencySamples, with the same audio sent in other block sizes, or with internal state read
 * back through the processor's getters. Several tests first prime the processor with a block, then
 * change a parameter between blocks, so what they check is how a change takes effect while audio
 * runs. Exact equality (EXPECT_EQ on whole vectors) is used wherever a path is meant to add
 * nothing.
 */
#include <gtest/gtest.h>

#include "engine/EngineTestUtils.h"
#include "product/ProductTestUtils.h"

#include <limits>

using namespace quorler::test;

namespace
{
// A short noise burst in silence: its correlation with the output peaks at the path's delay.
std::vector<float> burst (int n)
{
    // Only the first 2048 samples keep the noise and the rest is zeroed, so for n = 8192 the burst
    // fills a quarter of the buffer and gives one clear correlation peak; an n of 2048 or less
    // stays noisy throughout.
    auto x = noise (n, 77, 0.25f);
    for (size_t i = 2048; i < x.size(); ++i)
        x[i] = 0.0f;
    return x;
}
} // namespace

TEST (ProductProcessing, BypassGivesTheInputDelayedByTheReportedLatency)
{
    // A fresh processor for each mode, so the latency of one mode never carries state into the
    // next.
    for (int os = 0; os < 3; ++os)
    {
        QuorlerProcessor p;
        setParameter (p, "os", (float) os);
        setParameter (p, "flavor", 3.0f);
        p.prepareToPlay (44100.0, 256);
        // Read only after prepareToPlay, once the mode and flavour set above are in place.
        const int latency = p.getLatencySamples();
        const auto left = noise (6000, 1), right = noise (6000, 2);
        // This first pass fills the delay with the same noise, which is why the wrapped index
        // below holds from sample 0: with a latency of 100, expected[0] is left[5900], the tail of
        // this pass.
        process (p, left, right, 256);

        // Switched on while running: a 10 ms crossfade, then exactly the delayed input.
        setParameter (p, "bypass", 1.0f);
        const auto out = process (p, left, right, 256);
        std::vector<float> expected (left.size());
        for (size_t i = 0; i < left.size(); ++i)
            expected[i] = left[(i + left.size() - (size_t) latency) % left.size()];
        // 441 samples are the 10 ms crossfade at 44.1 kHz. From there on ASSERT_EQ demands
        // bit-exact delayed input and stops at the first mismatch.
        for (size_t i = 441; i < out[0].size(); ++i)
            ASSERT_EQ (out[0][i], expected[i]) << "os " << os << " sample " << i;
    }
}

TEST (ProductProcessing, MixZeroWithoutOversamplingIsTheDelayedInput)
{
    QuorlerProcessor p;
    setParameter (p, "mix", 0.0f);
    setParameter (p, "flavor", 2.0f);
    p.prepareToPlay (48000.0, 128);
    const auto left = noise (3000, 3), right = noise (3000, 4);
    const auto out = process (p, left, right, 128);
    // Exact equality means a mix of zero adds nothing from the wet path, not even rounding, when
    // no oversampling is used.
    EXPECT_EQ (out[0], delayed (left, p.getLatencySamples()));
    EXPECT_EQ (out[1], delayed (right, p.getLatencySamples()));
}

TEST (ProductProcessing, AtLeverZeroEveryPathIsAlignedWithTheReportedLatency)
{
    QuorlerProcessor p;
    // Bypass is on at prepare time so the first settings below apply at once rather than through a
    // switch fade.
    setParameter (p, "quorl", 0.0f);
    setParameter (p, "bypass", 1.0f);
    p.prepareToPlay (44100.0, 512);
    const int latency = p.getLatencySamples();
    const auto input = burst (8192);
    const std::vector<float> silence (8192, 0.0f);

    // 3 modes × 4 flavours × 2 extra settings give 24 combinations, all on one prepared processor.
    for (int os = 0; os < 3; ++os)
        for (int flavor = 0; flavor < 4; ++flavor)
            for (int extra = 0; extra < 2; ++extra)
            {
                // Changes while bypassed apply at once; then the wet path is heard alone.
                setParameter (p, "bypass", 1.0f);
                setParameter (p, "os", (float) os);
                setParameter (p, "flavor", (float) flavor);
                setParameter (p, "extra", (float) extra);
                process (p, silence, silence, 512);
                setParameter (p, "bypass", 0.0f);
                // A second silent block lets the move out of bypass finish before the burst
                // arrives.
                process (p, silence, silence, 512);

                const auto out = process (p, input, input, 512);
                // The lag search runs up to latency + 64, so a path off by even one sample in
                // either direction fails.
                EXPECT_EQ (bestLag (input, out[0], latency + 64), latency)
                    << "os " << os << " flavour " << flavor << " extra " << extra;
            }
}

TEST (ProductProcessing, InputGainIsCompensatedByTheFlavourTable)
{
    QuorlerProcessor p;
    setParameter (p, "flavor", 1.0f);
    setParameter (p, "quorl", 0.5f);
    setParameter (p, "input", 12.0f);
    p.prepareToPlay (44100.0, 64);
    // The compensation meets the gained input once it has come through the chain.
    const std::vector<float> quiet ((size_t) p.getLatencySamples() + 128, 0.001f);
    process (p, quiet, quiet, 64);
    // Worked number for flavour 1: -0.746 × 12 dB = -8.952 dB, a linear factor of about 0.357; the
    // tolerance is 1e-4 dB.
    EXPECT_NEAR (20.0f * std::log10 (p.getCompensationPrev()), -0.746f * 12.0f, 1e-4f);
    EXPECT_NEAR (20.0f * std::log10 (p.getInputGainPrev()), 12.0f, 1e-4f);
}

// A step of the input knob turns the input down at once, but the chain gives it out a latency later:
// the compensation that takes the step back must wait for it, or the old, louder signal is raised by
// the whole compensation for that long (13 dB here).
TEST (ProductProcessing, AStepOfTheInputKnobReachesTheOutputWithoutASurge)
{
    // Blocks of 64 and 512 check that the delayed compensation lines up whatever the host's block
    // size is.
    for (const int block : { 64, 512 })
    {
        QuorlerProcessor p;
        setParameter (p, "flavor", 1.0f);
        setParameter (p, "quorl", 0.5f);
        setParameter (p, "input", 6.0f);
        p.prepareToPlay (48000.0, block);
        // One second of a 997 Hz tone at amplitude 0.25 at 48 kHz, played once before and once
        // after the step.
        const auto tone = sine (48000, 997.0, 48000.0, 0.25);
        const auto before = process (p, tone, tone, block);
        setParameter (p, "input", -12.0f);
        const auto after = process (p, tone, tone, block);

        // The steady level is the louder of the two second halves (samples 24000 to 48000), by
        // which point any transient is over.
        const double steadyDb = std::max (peakDb (before[0], 24000, 48000), peakDb (after[0], 24000, 48000));
        // The first 4800 samples (100 ms) after the step may exceed that steady level by less than
        // 1 dB.
        EXPECT_LT (peakDb (after[0], 0, 4800), steadyDb + 1.0) << "blocks of " << block;
    }
}

TEST (ProductProcessing, SwitchFadesOutHoldsSilentAndFadesBackIn)
{
    struct Case { const char* id; float value; int holdMs; };
    // A change of mode holds silent for 60 ms; flavour and extra hold for 10 ms.
    const Case cases[] { { "flavor", 2.0f, 10 }, { "extra", 1.0f, 10 }, { "os", 1.0f, 60 } };
    for (const auto& c : cases)
    {
        QuorlerProcessor p;
        p.prepareToPlay (44100.0, 32);
        const std::vector<float> block (32, 0.1f);
        process (p, block, block, 32);

        setParameter (p, c.id, c.value);
        // samples counts what has been processed after each block. silentFrom records when state 3
        // is first seen, and idleAt records when the state returns to 0 after that.
        int samples = 0, silentFrom = -1, idleAt = -1;
        // The one-second cap makes a fade that never ends fail the test instead of hanging it.
        while (idleAt < 0 && samples < 44100)
        {
            process (p, block, block, 32);
            samples += 32;
            if (silentFrom < 0 && p.getSwitchFadeState() == 3)
                silentFrom = samples;
            if (silentFrom >= 0 && p.getSwitchFadeState() == 0)
                idleAt = samples;
        }
        // 5 ms out (220.5 samples), then the hold, then 5 ms in; one block of slack either side.
        EXPECT_NEAR (silentFrom, 221, 32) << c.id;
        // Worked numbers in integer arithmetic: mode 60 × 441 / 10 + 221 = 2867 samples, flavour
        // or extra 10 × 441 / 10 + 221 = 662.
        EXPECT_NEAR (idleAt - silentFrom, c.holdMs * 441 / 10 + 221, 32) << c.id;
        // Only the parameter that was switched moves; the other one must still read 0.
        EXPECT_EQ (p.getChain().getCurrentFlavor(), juce::String (c.id) == "flavor" ? 2 : 0);
        EXPECT_EQ (p.getChain().getCurrentOs(), juce::String (c.id) == "os" ? 1 : 0);
    }
}

TEST (ProductProcessing, ChangesWhileBypassedApplyAtOnce)
{
    QuorlerProcessor p;
    setParameter (p, "bypass", 1.0f);
    p.prepareToPlay (44100.0, 64);
    const std::vector<float> block (64, 0.1f);
    process (p, block, block, 64);
    setParameter (p, "flavor", 3.0f);
    setParameter (p, "os", 2.0f);
    process (p, block, block, 64);
    EXPECT_EQ (p.getChain().getCurrentFlavor(), 3);
    EXPECT_EQ (p.getChain().getCurrentOs(), 2);
    EXPECT_EQ (p.getSwitchFadeState(), 0);
    // The dry path's mode crossfade reports 1.0, meaning it has finished as well.
    EXPECT_EQ (p.getDryPath().getOsCrossfadeProgress(), 1.0f);
}

TEST (ProductProcessing, MonoBusesAreProcessedAsTwoEqualChannels)
{
    // A mono input is tried against both a mono and a stereo output bus.
    for (const auto& output : { juce::AudioChannelSet::mono(), juce::AudioChannelSet::stereo() })
    {
        QuorlerProcessor p;
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (juce::AudioChannelSet::mono());
        layout.outputBuses.add (output);
        ASSERT_TRUE (p.setBusesLayout (layout));
        setParameter (p, "bypass", 1.0f);
        p.prepareToPlay (44100.0, 100);

        const auto input = noise (1000, 5);
        // right starts zeroed, so with a stereo output it can only match left if the processor
        // writes the mono input into both channels.
        std::vector<float> left = input, right (input.size(), 0.0f);
        juce::MidiBuffer midi;
        // Four blocks of 250 each exceed the prepared 100, so the long-block path is exercised
        // here too.
        for (size_t start = 0; start < input.size(); start += 250)
        {
            float* channels[] { left.data() + start, right.data() + start };
            // The buffer wraps the vectors' memory, so processing writes its result back into left
            // and right.
            juce::AudioBuffer<float> block (channels, output.size(), 250);
            p.processBlock (block, midi);
        }
        EXPECT_EQ (left, delayed (input, p.getLatencySamples()));
        if (output.size() == 2)
        {
            EXPECT_EQ (right, left);
        }
    }
}

// A host may send blocks longer than it announced. Whatever moves between blocks (gains, the mix,
// the lever, a flavour switch that completes inside a block, a change of mode), the output equals
// the same audio sent in pieces of the prepared size.
TEST (ProductProcessing, LongBlocksMatchPreparedSizeBlocks)
{
    constexpr int prepared = 256;
    // The sizes total 6346 samples. Several are not multiples of 256, which leaves short tail
    // pieces: 700 becomes 256, 256 and 188.
    const std::vector<int> hostBlocks { 4 * prepared, 2 * prepared, 700, prepared, 1000, 37, 3 * prepared + 1, 2048 };
    struct Change
    {
        int beforeBlock;
        const char* id;
        float value;
    };
    // Each change is applied to both processors just before the host block with that index.
    const std::vector<Change> changes {
        { 1, "mix", 0.6f },   { 1, "input", 6.0f }, { 2, "flavor", 2.0f }, { 3, "quorl", 0.9f },
        { 3, "output", -4.0f }, { 3, "bright", 1.0f }, { 5, "extra", 1.0f }, { 7, "mix", 1.0f },
    };

    for (int os = 0; os < 3; ++os)
    {
        QuorlerProcessor whole, pieces;
        for (auto* p : { &whole, &pieces })
        {
            setParameter (*p, "os", (float) os);
            setParameter (*p, "mix", 0.7f);
            p->prepareToPlay (48000.0, prepared);
        }
        int length = 0;
        for (int block : hostBlocks)
            length += block;
        const auto left = noise (length, 6), right = noise (length, 7);
        // The output vectors start as copies of the input because processBlock works in place.
        std::array<std::vector<float>, 2> wholeOut { left, right }, piecesOut { left, right };

        juce::MidiBuffer midi;
        for (size_t b = 0, start = 0; b < hostBlocks.size(); start += (size_t) hostBlocks[b], ++b)
        {
            for (const auto& change : changes)
                if (change.beforeBlock == (int) b)
                    for (auto* p : { &whole, &pieces })
                        setParameter (*p, change.id, change.value);
            // The mode moves on last, so that the mode switch and its dry crossfade happen in long
            // blocks too.
            if (b == 4)
                for (auto* p : { &whole, &pieces })
                    setParameter (*p, "os", (float) ((os + 1) % 3));

            float* wholeChannels[] { wholeOut[0].data() + start, wholeOut[1].data() + start };
            juce::AudioBuffer<float> block (wholeChannels, 2, hostBlocks[b]);
            whole.processBlock (block, midi);
            // 37 runs as a single piece; 769 (3 × 256 + 1) ends with a one-sample piece.
            for (int offset = 0; offset < hostBlocks[b]; offset += prepared)
            {
                float* pieceChannels[] { piecesOut[0].data() + start + (size_t) offset,
                                         piecesOut[1].data() + start + (size_t) offset };
                juce::AudioBuffer<float> piece (pieceChannels, 2, std::min (prepared, hostBlocks[b] - offset));
                pieces.processBlock (piece, midi);
            }
        }
        // The flavour switch requested before block 2 must have completed by the end of the run.
        EXPECT_EQ (whole.getChain().getCurrentFlavor(), 2) << "os " << os;
        EXPECT_EQ (wholeOut[0], piecesOut[0]) << "os " << os;
        EXPECT_EQ (wholeOut[1], piecesOut[1]) << "os " << os;
    }
}

// Some hosts announce a million samples for offline bounces: neither the product nor its engines size
// anything beyond the internal largest block (an oversampled engine's block holds as many host samples),
// and a longer block sounds as the same audio sent in blocks of that size, in every mode.
TEST (ProductProcessing, AnnouncedBlocksBeyondTheInternalLargestRunInPiecesOfIt)
{
    using drevelry::largestInternalBlock;
    {
        QuorlerProcessor announced;
        // 1 << 20 is 1048576 samples, far beyond the internal largest block.
        announced.prepareToPlay (48000.0, 1 << 20);
        EXPECT_EQ (announced.getPreparedBlockSize(), largestInternalBlock);
        const auto& chain = announced.getChain();
        for (size_t i = 0; i < chain.getEngines().size(); ++i)
        {
            const auto* engine = chain.getEngines()[i];
            // The first two full-rate engines are expected to hold 2× and 4× the internal block;
            // every other engine holds exactly 1×.
            const int factor = engine == chain.getFullRateEngines()[0].get()   ? 2
                               : engine == chain.getFullRateEngines()[1].get() ? 4
                                                                               : 1;
            EXPECT_EQ (engine->getSourceBuffer().getNumSamples(), factor * largestInternalBlock) << "engine " << i;
        }
    }

    // Each host block is one full internal block plus 1000 samples, so the reference processor
    // runs it as two pieces.
    constexpr int hostBlock = largestInternalBlock + 1000;
    for (int os = 0; os < 3; ++os)
    {
        QuorlerProcessor whole, pieces;
        for (auto* p : { &whole, &pieces })
        {
            setParameter (*p, "os", (float) os);
            setParameter (*p, "mix", 0.7f);
        }
        whole.prepareToPlay (48000.0, hostBlock);
        // The reference processor announces only the internal largest block, while whole announces
        // the longer host block.
        pieces.prepareToPlay (48000.0, largestInternalBlock);

        const auto left = noise (2 * hostBlock, 8), right = noise (2 * hostBlock, 9);
        std::array<std::vector<float>, 2> wholeOut { left, right }, piecesOut { left, right };
        juce::MidiBuffer midi;
        for (int b = 0; b < 2; ++b)
        {
            if (b == 1)
                for (auto* p : { &whole, &pieces })
                {
                    setParameter (*p, "quorl", 0.9f);
                    setParameter (*p, "input", 6.0f);
                    setParameter (*p, "mix", 0.4f);
                }
            const auto start = (size_t) (b * hostBlock);
            float* wholeChannels[] { wholeOut[0].data() + start, wholeOut[1].data() + start };
            juce::AudioBuffer<float> block (wholeChannels, 2, hostBlock);
            whole.processBlock (block, midi);
            for (int offset = 0; offset < hostBlock; offset += largestInternalBlock)
            {
                float* pieceChannels[] { piecesOut[0].data() + start + (size_t) offset,
                                         piecesOut[1].data() + start + (size_t) offset };
                juce::AudioBuffer<float> piece (pieceChannels, 2, std::min (largestInternalBlock, hostBlock - offset));
                pieces.processBlock (piece, midi);
            }
        }
        EXPECT_EQ (wholeOut[0], piecesOut[0]) << "os " << os;
        EXPECT_EQ (wholeOut[1], piecesOut[1]) << "os " << os;
    }
}

TEST (ProductProcessing, LoweringTheMixWithOversamplingNeverReplaysOldAudio)
{
    QuorlerProcessor p;
    setParameter (p, "os", 1.0f);
    p.prepareToPlay (44100.0, 256);
    const auto loud = noise (8192, 8);
    const std::vector<float> silence (8192, 0.0f);
    process (p, loud, loud, 256);
    process (p, silence, silence, 256);

    setParameter (p, "mix", 0.0f);
    setParameter (p, "bypass", 0.0f);
    // The wet path still holds decaying audio from the loud noise, but the dry path has heard
    // nothing except silence.
    const auto out = process (p, silence, silence, 256);
    // The dry path hears the silence it was fed; the wet path decays on its own.
    float dryPeak = 0.0f;
    // The first block of the output is skipped before the peak is measured.
    for (size_t i = 256; i < out[0].size(); ++i)
        dryPeak = std::max (dryPeak, std::abs (out[0][i]));
    EXPECT_LT (dryPeak, 1e-6f);
}

TEST (ProductProcessing, BrightnessShelfStaysStableAtLowHostRates)
{
    for (double rate : { 22050.0, 32000.0 })
        for (int flavor = 0; flavor < 4; ++flavor)
        {
            QuorlerProcessor p;
            setParameter (p, "os", 1.0f);
            setParameter (p, "extra", 1.0f);
            setParameter (p, "flavor", (float) flavor);
            setParameter (p, "bright", 1.0f);
            setParameter (p, "quorl", 1.0f);
            // 22050 and 32000 Hz are lower host rates than the 44.1 and 48 kHz used elsewhere,
            // tried with every flavour at full brightness and lever.
            p.prepareToPlay (rate, 512);
            const auto left = noise (8192, 9), right = noise (8192, 10);
            const auto out = process (p, left, right, 512);
            EXPECT_TRUE (allFinite (out)) << rate << " flavour " << flavor;
            // A nonzero shelf gain shows the shelf really took part in the processing.
            EXPECT_NE (p.getChain().getShelfGainDb(), 0.0f);
        }
}

TEST (ProductProcessing, NonFiniteParameterValuesReadAsDefaults)
{
    QuorlerProcessor p;
    p.prepareToPlay (44100.0, 128);
    for (const char* id : { "quorl", "input", "output", "flavor", "extra", "mix", "os", "bypass", "bright" })
        p.getParameterTree().getRawParameterValue (id)->store (std::numeric_limits<float>::quiet_NaN());
    const auto left = noise (2048, 11), right = noise (2048, 12);
    const auto out = process (p, left, right, 128);
    EXPECT_TRUE (allFinite (out));
    // The mode, the chain's flavour and the processor's flavour all fall back to 0.
    EXPECT_EQ (p.getChain().getCurrentOs(), 0);
    EXPECT_EQ (p.getChain().getCurrentFlavor(), 0);
    EXPECT_EQ (p.getFlavor(), 0);
}

TEST (ProductProcessing, TransientDetectorReportsClicksAndRecoversFromNonFiniteInput)
{
    QuorlerProcessor p;
    p.prepareToPlay (44100.0, 256);
    std::vector<float> click (256, 0.0f);
    click[10] = 1.0f;
    // 4410 samples (100 ms) of silence settle both envelopes before the click arrives.
    process (p, std::vector<float> (4410, 0.0f), std::vector<float> (4410, 0.0f), 256);
    process (p, click, click, 256);
    // The detector fires on its first sample over the threshold, where the fast envelope has
    // barely risen: the report is the floor of 0.4.
    EXPECT_FLOAT_EQ (p.takeTransientPeak(), 0.4f);

    std::vector<float> hostile (256, std::numeric_limits<float>::quiet_NaN());
    // A block that is all NaN except for one infinity is fed to the detector.
    hostile[3] = std::numeric_limits<float>::infinity();
    process (p, hostile, hostile, 256);
    EXPECT_TRUE (std::isfinite (p.getFastEnvelope()));
    EXPECT_TRUE (std::isfinite (p.getSlowEnvelope()));
    // A full second of silence follows, after which the same click must again be reported at the
    // 0.4 floor.
    process (p, std::vector<float> (44100, 0.0f), std::vector<float> (44100, 0.0f), 256);
    process (p, click, click, 256);
    EXPECT_FLOAT_EQ (p.getTransientPeak(), 0.4f);
}

TEST (ProductProcessing, BeforePreparationAudioPassesUnchanged)
{
    QuorlerProcessor p;
    setParameter (p, "os", 2.0f);
    const auto left = noise (300, 13), right = noise (300, 14);
    // The processor is never prepared, so even with mode 2 selected the audio must come out
    // bit-exact and undelayed.
    const auto out = process (p, left, right, 100);
    EXPECT_EQ (out[0], left);
    EXPECT_EQ (out[1], right);
}
