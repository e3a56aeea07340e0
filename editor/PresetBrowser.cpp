/*
 * Manages the editor's presets: a list of built-in entries followed by files from the presets
 * folder, a popup menu that offers them with save, rename, delete and default commands, and
 * dialogs that confirm each change. The current preset is tracked by a name stored as a property
 * of the processor's parameter state together with currentPresetFile, and currentPresetIndex
 * matches both against the rebuilt list. Menu and dialog answers arrive later through callbacks
 * that hold a SafePointer, so they do nothing once the editor is gone. Each action that writes or
 * deletes a file rebuilds the list and repaints, and failures are reported in a dialog with a
 * single OK button.
 */
#include "editor/PresetBrowser.h"

#include "editor/EditorArt.h"
#include "editor/QuorlerEditor.h"

#include <algorithm>

namespace
{
// Key under which the current preset's name is stored in the shared state.
const juce::Identifier presetNameProperty ("presetName");
// Also what currentPresetName reports when no name is stored.
const char* const defaultPresetName = "DEFAULT";
// Name written into the saved default file by Save as Default.
const char* const userDefaultName = "User Default";

// Command ids take the block from saveAs to resetDefault, and preset item ids skip over it, so
// this relies on those two enumerators bounding every command's value.
constexpr int firstCommandId = (int) PresetMenuCommand::saveAs;
constexpr int lastCommandId = (int) PresetMenuCommand::resetDefault;
constexpr int commandCount = lastCommandId - firstCommandId + 1;

// Title and message pair for each failure dialog.
struct FailureText
{
    const char* title;
    const char* message;
};

const FailureText saveFailed { "Could Not Save", "The preset could not be written to the presets folder." };
const FailureText renameFailed { "Could Not Rename", "The preset could not be written to the presets folder." };
const FailureText deleteFailed { "Could Not Delete", "The preset file could not be removed." };
const FailureText defaultSaveFailed { "Could Not Save", "The default could not be written to the Quorler folder." };
const FailureText defaultResetFailed { "Could Not Reset", "The default file could not be removed." };

// An entry counts as a user preset when it has a file. The entries built by factoryPresets have
// none, and an index out of range, -1 included, gives false.
bool isUserPreset (const std::vector<PresetData>& listed, int index)
{
    return index >= 0 && index < (int) listed.size() && listed[(size_t) index].file != juce::File();
}

// Whether entry `index` of the list is this preset: the same name read from the same file.
bool isEntry (const std::vector<PresetData>& listed, int index, const PresetData& preset)
{
    // False for index -1, which currentPresetIndex returns when nothing matches.
    return index >= 0 && index < (int) listed.size() && listed[(size_t) index].name == preset.name
           && listed[(size_t) index].file == preset.file;
}
} // namespace

// Ids start at 1 because a result of 0 means the menu was dismissed. With commands at 100..105,
// index 98 gets id 99, and index 99 jumps to 100 + 6 = 106.
int presetMenuItemId (int index) noexcept
{
    const auto id = index + 1;
    return id < firstCommandId ? id : id + commandCount;
}

// Inverse of presetMenuItemId: 106 gives 106 - 6 - 1 = 99. Ids of 0 or below and ids inside the
// command block give -1.
int presetIndexForMenuItemId (int itemId) noexcept
{
    if (itemId <= 0 || (itemId >= firstCommandId && itemId <= lastCommandId))
        return -1;
    return itemId < firstCommandId ? itemId - 1 : itemId - commandCount - 1;
}

// DEFAULT comes first, then two entries per flavour in flavourNames order: the plain one at lever
// 0.8 without extra, and the "+" one at lever 1 with extra. One object is reused: each pass sets
// name, flavor, lever and extra, and every other field keeps PresetData's defaults.
std::vector<PresetData> factoryPresets()
{
    std::vector<PresetData> list;
    PresetData preset;
    preset.name = defaultPresetName;
    list.push_back (preset);

    for (int flavor = 0; flavor < (int) editorArt::flavourNames.size(); ++flavor)
        for (const bool plus : { false, true })
        {
            preset.name = juce::String (editorArt::flavourNames[(size_t) flavor]) + (plus ? "+" : "");
            preset.flavor = flavor;
            preset.lever = plus ? 1.0f : 0.8f;
            preset.extra = plus;
            list.push_back (preset);
        }
    return list;
}

// Rejects a name equal to any built-in name once trimmed, ignoring case, so "default " is refused;
// it returns an empty string when the name is accepted.
juce::String validateNewPresetName (const juce::String& name)
{
    const auto trimmed = name.trim();
    for (const auto& preset : factoryPresets())
        if (trimmed.equalsIgnoreCase (preset.name))
            return "\"" + preset.name + "\" is taken by a factory preset. Pick another name.";
    return {};
}

void installPresetNameValidator (QuorlDialog& dialog) { dialog.validator = validateNewPresetName; }

// Pre-filled with the current name and checked by the same validator as Save.
std::unique_ptr<QuorlDialog> makeRenamePresetDialog (QuorlLnf& lnf, const PresetData& preset,
                                                     QuorlDialog::ResultHandler onResult)
{
    auto dialog = std::make_unique<QuorlDialog> (lnf, "Rename Preset", juce::String(), true, preset.name, "Rename",
                                                 "Cancel", std::move (onResult));
    installPresetNameValidator (*dialog);
    return dialog;
}

std::unique_ptr<QuorlDialog> makeDeletePresetDialog (QuorlLnf& lnf, const PresetData& preset,
                                                     QuorlDialog::ResultHandler onResult)
{
    return std::make_unique<QuorlDialog> (lnf, "Delete Preset", "Delete \"" + preset.name + "\"? This can't be undone.",
                                          false, juce::String(), "Delete", "Cancel", std::move (onResult));
}

// Default-constructed files never match, not even each other.
bool isSamePresetFile (const juce::File& a, const juce::File& b)
{
    if (a == juce::File() || b == juce::File())
        return false;
    // Asked of the file system when both exist, so that letter case follows the volume's own rules
    // (a case-sensitive Mac volume, a case-folding one mounted on Linux), not the platform's usual ones.
    if (a.exists() && b.exists())
    {
        const auto idA = a.getFileIdentifier(), idB = b.getFileIdentifier();
        if (idA != 0 && idB != 0)
            return idA == idB;
    }
    // Falls back to comparing paths when either file is missing or either identifier is 0.
    return a == b;
}

//==============================================================================
void QuorlerEditor::setStateProperty (const juce::Identifier& name, const juce::String& value)
{
    // An unchanged value returns early, before the lock is taken.
    auto& state = processor.getParameterTree().state;
    // Only the message thread writes these properties, so this read needs no lock.
    if (state.hasProperty (name) && state[name].toString() == value)
        return;
    // The write itself is made under the processor's state lock.
    const juce::ScopedLock lock (processor.getStateLock());
    state.setProperty (name, value, nullptr);
}

void QuorlerEditor::removeStateProperty (const juce::Identifier& name)
{
    auto& state = processor.getParameterTree().state;
    // Removing a missing property is skipped without taking the lock.
    if (! state.hasProperty (name))
        return;
    const juce::ScopedLock lock (processor.getStateLock());
    state.removeProperty (name, nullptr);
}

// With no stored name this reports DEFAULT, the name factoryPresets gives its first entry.
juce::String QuorlerEditor::currentPresetName() const
{
    const auto& state = processor.getParameterTree().state;
    return state.hasProperty (presetNameProperty) ? state[presetNameProperty].toString()
                                                  : juce::String (defaultPresetName);
}

// Order: built-ins, with the first replaced when loadDefault succeeds, then the user files sorted
// by name ignoring case. Files that fail to parse are left out, and with no preset folder only the
// built-ins are listed.
void QuorlerEditor::rebuildPresetList()
{
    presets = factoryPresets();
    PresetData userDefault;
    if (userDefault.loadDefault())
        presets.front() = userDefault;

    const auto folder = getPresetFolder();
    if (folder == juce::File())
        return;

    // Only files directly inside the folder with the preset extension; subfolders are not
    // searched.
    auto files = folder.findChildFiles (juce::File::findFiles, false, juce::String ("*") + presetFileExtension);
    // Sorted by path first, so that presets of the same name keep one order from one listing to the next.
    std::sort (files.begin(), files.end(), [] (const juce::File& a, const juce::File& b)
               { return a.getFullPathName() < b.getFullPathName(); });

    std::vector<PresetData> user;
    for (const auto& file : files)
        if (PresetData preset; parsePresetFile (file, preset))
            user.push_back (std::move (preset));

    // stable_sort keeps the path order for names that differ only in case, so the sort by path
    // above settles their order.
    std::stable_sort (user.begin(), user.end(), [] (const PresetData& a, const PresetData& b)
                      { return a.name.compareIgnoreCase (b.name) < 0; });
    presets.insert (presets.end(), user.begin(), user.end());
}

// Prefers the entry matching both the stored name and currentPresetFile, which tells apart user
// presets that share a name. Otherwise it takes the first entry with the name, so a built-in name
// finds the built-in ahead of any user file of that name; -1 when nothing has the name.
int QuorlerEditor::currentPresetIndex() const
{
    const auto name = currentPresetName();
    const auto named = [&] (const PresetData& p) { return p.name == name; };

    if (currentPresetFile != juce::File())
        for (size_t i = 0; i < presets.size(); ++i)
            if (named (presets[i]) && presets[i].file == currentPresetFile)
                return (int) i;

    const auto found = std::find_if (presets.begin(), presets.end(), named);
    return found == presets.end() ? -1 : (int) std::distance (presets.begin(), found);
}

// Reads current plain values through the processor, truncating flavor and os and taking extra
// above 0.5 as on; the file field is left unset.
PresetData QuorlerEditor::capturePreset (const juce::String& name) const
{
    PresetData preset;
    preset.name = name;
    preset.flavor = (int) processor.parameterValue ("flavor");
    preset.lever = processor.parameterValue ("quorl");
    preset.extra = processor.parameterValue ("extra") > 0.5f;
    preset.input = processor.parameterValue ("input");
    preset.output = processor.parameterValue ("output");
    preset.mix = processor.parameterValue ("mix");
    preset.os = (int) processor.parameterValue ("os");
    return preset;
}

void QuorlerEditor::applyPreset (const PresetData& preset)
{
    // Oversampling stays as the user set it: it trades CPU for quality and belongs to the session.
    const std::pair<const char*, float> values[] {
        { "flavor", (float) preset.flavor }, { "quorl", preset.lever }, { "extra", preset.extra ? 1.0f : 0.0f },
        { "input", preset.input },          { "output", preset.output }, { "mix", preset.mix },
    };
    for (const auto& [id, plain] : values)
    {
        auto& p = parameter (id);
        const auto& range = p.getNormalisableRange();
        p.beginChangeGesture();
        // Snapped to a legal value of the parameter's range, which also clamps it, before
        // normalising, so numbers from a file outside the range or between steps land on a valid
        // setting.
        p.setValueNotifyingHost (range.convertTo0to1 (range.snapToLegalValue (plain)));
        p.endChangeGesture();
    }
    // Storing both name and file lets currentPresetIndex find this exact entry afterwards.
    setStateProperty (presetNameProperty, preset.name);
    currentPresetFile = preset.file;
    repaint();
}

// Rebuilt first so stepping sees files added or removed since the last listing; the built-ins are
// always there, so n is never 0.
void QuorlerEditor::stepPreset (PresetStep step)
{
    rebuildPresetList();
    const auto n = (int) presets.size();
    const auto i = currentPresetIndex();
    // Steps wrap: next from the last entry goes to 0 and previous from 0 goes to n - 1; with no
    // current match both directions go to entry 0.
    const auto target = i < 0 ? 0 : (step == PresetStep::previous ? (i + n - 1) % n : (i + 1) % n);
    applyPreset (presets[(size_t) target]);
}

// Rename and Delete are enabled only for a user preset, and Reset Default only while the default
// file exists.
juce::PopupMenu QuorlerEditor::makePresetMenu (int currentIndex) const
{
    juce::PopupMenu menu;
    QuorlLnf::addSectionHeader (menu, "Factory");
    bool userHeaderAdded = false;
    for (int i = 0; i < (int) presets.size(); ++i)
    {
        // The User header goes before the first entry that has a file.
        if (! userHeaderAdded && isUserPreset (presets, i))
        {
            QuorlLnf::addSectionHeader (menu, "User");
            userHeaderAdded = true;
        }
        menu.addItem (presetMenuItemId (i), presets[(size_t) i].name, true, i == currentIndex);
    }

    const auto userCurrent = isUserPreset (presets, currentIndex);
    menu.addSeparator();
    menu.addItem ((int) PresetMenuCommand::saveAs, "Save As...");
    menu.addItem ((int) PresetMenuCommand::rename, "Rename...", userCurrent);
    menu.addItem ((int) PresetMenuCommand::deletePreset, "Delete", userCurrent);
    menu.addItem ((int) PresetMenuCommand::saveAsDefault, "Save as Default");
    menu.addItem ((int) PresetMenuCommand::resetDefault, "Reset Default", getDefaultPresetFile().existsAsFile());
    menu.addItem ((int) PresetMenuCommand::showPresetsFolder, "Show Presets Folder");
    return menu;
}

void QuorlerEditor::showPresetMenu()
{
    rebuildPresetList();
    const auto current = currentPresetIndex();
    auto menu = makePresetMenu (current);
    updateLookAndFeelScale();
    menu.setLookAndFeel (lnf.get());

    // The bar's design rectangle is scaled to pixels and converted to screen coordinates so the
    // menu opens against the bar.
    const auto bar = editorArt::presetBarArea.toFloat() * scale;
    const auto area = localAreaToGlobal (juce::Rectangle<int> (juce::roundToInt (bar.getX()), juce::roundToInt (bar.getY()),
                                                               juce::roundToInt (bar.getWidth()),
                                                               juce::roundToInt (bar.getHeight())));
    // The callback holds a copy of the list and of the index as shown, so the answer is read
    // against what the user saw even if presets is rebuilt before it arrives; a result of 0 does
    // nothing.
    desktop.showMenu (std::move (menu), juce::PopupMenu::Options().withTargetComponent (this).withTargetScreenArea (area),
                      [safe = juce::Component::SafePointer<QuorlerEditor> (this), listed = presets, current] (int result)
                      {
                          if (safe != nullptr && result != 0)
                              safe->handlePresetMenuResult (result, listed, current);
                      });
}

void QuorlerEditor::handlePresetMenuResult (int result, const std::vector<PresetData>& listed, int current)
{
    if (const auto index = presetIndexForMenuItemId (result); index >= 0)
    {
        // An index beyond the listed copy is ignored.
        if (index < (int) listed.size())
            applyPreset (listed[(size_t) index]);
        return;
    }

    switch (static_cast<PresetMenuCommand> (result))
    {
        case PresetMenuCommand::saveAs:
            // The name field starts from the current name only for a user preset; for a built-in
            // it starts empty, since built-in names are refused.
            showSavePresetDialog (isUserPreset (listed, current) ? currentPresetName() : juce::String());
            break;
        case PresetMenuCommand::rename:
            // Only files can be renamed or deleted; the menu offers neither for a built-in preset.
            if (isUserPreset (listed, current))
                beginRenamePreset (listed[(size_t) current]);
            break;
        case PresetMenuCommand::deletePreset:
            if (isUserPreset (listed, current))
                beginDeletePreset (listed[(size_t) current]);
            break;
        case PresetMenuCommand::showPresetsFolder:
            if (const auto folder = getPresetFolder(); folder != juce::File())
            {
                // Created first so that there is a folder to reveal.
                folder.createDirectory();
                desktop.revealFile (folder);
            }
            break;
        case PresetMenuCommand::saveAsDefault:
            // Saves the current settings under the name "User Default" in the default file.
            if (! writePresetFile (getDefaultPresetFile(), capturePreset (userDefaultName)))
                showMessageBox (defaultSaveFailed.title, defaultSaveFailed.message);
            break;
        case PresetMenuCommand::resetDefault:
            // The menu enables this item only while the file exists.
            if (! getDefaultPresetFile().deleteFile())
                showMessageBox (defaultResetFailed.title, defaultResetFailed.message);
            break;
        default:
            break;
    }
}

//==============================================================================
QuorlDialog::ResultHandler QuorlerEditor::whileOpen (std::function<void (QuorlerEditor&, bool, const juce::String&)> handler)
{
    // Passes the editor to the handler, and calls it only if the editor still exists when the
    // dialog answers.
    return [safe = juce::Component::SafePointer<QuorlerEditor> (this), handler] (bool confirmed, const juce::String& text)
    {
        if (safe != nullptr)
            handler (*safe, confirmed, text);
    };
}

void QuorlerEditor::showSavePresetDialog (const juce::String& initialName)
{
    auto dialog = std::make_unique<QuorlDialog> (*lnf, "Save Preset", juce::String(), true, initialName, "Save", "Cancel",
                                                 whileOpen ([] (QuorlerEditor& editor, bool confirmed, const juce::String& name)
                                                 {
                                                     if (! confirmed)
                                                         return;
                                                     // If a file of that name exists, replacement is
                                                     // confirmed first. The inner callback captures
                                                     // editor by reference and is reached only through
                                                     // confirmReplacePreset's whileOpen wrapper, which
                                                     // checks that the editor is still there.
                                                     if (presetFileForName (name).existsAsFile())
                                                         editor.confirmReplacePreset (name, [&editor, name] { editor.savePreset (name); });
                                                     else
                                                         editor.savePreset (name);
                                                 }));
    installPresetNameValidator (*dialog);
    showDialogOverlay (std::move (dialog));
}

// On success the saved file becomes current; either way the list is rebuilt so it matches the
// disk.
void QuorlerEditor::savePreset (const juce::String& name)
{
    const auto target = presetFileForName (name);
    if (writePresetFile (target, capturePreset (name)))
    {
        setStateProperty (presetNameProperty, name);
        currentPresetFile = target;
    }
    else
    {
        showMessageBox (saveFailed.title, saveFailed.message);
    }
    rebuildPresetList();
    repaint();
}

void QuorlerEditor::confirmReplacePreset (const juce::String& name, std::function<void()> action)
{
    // The action runs from the answer, which arrives only while this editor exists.
    showDialogOverlay (std::make_unique<QuorlDialog> (*lnf, "Replace Preset", "\"" + name + "\" already exists. Replace it?",
                                                      false, juce::String(), "Replace", "Cancel",
                                                      whileOpen ([action] (QuorlerEditor&, bool confirmed, const juce::String&)
                                                                 {
                                                                     if (confirmed)
                                                                         action();
                                                                 })));
}

void QuorlerEditor::beginRenamePreset (const PresetData& preset)
{
    showDialogOverlay (makeRenamePresetDialog (
        *lnf, preset,
        whileOpen ([preset] (QuorlerEditor& editor, bool confirmed, const juce::String& name)
                   {
                       // An unchanged name does nothing. Replacement is asked for only when a
                       // different file already sits at the target; if the target is the preset's
                       // own file, the rename goes ahead without asking.
                       if (! confirmed || name == preset.name)
                           return;
                       const auto target = presetFileForName (name);
                       if (target.existsAsFile() && ! isSamePresetFile (target, preset.file))
                           editor.confirmReplacePreset (name, [&editor, preset, name] { editor.renamePreset (preset, name); });
                       else
                           editor.renamePreset (preset, name);
                   })));
}

void QuorlerEditor::renamePreset (const PresetData& preset, const juce::String& newName)
{
    const auto target = presetFileForName (newName);
    // Decided before the write: afterwards the old path may name the new file.
    const auto sameFile = isSamePresetFile (target, preset.file);
    // Also decided before the write, from the list as it stands: whether the renamed preset is the
    // current one.
    const auto wasCurrent = isEntry (presets, currentPresetIndex(), preset);

    auto renamed = preset;
    renamed.name = newName;
    if (writePresetFile (target, renamed))
    {
        // The old file is removed only after the new one is written, and not when both paths are
        // one file, since deleting it would remove the result.
        if (! sameFile)
            preset.file.deleteFile();
        if (wasCurrent)
        {
            setStateProperty (presetNameProperty, newName);
            currentPresetFile = target;
        }
    }
    else
    {
        showMessageBox (renameFailed.title, renameFailed.message);
    }
    rebuildPresetList();
    repaint();
}

void QuorlerEditor::beginDeletePreset (const PresetData& preset)
{
    showDialogOverlay (makeDeletePresetDialog (*lnf, preset,
                                               whileOpen ([preset] (QuorlerEditor& editor, bool confirmed, const juce::String&)
                                                          {
                                                              if (confirmed)
                                                                  editor.deletePreset (preset);
                                                          })));
}

void QuorlerEditor::deletePreset (const PresetData& preset)
{
    // A deleted current preset clears the stored name, so currentPresetName falls back to DEFAULT
    // while the parameters keep their values.
    const auto wasCurrent = isEntry (presets, currentPresetIndex(), preset);

    if (preset.file.deleteFile())
    {
        if (wasCurrent)
        {
            removeStateProperty (presetNameProperty);
            currentPresetFile = juce::File();
        }
    }
    else
    {
        showMessageBox (deleteFailed.title, deleteFailed.message);
    }
    rebuildPresetList();
    repaint();
}

void QuorlerEditor::showMessageBox (const juce::String& title, const juce::String& message)
{
    // A single OK button and no result handler.
    showDialogOverlay (std::make_unique<QuorlDialog> (*lnf, title, message, false, juce::String(), "OK", juce::String(), nullptr));
}

void QuorlerEditor::showDialogOverlay (std::unique_ptr<QuorlDialog> dialog)
{
    // Only one dialog is shown at a time: any open one is removed first.
    closeDialogOverlay();
    updateLookAndFeelScale();

    auto& shown = *dialog;
    shown.onDismiss = [safe = juce::Component::SafePointer<QuorlerEditor> (this)]
    {
        if (safe != nullptr)
            safe->closeDialogOverlay();
    };
    // The editor owns the dialog through dialogOverlay; shown still refers to it because moving
    // the unique_ptr does not move the object.
    dialogOverlay = std::move (dialog);
    addAndMakeVisible (shown);
    // Sized to cover the whole editor.
    shown.setBounds (getLocalBounds());

    // Focus goes only to what is on screen; an editor that is not (yet) shown has none to give.
    if (isShowing())
    {
        // A dialog with a name field focuses the field, so typing goes straight into it.
        if (shown.nameEditor != nullptr)
            shown.nameEditor->grabKeyboardFocus();
        else
            shown.grabKeyboardFocus();
    }
}

void QuorlerEditor::closeDialogOverlay()
{
    if (dialogOverlay == nullptr)
        return;
    // Checked before removal: focus is cleared afterwards only if the dialog or one of its
    // children held it, so focus held elsewhere is left alone.
    const auto hadFocus = dialogOverlay->hasKeyboardFocus (true);
    // Detached as a child before the unique_ptr deletes it.
    removeChildComponent (dialogOverlay.get());
    dialogOverlay.reset();
    if (hadFocus)
        juce::Component::unfocusAllComponents();
}
