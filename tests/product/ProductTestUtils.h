#pragma once

#include "../SignalTestUtils.h"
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

} // namespace quorler::test
