#pragma once

#include "plugin/PresetFiles.h"
#include "plugin/QuorlerProcessor.h"

namespace quorler::presettest
{
// The "Quorler" folder of the test process's music folder: the preset folder's parent, which also
// holds the user's default.
inline juce::File quorlerFolder() { return getPresetFolder().getParentDirectory(); }

// A preset file written by hand, so that a test controls every byte the readers see.
inline juce::File writePreset (const juce::String& fileName, const juce::String& attributes)
{
    const auto file = getPresetFolder().getChildFile (fileName);
    file.getParentDirectory().createDirectory();
    file.replaceWithText ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<QuorlerPreset " + attributes + "/>\r\n");
    return file;
}

inline juce::String presetNameOf (const QuorlerProcessor& processor)
{
    const auto& state = processor.getParameterTree().state;
    return state.hasProperty ("presetName") ? state["presetName"].toString() : juce::String ("<absent>");
}
} // namespace quorler::presettest
