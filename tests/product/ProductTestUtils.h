#pragma once

#include "plugin/QuorlerProcessor.h"

#include <cmath>
#include <vector>

namespace quorler::test
{

inline void setParameter (QuorlerProcessor& processor, const char* id, float plainValue)
{
    auto* parameter = processor.parameters.getParameter (id);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (plainValue));
}

inline std::vector<float> noise (int n, uint32_t seed, float level = 0.5f)
{
    std::vector<float> out ((size_t) n);
    for (auto& x : out)
    {
        seed = seed * 1664525u + 1013904223u;
        x = (float) ((int32_t) seed) * (level / 2147483648.0f);
    }
    return out;
}

// Runs stereo audio through the product in blocks, as a host would.
inline std::array<std::vector<float>, 2> process (QuorlerProcessor& processor, const std::vector<float>& left,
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

// The lag (0..maxLag) at which `output` correlates best with `input`.
inline int bestLag (const std::vector<float>& input, const std::vector<float>& output, int maxLag)
{
    int best = 0;
    double bestScore = -1.0;
    for (int lag = 0; lag <= maxLag; ++lag)
    {
        double score = 0.0;
        for (size_t i = (size_t) lag; i < output.size(); ++i)
            score += (double) output[i] * input[i - (size_t) lag];
        if (score > bestScore)
        {
            bestScore = score;
            best = lag;
        }
    }
    return best;
}

} // namespace quorler::test
