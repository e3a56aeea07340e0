#pragma once

#include <juce_dsp/juce_dsp.h>

#include <vector>

#include "modules/dsp/FirKernels.h"

namespace drevelry
{

// Oversampling by a cascade of 2x stages with the framework's maximum-quality half-band equiripple
// FIR designs (stage k: transition widths 0.10 up and 0.12 down, halved for the first stage;
// stopbands -90 + 10k dB up and -75 + 10k dB down) and its non-integer latency. It produces the
// framework oversampler's output sample for sample, to float rounding, at a fraction of its cost:
// each stage runs in two polyphase branches, the filter branch as a block FIR over a linear history
// and the centre tap as a plain delay.
class HalfBandOversampler
{
public:
    HalfBandOversampler (int numChannels, int numStages);

    // Allocates for blocks of up to maxBlock base-rate samples; processing allocates nothing.
    void initProcessing (int maxBlock);
    void reset() noexcept;

    int getOversamplingFactor() const noexcept { return 1 << (int) stages.size(); }

    // In base-rate samples, computed exactly as the framework computes it, so that latencies derived
    // from it round the same way.
    float getLatencyInSamples() const noexcept { return latencySamples; }

    // The returned block (the input's channels, factor times its length) stays valid until the next
    // call; processing in place in it and then calling processSamplesDown with a block of the same
    // length completes the round trip.
    juce::dsp::AudioBlock<float> processSamplesUp (const juce::dsp::AudioBlock<const float>& input) noexcept;
    void processSamplesDown (juce::dsp::AudioBlock<float>& output) noexcept;

private:
    // One half-band design (order 4m + 2) in polyphase form: its even-indexed taps, newest sample
    // first, and its centre tap, which falls on the other phase m samples (up) or m + 1 samples (down)
    // back; every other tap is zero. Both scaled by `gain`: 2 up, making up for the inserted zeros.
    struct Branches
    {
        std::vector<double> taps;
        double centre = 0.0;
        int order = 0;

        Branches (float transitionWidth, float stopbandDb, double gain);
    };

    struct ChannelState
    {
        FirHistory up, downEven, downOdd;
    };

    struct Stage
    {
        Branches upDesign, downDesign;
        std::vector<ChannelState> channels;
        juce::AudioBuffer<float> buffer; // this stage's output at its (higher) rate

        Stage (int numChannels, int index);
    };

    void upStage (Stage& stage, ChannelState& state, const float* input, float* output, int count) noexcept;
    void downStage (Stage& stage, ChannelState& state, const float* input, float* output, int count) noexcept;

    int numChannels;
    std::vector<Stage> stages;
    float latencySamples = 0.0f;
    std::vector<double> filtered;
    std::vector<float> evenScratch, oddScratch;
};

} // namespace drevelry
