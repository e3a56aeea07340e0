#pragma once

#include "../SignalTestUtils.h"
#include "engine/DrevelProcessor.h"

#include <cmath>
#include <limits>
#include <vector>

namespace drevelry::test
{

// Sets a parameter by its plain value, as a host or state load would.
inline void setParameter (DrevelProcessor& engine, const juce::String& id, float plainValue)
{
    auto* parameter = engine.parameter (id);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (plainValue));
}

using quorler::test::allFinite;
using quorler::test::delayed;
using quorler::test::noise;
using quorler::test::peakDb;
using quorler::test::rms;
using quorler::test::rmsDb;
using quorler::test::sine;
using quorler::test::toneAmplitude;
using quorler::test::twoPi;

// Counts the latency changes a processor announces to its host.
struct LatencyChangeCounter : juce::AudioProcessorListener
{
    int latencyChanges = 0;
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details) override
    {
        latencyChanges += details.latencyChanged ? 1 : 0;
    }
};

// Runs a stereo signal through a processor in blocks of blockSize, as a host would, and returns both
// channels.
inline std::array<std::vector<float>, 2> processInBlocks (juce::AudioProcessor& processor, const std::vector<float>& left,
                                                          const std::vector<float>& right, int blockSize)
{
    std::array<std::vector<float>, 2> out { left, right };
    juce::MidiBuffer midi;
    for (size_t start = 0; start < left.size(); start += (size_t) blockSize)
    {
        const int n = (int) std::min ((size_t) blockSize, left.size() - start);
        float* channels[] { out[0].data() + start, out[1].data() + start };
        juce::AudioBuffer<float> block (channels, 2, n);
        processor.processBlock (block, midi);
    }
    return out;
}

inline std::array<std::vector<float>, 2> runEngine (DrevelProcessor& engine, const std::vector<float>& left,
                                                     const std::vector<float>& right, int blockSize)
{
    return processInBlocks (engine, left, right, blockSize);
}

// Finite sample values far beyond any real signal, up to the largest float, each also negative.
inline std::vector<float> extremeLevels()
{
    std::vector<float> levels;
    for (float level : { 1.0e13f, 1.0e25f, 1.0e37f, 1.0e38f, std::numeric_limits<float>::max() })
    {
        levels.push_back (level);
        levels.push_back (-level);
    }
    return levels;
}

// Writes a burst at `level` over the samples [start, start + length) of x, clipped to its end: held for
// the first half, which drives low bands and level detectors, then alternating in sign at the Nyquist
// rate for the high ones.
inline void writeBurst (std::vector<float>& x, size_t start, size_t length, float level)
{
    for (size_t k = 0; k < length && start + k < x.size(); ++k)
        x[start + k] = (k < length / 2 || k % 2 == 0) ? level : -level;
}

// Samples a broken host may send: NaN, infinities, denormals and huge spikes, mixed with ordinary ones,
// and every 512 samples a 64-sample burst at one of the extreme levels, the first chosen by shift.
inline std::vector<float> hostile (int n, int shift)
{
    const float values[] { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                           -std::numeric_limits<float>::infinity(), std::numeric_limits<float>::denorm_min(),
                           1000.0f, -1000.0f, 1.0f, -1.0f, 0.0f, -std::numeric_limits<float>::denorm_min() };
    std::vector<float> out ((size_t) n);
    for (int i = 0; i < n; ++i)
        out[(size_t) i] = values[(i * 7 + i / 13 + shift) % 10];

    const auto levels = extremeLevels();
    for (int k = 0; 512 * k + 256 < n; ++k)
        writeBurst (out, (size_t) (512 * k + 256), 64, levels[(size_t) (k + shift) % levels.size()]);
    return out;
}

} // namespace drevelry::test
