/*
 * Oversamples through a cascade of 2x stages and brings the signal back down through the same
 * stages in reverse. On the way up, each channel runs through the stages in order, and each stage
 * writes its output at twice its input's rate into its own buffer. On the way down, a stage reads
 * its buffer and writes half as many samples into the previous stage's buffer, or into the
 * caller's block for the first stage. The filtered, evenScratch and oddScratch vectors are shared
 * by every stage and channel. initProcessing must run before any processing.
 */
#include "modules/dsp/HalfBandOversampler.h"

#include <algorithm>

namespace drevelry
{

namespace
{
// Histories keep at least this much room so that small blocks seldom move their history back.
constexpr int minimumRoom = 512;
} // namespace

HalfBandOversampler::Branches::Branches (float transitionWidth, float stopbandDb, double gain)
{
    const auto design = juce::dsp::FilterDesign<float>::designFIRLowpassHalfBandEquirippleMethod (transitionWidth, stopbandDb);
    const float* fir = design->getRawCoefficients();
    order = (int) design->getFilterOrder();
    // The polyphase split needs order 4m + 2, so that the centre tap falls on the odd phase.
    jassert (order % 4 == 2);

    // The framework's stage folds each pair of equal taps onto the one from the first half; taking
    // that one for both keeps even a not exactly symmetric design identical.
    const int half = order / 2;
    // For order 6 (m = 1), half is 3 and taps becomes fir[0], fir[2], fir[2], fir[0], with centre
    // fir[3].
    taps.resize ((size_t) half + 1);
    for (int l = 0; l <= half; ++l)
        taps[(size_t) l] = gain * (double) fir[2 * std::min (l, half - l)];
    centre = gain * (double) fir[half];
}

// Stage 0 gets transition 0.05 and stopband -90 dB up; stage 1 gets 0.10 and -80 dB.
HalfBandOversampler::Stage::Stage (int numChannels, int index)
    : upDesign (0.10f * (index == 0 ? 0.5f : 1.0f), -90.0f + 10.0f * (float) index, 2.0),
      downDesign (0.12f * (index == 0 ? 0.5f : 1.0f), -75.0f + 10.0f * (float) index, 1.0),
      channels ((size_t) numChannels)
{
}

HalfBandOversampler::HalfBandOversampler (int channelCount, int numStages)
    : numChannels (std::max (channelCount, 1))
{
    jassert (numStages >= 1);
    stages.reserve ((size_t) numStages);
    size_t order = 1;
    for (int k = 0; k < numStages; ++k)
    {
        const auto& stage = stages.emplace_back (numChannels, k);
        order *= 2;
        // Each stage's delay, (up + down order) / 2, is counted at that stage's output rate and
        // divided back to base rate. Stage 0 divides by 2, stage 1 by 4.
        latencySamples += (float) (stage.upDesign.order + stage.downDesign.order) * 0.5f / (float) order;
    }
}

void HalfBandOversampler::initProcessing (int maxBlock)
{
    int length = std::max (maxBlock, 1);
    for (auto& stage : stages)
    {
        // Each stage's input length doubles: maxBlock, then 2 maxBlock, and so on.
        const int room = std::max (length, minimumRoom);
        for (auto& state : stage.channels)
        {
            state.up.prepare ((int) stage.upDesign.taps.size(), room);
            state.downEven.prepare ((int) stage.downDesign.taps.size(), room);
            // m + 2 entries give the odd phase its delay of m + 1 samples.
            state.downOdd.prepare (stage.downDesign.order / 4 + 2, room);
        }
        stage.buffer.setSize (numChannels, 2 * length);
        length *= 2;
    }

    // This is the last stage's input length, the largest count upStage or downStage is given.
    const auto longest = (size_t) length / 2;
    filtered.assign (longest, 0.0);
    evenScratch.assign (longest, 0.0f);
    oddScratch.assign (longest, 0.0f);
    // Clears the newly prepared histories and buffers, so the next block starts from silence.
    reset();
}

void HalfBandOversampler::reset() noexcept
{
    for (auto& stage : stages)
    {
        for (auto& state : stage.channels)
        {
            state.up.clear();
            state.downEven.clear();
            state.downOdd.clear();
        }
        stage.buffer.clear();
    }
}

// Even outputs: the filter branch over the input. Odd outputs: the input m samples back times the
// centre tap.
void HalfBandOversampler::upStage (Stage& stage, ChannelState& state, const float* input, float* output, int count) noexcept
{
    const auto& design = stage.upDesign;
    const int taps = (int) design.taps.size();
    const double* window = state.up.append (input, count);
    firConvolveDouble (design.taps.data(), taps, window, filtered.data(), count);

    // Assuming the window holds taps - 1 older samples ahead of the new ones, this points m
    // samples behind each input.
    const double* delayed = window + taps - 1 - design.order / 4;
    for (int i = 0; i < count; ++i)
    {
        output[2 * i] = (float) filtered[(size_t) i];
        output[2 * i + 1] = (float) (design.centre * delayed[i]);
    }
}

// The filter branch runs over the even input samples; the odd ones reach the centre tap m + 1 output
// samples later (the framework's circular buffer of m + 1 slots).
void HalfBandOversampler::downStage (Stage& stage, ChannelState& state, const float* input, float* output, int count) noexcept
{
    for (int i = 0; i < count; ++i)
    {
        // The input holds 2 * count samples, split into its even and odd phases.
        evenScratch[(size_t) i] = input[2 * i];
        oddScratch[(size_t) i] = input[2 * i + 1];
    }

    const auto& design = stage.downDesign;
    const double* window = state.downEven.append (evenScratch.data(), count);
    firConvolveDouble (design.taps.data(), (int) design.taps.size(), window, filtered.data(), count);

    const double* delayed = state.downOdd.append (oddScratch.data(), count);
    for (int i = 0; i < count; ++i)
        output[i] = (float) (filtered[(size_t) i] + design.centre * delayed[i]);
}

juce::dsp::AudioBlock<float> HalfBandOversampler::processSamplesUp (const juce::dsp::AudioBlock<const float>& input) noexcept
{
    const int channels = (int) input.getNumChannels();
    const int count = (int) input.getNumSamples();
    // Blocks longer than the maxBlock given to initProcessing would overrun the first stage's
    // buffer.
    jassert (channels <= numChannels && 2 * (size_t) count <= (size_t) stages.front().buffer.getNumSamples());

    for (int c = 0; c < channels; ++c)
    {
        const float* source = input.getChannelPointer ((size_t) c);
        int length = count;
        for (auto& stage : stages)
        {
            float* destination = stage.buffer.getWritePointer (c);
            upStage (stage, stage.channels[(size_t) c], source, destination, length);
            source = destination;
            length *= 2;
        }
    }

    return juce::dsp::AudioBlock<float> (stages.back().buffer)
        .getSubsetChannelBlock (0, (size_t) channels)
        .getSubBlock (0, (size_t) count * (size_t) getOversamplingFactor());
}

void HalfBandOversampler::processSamplesDown (juce::dsp::AudioBlock<float>& output) noexcept
{
    const int channels = (int) output.getNumChannels();
    const int count = (int) output.getNumSamples();
    jassert (channels <= numChannels && 2 * (size_t) count <= (size_t) stages.front().buffer.getNumSamples());

    for (int c = 0; c < channels; ++c)
        for (int s = (int) stages.size() - 1; s >= 0; --s)
        {
            auto& stage = stages[(size_t) s];
            // Stage s halves its buffer into count << s samples, its input rate, which is the
            // previous stage's output.
            float* destination = s > 0 ? stages[(size_t) s - 1].buffer.getWritePointer (c) : output.getChannelPointer ((size_t) c);
            downStage (stage, stage.channels[(size_t) c], stage.buffer.getReadPointer (c), destination, count << s);
        }
}

} // namespace drevelry
