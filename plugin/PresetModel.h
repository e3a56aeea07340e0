#pragma once

#include <juce_core/juce_core.h>

#include "plugin/PresetFiles.h"

#include <array>
#include <vector>

class QuorlerProcessor;

// The flavours' names as the product shows them, in the order of the "flavor" choice.
inline constexpr std::array<const char*, 4> flavourNames { "BUTTER", "HONEY", "JAM", "CHARRED" };

// The nine built-in presets: DEFAULT, then each flavour and its "+" form.
std::vector<PresetData> factoryPresets();

// A preset read from a file of the preset folder; built-in entries and the user default have none.
bool isUserPreset (const PresetData&);

// Whether two paths name one file by the rules of the file system they are on: a name that differs
// only in letter case is the same file on Windows and most Mac volumes, another file on Linux.
bool isSamePresetFile (const juce::File& a, const juce::File& b);

// The presets a processor offers and what the user does with them: the list (built-in entries, then
// the preset folder's files by name), applying one onto the processor's parameters, saving,
// renaming and deleting files, and the user's default. The current preset is the "presetName"
// property of the processor's state tree (DEFAULT when absent); among presets of that name it is
// the one whose file was last applied or saved, while the list still holds it, otherwise the first.
// Message thread only. File operations report failure by their result and leave the telling to the
// caller; save, rename and delete read the list again whatever their outcome.
class PresetModel
{
public:
    enum class Step { previous, next };

    explicit PresetModel (QuorlerProcessor&);

    void rebuildList();
    const std::vector<PresetData>& list() const noexcept { return presets; }
    juce::String currentName() const;
    // -1 when no entry of the list has the current name.
    int currentIndex() const;

    // A preset of the parameters as they stand.
    PresetData capture (const juce::String& name) const;
    // Sets six controls, each in a host gesture of its own; oversampling stays as it is.
    void apply (const PresetData&);
    // Reads the list again and applies the entry before or after the current one, wrapping around;
    // the first entry when none is current.
    void step (Step);

    // Whether a preset saved under `name` would replace a file other than `ownFile`.
    bool wouldReplace (const juce::String& name, const juce::File& ownFile = {}) const;
    bool save (const juce::String& name);
    // Writes the preset under the new name, then removes its old file unless that is the file just
    // written. Only user presets are renamed or deleted.
    bool rename (const PresetData&, const juce::String& newName);
    bool deletePreset (const PresetData&);

    // The user's default, captured from the parameters; it lists as entry 0 from the next rebuild on.
    bool saveDefault() const;
    // Removing a default that is already gone succeeds.
    static bool resetDefault();
    static bool hasDefault();

    // The preset folder, created with its missing ancestors when it can be; empty when the user's
    // music folder cannot be found.
    static juce::File createPresetFolder();

private:
    // Whether entry `index` of the list is this preset: the same name read from the same file.
    bool isEntry (int index, const PresetData&) const;
    void setCurrent (const juce::String& name, const juce::File& file);

    QuorlerProcessor& processor;
    std::vector<PresetData> presets;
    juce::File currentFile; // of the user preset last applied or saved; empty for built-in ones

    JUCE_DECLARE_NON_COPYABLE (PresetModel)
};
