#include "editor/PresetBrowser.h"

#include "editor/EditorArt.h"
#include "editor/QuorlerEditor.h"

namespace
{
constexpr int firstCommandId = (int) PresetMenuCommand::saveAs;
constexpr int lastCommandId = (int) PresetMenuCommand::resetDefault;
constexpr int commandCount = lastCommandId - firstCommandId + 1;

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

// A failed file operation ends in one message box; nothing is retried.
void reportFailure (QuorlerEditor& editor, bool succeeded, const FailureText& text)
{
    if (! succeeded)
        editor.showMessageBox (text.title, text.message);
}

bool isUserEntry (const std::vector<PresetData>& listed, int index)
{
    return index >= 0 && index < (int) listed.size() && isUserPreset (listed[(size_t) index]);
}
} // namespace

int presetMenuItemId (int index) noexcept
{
    const auto id = index + 1;
    return id < firstCommandId ? id : id + commandCount;
}

int presetIndexForMenuItemId (int itemId) noexcept
{
    if (itemId <= 0 || (itemId >= firstCommandId && itemId <= lastCommandId))
        return -1;
    return itemId < firstCommandId ? itemId - 1 : itemId - commandCount - 1;
}

juce::String validateNewPresetName (const juce::String& name)
{
    const auto trimmed = name.trim();
    for (const auto& preset : factoryPresets())
        if (trimmed.equalsIgnoreCase (preset.name))
            return "\"" + preset.name + "\" is taken by a factory preset. Pick another name.";
    return {};
}

void installPresetNameValidator (QuorlDialog& dialog) { dialog.validator = validateNewPresetName; }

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

//==============================================================================
void QuorlerEditor::applyPreset (const PresetData& preset)
{
    presetModel.apply (preset);
    repaint();
}

void QuorlerEditor::stepPreset (PresetStep step)
{
    presetModel.step (step);
    repaint();
}

juce::PopupMenu QuorlerEditor::makePresetMenu (int currentIndex) const
{
    juce::PopupMenu menu;
    QuorlLnf::addSectionHeader (menu, "Factory");
    const auto& presets = presetModel.list();
    bool userHeaderAdded = false;
    for (int i = 0; i < (int) presets.size(); ++i)
    {
        if (! userHeaderAdded && isUserEntry (presets, i))
        {
            QuorlLnf::addSectionHeader (menu, "User");
            userHeaderAdded = true;
        }
        menu.addItem (presetMenuItemId (i), presets[(size_t) i].name, true, i == currentIndex);
    }

    const auto userCurrent = isUserEntry (presets, currentIndex);
    menu.addSeparator();
    menu.addItem ((int) PresetMenuCommand::saveAs, "Save As...");
    menu.addItem ((int) PresetMenuCommand::rename, "Rename...", userCurrent);
    menu.addItem ((int) PresetMenuCommand::deletePreset, "Delete", userCurrent);
    menu.addItem ((int) PresetMenuCommand::saveAsDefault, "Save as Default");
    menu.addItem ((int) PresetMenuCommand::resetDefault, "Reset Default", PresetModel::hasDefault());
    menu.addItem ((int) PresetMenuCommand::showPresetsFolder, "Show Presets Folder");
    return menu;
}

void QuorlerEditor::showPresetMenu()
{
    presetModel.rebuildList();
    const auto current = presetModel.currentIndex();
    auto menu = makePresetMenu (current);
    updateLookAndFeelScale();
    menu.setLookAndFeel (lnf.get());

    const auto bar = editorArt::presetBarArea.toFloat() * scale;
    const auto area = localAreaToGlobal (juce::Rectangle<int> (juce::roundToInt (bar.getX()), juce::roundToInt (bar.getY()),
                                                               juce::roundToInt (bar.getWidth()),
                                                               juce::roundToInt (bar.getHeight())));
    desktop.showMenu (std::move (menu), juce::PopupMenu::Options().withTargetComponent (this).withTargetScreenArea (area),
                      [safe = juce::Component::SafePointer<QuorlerEditor> (this), listed = presetModel.list(), current] (int result)
                      {
                          if (safe != nullptr && result != 0)
                              safe->handlePresetMenuResult (result, listed, current);
                      });
}

void QuorlerEditor::handlePresetMenuResult (int result, const std::vector<PresetData>& listed, int current)
{
    if (const auto index = presetIndexForMenuItemId (result); index >= 0)
    {
        if (index < (int) listed.size())
            applyPreset (listed[(size_t) index]);
        return;
    }

    switch (static_cast<PresetMenuCommand> (result))
    {
        case PresetMenuCommand::saveAs:
            showSavePresetDialog (isUserEntry (listed, current) ? presetModel.currentName() : juce::String());
            break;
        case PresetMenuCommand::rename:
            // Only files can be renamed or deleted; the menu offers neither for a built-in preset.
            if (isUserEntry (listed, current))
                beginRenamePreset (listed[(size_t) current]);
            break;
        case PresetMenuCommand::deletePreset:
            if (isUserEntry (listed, current))
                beginDeletePreset (listed[(size_t) current]);
            break;
        case PresetMenuCommand::showPresetsFolder:
            if (const auto folder = PresetModel::createPresetFolder(); folder != juce::File())
                desktop.revealFile (folder);
            break;
        case PresetMenuCommand::saveAsDefault:
            reportFailure (*this, presetModel.saveDefault(), defaultSaveFailed);
            break;
        case PresetMenuCommand::resetDefault:
            reportFailure (*this, PresetModel::resetDefault(), defaultResetFailed);
            break;
        default:
            break;
    }
}

//==============================================================================
QuorlDialog::ResultHandler QuorlerEditor::whileOpen (std::function<void (QuorlerEditor&, bool, const juce::String&)> handler)
{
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
                                                     if (editor.presetModel.wouldReplace (name))
                                                         editor.confirmReplacePreset (name, [&editor, name] { editor.savePreset (name); });
                                                     else
                                                         editor.savePreset (name);
                                                 }));
    installPresetNameValidator (*dialog);
    showDialogOverlay (std::move (dialog));
}

void QuorlerEditor::savePreset (const juce::String& name)
{
    reportFailure (*this, presetModel.save (name), saveFailed);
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
                       if (! confirmed || name == preset.name)
                           return;
                       if (editor.presetModel.wouldReplace (name, preset.file))
                           editor.confirmReplacePreset (name, [&editor, preset, name] { editor.renamePreset (preset, name); });
                       else
                           editor.renamePreset (preset, name);
                   })));
}

void QuorlerEditor::renamePreset (const PresetData& preset, const juce::String& newName)
{
    reportFailure (*this, presetModel.rename (preset, newName), renameFailed);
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
    reportFailure (*this, presetModel.deletePreset (preset), deleteFailed);
    repaint();
}

void QuorlerEditor::showMessageBox (const juce::String& title, const juce::String& message)
{
    showDialogOverlay (std::make_unique<QuorlDialog> (*lnf, title, message, false, juce::String(), "OK", juce::String(), nullptr));
}

void QuorlerEditor::showDialogOverlay (std::unique_ptr<QuorlDialog> dialog)
{
    closeDialogOverlay();
    updateLookAndFeelScale();

    auto& shown = *dialog;
    shown.onDismiss = [safe = juce::Component::SafePointer<QuorlerEditor> (this)]
    {
        if (safe != nullptr)
            safe->closeDialogOverlay();
    };
    dialogOverlay = std::move (dialog);
    addAndMakeVisible (shown);
    shown.setBounds (getLocalBounds());

    // Focus goes only to what is on screen; an editor that is not (yet) shown has none to give.
    if (isShowing())
    {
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
    const auto hadFocus = dialogOverlay->hasKeyboardFocus (true);
    removeChildComponent (dialogOverlay.get());
    dialogOverlay.reset();
    if (hadFocus)
        juce::Component::unfocusAllComponents();
}
