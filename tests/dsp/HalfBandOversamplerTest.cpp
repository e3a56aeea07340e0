/*
 * Checks HalfBandOversampler against JUCE's dsp::Oversampling with equiripple half-band FIR
 * filters. It covers one and two stages, one and two channels, and every block plan below. For
 * each case, noise and a windowed sine burst go through both oversamplers via the same templated
 * run, which records the up-sampled output, saturates it at the high rate, and down-samples back
 * in place. The two must agree on latency and factor, and their outputs must agree within float
 * rounding. A separate test checks that reset after use gives the same bits as a freshly prepared
 * instance.
 */
#include <gtest/gtest.h>

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <tuple>
#include <vector>

#include "modules/dsp/HalfBandOversampler.h"

using drevelry::HalfBandOversampler;

namespace
{

constexpr int signalLength = 3000;

// The framework sums in single precision, this oversampler in double: their outputs differ by float
// rounding (at most 2.4e-7 up-sampled and 1.2e-7 round trip measured on these signals, peaks near 1.8).
constexpr float tolerance = 1e-6f;

using Signal = std::vector<std::vector<float>>; // one vector per channel

// Each channel is seeded with 17 plus its index. Every call therefore returns the same samples, so
// the reference and the oversampler under test get identical input while the channels still differ
// from one another.
Signal noise (int channels)
{
    Signal signal;
    for (int c = 0; c < channels; ++c)
    {
        std::mt19937 rng (17u + (unsigned) c);
        std::uniform_real_distribution<float> dist (-1.0f, 1.0f);
        auto& samples = signal.emplace_back ((size_t) signalLength);
        for (auto& x : samples)
            x = dist (rng);
    }
    return signal;
}

// A Hann-windowed sine near the top of the band, between silences.
Signal sineBurst (int channels)
{
    // The burst fills samples 700 to 1599. That leaves 700 silent samples before it and 1400 after
    // it, so both the start from silence and the ringing out after the burst are compared.
    constexpr int onset = 700, length = 900;
    Signal signal;
    for (int c = 0; c < channels; ++c)
    {
        // Channel 0 sits at 0.21 cycles per sample and channel 1 at 0.28, both below the base-rate
        // Nyquist frequency of 0.5.
        const double cyclesPerSample = 0.21 + 0.07 * c;
        auto& samples = signal.emplace_back ((size_t) signalLength, 0.0f);
        for (int i = 0; i < length; ++i)
        {
            // The Hann window is 0 at i = 0 and reaches 1 at i = 450, so the burst peaks at 0.95.
            const double window = 0.5 - 0.5 * std::cos (juce::MathConstants<double>::twoPi * i / length);
            samples[(size_t) (onset + i)] = (float) (0.95 * window * std::sin (juce::MathConstants<double>::twoPi * cyclesPerSample * i));
        }
    }
    return signal;
}

// Blocks taken in turn from `sizes`, each at most `prepared` long.
struct BlockPlan
{
    const char* name;
    int prepared;
    std::vector<int> sizes;
};

// Every size is at most its plan's prepared length. The plans cover a block equal to the prepared
// size, blocks shorter than it, single samples, and a mixed sequence that includes 511 and the
// full 512.
const BlockPlan blockPlans[] {
    { "single samples", 1, { 1 } },
    { "17 prepared for 17", 17, { 17 } },
    { "64 prepared for 512", 512, { 64 } },
    { "512 prepared for 512", 512, { 512 } },
    { "single samples prepared for 512", 512, { 1 } },
    { "varying sizes", 512, { 1, 17, 512, 3, 255, 64, 100, 511 } },
};

struct Outputs
{
    Signal up, roundTrip;
};

// The oversampled signal as it leaves the up-sampler, and the base-rate signal after a saturator at
// the high rate (so that the down-sampler also sees content above the base band) and the way back.
template <typename Oversampler>
Outputs run (Oversampler& oversampler, const Signal& input, const BlockPlan& plan)
{
    const auto channels = input.size();
    // Processing happens in place, so roundTrip starts as a copy of the input and ends holding the
    // down-sampled result. Each up channel starts empty and is appended to block by block.
    Outputs outputs { Signal (channels), input };
    std::vector<float*> pointers (channels);
    size_t next = 0;
    for (int start = 0; start < signalLength;)
    {
        // Sizes are taken cyclically and the last block is clipped to what remains. For the
        // varying plan, one cycle sums to 1463, so two cycles reach 2926. The next sizes 1 and 17
        // reach 2944, and 512 is then clipped to 56.
        const int n = std::min (plan.sizes[next++ % plan.sizes.size()], signalLength - start);
        for (size_t c = 0; c < channels; ++c)
            pointers[c] = outputs.roundTrip[c].data() + start;
        // The block views the roundTrip buffers at start, so the down-sampled output overwrites
        // this stretch of input.
        juce::dsp::AudioBlock<float> block (pointers.data(), channels, (size_t) n);

        auto up = oversampler.processSamplesUp (block);
        EXPECT_EQ (up.getNumChannels(), channels);
        // Each stage doubles the rate, so one stage gives 2n samples and two stages give 4n.
        EXPECT_EQ (up.getNumSamples(), (size_t) n * (size_t) oversampler.getOversamplingFactor());
        for (size_t c = 0; c < channels; ++c)
        {
            float* samples = up.getChannelPointer (c);
            // The up-sampled samples are copied before the saturator overwrites them in the
            // returned block.
            outputs.up[c].insert (outputs.up[c].end(), samples, samples + up.getNumSamples());
            for (size_t i = 0; i < up.getNumSamples(); ++i)
                samples[i] = std::tanh (1.5f * samples[i]);
        }
        // The block returned by processSamplesUp has now been saturated, so the down-sampler
        // filters the tanh output, not the clean up-sampled signal.
        oversampler.processSamplesDown (block);
        start += n;
    }
    return outputs;
}

// Assumes b has at least as many channels and samples per channel as a.
float maxDifference (const Signal& a, const Signal& b)
{
    float largest = 0.0f;
    for (size_t c = 0; c < a.size(); ++c)
        for (size_t i = 0; i < a[c].size(); ++i)
            largest = std::max (largest, std::abs (a[c][i] - b[c][i]));
    return largest;
}

float peak (const Signal& signal)
{
    float largest = 0.0f;
    for (const auto& channel : signal)
        for (const float x : channel)
            largest = std::max (largest, std::abs (x));
    return largest;
}

using Case = std::tuple<int, int, size_t>; // stages, channels, block plan

class HalfBandOversamplerMatchesFramework : public ::testing::TestWithParam<Case>
{
};

TEST_P (HalfBandOversamplerMatchesFramework, UpSampledAndRoundTripOutputs)
{
    const auto [stages, channels, planIndex] = GetParam();
    const auto& plan = blockPlans[planIndex];
    SCOPED_TRACE (plan.name);

    // Each input signal gets a new reference and a new oversampler, so filter state left by the
    // noise cannot carry into the burst.
    for (const auto& input : { noise (channels), sineBurst (channels) })
    {
        // The arguments are the channel count, the number of stages, equiripple half-band FIR
        // filters, maximum quality on, and integer latency off.
        juce::dsp::Oversampling<float> reference ((size_t) channels, (size_t) stages,
                                                  juce::dsp::Oversampling<float>::filterHalfBandFIREquiripple, true, false);
        reference.initProcessing ((size_t) plan.prepared);
        HalfBandOversampler oversampler (channels, stages);
        oversampler.initProcessing (plan.prepared);
        EXPECT_EQ (oversampler.getLatencyInSamples(), reference.getLatencyInSamples());
        EXPECT_EQ (oversampler.getOversamplingFactor(), (int) reference.getOversamplingFactor());

        const auto expected = run (reference, input, plan);
        const auto actual = run (oversampler, input, plan);
        // This guards against a round trip that came out near silent in both oversamplers, which
        // would let the difference checks pass trivially.
        ASSERT_GT (peak (expected.roundTrip), 0.1f);
        EXPECT_LE (maxDifference (actual.up, expected.up), tolerance);
        EXPECT_LE (maxDifference (actual.roundTrip, expected.roundTrip), tolerance);
    }
}

INSTANTIATE_TEST_SUITE_P (StagesChannelsBlocks, HalfBandOversamplerMatchesFramework,
                          ::testing::Combine (::testing::Values (1, 2), ::testing::Values (1, 2),
                                              ::testing::Range<size_t> (0, std::size (blockPlans))));

TEST (HalfBandOversampler, ResetReturnsToTheInitialState)
{
    // Plan 5 is the varying-sizes plan, whose blocks cross the prepared size at many different
    // offsets.
    const BlockPlan& plan = blockPlans[5];
    for (const int stages : { 1, 2 })
    {
        HalfBandOversampler fresh (2, stages), used (2, stages);
        fresh.initProcessing (plan.prepared);
        used.initProcessing (plan.prepared);
        // The output is discarded; only the internal state left by the noise matters here.
        run (used, noise (2), plan);
        used.reset();

        const auto expected = run (fresh, sineBurst (2), plan);
        const auto actual = run (used, sineBurst (2), plan);
        // Same code, same input and same starting state must give identical bits, so exact
        // equality is required rather than a tolerance.
        EXPECT_EQ (actual.up, expected.up) << stages << " stages";
        EXPECT_EQ (actual.roundTrip, expected.roundTrip) << stages << " stages";
    }
}

} // namespace
