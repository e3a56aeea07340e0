#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <optional>
#include <utility>

inline constexpr const char* presetFileExtension = ".qrpreset";

// Preset files are a few hundred bytes; anything larger is not ours and is never read.
inline constexpr juce::int64 maxPresetFileBytes = 65536;

// One preset: seven of the product's controls and where the record was read from. The initial
// values are the product parameters' defaults.
struct PresetData
{
    juce::String name;
    int flavor = 0;
    float lever = 0.5f;
    bool extra = false;
    float input = 0.0f;  // dB
    float output = 0.0f; // dB
    float mix = 1.0f;
    int os = 0;
    juce::File file; // empty for built-in entries and for the user default

    // The controls as product parameter ids and plain values, oversampling last.
    std::array<std::pair<const char*, float>, 7> parameterValues() const
    {
        return { { { "flavor", (float) flavor }, { "quorl", lever }, { "extra", extra ? 1.0f : 0.0f }, { "input", input },
                   { "output", output }, { "mix", mix }, { "os", (float) os } } };
    }

    // Fills the record from the user's default preset when every value in it is present and in
    // range; otherwise returns false and leaves the record as it was.
    bool loadDefault();
};

// Empty when the user's music folder cannot be found: every preset operation then fails rather
// than falling back to a folder relative to the filesystem root.
juce::File getPresetFolder();
juce::File getDefaultPresetFile();

// A preset name made usable as a file name: the framework's legal file name without control
// characters, leading dots or bytes beyond what a file name can hold. Empty when nothing is left.
juce::String presetFileStem (const juce::String& name);

// The file a preset of this name is saved to, or an empty File when the name leaves nothing usable
// as a file name (or the preset folder cannot be found).
juce::File presetFileForName (const juce::String& name);

// Where a save writes before it replaces the target: beside it, under an extension that no preset
// listing picks up, so that an interrupted save never shows up as a preset.
juce::File partialSaveFileFor (const juce::File& target);

bool writePresetFile (const juce::File& target, const PresetData& preset);

// Strict read of one numeric attribute: only plain number characters, finite, within lowest..highest.
// The value read is stored even when it fails the range test.
bool readPresetNumber (const juce::XmlElement& element, juce::StringRef attributeName,
                       double lowest, double highest, double& value);

// Lenient read for the preset list: missing, unreadable or non-finite values take their defaults and
// the rest is clamped. Returns false only when the file is not a preset file.
bool parsePresetFile (const juce::File& file, PresetData& preset);

// Points the preset functions at another music folder (an empty File acts as one that cannot be
// found), or back at the user's own with std::nullopt. Tests use this so that they never touch the
// user's presets.
void redirectMusicFolder (std::optional<juce::File> folder);
