/*
 * Changes one property of the processor's state tree under its state lock, skipping the lock when
 * the property already holds the value or is already absent.
 */
#include "plugin/StateProperties.h"

#include "plugin/QuorlerProcessor.h"

void setStateProperty (QuorlerProcessor& processor, const juce::Identifier& name, const juce::String& value)
{
    auto& state = processor.getParameterTree().state;
    // Only the message thread writes these properties, so this read needs no lock.
    if (state.hasProperty (name) && state[name].toString() == value)
        return;
    const juce::ScopedLock lock (processor.getStateLock());
    state.setProperty (name, value, nullptr);
}

void removeStateProperty (QuorlerProcessor& processor, const juce::Identifier& name)
{
    auto& state = processor.getParameterTree().state;
    // Removing an absent property returns at once, without locking.
    if (! state.hasProperty (name))
        return;
    const juce::ScopedLock lock (processor.getStateLock());
    state.removeProperty (name, nullptr);
}
