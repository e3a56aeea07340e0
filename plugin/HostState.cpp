#include "plugin/QuorlerProcessor.h"
#include "engine/HostValues.h"
#include "engine/NumberText.h"
#include "engine/SafeXml.h"

#include <cmath>

namespace
{
// Session-only properties that must never travel with a saved project.
const char* const transientProperties[] { "autoLin", "autoR0", "autoW0" };
} // namespace

void QuorlerProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    // The editor writes its state properties on the message thread; a host may save from a thread
    // of its own.
    auto state = [this]
    {
        const juce::ScopedLock lock (stateLock);
        return parameters.copyState();
    }();
    for (const auto* property : transientProperties)
        state.removeProperty (property, nullptr);
    if (auto xml = state.createXml())
    {
        drevelry::addHostValues (parameters, *xml);
        copyXmlToBinary (*xml, destData);
    }
}

void QuorlerProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    auto xml = parseUntrustedBinaryXml (data, sizeInBytes);
    if (xml == nullptr || ! xml->hasTagName (parameters.state.getType()))
        return;

    // A project's state starts from the parameter defaults, not from the user's default preset.
    if (defaultApplied && ! stateLoaded)
    {
        const juce::ScopedLock lock (getCallbackLock());
        for (auto* parameter : getParameters())
            if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
                ranged->setValueNotifyingHost (ranged->getDefaultValue());
        if (dry.isPrepared() && ! processedSincePrepare)
            prepareToPlay (sampleRate, blockSize);
    }
    stateLoaded = true;

    // Values arrive in plain units. A damaged one reads as the default; switches and choices are
    // snapped to a legal value before anything reads them.
    for (auto* child : xml->getChildIterator())
    {
        auto* parameter = parameters.getParameter (child->getStringAttribute ("id"));
        if (parameter == nullptr || ! child->hasAttribute ("value"))
            continue;
        const auto& range = parameter->getNormalisableRange();
        double value = readUntrustedNumber (child->getStringAttribute ("value"));
        if (! std::isfinite (value))
            value = range.convertFrom0to1 (parameter->getDefaultValue());
        if (dynamic_cast<juce::AudioParameterBool*> (parameter) != nullptr
            || dynamic_cast<juce::AudioParameterChoice*> (parameter) != nullptr)
            value = range.snapToLegalValue ((float) juce::jlimit ((double) range.start, (double) range.end, value));
        setNumberAttribute (*child, "value", value);
    }

    const juce::ScopedLock lock (stateLock);
    parameters.replaceState (juce::ValueTree::fromXml (*xml));
    drevelry::restoreHostValues (parameters, *xml);

    if (! parameters.state.hasProperty ("stateVersion"))
    {
        auto* os = parameters.getParameter ("os");
        os->setValueNotifyingHost (os->convertTo0to1 (0.0f));
        parameters.state.setProperty ("stateVersion", "0.7.1", nullptr);
    }
    if (! parameters.state.hasProperty ("leverTouched"))
        parameters.state.setProperty ("leverTouched", "1", nullptr);
}
