#pragma once

#include <juce_core/juce_core.h>

class QuorlerProcessor;

// Text properties of the processor's state tree ("presetName", "leverTouched"), written from the
// message thread. The host may copy the state on a thread of its own at any moment, so every write
// takes the lock that the copy takes; a write that would change nothing takes no lock at all.
void setStateProperty (QuorlerProcessor&, const juce::Identifier& name, const juce::String& value);
void removeStateProperty (QuorlerProcessor&, const juce::Identifier& name);
