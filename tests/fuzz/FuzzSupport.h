#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_events/juce_events.h>

#include <cmath>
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

// Plays one stereo block of a steady tone through the processor, which must come out finite.
inline void requireFiniteBlock (juce::AudioProcessor& processor, int block)
{
    juce::AudioBuffer<float> buffer (2, block);
    for (int c = 0; c < 2; ++c)
        for (int k = 0; k < block; ++k)
            buffer.setSample (c, k, 0.5f * std::sin (0.1f * (float) k + (float) c));
    juce::MidiBuffer midi;
    processor.processBlock (buffer, midi);
    for (int c = 0; c < 2; ++c)
        for (int k = 0; k < block; ++k)
            require (std::isfinite (buffer.getSample (c, k)));
}

} // namespace quorler::fuzz
