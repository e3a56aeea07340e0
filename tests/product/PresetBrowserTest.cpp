/*
 * Tests the editor's preset browser in a temporary music folder: listing factory and user presets,
 * reading preset files, applying presets to the processor's parameters, the preset menu's item ids
 * and commands, and the dialogs for saving, renaming, deleting and the user default. The fixture
 * empties the Quorler folder around each test, writes preset files, drives the editor with mouse
 * events or direct calls, and answers dialogs by typing into the name editor and pressing Return
 * or Escape. Menus are not shown; the fixture's desktop records each one with its callback, which
 * the tests call with an item id. One test checks that state properties are written under the
 * processor's state lock while another thread saves.
 */
#include "EditorTestSupport.h"

#include "editor/EditorArt.h"
#include "editor/PresetBrowser.h"

#include <cmath>
#include <gtest/gtest-spi.h>
#include <limits>
#include <set>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace
{
using namespace quorler::editortest;
using juce::KeyPress;

// Factory presets in list order; they always fill list indices 0 to 8 and menu ids 1 to 9, ahead
// of any user preset.
const std::vector<std::string> factoryNames { "DEFAULT", "BUTTER", "BUTTER+", "HONEY", "HONEY+",
                                              "JAM",     "JAM+",   "CHARRED", "CHARRED+" };

// The test process's music folder (an empty temporary one) with the Quorler folders emptied before
// and after every test.
class PresetBrowser : public EditorFixture
{
protected:
    // Deleting the preset folder's parent removes the user presets and also the default file that
    // lies beside them, so no test sees another's files.
    PresetBrowser() { quorlerFolder().deleteRecursively(); }
    ~PresetBrowser() override { quorlerFolder().deleteRecursively(); }

    // The folder that holds both the preset folder and the user default file.
    static juce::File quorlerFolder() { return getPresetFolder().getParentDirectory(); }

    // Writes a one-element QuorlerPreset document with the attribute text inserted verbatim. A
    // name such as "Sub/Nested.qrpreset" lands in a subfolder, because the parent is created
    // first. The returned file lets a test overwrite it with broken content or check later that it
    // still exists.
    static juce::File writePreset (const juce::String& fileName, const juce::String& attributes)
    {
        const auto file = getPresetFolder().getChildFile (fileName);
        file.getParentDirectory().createDirectory();
        file.replaceWithText ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<QuorlerPreset " + attributes + "/>\r\n");
        return file;
    }

    static PresetData preset (const juce::String& name, int flavor, float lever, bool extra, float input, float output,
                              float mix, int os)
    {
        // The file field is left at its default, like a preset that has not been read from disk.
        PresetData p;
        p.name = name;
        p.flavor = flavor;
        p.lever = lever;
        p.extra = extra;
        p.input = input;
        p.output = output;
        p.mix = mix;
        p.os = os;
        return p;
    }

    std::vector<std::string> listedNames()
    {
        // Rebuilt first so that files written since the editor opened are listed.
        editor->rebuildPresetList();
        std::vector<std::string> names;
        for (const auto& p : editor->presets)
            names.push_back (p.name.toStdString());
        return names;
    }

    static std::vector<std::string> withFactory (std::vector<std::string> user)
    {
        // The expected full list: the nine factory names, then the user names in the given order.
        auto names = factoryNames;
        names.insert (names.end(), user.begin(), user.end());
        return names;
    }

    // Null when no overlay is open, and also when the overlay is not a QuorlDialog.
    QuorlDialog* dialog() const { return dynamic_cast<QuorlDialog*> (editor->dialogOverlay.get()); }

    // Answers the open dialog as a user would: types the name (if given), then Return or Escape.
    void answer (bool confirm, std::optional<juce::String> name = std::nullopt)
    {
        auto* d = dialog();
        ASSERT_NE (d, nullptr);
        if (name)
        {
            ASSERT_NE (d->nameEditor, nullptr);
            // Selecting everything first makes the insertion replace the offered name rather than
            // add to it.
            d->nameEditor->selectAll();
            d->nameEditor->insertTextAtCaret (*name);
            // Lets messages posted by the edit be handled, so the dialog reacts to the new text
            // before the key arrives.
            deliverPostedMessages();
        }
        // Message boxes have no name editor, so the key then goes to the dialog itself.
        auto& target = d->nameEditor != nullptr ? static_cast<juce::Component&> (*d->nameEditor) : *d;
        target.keyPressed (KeyPress (confirm ? KeyPress::returnKey : KeyPress::escapeKey));
        deliverPostedMessages();
    }

    // Opens the preset menu as the preset bar does and chooses an item.
    void choose (int itemId)
    {
        // Cleared so that the one recorded menu is the one this click opens.
        desktop.menus.clear();
        // A press at (200, 60) lands on the preset bar's name area, which opens the menu.
        editor->mouseDown (mouseAt (*editor, { 200, 60 }));
        ASSERT_EQ (desktop.menus.size(), 1u);
        // Calls the menu's callback with the id, as if the user had picked that item.
        desktop.menus[0].callback (itemId);
    }

    // The command enum's values are the menu item ids themselves.
    void choose (PresetMenuCommand command) { choose ((int) command); }

    void expectMessageBox (const char* title, const char* message)
    {
        auto* d = dialog();
        ASSERT_NE (d, nullptr);
        EXPECT_EQ (d->title, title);
        EXPECT_EQ (d->message, message);
        // A message box has no name field, and its cancel button is never placed in the dialog,
        // leaving only the confirm button.
        EXPECT_EQ (d->nameEditor, nullptr);
        EXPECT_EQ (d->cancelButton.getParentComponent(), nullptr);
        // Confirming must close the box with nothing left open.
        answer (true);
        EXPECT_EQ (editor->dialogOverlay, nullptr);
    }

    juce::String presetNameProperty() const
    {
        const auto& state = processor.parameters.state;
        // The marker tells a missing property apart from an empty name.
        return state.hasProperty ("presetName") ? state["presetName"].toString() : juce::String ("<absent>");
    }

    struct Item
    {
        int id;
        juce::String text;
        // header is set for any item with a custom component, which is how section titles appear
        // in these menus.
        bool enabled, ticked, header, separator;
    };

    std::vector<Item> menuItems (const juce::PopupMenu& menu) const
    {
        std::vector<Item> items;
        // The iterator walks only the menu's top-level items, in order.
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        {
            const auto& i = it.getItem();
            items.push_back ({ i.itemID, i.text, i.isEnabled, i.isTicked, i.customComponent != nullptr, i.isSeparator });
        }
        return items;
    }

    std::vector<Item> openMenu()
    {
        desktop.menus.clear();
        // Opened directly rather than by a click, so menus can be inspected without the preset
        // bar's geometry.
        editor->showPresetMenu();
        return menuItems (desktop.menus.at (0).menu);
    }
};

TEST_F (PresetBrowser, FactoryMenuWithoutUserFiles)
{
    const auto items = openMenu();
    // One header, nine factory presets, one separator, six commands: 17 items.
    ASSERT_EQ (items.size(), 1u + 9u + 1u + 6u);
    EXPECT_TRUE (items[0].header);
    EXPECT_EQ (items[0].text, "Factory");
    for (int i = 0; i < 9; ++i)
    {
        EXPECT_EQ (items[(size_t) i + 1].id, i + 1);
        EXPECT_EQ (items[(size_t) i + 1].text.toStdString(), factoryNames[(size_t) i]);
        EXPECT_TRUE (items[(size_t) i + 1].enabled);
        // Only DEFAULT is ticked, because with no presetName property the current preset is
        // DEFAULT.
        EXPECT_EQ (items[(size_t) i + 1].ticked, i == 0);
    }
    EXPECT_TRUE (items[10].separator);
    // Command ids are not in menu order: 1005 and 1006 come before 1004. Rename and Delete are
    // disabled while a factory preset is current, and Reset Default while no default file exists.
    const std::tuple<int, const char*, bool> commands[] {
        { 1001, "Save As...", true }, { 1002, "Rename...", false },      { 1003, "Delete", false },
        { 1005, "Save as Default", true }, { 1006, "Reset Default", false }, { 1004, "Show Presets Folder", true },
    };
    for (size_t i = 0; i < 6; ++i)
    {
        const auto& [id, text, enabled] = commands[i];
        EXPECT_EQ (items[11 + i].id, id);
        EXPECT_EQ (items[11 + i].text, text);
        EXPECT_EQ (items[11 + i].enabled, enabled);
    }

    // Built from the flavours: each in a plain and a "+" form, the plus form fully down and extra.
    const auto factory = factoryPresets();
    EXPECT_EQ (factory[0].lever, 0.5f);
    // Flavour f has its plain form at index 1 + 2f and its plus form at 2 + 2f; for f = 2 that is
    // 5 and 6, JAM and JAM+.
    for (int f = 0; f < 4; ++f)
    {
        const auto& plainForm = factory[(size_t) (1 + 2 * f)];
        const auto& plusForm = factory[(size_t) (2 + 2 * f)];
        EXPECT_EQ (plainForm.flavor, f);
        EXPECT_EQ (plusForm.flavor, f);
        EXPECT_EQ (plainForm.lever, 0.8f);
        EXPECT_EQ (plusForm.lever, 1.0f);
        EXPECT_FALSE (plainForm.extra);
        EXPECT_TRUE (plusForm.extra);
        for (const auto& p : { plainForm, plusForm })
        {
            EXPECT_EQ (p.input, 0.0f);
            EXPECT_EQ (p.output, 0.0f);
            EXPECT_EQ (p.mix, 1.0f);
            EXPECT_EQ (p.os, 0);
            EXPECT_EQ (p.file, juce::File());
        }
    }
}

TEST_F (PresetBrowser, UserPresetsFollowInNameOrder)
{
    writePreset ("b.qrpreset", "name=\"b\"");
    writePreset ("A.qrpreset", "name=\"A\"");
    writePreset ("c.qrpreset", "name=\"c\"");
    writePreset ("ten.qrpreset", "name=\"10\"");
    writePreset ("nine.qrpreset", "name=\"9\"");
    writePreset ("Unnamed Kit.qrpreset", "flavor=\"2\"");
    // "10" before "9" shows plain string order, not numeric order. "c" before "Unnamed Kit" shows
    // that letter case is ignored, since in byte order "U" would come first. A file without a name
    // attribute is listed under its file name without the extension.
    EXPECT_EQ (listedNames(), withFactory ({ "10", "9", "A", "b", "c", "Unnamed Kit" }));

    const auto items = openMenu();
    // With user presets present, item 10 is the User header in place of the separator.
    ASSERT_TRUE (items[10].header);
    EXPECT_EQ (items[10].text, "User");
    EXPECT_EQ (items[11].text, "10");
    // The first user preset takes id 10, straight after the nine factory ids.
    EXPECT_EQ (items[11].id, 10);
}

TEST_F (PresetBrowser, UnreadableAndHostileFilesAreSkippedSilently)
{
    writePreset ("Good.qrpreset", "name=\"Good\"");
    // No angle brackets are left, so this is not XML at all.
    writePreset ("Broken.qrpreset", "name=\"Broken\" flavor=\"1\"").replaceWithText ("QuorlerPreset name=\"Broken\" flavor=\"1\"");
    // Well formed, but its root element is not QuorlerPreset.
    writePreset ("Foreign.qrpreset", "name=\"x\"").replaceWithText ("<DrevelState name=\"Foreign\"/>");
    // Raw bytes that are not text.
    writePreset ("Binary.qrpreset", "").replaceWithData ("\x00\xff\xfe<\x01", 5);
    // Entity b expands to 80 characters and the name to 480; the file is skipped all the same.
    writePreset ("Entities.qrpreset", "").replaceWithText (
        "<!DOCTYPE x [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;\">]>"
        "<QuorlerPreset name=\"&b;&b;&b;&b;&b;&b;\"/>");
    // Well formed, but carrying a 70000-character attribute.
    writePreset ("Huge.qrpreset", "name=\"Huge\" pad=\"" + juce::String::repeatedString ("x", 70000) + "\"");
    getPresetFolder().getChildFile ("Folder.qrpreset").createDirectory();
    getPresetFolder().getChildFile ("Sub").createDirectory();
    // Only the preset folder's own files are listed, not those in subfolders.
    writePreset ("Sub/Nested.qrpreset", "name=\"Nested\"");
    writePreset ("Notes.txt", "name=\"Notes\"");
    // A link whose target does not exist.
    ASSERT_EQ (::symlink ("/nonexistent/target.qrpreset", getPresetFolder().getChildFile ("Dangling.qrpreset").getFullPathName().toRawUTF8()), 0);
    // A named pipe would block whoever opens it until a writer comes along.
    ASSERT_EQ (::mkfifo (getPresetFolder().getChildFile ("Pipe.qrpreset").getFullPathName().toRawUTF8(), 0600), 0);
    // The user's default lies beside the preset folder and is never listed.
    ASSERT_TRUE (writePresetFile (getDefaultPresetFile(), preset ("Mine", 1, 0.3f, false, 0, 0, 1, 0)));

    // Of all these files only Good is listed.
    EXPECT_EQ (listedNames(), withFactory ({ "Good" }));
    // Skipping raises no message.
    EXPECT_EQ (editor->dialogOverlay, nullptr);
}

TEST_F (PresetBrowser, NonFiniteNumbersReadAsDefaultsAndNeverReachParameters)
{
    // "-1e999" overflows to infinity when read, so every number here except flavor is NaN or
    // infinite.
    writePreset ("Odd.qrpreset", "name=\"Odd\" flavor=\"2\" lever=\"nan\" input=\"inf\" output=\"-1e999\" mix=\"NaN\" extra=\"1\"");
    editor->rebuildPresetList();
    const auto& odd = editor->presets.back();
    ASSERT_EQ (odd.name, "Odd");
    // Each non-finite field falls back to its default: 0 for lever, input and output, 1 for mix.
    EXPECT_EQ (odd.lever, 0.0f);
    EXPECT_EQ (odd.input, 0.0f);
    EXPECT_EQ (odd.output, 0.0f);
    EXPECT_EQ (odd.mix, 1.0f);

    // Input starts away from the preset's value, so reading 0 afterwards proves the preset was
    // applied rather than left untouched.
    setPlain (processor, "input", 5.0f);
    editor->applyPreset (odd);
    for (const auto* id : { "quorl", "input", "output", "mix" })
        EXPECT_TRUE (std::isfinite (plain (processor, id))) << id;
    EXPECT_EQ (plain (processor, "input"), 0.0f);
    EXPECT_EQ (plain (processor, "mix"), 1.0f);
    EXPECT_EQ (plain (processor, "flavor"), 2.0f);

    // A parameter a host set to NaN is saved as its default, never as a number nobody can read.
    // The framework asserts that a normalised value lies in 0..1 on its way in (where assertions
    // are checked); those reports are expected here, any other failure is not.
    testing::TestPartResultArray reports;
    {
        // Captures failures raised on any thread while the value is set, instead of letting them
        // fail this test.
        const testing::ScopedFakeTestPartResultReporter intercept (
            testing::ScopedFakeTestPartResultReporter::INTERCEPT_ALL_THREADS, &reports);
        processor.parameters.getParameter ("output")->setValueNotifyingHost (std::numeric_limits<float>::quiet_NaN());
    }
    // Every captured report must come from the framework's range header; anything else fails.
    for (int i = 0; i < reports.size(); ++i)
        EXPECT_NE (std::string (reports.GetTestPartResult (i).message()).find ("juce_NormalisableRange.h"), std::string::npos)
            << reports.GetTestPartResult (i).message();
    // The NaN really reached the parameter, so the capture below faces a non-finite value.
    ASSERT_TRUE (std::isnan (plain (processor, "output")));
    const auto captured = editor->capturePreset ("Captured");
    // Captured as the output default, 0.
    EXPECT_EQ (captured.output, 0.0f);
}

TEST_F (PresetBrowser, ApplyingSetsSixControlsInGesturesAndLeavesOversampling)
{
    writePreset ("Room.qrpreset", "name=\"Room\" flavor=\"3\" lever=\"0.25\" extra=\"1\" input=\"-3\" output=\"4.5\" mix=\"0.75\" os=\"1\"");
    // Oversampling and bypass start away from the preset's values so that leaving them alone can
    // be seen; the preset says os 1, yet os stays 2.
    setPlain (processor, "os", 2.0f);
    setPlain (processor, "bypass", 1.0f);
    // Records the begin and end gestures the processor reports to its host.
    HostRecorder host (processor);

    editor->rebuildPresetList();
    editor->applyPreset (editor->presets.back());
    EXPECT_EQ (plain (processor, "flavor"), 3.0f);
    EXPECT_FLOAT_EQ (plain (processor, "quorl"), 0.25f);
    EXPECT_EQ (plain (processor, "extra"), 1.0f);
    EXPECT_FLOAT_EQ (plain (processor, "input"), -3.0f);
    EXPECT_FLOAT_EQ (plain (processor, "output"), 4.5f);
    EXPECT_FLOAT_EQ (plain (processor, "mix"), 0.75f);
    EXPECT_EQ (plain (processor, "os"), 2.0f);
    EXPECT_EQ (plain (processor, "bypass"), 1.0f);
    for (const auto* id : { "flavor", "quorl", "extra", "input", "output", "mix" })
        EXPECT_EQ (host.gestureCount (id), 1) << id;
    EXPECT_EQ (host.gestureCount ("os"), 0);
    EXPECT_TRUE (host.gesturesArePaired());
    EXPECT_EQ (presetNameProperty(), "Room");
    EXPECT_EQ (editor->currentPresetName(), "Room");
    // Index 9 is the first user preset, after the nine factory ones.
    EXPECT_EQ (editor->currentPresetIndex(), 9);
}

TEST_F (PresetBrowser, ArrowsStepAndWrapAround)
{
    writePreset ("Last.qrpreset", "name=\"Zulu\"");
    // Points on the up and down arrows of the preset bar.
    const auto up = juce::Point<float> (315, 50), down = juce::Point<float> (315, 73);
    struct Step
    {
        juce::String from;
        juce::Point<float> arrow;
        const char* to;
    };
    // Up from the first preset wraps to the last, down from the last wraps to the first, and
    // CHARRED+ steps on to the first user preset. A name not in the list moves to DEFAULT in
    // either direction.
    const Step steps[] {
        { "DEFAULT", up, "Zulu" },     { "Zulu", down, "DEFAULT" },   { "DEFAULT", down, "BUTTER" },
        { "CHARRED+", down, "Zulu" },  { "Nowhere", up, "DEFAULT" }, { "Nowhere", down, "DEFAULT" },
    };
    for (const auto& s : steps)
    {
        processor.parameters.state.setProperty ("presetName", s.from, nullptr);
        editor->mouseDown (mouseAt (*editor, s.arrow));
        EXPECT_EQ (editor->currentPresetName(), s.to) << s.from;
    }

    // Without the property the current preset is DEFAULT.
    processor.parameters.state.removeProperty ("presetName", nullptr);
    editor->stepPreset (QuorlerEditor::PresetStep::next);
    EXPECT_EQ (presetNameProperty(), "BUTTER");
    // BUTTER's lever of 0.8 reached the quorl parameter.
    EXPECT_EQ (plain (processor, "quorl"), 0.8f);
}

TEST_F (PresetBrowser, PresetsOfOneNameAreToldApartByTheirFiles)
{
    const auto first = writePreset ("a.qrpreset", "name=\"Twin\" lever=\"0.1\"");
    const auto second = writePreset ("b.qrpreset", "name=\"Twin\" lever=\"0.2\"");
    writePreset ("z.qrpreset", "name=\"Zed\" lever=\"0.3\"");
    ASSERT_EQ (listedNames(), withFactory ({ "Twin", "Twin", "Zed" }));

    // The arrows pass through both and on to the next.
    choose (presetMenuItemId (9));
    EXPECT_FLOAT_EQ (plain (processor, "quorl"), 0.1f);
    editor->stepPreset (QuorlerEditor::PresetStep::next);
    EXPECT_FLOAT_EQ (plain (processor, "quorl"), 0.2f);
    const auto items = openMenu();
    // The tick follows the chosen file, not the name: item 12, the second Twin, is ticked though
    // item 11 has the same name.
    EXPECT_FALSE (items[11].ticked);
    EXPECT_TRUE (items[12].ticked);
    editor->stepPreset (QuorlerEditor::PresetStep::next);
    EXPECT_EQ (editor->currentPresetName(), "Zed");
    editor->stepPreset (QuorlerEditor::PresetStep::previous);
    // Two steps back from Zed return to the first Twin.
    editor->stepPreset (QuorlerEditor::PresetStep::previous);
    EXPECT_FLOAT_EQ (plain (processor, "quorl"), 0.1f);

    // Rename and delete act on the one that was chosen.
    editor->stepPreset (QuorlerEditor::PresetStep::next);
    choose (PresetMenuCommand::rename);
    EXPECT_EQ (dialog()->nameEditor->getText(), "Twin");
    answer (true, "Solo");
    // The rename moves b.qrpreset and leaves a.qrpreset alone.
    EXPECT_TRUE (first.existsAsFile());
    EXPECT_FALSE (second.existsAsFile());
    // "Solo" now sorts ahead of "Twin".
    EXPECT_EQ (listedNames(), withFactory ({ "Solo", "Twin", "Zed" }));
    EXPECT_EQ (presetNameProperty(), "Solo");

    // Index 10 is now the Twin from a.qrpreset, with Solo at 9.
    choose (presetMenuItemId (10)); // Twin, from a.qrpreset
    choose (PresetMenuCommand::deletePreset);
    answer (true);
    EXPECT_FALSE (first.existsAsFile());
    EXPECT_EQ (listedNames(), withFactory ({ "Solo", "Zed" }));
}

TEST_F (PresetBrowser, SaveAsAsksBeforeReplacingAndRefusesFactoryNames)
{
    setPlain (processor, "quorl", 0.4f);
    setPlain (processor, "os", 1.0f);
    choose (PresetMenuCommand::saveAs);
    ASSERT_NE (dialog(), nullptr);
    EXPECT_EQ (dialog()->title, "Save Preset");
    EXPECT_EQ (dialog()->nameEditor->getText(), "");
    // With an empty name the confirm button is disabled.
    EXPECT_FALSE (dialog()->confirmButton.isEnabled());

    // Factory names in any letter case are refused in the dialog, which stays open.
    const std::pair<const char*, const char*> refused[] {
        { "default", "\"DEFAULT\" is taken by a factory preset. Pick another name." },
        { "  Butter+ ", "\"BUTTER+\" is taken by a factory preset. Pick another name." },
    };
    for (const auto& [name, error] : refused)
    {
        answer (true, name);
        ASSERT_NE (dialog(), nullptr);
        EXPECT_EQ (dialog()->message, error);
    }
    answer (true, "Kick");
    EXPECT_EQ (editor->dialogOverlay, nullptr);
    // The file a user preset of this name is written to.
    const auto kick = presetFileForName ("Kick");
    PresetData saved;
    ASSERT_TRUE (parsePresetFile (kick, saved));
    EXPECT_EQ (saved.name, "Kick");
    EXPECT_FLOAT_EQ (saved.lever, 0.4f);
    // Oversampling is saved although applying a preset leaves it alone.
    EXPECT_EQ (saved.os, 1);
    EXPECT_EQ (presetNameProperty(), "Kick");
    // Item 11, the first user preset, is Kick, now current.
    EXPECT_TRUE (openMenu()[11].ticked);

    // A user preset is offered under its own name; an existing file is replaced only on request.
    setPlain (processor, "quorl", 0.9f);
    choose (PresetMenuCommand::saveAs);
    // A user preset being current offers its own name for saving.
    EXPECT_EQ (dialog()->nameEditor->getText(), "Kick");
    answer (true);
    ASSERT_NE (dialog(), nullptr);
    EXPECT_EQ (dialog()->title, "Replace Preset");
    EXPECT_EQ (dialog()->message, "\"Kick\" already exists. Replace it?");
    EXPECT_EQ (dialog()->confirmButton.getButtonText(), "Replace");
    // Declining keeps the earlier file, with lever 0.4.
    answer (false);
    ASSERT_TRUE (parsePresetFile (kick, saved));
    EXPECT_FLOAT_EQ (saved.lever, 0.4f);

    choose (PresetMenuCommand::saveAs);
    // The first Return confirms the name, the second confirms the replacement.
    answer (true);
    answer (true);
    ASSERT_TRUE (parsePresetFile (kick, saved));
    EXPECT_FLOAT_EQ (saved.lever, 0.9f);
    EXPECT_EQ (listedNames(), withFactory ({ "Kick" }));
}

TEST_F (PresetBrowser, FailedFileOperationsEndInOneMessage)
{
    // Presets cannot be written while a file holds the preset folder's place.
    quorlerFolder().createDirectory();
    // A file standing where the preset folder should be.
    ASSERT_TRUE (getPresetFolder().replaceWithText ("in the way"));
    editor->savePreset ("Kick");
    expectMessageBox ("Could Not Save", "The preset could not be written to the presets folder.");
    // A failed save leaves the current preset name unset.
    EXPECT_EQ (presetNameProperty(), "<absent>");
    getPresetFolder().deleteFile();

    const auto kept = writePreset ("Keep.qrpreset", "name=\"Keep\"");
    editor->rebuildPresetList();
    const auto keep = editor->presets.back();
    // The new name's file is taken by a folder with something in it: it can be neither written nor replaced.
    getPresetFolder().getChildFile ("Blocked.qrpreset/inside").createDirectory();
    editor->renamePreset (keep, "Blocked");
    expectMessageBox ("Could Not Rename", "The preset could not be written to the presets folder.");
    // The failed rename leaves the original file in place.
    EXPECT_TRUE (kept.existsAsFile());

    // A copy of the preset that points at the blocked folder, so removing its file fails.
    auto ghost = keep;
    ghost.file = getPresetFolder().getChildFile ("Blocked.qrpreset");
    editor->deletePreset (ghost);
    expectMessageBox ("Could Not Delete", "The preset file could not be removed.");

    // The default file's path is taken by a non-empty folder, so both saving and resetting the
    // default fail.
    getDefaultPresetFile().getChildFile ("inside").createDirectory();
    choose (PresetMenuCommand::saveAsDefault);
    expectMessageBox ("Could Not Save", "The default could not be written to the Quorler folder.");
    choose (PresetMenuCommand::resetDefault);
    expectMessageBox ("Could Not Reset", "The default file could not be removed.");
}

TEST_F (PresetBrowser, RenameFollowsTheFileSystemsLetterCase)
{
    writePreset ("kick.qrpreset", "name=\"kick\" lever=\"0.3\"");
    // Menu id 10 is kick, the only user preset.
    choose (presetMenuItemId (9));
    choose (PresetMenuCommand::rename);
    EXPECT_EQ (dialog()->title, "Rename Preset");
    // Only the case changes: the preset's own file, whatever the file system, so nothing to confirm.
    answer (true, "Kick");
    EXPECT_EQ (editor->dialogOverlay, nullptr);
    EXPECT_EQ (listedNames(), withFactory ({ "Kick" }));
    EXPECT_EQ (presetNameProperty(), "Kick");
    // The renamed preset keeps its values.
    EXPECT_FLOAT_EQ (editor->presets.back().lever, 0.3f);

    // The same name again does nothing at all.
    choose (PresetMenuCommand::rename);
    answer (true, "Kick");
    EXPECT_EQ (editor->dialogOverlay, nullptr);

    // Renaming onto another preset asks first.
    writePreset ("Snare.qrpreset", "name=\"Snare\" lever=\"0.6\"");
    choose (PresetMenuCommand::rename);
    answer (true, "Snare");
    ASSERT_NE (dialog(), nullptr);
    EXPECT_EQ (dialog()->title, "Replace Preset");
    answer (false);
    // Declining keeps both files.
    EXPECT_EQ (listedNames(), withFactory ({ "Kick", "Snare" }));

    choose (PresetMenuCommand::rename);
    answer (true, "Snare");
    answer (true);
    EXPECT_EQ (listedNames(), withFactory ({ "Snare" }));
    // Snare's file now carries kick's values, lever 0.3.
    EXPECT_FLOAT_EQ (editor->presets.back().lever, 0.3f);
    EXPECT_EQ (presetNameProperty(), "Snare");
}

TEST_F (PresetBrowser, OnACaseSensitiveFileSystemANameInOtherCaseIsAnotherPreset)
{
    const auto lower = writePreset ("kick.qrpreset", "name=\"kick\" lever=\"0.3\"");
    const auto upper = writePreset ("Kick.qrpreset", "name=\"Kick\" lever=\"0.7\"");
    // One file identifier means both names reach the same file, so the file system folds case.
    if (lower.getFileIdentifier() == upper.getFileIdentifier())
        GTEST_SKIP() << "this file system folds letter case";
    EXPECT_FALSE (isSamePresetFile (lower, upper));
    EXPECT_TRUE (isSamePresetFile (lower, getPresetFolder().getChildFile ("kick.qrpreset")));

    // Names equal apart from case have no fixed order.
    editor->rebuildPresetList();
    // Picks the list entry holding kick, whichever of the two positions it took.
    choose (presetMenuItemId (editor->presets[9].name == "kick" ? 9 : 10));
    ASSERT_EQ (editor->currentPresetName(), "kick");
    choose (PresetMenuCommand::rename);
    answer (true, "Kick");
    ASSERT_NE (dialog(), nullptr);
    EXPECT_EQ (dialog()->title, "Replace Preset");
    // Declining the replacement leaves both files and Kick's lever of 0.7.
    answer (false);
    PresetData read;
    ASSERT_TRUE (parsePresetFile (upper, read));
    EXPECT_FLOAT_EQ (read.lever, 0.7f);
    EXPECT_TRUE (lower.existsAsFile());
}

TEST_F (PresetBrowser, DeletingTheCurrentPresetFallsBackToDefault)
{
    const auto file = writePreset ("Gone.qrpreset", "name=\"Gone\" lever=\"0.35\" input=\"2\"");
    choose (presetMenuItemId (9));
    choose (PresetMenuCommand::deletePreset);
    ASSERT_NE (dialog(), nullptr);
    EXPECT_EQ (dialog()->title, "Delete Preset");
    EXPECT_EQ (dialog()->message, "Delete \"Gone\"? This can't be undone.");
    // Declining the deletion keeps the file.
    answer (false);
    EXPECT_TRUE (file.existsAsFile());

    choose (PresetMenuCommand::deletePreset);
    answer (true);
    EXPECT_FALSE (file.existsAsFile());
    // Deleting the current preset removes the property, so DEFAULT becomes current.
    EXPECT_EQ (presetNameProperty(), "<absent>");
    EXPECT_EQ (editor->currentPresetName(), "DEFAULT");
    // The parameters keep the deleted preset's values; nothing is reapplied.
    EXPECT_FLOAT_EQ (plain (processor, "quorl"), 0.35f);
    EXPECT_FLOAT_EQ (plain (processor, "input"), 2.0f);
}

TEST_F (PresetBrowser, DefaultPresetIsSavedAndResetWithoutTouchingTheList)
{
    setPlain (processor, "quorl", 0.65f);
    setPlain (processor, "flavor", 2.0f);
    // The current preset name must survive saving the default.
    processor.parameters.state.setProperty ("presetName", "JAM", nullptr);
    choose (PresetMenuCommand::saveAsDefault);
    EXPECT_EQ (editor->dialogOverlay, nullptr);
    EXPECT_EQ (presetNameProperty(), "JAM");

    const auto items = openMenu();
    // Item 15 is Reset Default: commands occupy items 11 to 16, in the order of the first test.
    EXPECT_TRUE (items[15].enabled) << "Reset Default";
    editor->rebuildPresetList();
    // The saved default replaces DEFAULT's values in slot 0, and the list still holds only the
    // nine factory presets.
    EXPECT_EQ (editor->presets[0].name, "DEFAULT");
    EXPECT_FLOAT_EQ (editor->presets[0].lever, 0.65f);
    EXPECT_EQ (editor->presets[0].flavor, 2);
    EXPECT_EQ (editor->presets.size(), 9u);
    EXPECT_TRUE (getDefaultPresetFile().loadFileAsString().contains ("User Default"));

    choose (PresetMenuCommand::resetDefault);
    EXPECT_FALSE (getDefaultPresetFile().exists());
    EXPECT_EQ (editor->dialogOverlay, nullptr);
    // Resetting changes only the file, not the parameters.
    EXPECT_FLOAT_EQ (plain (processor, "quorl"), 0.65f);
    editor->rebuildPresetList();
    // DEFAULT has its factory lever of 0.5 again.
    EXPECT_FLOAT_EQ (editor->presets[0].lever, 0.5f);
    // Already gone counts as done.
    choose (PresetMenuCommand::resetDefault);
    EXPECT_EQ (editor->dialogOverlay, nullptr);
}

TEST_F (PresetBrowser, ShowPresetsFolderCreatesAndRevealsIt)
{
    ASSERT_FALSE (getPresetFolder().exists());
    choose (PresetMenuCommand::showPresetsFolder);
    EXPECT_TRUE (getPresetFolder().isDirectory());
    // The desktop recorded exactly one reveal request, for the preset folder.
    ASSERT_EQ (desktop.revealedFiles.size(), 1u);
    EXPECT_EQ (desktop.revealedFiles[0], getPresetFolder());
}

TEST_F (PresetBrowser, CommandsKeepTheirIdsAmongAThousandPresets)
{
    // Writes p0000 to p1000, 1001 presets with levers from 0 to 1 in steps of 0.001.
    for (int i = 0; i < 1001; ++i)
        writePreset ("p" + juce::String (i).paddedLeft ('0', 4) + ".qrpreset",
                     "name=\"p" + juce::String (i).paddedLeft ('0', 4) + "\" lever=\"" + juce::String (i / 1000.0) + "\"");

    const auto items = openMenu();
    // The extra 1 before the six commands is the separator; 1019 items in all.
    ASSERT_EQ (items.size(), 1u + 9u + 1u + 1001u + 1u + 6u);
    std::set<int> presetIds;
    // Skips the last seven items, the separator and the commands.
    for (size_t i = 0; i + 7 < items.size(); ++i)
    {
        if (items[i].header)
            continue;
        EXPECT_TRUE (presetIds.insert (items[i].id).second) << items[i].id;
    }
    // 9 factory plus 1001 user presets give 1010 distinct ids.
    EXPECT_EQ (presetIds.size(), 1010u);
    // No preset takes a command's id.
    for (int id = 1001; id <= 1006; ++id)
        EXPECT_EQ (presetIds.count (id), 0u) << id;
    const int commandIds[] { 1001, 1002, 1003, 1005, 1006, 1004 };
    for (size_t i = 0; i < 6; ++i)
        EXPECT_EQ (items[items.size() - 6 + i].id, commandIds[i]);

    // Entry 1000 (p0991) and the last one apply; 1001 is still Save As.
    choose (presetMenuItemId (1000));
    EXPECT_EQ (presetNameProperty(), "p0991");
    // Index 1009, id 1016, is the last preset, p1000, with lever 1.
    choose (presetMenuItemId (1009));
    EXPECT_EQ (presetNameProperty(), "p1000");
    EXPECT_FLOAT_EQ (plain (processor, "quorl"), 1.0f);
    // Raw id 1001 is still Save As and does not apply a preset.
    choose (1001);
    ASSERT_NE (dialog(), nullptr);
    EXPECT_EQ (dialog()->title, "Save Preset");
    EXPECT_EQ (presetNameProperty(), "p1000");
}

TEST_F (PresetBrowser, MenuAnswersAfterTheEditorClosedDoNothing)
{
    editor->showPresetMenu();
    // Kept as a copy so it can be called after the editor is gone.
    const auto callback = desktop.menus.back().callback;
    const auto area = desktop.menus.back().options.getTargetScreenArea();
    // The menu is aimed at the rectangle at (130, 44), 168 by 36.
    EXPECT_EQ (area, juce::Rectangle<int> (130, 44, 168, 36));
    // The editor is destroyed before the callbacks are called.
    editor.reset();
    callback (presetMenuItemId (3));
    callback ((int) PresetMenuCommand::saveAsDefault);
    // Neither answer had an effect: no default file, no preset name.
    EXPECT_FALSE (getDefaultPresetFile().exists());
    EXPECT_EQ (presetNameProperty(), "<absent>");
}

TEST (PresetMenuIds, SkipTheCommandBlock)
{
    // Indices below 1000 map to index + 1; from 1000 on, to index + 7, skipping ids 1001 to 1006,
    // so 1000 maps to 1007.
    const std::pair<int, int> rows[] { { 0, 1 }, { 8, 9 }, { 999, 1000 }, { 1000, 1007 }, { 1001, 1008 }, { 5000, 5007 } };
    for (const auto& [index, id] : rows)
    {
        EXPECT_EQ (presetMenuItemId (index), id);
        EXPECT_EQ (presetIndexForMenuItemId (id), index);
    }
    // Zero, negative and command ids map to no preset, -1.
    for (const auto id : { 0, -3, 1001, 1003, 1006 })
        EXPECT_EQ (presetIndexForMenuItemId (id), -1) << id;
}

// The host may save the state on a thread of its own while the editor writes its properties: both
// sides take the same lock, so a write waits for a save in progress and a save for a write.
TEST_F (PresetBrowser, StatePropertiesAreWrittenUnderTheStateLock)
{
    struct Writer
    {
        const char* property;
        std::function<void (QuorlerEditor&)> write;
        const char* before;
        const char* after;
    };
    // The second writer presses on the lever drawn in the side-face art, which sets leverTouched.
    const Writer writers[] {
        { "presetName", [] (QuorlerEditor& e) { e.applyPreset (factoryPresets()[3]); }, "DEFAULT", "HONEY" },
        { "leverTouched",
          [] (QuorlerEditor& e)
          { e.mouseDown (mouseAt (e, juce::Point<float> (102.5f, 100.0f).transformedBy (editorArt::sideFaceTransform))); },
          "0", "1" },
    };
    for (const auto& w : writers)
    {
        SCOPED_TRACE (w.property);
        processor.parameters.state.setProperty (w.property, w.before, nullptr);
        juce::WaitableEvent locked;
        juce::String seenWhileLocked;
        // Holds the state lock for 100 ms and reads the property only at its end.
        std::thread saver ([&]
                           {
                               const juce::ScopedLock lock (processor.stateLock);
                               locked.signal();
                               juce::Thread::sleep (100);
                               seenWhileLocked = processor.parameters.state[w.property].toString();
                           });
        // Waits until the lock is held, so the editor's write starts while the saver owns it.
        locked.wait();
        // Must block until the saver releases the lock; otherwise the saver would read the new
        // value.
        w.write (*editor);
        saver.join();
        // Ends the mouse gesture the lever press began.
        editor->mouseUp (mouseAt (*editor, { 0, 0 }));
        EXPECT_EQ (seenWhileLocked, w.before);
        EXPECT_EQ (processor.parameters.state[w.property].toString(), w.after);
    }

    // And the save waits for the lock the editor's writes take.
    juce::WaitableEvent saved;
    juce::MemoryBlock state;
    std::thread saver;
    {
        // The main thread holds the lock while the save starts on another thread.
        const juce::ScopedLock lock (processor.stateLock);
        saver = std::thread ([&]
                             {
                                 processor.getStateInformation (state);
                                 saved.signal();
                             });
        // The save must still be waiting after 100 ms.
        EXPECT_FALSE (saved.wait (100));
    }
    // Released, the save finishes; 10 s only bounds a stuck wait.
    EXPECT_TRUE (saved.wait (10000));
    saver.join();
    const auto xml = juce::AudioProcessor::getXmlFromBinary (state.getData(), (int) state.getSize());
    ASSERT_NE (xml, nullptr);
    // The preset name written by the first writer reaches the saved state.
    EXPECT_EQ (xml->getStringAttribute ("presetName"), "HONEY");
}
} // namespace
