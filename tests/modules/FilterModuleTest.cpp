/*
 * Exercises FILTER: FilterModule's static functions acting on a FilterRecord, the StereoLadder
 * that runs the 24 dB/octave low-pass, and the correction designs used above 44.1 kHz. A record is
 * set up with prepareRecord(record, rate, block size, oversampling factor) and then processed
 * block by block at a cutoff. designForRate and designCurve produce a FilterDesign whose biquad
 * section corrects the ladder, so that at higher rates it follows the 44.1 kHz response that
 * targetResponseDb models. juce::dsp::LadderFilter in LPF24 mode with resonance 0.1 is the
 * reference throughout. The tests also check polyphase running when oversampled, engage and
 * release fades, cutoff glides and the engine's follow cap.
 */
#include <gtest/gtest.h>

#include "engine/DrevelProcessor.h"
#include "engine/EngineTestUtils.h"
#include "modules/filter/FilterModule.h"
#include "modules/filter/StereoLadder.h"
#include "modules/filter/StoredFilterDesigns.h"

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <cmath>
#include <limits>

using namespace drevelry;
using namespace drevelry::test;

namespace
{
constexpr double pi = 3.141592653589793;

// Runs both channels through FILTER in blocks, the record's crush rate as it stands.
std::array<std::vector<float>, 2> runFilter (FilterRecord& record, std::vector<float> left,
                                             std::vector<float> right, int blockSize, double cutoffHz)
{
    // The module works in place on each chunk and keeps its state in the record between calls. The
    // final chunk may be shorter than blockSize.
    for (size_t start = 0; start < left.size(); start += (size_t) blockSize)
    {
        const int n = (int) std::min ((size_t) blockSize, left.size() - start);
        FilterModule::process (record, left.data() + start, right.data() + start, n, cutoffHz);
    }
    return { left, right };
}

// Steady-state gain in dB of a quiet sine (the ladder's saturation stays out of the way).
double measuredGainDb (double rate, double cutoffHz, double frequency)
{
    FilterRecord record;
    FilterModule::prepareRecord (record, rate, 512, 1);
    // The run lasts 0.6 s, so at 44.1 kHz n = 26460. Only samples 13230 onward are summed, leaving
    // out the onset.
    const int n = (int) (rate * 0.6);
    const auto input = sine (n, frequency, rate, 0.01);
    const auto out = runFilter (record, input, input, 512, cutoffHz);
    double in = 0.0, wet = 0.0;
    for (size_t i = (size_t) n / 2; i < (size_t) n; ++i)
    {
        in += (double) input[i] * input[i];
        wet += (double) out[0][i] * out[0][i];
    }
    // A power ratio goes into 10·log10, which equals the amplitude gain in dB.
    return 10.0 * std::log10 (wet / in);
}

// Predicts the corrected filter without running audio. The modelled ladder response at the
// design's fitted cutoff and rate is added to the correction biquad's magnitude in dB.
double correctedResponseDb (const FilterDesign& design, double cutoffHz, double frequency)
{
    Biquad section;
    makeFilterSection (section, FilterModule::sectionParamsAt (design, cutoffHz), design.rate);
    return FilterModule::targetResponseDb (frequency, FilterModule::fittedCutoffHz (design, cutoffHz), design.rate, 0.1)
         + 20.0 * std::log10 (biquadMagnitudeAt (section, frequency, design.rate));
}

const double responseFrequencies[] { 50.0, 200.0, 500.0, 1000.0, 2000.0, 4000.0, 8000.0, 12000.0, 16000.0 };
} // namespace

// A 0.05 dB match ties targetResponseDb to the framework ladder, which the designs are fitted
// against.
TEST (FilterDesign, LadderModelMatchesTheFrameworkLadder)
{
    // The design fits against this model, so it must be the ladder the framework actually runs.
    for (double cutoff : { 500.0, 3000.0, 12000.0 })
        for (double f : { 100.0, 1000.0, 3000.0, 9000.0 })
            EXPECT_NEAR (measuredGainDb (44100.0, cutoff, f), FilterModule::targetResponseDb (f, cutoff, 44100.0, 0.1), 0.05)
                << cutoff << " Hz cutoff at " << f << " Hz";
}

TEST (StereoLadder, FollowsTheFrameworkLadderSampleForSample)
{
    // Cutoff jumps mid-glide, a reset while gliding and a second preparation (which snaps to the last
    // cutoff), at levels from small-signal to deep in the tanh table's clamp, in odd block lengths.
    struct Case { double rate; float level; int block; };
    for (const auto& c : { Case { 44100.0, 0.05f, 64 }, Case { 96000.0, 1.0f, 333 }, Case { 22050.0, 8.0f, 1 },
                           Case { 192000.0, 0.3f, 512 } })
    {
        juce::dsp::LadderFilter<float> reference;
        reference.setMode (juce::dsp::LadderFilterMode::LPF24);
        reference.setResonance (0.1f);
        // StereoLadder is given the same calls as the reference, with mode and resonance fixed in
        // its own code.
        StereoLadder ladder;

        const auto left = noise (6000, 21, c.level), right = noise (6000, 22, c.level);
        size_t position = 0;
        // Sets both cutoffs, then processes equal chunks through each. The reference processes its
        // copy in place through an AudioBlock over the raw pointers. position carries on across
        // calls, and the six runs use 1000 + 300 + 700 + 500 + 200 + 1500 = 4200 of the 6000 noise
        // samples.
        const auto runBoth = [&] (float cutoffHz, int samples) {
            reference.setCutoffFrequencyHz (cutoffHz);
            ladder.setCutoffHz (cutoffHz);
            for (int done = 0; done < samples; done += c.block, position += (size_t) c.block)
            {
                const auto n = (size_t) std::min (c.block, samples - done);
                std::vector<float> expectedLeft (left.begin() + (long) position, left.begin() + (long) (position + n));
                std::vector<float> expectedRight (right.begin() + (long) position, right.begin() + (long) (position + n));
                auto outLeft = expectedLeft, outRight = expectedRight;
                float* channels[] { expectedLeft.data(), expectedRight.data() };
                juce::dsp::AudioBlock<float> block (channels, 2, n);
                reference.process (juce::dsp::ProcessContextReplacing<float> (block));
                ladder.process (outLeft.data(), outRight.data(), (int) n);
                for (size_t i = 0; i < n; ++i)
                {
                    ASSERT_NEAR (outLeft[i], expectedLeft[i], 1e-6f) << c.rate << " Hz at " << position + i;
                    ASSERT_NEAR (outRight[i], expectedRight[i], 1e-6f) << c.rate << " Hz at " << position + i;
                }
            }
        };

        reference.prepare ({ c.rate, 512, 2 });
        ladder.prepare (c.rate);
        runBoth (3000.0f, 1000);
        runBoth (250.0f, 300);
        runBoth (9000.0f, 700);
        // The reset comes after a cutoff jump to 9000 Hz, so it lands while the cutoff is still
        // gliding.
        reference.reset();
        ladder.reset();
        runBoth (9000.0f, 500);
        runBoth (500.0f, 200);
        reference.prepare ({ c.rate, 512, 2 });
        ladder.prepare (c.rate);
        runBoth (14000.0f, 1500);
    }
}

TEST (StereoLadder, PhasesRunAsSeparateLaddersOnTheirStreams)
{
    // Each ladder of an interleaved run must see exactly its own samples, glide included, whatever the
    // phase the block starts on and however many samples the last round leaves over.
    struct Case { int phases, firstPhase, block; };
    for (const auto& c : { Case { 2, 0, 512 }, Case { 2, 1, 37 }, Case { 4, 3, 61 }, Case { 4, 2, 3 }, Case { 3, 1, 50 } })
    {
        SCOPED_TRACE (std::to_string (c.phases) + " phases from " + std::to_string (c.firstPhase) + " in blocks of "
                      + std::to_string (c.block));
        const int n = 1200;
        // together runs the interleaved stream through processPhases. apart later runs each ladder
        // on its own de-interleaved samples.
        std::array<StereoLadder, 4> together, apart;
        for (auto* ladders : { &together, &apart })
            for (auto& ladder : *ladders)
            {
                ladder.prepare (48000.0);
                ladder.setCutoffHz (6000.0f);
            }
        const auto input = noise (n, 31, 2.0f), otherInput = noise (n, 32, 2.0f);
        auto left = input, right = otherInput;
        // phase names the ladder that receives the chunk's first sample, and it advances by m
        // modulo phases. With 4 phases from phase 3 in blocks of 61, the next chunk starts at (3 +
        // 61) % 4 = 0.
        for (int start = 0, phase = c.firstPhase; start < n; start += c.block)
        {
            const int m = std::min (c.block, n - start);
            // The cutoff drops in the first chunk starting at or after n / 2 = 600.
            if (start >= n / 2)
                for (auto& ladder : together)
                    ladder.setCutoffHz (700.0f);
            StereoLadder::processPhases (together.data(), c.phases, phase, left.data() + start, right.data() + start, m);
            phase = (phase + m) % c.phases;
        }
        for (int p = 0; p < c.phases; ++p)
        {
            std::vector<float> streamLeft, streamRight;
            // Ladder p first sees index (p - firstPhase + phases) % phases. With 4 phases from
            // phase 3, ladder 0 starts at index 1.
            for (int i = (p - c.firstPhase + c.phases) % c.phases; i < n; i += c.phases)
            {
                streamLeft.push_back (input[(size_t) i]);
                streamRight.push_back (otherInput[(size_t) i]);
            }
            // The cutoff changes at the block where the interleaved run changed it.
            const int changeAt = (n / 2 + c.block - 1) / c.block * c.block;
            // This counts ladder p's samples before changeAt, rounding up. With 2 phases from
            // phase 1 in blocks of 37, ladder 0 starts at 1 and gets (629 - 1 + 1) / 2 = 314
            // samples, indices 1 to 627.
            const auto before = (size_t) ((changeAt - (p - c.firstPhase + c.phases) % c.phases + c.phases - 1) / c.phases);
            auto& ladder = apart[(size_t) p];
            ladder.process (streamLeft.data(), streamRight.data(), (int) before);
            ladder.setCutoffHz (700.0f);
            ladder.process (streamLeft.data() + before, streamRight.data() + before, (int) (streamLeft.size() - before));
            for (size_t k = 0; k < streamLeft.size(); ++k)
            {
                // Maps stream position k back to its index in the interleaved buffers.
                const auto i = (size_t) (p - c.firstPhase + c.phases) % (size_t) c.phases + k * (size_t) c.phases;
                ASSERT_EQ (left[i], streamLeft[k]) << "phase " << p << " at " << i;
                ASSERT_EQ (right[i], streamRight[k]) << "phase " << p << " at " << i;
            }
        }
    }
}

TEST (FilterDesign, NothingIsDesignedAtOrBelowTheReferenceRate)
{
    for (double rate : { 22050.0, 44100.0 })
    {
        EXPECT_FALSE (FilterModule::designForRate (rate).ready) << rate;

        // The ladder alone, at the requested cutoff.
        FilterRecord record;
        // At these rates no design is made, and the record must run the plain ladder at exactly
        // the requested cutoff.
        FilterModule::prepareRecord (record, rate, 256, 1);
        EXPECT_FALSE (record.designActive);
        juce::dsp::LadderFilter<float> ladder;
        ladder.setMode (juce::dsp::LadderFilterMode::LPF24);
        ladder.setResonance (0.1f);
        ladder.prepare ({ rate, 256, 2 });
        ladder.setCutoffFrequencyHz (3000.0f);

        auto left = noise (1024, 1), right = noise (1024, 2);
        const auto out = runFilter (record, left, right, 256, 3000.0);
        // The reference ladder overwrites left and right in place. runFilter was handed copies, so
        // the two outputs can be compared afterwards.
        for (size_t start = 0; start < left.size(); start += 256)
        {
            float* channels[] { left.data() + start, right.data() + start };
            juce::dsp::AudioBlock<float> block (channels, 2, 256);
            ladder.process (juce::dsp::ProcessContextReplacing<float> (block));
        }
        EXPECT_EQ (out[0], left) << rate;
        EXPECT_EQ (out[1], right) << rate;
    }
}

// The designs stored ahead are the design's own, bit for bit, and serve the rates a product instance
// prepares at from hosts at 44.1, 48, 88.2 and 96 kHz.
TEST (FilterDesign, StoredDesignsAreTheDesignsOwn)
{
    // The stored designs and their rates are parallel arrays matched by index.
    ASSERT_EQ (storedFilterDesigns.size(), storedFilterDesignRates.size());
    for (size_t i = 0; i < storedFilterDesigns.size(); ++i)
    {
        const auto& stored = storedFilterDesigns[i];
        FilterDesign designed;
        FilterModule::designCurve (designed, storedFilterDesignRates[i]);
        EXPECT_EQ (stored.ready, designed.ready);
        EXPECT_EQ (stored.rate, designed.rate);
        EXPECT_EQ (stored.fittedLogCutoff, designed.fittedLogCutoff) << stored.rate;
        EXPECT_EQ (stored.sectionParams, designed.sectionParams) << stored.rate;
    }

    // Every host rate times each factor above 44.1 kHz must have a stored design, from 48000 up to
    // 96000 × 4 = 384000.
    for (const double hostRate : { 44100.0, 48000.0, 88200.0, 96000.0 })
        for (const int factor : { 1, 2, 4 })
        {
            const double rate = hostRate * factor;
            EXPECT_TRUE (rate <= 44100.0
                         || std::find (storedFilterDesignRates.begin(), storedFilterDesignRates.end(), rate)
                                != storedFilterDesignRates.end())
                << rate;
        }
}

TEST (FilterDesign, CorrectedLadderAtHighRatesFollowsItsReferenceResponse)
{
    for (double rate : { 48000.0, 96000.0, 192000.0 })
    {
        const auto design = FilterModule::designForRate (rate);
        ASSERT_TRUE (design.ready);
        EXPECT_EQ (design.rate, rate);
        // The cache hands out the same design again.
        const auto again = FilterModule::designForRate (rate);
        EXPECT_EQ (again.fittedLogCutoff, design.fittedLogCutoff);
        EXPECT_EQ (again.sectionParams, design.sectionParams);

        for (double cutoff : { 300.0, 1000.0, 3000.0, 8000.0, 15000.0, 19000.0 })
            for (double f : responseFrequencies)
            {
                const double reference = FilterModule::targetResponseDb (f, cutoff, 44100.0, 0.1);
                // Frequencies where the reference lies below -40 dB are skipped. The rest must
                // match within 0.5 dB.
                if (reference > -40.0)
                {
                    EXPECT_NEAR (correctedResponseDb (design, cutoff, f), reference, 0.5)
                        << rate << " Hz rate, " << cutoff << " Hz cutoff at " << f << " Hz";
                }
            }
    }
}

TEST (FilterModule, At96kHzSoundsAsAt44kHz)
{
    struct Case { double cutoff, frequency; };
    const Case cases[] { { 1000.0, 200.0 }, { 1000.0, 1000.0 }, { 1000.0, 2000.0 }, { 8000.0, 1000.0 },
                         { 8000.0, 4000.0 }, { 8000.0, 8000.0 }, { 8000.0, 12000.0 }, { 18000.0, 8000.0 },
                         { 18000.0, 12000.0 }, { 18000.0, 16000.0 } };
    for (const auto& c : cases)
    {
        // Both measurements run the real module on a quiet sine, so the 96 kHz result includes the
        // correction.
        const double reference = measuredGainDb (44100.0, c.cutoff, c.frequency);
        EXPECT_NEAR (measuredGainDb (96000.0, c.cutoff, c.frequency), reference, 0.5)
            << c.cutoff << " Hz cutoff at " << c.frequency << " Hz";
        // Without the correction the ladder at 96 kHz is several dB off near the top of the band.
        if (c.cutoff == 18000.0 && c.frequency >= 12000.0)
        {
            // This is the uncorrected ladder model at 96 kHz. It must differ from the measured
            // 44.1 kHz gain by more than 4 dB.
            EXPECT_GT (std::abs (FilterModule::targetResponseDb (c.frequency, c.cutoff, 96000.0, 0.1) - reference), 4.0);
        }
    }
}

TEST (FilterModule, CutoffIsCappedByTheCrushRateAndEngagesBelow19kHz)
{
    struct Case { double crushRate, cutoff; bool engaged; };
    // The cap is 0.45 of the crush rate, so 44100 gives 19845 Hz and 8000 gives 3600 Hz. The
    // filter engages only when the capped cutoff lies below 19000 Hz, which is why 19000 stays off
    // and 18999 engages.
    const Case cases[] {
        { 44100.0, 20000.0, false }, // cap 19845 Hz: not engaged
        { 44100.0, 19000.0, false },
        { 44100.0, 18999.0, true },
        { 8000.0, 20000.0, true },   // crush 1 with follow: capped at 3600 Hz
    };
    for (const auto& c : cases)
    {
        FilterRecord record;
        FilterModule::prepareRecord (record, 44100.0, 512, 1);
        // The crush rate is written straight into the record after prepareRecord, without going
        // through the engine.
        record.crushRate = c.crushRate;
        const auto input = sine (4096, 10000.0, 44100.0, 0.25);
        const auto out = runFilter (record, input, input, 512, c.cutoff);
        if (! c.engaged)
        {
            EXPECT_EQ (out[0], input) << c.crushRate << " / " << c.cutoff;
            continue;
        }
        EXPECT_NE (out[0], input) << c.crushRate << " / " << c.cutoff;
        if (c.crushRate == 8000.0)
        {
            // 10 kHz is 1.5 octaves above the 3600 Hz cap of a 24 dB/octave low-pass.
            float peak = 0.0f;
            // The peak is taken from sample 2048, after the onset. Its bound of 0.05 times the
            // input amplitude is about 26 dB down.
            for (size_t i = 2048; i < out[0].size(); ++i)
                peak = std::max (peak, std::abs (out[0][i]));
            EXPECT_LT (peak, 0.25f * 0.05f);
        }
    }
}

TEST (FilterModule, CutoffsBelow200HzUse200Hz)
{
    std::array<std::array<std::vector<float>, 2>, 2> outs;
    const double cutoffs[] { 120.0, 200.0 };
    for (size_t k = 0; k < 2; ++k)
    {
        FilterRecord record;
        FilterModule::prepareRecord (record, 96000.0, 256, 1);
        // Both records use the same noise seeds, so any difference could only come from the
        // cutoff.
        outs[k] = runFilter (record, noise (2048, 3), noise (2048, 4), 256, cutoffs[k]);
    }
    EXPECT_EQ (outs[0][0], outs[1][0]);
    EXPECT_EQ (outs[0][1], outs[1][1]);
}

TEST (FilterModule, EngagingAndReleasingCrossfadeOverTenMilliseconds)
{
    FilterRecord record;
    FilterModule::prepareRecord (record, 44100.0, 1024, 1);
    const auto input = noise (2048, 5);

    // The first block after preparation starts engaged without a fade: it is the ladder's output.
    auto first = runFilter (record, input, input, 1024, 2000.0);
    // The 2000 Hz cutoff engages the filter, and the first block after preparation runs fully
    // engaged, with fadeState already at 1.
    EXPECT_EQ (record.fadeState, 1.0f);
    EXPECT_NE (first[0][0], input[0]);

    // Released: 441 samples of raised-cosine fade, then the input itself.
    const auto released = runFilter (record, input, input, 1024, 20000.0);
    EXPECT_EQ (record.fadeState, 0.0f);
    for (size_t i = 0; i < 430; ++i)
        ASSERT_NE (released[0][i], input[i]) << i;
    for (size_t i = 442; i < input.size(); ++i)
        ASSERT_EQ (released[0][i], input[i]) << i;

    // After a reset the next block again starts without a fade.
    FilterModule::reset (record);
    // After reset, fadeState holds a value below zero. The next released block then passes the
    // input exactly, without a fade.
    EXPECT_LT (record.fadeState, 0.0f);
    const auto afterReset = runFilter (record, input, input, 1024, 20000.0);
    EXPECT_EQ (afterReset[0], input);
}

TEST (FilterModule, SectionCutoffGlidesOverFiftyMillisecondsInSixteenSampleSteps)
{
    FilterRecord record;
    FilterModule::prepareRecord (record, 96000.0, 4800, 1);
    ASSERT_TRUE (record.designActive);
    // The first block at 1000 Hz sets the cutoff with no glide, since preparation leaves nothing
    // to glide from.
    runFilter (record, noise (64, 6), noise (64, 7), 64, 1000.0);
    EXPECT_DOUBLE_EQ (record.section.currentLogCutoff, std::log (1000.0));

    // 50 ms at 96 kHz: 4800 samples.
    const auto moved = runFilter (record, noise (16, 8), noise (16, 9), 16, 8000.0);
    // At 96 kHz, 50 ms is 4800 samples, and the log cutoff moves linearly over them. After one
    // 16-sample step it has moved 16 × step, and updatesLeft counts down by samples, leaving 4784.
    const double step = (std::log (8000.0) - std::log (1000.0)) / 4800.0;
    EXPECT_NEAR (record.section.currentLogCutoff, std::log (1000.0) + 16.0 * step, 1e-12);
    EXPECT_EQ (record.section.updatesLeft, 4800 - 16);

    // The remaining 4784 samples finish the glide exactly on log(8000).
    runFilter (record, noise (4784, 10), noise (4784, 11), 4784, 8000.0);
    EXPECT_EQ (record.section.updatesLeft, 0);
    EXPECT_EQ (record.section.currentLogCutoff, std::log (8000.0));
}

TEST (FilterModule, OversampledEnginesRunPolyphaseStreamsAtTheBaseRate)
{
    // A signal that repeats each base-rate sample F times gives every phase the base-rate signal, so
    // each output sample is the base-rate filter's output, whatever the block lengths.
    struct Case { double baseRate; int factor; };
    for (const auto& c : { Case { 44100.0, 2 }, Case { 44100.0, 4 }, Case { 96000.0, 2 } })
    {
        FilterRecord base, oversampled;
        FilterModule::prepareRecord (base, c.baseRate, 512, 1);
        // The oversampled record gets the factor-scaled block size and one phase per factor.
        FilterModule::prepareRecord (oversampled, c.baseRate * c.factor, 512 * c.factor, c.factor);
        EXPECT_EQ (oversampled.phaseCount, c.factor);
        EXPECT_EQ (oversampled.designActive, base.designActive);

        const auto left = noise (1500, 12), right = noise (1500, 13);
        std::vector<float> heldLeft, heldRight;
        for (size_t i = 0; i < left.size(); ++i)
            for (int k = 0; k < c.factor; ++k)
            {
                heldLeft.push_back (left[i]);
                heldRight.push_back (right[i]);
            }

        const auto expected = runFilter (base, left, right, 500, 3000.0);
        // The block sizes differ on purpose, 500 at the base rate and 333 oversampled, so a match
        // cannot depend on where blocks split.
        const auto out = runFilter (oversampled, heldLeft, heldRight, 333, 3000.0);
        for (size_t i = 0; i < out[0].size(); ++i)
        {
            // Output i corresponds to base sample i / factor: at factor 4, outputs 0 to 3 all
            // equal base output 0, bit for bit.
            ASSERT_EQ (out[0][i], expected[0][i / (size_t) c.factor]) << c.factor << " x " << c.baseRate << " at " << i;
            ASSERT_EQ (out[1][i], expected[1][i / (size_t) c.factor]) << c.factor << " x " << c.baseRate << " at " << i;
        }
    }
}

TEST (FilterEngine, FollowCapsTheCutoffOnlyWhenTextureComesFirst)
{
    // At a 20 kHz cutoff FILTER stays out of the signal unless TEXTURE's crush rate caps it.
    struct Case { bool follow; float texturePos, filterPos; bool capped; };
    const Case cases[] {
        { true, 13.0f, 20.0f, true },
        { true, 25.0f, 20.0f, false },
        { false, 13.0f, 20.0f, false },
    };
    const auto input = sine (2048, 1000.0, 44100.0, 0.5);

    // A TEXTURE-only engine with the same crush setting gives the reference that FILTER must leave
    // untouched.
    DrevelProcessor textureOnly ((int) moduleBit (TEXTURE), 0);
    setParameter (textureOnly, "tex_on", 1.0f);
    setParameter (textureOnly, "tex_crush", 1.0f);
    textureOnly.prepareToPlay (44100.0, 256);
    const auto crushed = runEngine (textureOnly, input, input, 256);

    for (const auto& c : cases)
    {
        DrevelProcessor engine ((int) (moduleBit (TEXTURE) | moduleBit (FILTER)), 0);
        setParameter (engine, "tex_on", 1.0f);
        setParameter (engine, "flt_on", 1.0f);
        setParameter (engine, "tex_crush", 1.0f);
        setParameter (engine, "flt_hz", 20000.0f);
        setParameter (engine, "flt_follow", c.follow ? 1.0f : 0.0f);
        setParameter (engine, "tex_pos", c.texturePos);
        setParameter (engine, "flt_pos", c.filterPos);
        engine.prepareToPlay (44100.0, 256);
        const auto out = runEngine (engine, input, input, 256);
        // FILTER sits after TEXTURE only when tex_pos 13 comes before flt_pos 20, and only then
        // with follow on does the output differ. At position 25, or with follow off, it must equal
        // the crushed signal exactly.
        EXPECT_EQ (out[0] != crushed[0], c.capped) << c.follow << " " << c.texturePos;
    }
}
