#include "plugin/PresetFiles.h"

#include "engine/NumberText.h"
#include "engine/SafeXml.h"
#include "modules/dsp/GuardedFiles.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace
{

const char* const presetTag = "QuorlerPreset";
const char* const presetVersion = "v1.0.1";
// The framework's own file writer names its temporary file with the target's extension, which a
// crash would leave behind as a preset.
const drevelry::PartialSaveNaming presetPartialSave { "QuorlerSave-", ".partial" };

// The longest file name, in UTF-8 bytes, that the usual file systems accept; a name within it also
// stays within the Windows limit of 255 UTF-16 units.
constexpr int maxFileNameBytes = 255;

std::optional<juce::File>& musicFolderRedirect()
{
    static std::optional<juce::File> redirect;
    return redirect;
}

juce::File findMusicFolder()
{
    const auto& redirect = musicFolderRedirect();
    auto folder = redirect.has_value() ? *redirect
                                       : juce::File::getSpecialLocation (juce::File::userMusicDirectory);

    // The platform may answer with a path that is not there (or nothing at all, which the framework
    // would turn into the filesystem root); neither is a place to keep presets.
    if (folder == juce::File() || folder.isRoot() || ! folder.isDirectory())
        return {};

    return folder;
}

std::unique_ptr<juce::XmlElement> readPresetElement (const juce::File& file)
{
    auto root = parseUntrustedXmlFile (file, maxPresetFileBytes);

    // Compared by hand: the framework's tag test asserts on a match that differs only in case.
    if (root == nullptr || ! root->getTagName().equalsIgnoreCase (presetTag))
        return nullptr;

    return root;
}

bool wholeNumber (double value)
{
    return std::abs (value - std::round (value)) <= 1.0e-9;
}

// The C library's integer read (leading white space, a sign, the digits up to the first other
// character), saturating instead of overflowing, then clamped.
int readClampedInt (const juce::String& text, int lowest, int highest)
{
    auto p = text.getCharPointer().findEndOfWhitespace();
    const bool negative = *p == '-';

    if (*p == '-' || *p == '+')
        ++p;

    juce::int64 magnitude = 0;

    for (; p.isDigit(); ++p)
        magnitude = juce::jmin (magnitude * 10 + (*p - '0'), (juce::int64) std::numeric_limits<int>::max());

    return (int) juce::jlimit ((juce::int64) lowest, (juce::int64) highest, negative ? -magnitude : magnitude);
}

// A lenient float: the default when the attribute is missing or reads as NaN or infinity,
// otherwise clamped.
float readClampedFloat (const juce::XmlElement& element, juce::StringRef attributeName,
                        double lowest, double highest, double fallback)
{
    if (! element.hasAttribute (attributeName))
        return (float) fallback;

    const auto value = readUntrustedNumber (element.getStringAttribute (attributeName));
    return (float) (std::isfinite (value) ? juce::jlimit (lowest, highest, value) : fallback);
}

} // namespace

void redirectMusicFolder (std::optional<juce::File> folder)
{
    musicFolderRedirect() = std::move (folder);
}

// The framework's legal file name, then what it lets through that would still lose the preset:
// control characters (refused by Windows), leading dots (a hidden file, never listed, on Unix) and
// lengths that fit in characters but not in bytes.
juce::String presetFileStem (const juce::String& name)
{
    juce::String stem;

    for (auto c : juce::File::createLegalFileName (name))
        if (c >= 0x20 && c != 0x7f)
            stem += c;

    stem = stem.trimCharactersAtStart (".");

    const auto maxStemBytes = maxFileNameBytes - (int) std::strlen (presetFileExtension);

    while ((int) stem.getNumBytesAsUTF8() > maxStemBytes)
        stem = stem.dropLastCharacters (1);

    return stem;
}

juce::File getPresetFolder()
{
    const auto music = findMusicFolder();

    if (music == juce::File())
        return {};

    return music.getChildFile ("Norvane").getChildFile ("Quorler").getChildFile ("Presets");
}

juce::File getDefaultPresetFile()
{
    const auto folder = getPresetFolder();
    return folder == juce::File() ? juce::File() : folder.getSiblingFile ("Default.qrpreset");
}

juce::File presetFileForName (const juce::String& name)
{
    const auto folder = getPresetFolder();
    const auto stem = presetFileStem (name);

    if (folder == juce::File() || stem.isEmpty())
        return {};

    // Joined by hand: the framework's child-file lookup would read a leading '~' as a home folder.
    return juce::File (folder.getFullPathName() + juce::File::getSeparatorString() + stem
                       + presetFileExtension);
}

juce::File partialSaveFileFor (const juce::File& target)
{
    return drevelry::partialSaveFileFor (target, presetPartialSave);
}

bool writePresetFile (const juce::File& target, const PresetData& preset)
{
    if (target == juce::File() || target.getParentDirectory().isRoot())
        return false;

    juce::XmlElement root (presetTag);
    root.setAttribute ("name", preset.name);
    root.setAttribute ("version", presetVersion);
    root.setAttribute ("flavor", preset.flavor);
    root.setAttribute ("lever", (double) preset.lever);
    root.setAttribute ("extra", preset.extra ? 1 : 0);
    root.setAttribute ("input", (double) preset.input);
    root.setAttribute ("output", (double) preset.output);
    root.setAttribute ("mix", (double) preset.mix);
    root.setAttribute ("os", preset.os);

    if (! target.getParentDirectory().createDirectory().wasOk())
        return false;

    juce::MemoryOutputStream text;
    root.writeTo (text);
    return drevelry::replaceFileWithBytes (target, text.getData(), text.getDataSize(), presetPartialSave).wasSaved();
}

bool readPresetNumber (const juce::XmlElement& element, juce::StringRef attributeName,
                       double lowest, double highest, double& value)
{
    if (! element.hasAttribute (attributeName))
        return false;

    const auto text = element.getStringAttribute (attributeName).trim();

    if (text.isEmpty() || ! text.containsOnly ("0123456789+-.eE"))
        return false;

    value = readUntrustedNumber (text);
    return std::isfinite (value) && value >= lowest && value <= highest;
}

bool PresetData::loadDefault()
{
    const auto root = readPresetElement (getDefaultPresetFile());

    if (root == nullptr)
        return false;

    double flavorValue = 0, leverValue = 0, inputValue = 0, outputValue = 0, mixValue = 0, osValue = 0;

    if (! (readPresetNumber (*root, "flavor", 0.0, 3.0, flavorValue)
           && readPresetNumber (*root, "lever", 0.0, 1.0, leverValue)
           && readPresetNumber (*root, "input", -12.0, 12.0, inputValue)
           && readPresetNumber (*root, "output", -12.0, 12.0, outputValue)
           && readPresetNumber (*root, "mix", 0.0, 1.0, mixValue)
           && readPresetNumber (*root, "os", 0.0, 2.0, osValue)))
        return false;

    if (! wholeNumber (flavorValue) || ! wholeNumber (osValue))
        return false;

    const auto extraText = root->getStringAttribute ("extra").trim();
    bool extraValue = false;

    if (extraText == "1" || extraText.equalsIgnoreCase ("true"))
        extraValue = true;
    else if (! (extraText == "0" || extraText.equalsIgnoreCase ("false")))
        return false;

    name = "DEFAULT";
    flavor = (int) std::round (flavorValue);
    lever = (float) leverValue;
    extra = extraValue;
    input = (float) inputValue;
    output = (float) outputValue;
    mix = (float) mixValue;
    os = (int) std::round (osValue);
    file = juce::File();
    return true;
}

bool parsePresetFile (const juce::File& file, PresetData& preset)
{
    const auto root = readPresetElement (file);

    if (root == nullptr)
        return false;

    preset.name = root->hasAttribute ("name") ? root->getStringAttribute ("name")
                                              : file.getFileNameWithoutExtension();
    preset.flavor = readClampedInt (root->getStringAttribute ("flavor"), 0, 3);
    preset.lever = readClampedFloat (*root, "lever", 0.0, 1.0, 0.0);

    const auto extraText = root->getStringAttribute ("extra").trimStart();
    preset.extra = extraText.isNotEmpty() && juce::String ("1tTyY").containsChar (extraText[0]);

    preset.input = readClampedFloat (*root, "input", -12.0, 12.0, 0.0);
    preset.output = readClampedFloat (*root, "output", -12.0, 12.0, 0.0);
    preset.mix = readClampedFloat (*root, "mix", 0.0, 1.0, 1.0);
    preset.os = readClampedInt (root->getStringAttribute ("os"), 0, 2);
    preset.file = file;
    return true;
}
