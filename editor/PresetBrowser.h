#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "editor/QuorlDialog.h"
#include "plugin/PresetModel.h"

#include <memory>

// Ids of the preset menu's commands. Presets take the ids around this block (see presetMenuItemId),
// so that no number of presets ever reaches a command.
enum class PresetMenuCommand : int
{
    saveAs = 1001,
    rename = 1002,
    deletePreset = 1003,
    showPresetsFolder = 1004,
    saveAsDefault = 1005,
    resetDefault = 1006,
};

// List entry index to menu item id: index + 1, skipping the command block.
int presetMenuItemId (int index) noexcept;
// Menu item id to list entry index; -1 for 0 and for the commands.
int presetIndexForMenuItemId (int itemId) noexcept;

// Empty when a new preset may take the name; otherwise the text that says which built-in preset has it.
juce::String validateNewPresetName (const juce::String& name);
void installPresetNameValidator (QuorlDialog&);

std::unique_ptr<QuorlDialog> makeRenamePresetDialog (QuorlLnf&, const PresetData&, QuorlDialog::ResultHandler);
std::unique_ptr<QuorlDialog> makeDeletePresetDialog (QuorlLnf&, const PresetData&, QuorlDialog::ResultHandler);
