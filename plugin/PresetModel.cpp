/*
 * Keeps the list the user steps through: factory entries first, the first replaced by the user's
 * default when that loads, then the preset folder's files sorted by name. It also applies, saves,
 * renames and deletes presets. The current preset is a name in the parameter tree's state plus
 * currentFile, set together through setCurrent, and currentIndex needs both to find its entry.
 * Every file operation ends with rebuildList, so an index taken before it may name another entry
 * afterwards.
 */
#include "plugin/PresetModel.h"

#include "plugin/QuorlerProcessor.h"
#include "plugin/StateProperties.h"

#include <algorithm>
#include <utility>

namespace
{
const juce::Identifier presetNameProperty ("presetName");
const char* const defaultPresetName = "DEFAULT";
const char* const userDefaultName = "User Default";
} // namespace

// DEFAULT with the record's defaults, then per flavour a plain entry at lever 0.8 and a "+" entry
// at lever 1 with extra on, so n flavours give 2n+1 entries. The one record is reused, so fields
// the loop leaves alone keep their defaults.
std::vector<PresetData> factoryPresets()
{
    std::vector<PresetData> list;
    PresetData preset;
    preset.name = defaultPresetName;
    list.push_back (preset);

    for (int flavor = 0; flavor < (int) flavourNames.size(); ++flavor)
        for (const bool plus : { false, true })
        {
            preset.name = juce::String (flavourNames[(size_t) flavor]) + (plus ? "+" : "");
            preset.flavor = flavor;
            preset.lever = plus ? 1.0f : 0.8f;
            preset.extra = plus;
            list.push_back (preset);
        }
    return list;
}

bool isUserPreset (const PresetData& preset) { return preset.file != juce::File(); }

bool isSamePresetFile (const juce::File& a, const juce::File& b)
{
    if (a == juce::File() || b == juce::File())
        return false;
    // Asked of the file system when both exist, so that letter case follows the volume's own rules
    // (a case-sensitive Mac volume, a case-folding one mounted on Linux), not the platform's usual ones.
    if (a.exists() && b.exists())
    {
        const auto idA = a.getFileIdentifier(), idB = b.getFileIdentifier();
        // An identifier of 0 could not be read, so the paths are compared instead.
        if (idA != 0 && idB != 0)
            return idA == idB;
    }
    return a == b;
}

//==============================================================================
PresetModel::PresetModel (QuorlerProcessor& processorToDrive) : processor (processorToDrive) {}

void PresetModel::rebuildList()
{
    presets = factoryPresets();
    PresetData userDefault;
    // loadDefault names the record DEFAULT and leaves its file empty, so the stored name still
    // finds this slot.
    if (userDefault.loadDefault())
        presets.front() = userDefault;

    const auto folder = getPresetFolder();
    if (folder == juce::File())
        return;

    auto files = folder.findChildFiles (juce::File::findFiles, false, juce::String ("*") + presetFileExtension);
    // Sorted by path first, so that presets of the same name keep one order from one listing to the next.
    std::sort (files.begin(), files.end(), [] (const juce::File& a, const juce::File& b)
               { return a.getFullPathName() < b.getFullPathName(); });

    std::vector<PresetData> user;
    for (const auto& file : files)
        if (PresetData preset; parsePresetFile (file, preset))
            user.push_back (std::move (preset));

    // Stable, so names equal apart from case keep the path order set above.
    std::stable_sort (user.begin(), user.end(), [] (const PresetData& a, const PresetData& b)
                      { return a.name.compareIgnoreCase (b.name) < 0; });
    presets.insert (presets.end(), user.begin(), user.end());
}

juce::String PresetModel::currentName() const
{
    const auto& state = processor.getParameterTree().state;
    // With no stored name the processor counts as being on DEFAULT.
    return state.hasProperty (presetNameProperty) ? state[presetNameProperty].toString()
                                                  : juce::String (defaultPresetName);
}

int PresetModel::currentIndex() const
{
    const auto name = currentName();
    const auto named = [&] (const PresetData& p) { return p.name == name; };

    // A stored file picks the exact entry among presets sharing a name. Otherwise the first entry
    // with the name wins, which is the factory one when a user file has the same name.
    if (currentFile != juce::File())
        for (size_t i = 0; i < presets.size(); ++i)
            if (named (presets[i]) && presets[i].file == currentFile)
                return (int) i;

    const auto found = std::find_if (presets.begin(), presets.end(), named);
    return found == presets.end() ? -1 : (int) std::distance (presets.begin(), found);
}

bool PresetModel::isEntry (int index, const PresetData& preset) const
{
    // Name and file must both match, so a factory entry and a user file of one name stay apart.
    // The -1 from currentIndex is never an entry.
    return index >= 0 && index < (int) presets.size() && presets[(size_t) index].name == preset.name
           && presets[(size_t) index].file == preset.file;
}

void PresetModel::setCurrent (const juce::String& name, const juce::File& file)
{
    setStateProperty (processor, presetNameProperty, name);
    currentFile = file;
}

PresetData PresetModel::capture (const juce::String& name) const
{
    PresetData preset;
    preset.name = name;
    // The casts truncate toward zero.
    preset.flavor = (int) processor.parameterValue ("flavor");
    preset.lever = processor.parameterValue ("quorl");
    preset.extra = processor.parameterValue ("extra") > 0.5f;
    preset.input = processor.parameterValue ("input");
    preset.output = processor.parameterValue ("output");
    preset.mix = processor.parameterValue ("mix");
    preset.os = (int) processor.parameterValue ("os");
    return preset;
}

void PresetModel::apply (const PresetData& preset)
{
    for (const auto& [id, plain] : preset.parameterValues())
    {
        // Oversampling stays as the user set it: it trades CPU for quality and belongs to the session.
        if (juce::StringRef (id) == juce::StringRef ("os"))
            continue;
        // Each id from parameterValues must exist in the tree, since the lookup is dereferenced
        // unchecked.
        auto& p = *processor.getParameterTree().getParameter (id);
        p.beginChangeGesture();
        setPlainValue (p, plain);
        p.endChangeGesture();
    }
    setCurrent (preset.name, preset.file);
}

void PresetModel::step (Step direction)
{
    rebuildList();
    const auto n = (int) presets.size();
    const auto i = currentIndex();
    // With no current entry the first is taken; otherwise it wraps: with n = 9 and i = 0, previous
    // gives (0 + 8) % 9 = 8, the last entry. n is never 0, as DEFAULT is always listed.
    const auto target = i < 0 ? 0 : (direction == Step::previous ? (i + n - 1) % n : (i + 1) % n);
    apply (presets[(size_t) target]);
}

bool PresetModel::wouldReplace (const juce::String& name, const juce::File& ownFile) const
{
    const auto target = presetFileForName (name);
    // True only when another file already holds the name; saving over one's own file does not
    // count.
    return target.existsAsFile() && ! isSamePresetFile (target, ownFile);
}

bool PresetModel::save (const juce::String& name)
{
    const auto target = presetFileForName (name);
    // An unusable name or a missing folder gives an empty target, which writePresetFile refuses;
    // the list is rebuilt either way.
    const auto saved = writePresetFile (target, capture (name));
    if (saved)
        setCurrent (name, target);
    rebuildList();
    return saved;
}

bool PresetModel::rename (const PresetData& preset, const juce::String& newName)
{
    const auto target = presetFileForName (newName);
    // Decided before the write: afterwards the old path may name the new file.
    const auto sameFile = isSamePresetFile (target, preset.file);
    // Taken before the write and rebuildList change what the index points to.
    const auto wasCurrent = isEntry (currentIndex(), preset);

    auto renamed = preset;
    renamed.name = newName;
    // Factory entries have no file and are never renamed.
    const auto written = isUserPreset (preset) && writePresetFile (target, renamed);
    if (written)
    {
        // A copy left under the old name is better than a message about it: the preset itself is safe.
        if (! sameFile)
            preset.file.deleteFile();
        if (wasCurrent)
            setCurrent (newName, target);
    }
    rebuildList();
    return written;
}

bool PresetModel::deletePreset (const PresetData& preset)
{
    const auto wasCurrent = isEntry (currentIndex(), preset);
    // Factory entries have no file and are never deleted.
    const auto deleted = isUserPreset (preset) && preset.file.deleteFile();
    if (deleted && wasCurrent)
    {
        removeStateProperty (processor, presetNameProperty);
        currentFile = juce::File();
    }
    rebuildList();
    return deleted;
}

// Written under "User Default", though loadDefault names the loaded record DEFAULT whatever the
// file holds.
bool PresetModel::saveDefault() const { return writePresetFile (getDefaultPresetFile(), capture (userDefaultName)); }

bool PresetModel::resetDefault() { return getDefaultPresetFile().deleteFile(); }

bool PresetModel::hasDefault() { return getDefaultPresetFile().existsAsFile(); }

juce::File PresetModel::createPresetFolder()
{
    const auto folder = getPresetFolder();
    // With no music folder nothing is created and the empty File is returned.
    if (folder != juce::File())
        folder.createDirectory();
    return folder;
}
