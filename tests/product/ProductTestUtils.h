/*
 * Helpers for the product tests: one sets a parameter by id in plain units, and the other runs
 * stereo audio through the processor in host-sized blocks by handing it to the engine tests' block
 * runner.
 */
#pragma once

#include "../SignalTestUtils.h"
#include "../engine/EngineTestUtils.h"
#include "plugin/QuorlerProcessor.h"

#include <cmath>
#include <vector>

namespace quorler::test
{

inline void setParameter (QuorlerProcessor& processor, const char* id, float plainValue)
{
    auto* parameter = processor.getParameterTree().getParameter (id);
    // convertTo0to1 turns the plain value, such as a dB figure or a choice index, into the host's
    // normalised value, so the processor lands on that exact setting.
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (plainValue));
}

// Runs stereo audio through the product in blocks, as a host would.
inline std::array<std::vector<float>, 2> process (QuorlerProcessor& processor, const std::vector<float>& left,
                                                  const std::vector<float>& right, int blockSize)
{
    return drevelry::test::processInBlocks (processor, left, right, blockSize);
}

} // namespace quorler::test
