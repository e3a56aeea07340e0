#pragma once

#include <juce_events/juce_events.h>

#include <cstdlib>

// Shared by the fuzz targets: the framework set up as inside a host, and a property failure that the
// fuzzer records as a crash with its input.
namespace quorler::fuzz
{

// Never shut down: the fuzzer ends the process with exit(), and the framework's shutdown would run
// after its own static objects had already been destroyed.
inline void initialiseFramework()
{
    juce::initialiseJuce_GUI();
}

inline void require (bool property)
{
    if (! property)
        std::abort();
}

} // namespace quorler::fuzz
