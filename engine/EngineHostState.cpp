#include "engine/DrevelProcessor.h"
#include "engine/HostValues.h"
#include "engine/NumberText.h"
#include "engine/SafeXml.h"

#include <cmath>
#include <optional>

namespace drevelry
{
namespace
{

// A plain value that arrived from outside, clamped to the parameter's range while still a double (a
// double beyond the float range has no float), or the default for anything that is not a number.
double plainValueFromOutside (const juce::RangedAudioParameter& parameter, double value)
{
    const auto& range = parameter.getNormalisableRange();
    if (! std::isfinite (value))
        return range.convertFrom0to1 (parameter.getDefaultValue());
    return juce::jlimit ((double) range.start, (double) range.end, value);
}

// The stored normalised values of a slot, read from its "VALUES" in plain units; what is missing or
// damaged takes the parameter's default.
std::vector<float> slotValuesFrom (const juce::ValueTree& values, const juce::Array<juce::AudioProcessorParameter*>& params)
{
    std::vector<float> normalised;
    normalised.reserve ((size_t) params.size());
    for (auto* p : params)
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p);
        if (ranged != nullptr && values.hasProperty (ranged->getParameterID()))
        {
            const auto& range = ranged->getNormalisableRange();
            const auto stored = readUntrustedNumber (values.getProperty (ranged->getParameterID()));
            const auto plain = (float) plainValueFromOutside (*ranged, stored);
            normalised.push_back (range.convertTo0to1 (range.snapToLegalValue (plain)));
        }
        else
        {
            normalised.push_back (p->getDefaultValue());
        }
    }
    return normalised;
}

// A slot number as a state holds it; nothing when it is not a finite number, which no integer holds.
std::optional<double> slotNumberFrom (const juce::var& value)
{
    const double number = readUntrustedNumber (value);
    return std::isfinite (number) ? std::optional<double> (number) : std::nullopt;
}

} // namespace

void DrevelProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    auto state = parameters.copyState();
    {
        const juce::ScopedLock lock (documentLock);
        state.setProperty ("drevelName", documentName, nullptr);
        state.setProperty ("drevelFile", documentFile, nullptr);
        state.setProperty ("drevelModified", isDocumentModified(), nullptr);

        juce::ValueTree slotsTree ("DREVEL_SLOTS");
        slotsTree.setProperty ("active", activeSlot, nullptr);
        const auto& params = getParameters();
        for (int i = 0; i < numCompareSlots; ++i)
        {
            const auto& slot = slots[(size_t) i];
            if (i == activeSlot || slot.empty)
                continue;

            juce::ValueTree values ("VALUES");
            const auto count = std::min ((size_t) params.size(), slot.values.size());
            for (size_t k = 0; k < count; ++k)
                if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (params[(int) k]))
                    values.setProperty (ranged->getParameterID(), (double) snappedPlainValue (*ranged, slot.values[k]), nullptr);

            juce::ValueTree slotTree ("SLOT");
            slotTree.setProperty ("index", i, nullptr);
            slotTree.setProperty ("name", slot.name, nullptr);
            slotTree.setProperty ("file", slot.file, nullptr);
            slotTree.setProperty ("modified", slot.modified, nullptr);
            slotTree.appendChild (values, nullptr);
            slotsTree.appendChild (slotTree, nullptr);
        }
        state.appendChild (slotsTree, nullptr);
    }

    if (auto xml = state.createXml())
    {
        addHostValues (parameters, *xml);
        copyXmlToBinary (*xml, destData);
    }
}

void DrevelProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    auto xml = parseUntrustedBinaryXml (data, sizeInBytes);
    if (xml == nullptr)
        return;

    // A damaged parameter value reads as missing, so the parameter takes its default.
    for (auto* child : xml->getChildIterator())
        if (auto* parameter = parameters.getParameter (child->getStringAttribute ("id")))
            if (child->hasAttribute ("value"))
            {
                const auto stored = readUntrustedNumber (child->getStringAttribute ("value"));
                setNumberAttribute (*child, "value", plainValueFromOutside (*parameter, stored));
            }

    auto tree = juce::ValueTree::fromXml (*xml);
    const auto name = tree.getProperty ("drevelName", "Untitled").toString();
    const auto file = tree.getProperty ("drevelFile", juce::String()).toString();
    const bool modified = tree.getProperty ("drevelModified", false);
    const auto slotsTree = tree.getChildWithName ("DREVEL_SLOTS");
    for (const auto* property : { "drevelName", "drevelFile", "drevelModified" })
        tree.removeProperty (property, nullptr);
    tree.removeChild (slotsTree, nullptr);

    // States saved before the filter could follow TEXTURE load with it following, as it does by default.
    if (! tree.getChildWithProperty ("id", "flt_follow").isValid())
    {
        juce::ValueTree follow ("PARAM");
        follow.setProperty ("id", "flt_follow", nullptr);
        follow.setProperty ("value", 1.0, nullptr);
        tree.appendChild (follow, nullptr);
    }

    parameters.replaceState (tree);
    restoreHostValues (parameters, *xml);

    const juce::ScopedLock lock (documentLock);
    // A switch under way is dropped; the audio thread fades back in rather than staying silent.
    pendingSlot.store (-1);
    cmpTimer.stopTimer();
    startSlotFadeIn();

    slots.fill ({});
    const auto active = slotNumberFrom (slotsTree.getProperty ("active", 0));
    activeSlot = (int) juce::jlimit (0.0, numCompareSlots - 1.0, active.value_or (0.0));
    for (const auto& child : slotsTree)
    {
        const auto index = slotNumberFrom (child.getProperty ("index", -1));
        if (! child.hasType ("SLOT") || ! index || *index < 0.0 || *index >= numCompareSlots
            || (int) *index == activeSlot)
            continue;
        auto& slot = slots[(size_t) *index];
        slot.values = slotValuesFrom (child.getChildWithName ("VALUES"), getParameters());
        slot.baseline = slot.values;
        slot.name = child.getProperty ("name", "Untitled").toString();
        slot.file = child.getProperty ("file", juce::String()).toString();
        slot.modified = child.getProperty ("modified", false);
        slot.empty = false;
    }
    for (int i = 0; i < numCompareSlots; ++i)
    {
        slotMeanSquare[(size_t) i].exchange (0.0f);
        slotSeconds[(size_t) i].exchange (0.0f);
    }
    audioActiveSlot.store (activeSlot);

    setDocumentInfo (name, file, true);
    documentModified = modified;
}

} // namespace drevelry
