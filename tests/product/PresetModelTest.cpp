/*
 * Tests PresetModel over a live QuorlerProcessor with no editor. It covers the order of the list
 * (entry 0 is the default, then the built-ins, then the user files), applying presets to
 * parameters in host gestures, and stepping with wrap-around. It also covers save, rename and
 * delete, the replace check, and the user's default. The current preset is the "presetName"
 * property of the parameter tree's state, which several tests set directly. Each test starts and
 * ends with the Quorler folders emptied, and a redirect of the music folder is undone by the
 * fixture's destructor.
 */
#include "EditorTestSupport.h"
#include "PresetTestSupport.h"

#include "plugin/PresetModel.h"
#include "product/ProductTestEnvironment.h"

#include <cmath>
#include <gtest/gtest-spi.h>
#include <functional>
#include <limits>
#include <string>
#include <tuple>
#include <vector>

namespace
{
using namespace quorler::editortest;
using namespace quorler::presettest;

// A processor and its preset model, no editor, over the test process's music folder with the
// Quorler folders emptied before and after every test.
struct PresetModelTest : public ::testing::Test
{
    // Runs after the members are built, so the processor and model exist before the folders are
    // emptied.
    PresetModelTest() { quorlerFolder().deleteRecursively(); }

    // The redirect is restored first, because some cases point the music folder at nothing.
    ~PresetModelTest() override
    {
        redirectMusicFolder (music);
        quorlerFolder().deleteRecursively();
    }

    // User presets only, in list order, as std::string so that a mismatch prints readably.
    std::vector<std::string> userNames()
    {
        std::vector<std::string> names;
        for (const auto& p : model.list())
            if (isUserPreset (p))
                names.push_back (p.name.toStdString());
        return names;
    }

    // The listed user preset of this name, made the current one as a pick from the menu would.
    PresetData applyListed (const juce::String& name)
    {
        model.rebuildList();
        for (const auto& p : model.list())
            if (p.name == name)
            {
                model.apply (p);
                return p;
            }
        ADD_FAILURE() << "not listed: " << name;
        return {};
    }

    static juce::File presetFile (const char* fileName) { return getPresetFolder().getChildFile (fileName); }

    // -1 lies outside lever's 0..1 range, so a file that cannot be read never passes as a lever.
    static float leverIn (const juce::File& file)
    {
        PresetData read;
        return parsePresetFile (file, read) ? read.lever : -1.0f;
    }

    // Captured at construction, before any redirect, and used to undo one. It is declared before
    // processor and model, which are built in that order because the model takes the processor.
    const juce::File music = quorler::test::processMusicFolder();
    QuorlerProcessor processor;
    PresetModel model { processor };
};

TEST_F (PresetModelTest, ListsBuiltInsThenUserFilesByNameWithTheUserDefaultInFront)
{
    // "b" and "A" are listed as "A", "b", so user files sort without regard to case; "Unnamed Kit"
    // has no name attribute and takes its file name.
    writePreset ("b.qrpreset", "name=\"b\"");
    writePreset ("A.qrpreset", "name=\"A\"");
    writePreset ("Unnamed Kit.qrpreset", "flavor=\"2\"");
    PresetData mine;
    mine.flavor = 3;
    mine.lever = 0.3f;
    ASSERT_TRUE (writePresetFile (getDefaultPresetFile(), mine));

    model.rebuildList();
    const auto& listed = model.list();
    // Nine built-in entries plus three user files; the default file replaces entry 0 rather than
    // adding one.
    ASSERT_EQ (listed.size(), 12u);
    const auto factory = factoryPresets();
    // Entry 0 is skipped because the user default has replaced it.
    for (size_t i = 1; i < factory.size(); ++i)
    {
        EXPECT_EQ (listed[i].name, factory[i].name);
        EXPECT_FALSE (isUserPreset (listed[i]));
    }
    EXPECT_EQ (listed[0].name, "DEFAULT");
    EXPECT_EQ (listed[0].flavor, 3);
    EXPECT_FLOAT_EQ (listed[0].lever, 0.3f);
    EXPECT_FALSE (isUserPreset (listed[0]));
    EXPECT_EQ (userNames(), (std::vector<std::string> { "A", "b", "Unnamed Kit" }));
    // User presets start at index 9, right after the built-ins.
    EXPECT_EQ (listed[9].file, getPresetFolder().getChildFile ("A.qrpreset"));

    // Without the property the current preset is DEFAULT, entry 0; a name nothing has matches nothing.
    EXPECT_EQ (model.currentName(), "DEFAULT");
    EXPECT_EQ (model.currentIndex(), 0);
    processor.getParameterTree().state.setProperty ("presetName", "Nowhere", nullptr);
    EXPECT_EQ (model.currentIndex(), -1);
}

TEST_F (PresetModelTest, NonFiniteNumbersReadAsDefaultsAndNeverReachParameters)
{
    // Each non-finite value reads as that field's default.
    writePreset ("Odd.qrpreset", "name=\"Odd\" flavor=\"2\" lever=\"nan\" input=\"inf\" output=\"-1e999\" mix=\"NaN\" extra=\"1\"");
    model.rebuildList();
    const auto& odd = model.list().back();
    ASSERT_EQ (odd.name, "Odd");
    EXPECT_EQ (odd.lever, 0.0f);
    EXPECT_EQ (odd.input, 0.0f);
    EXPECT_EQ (odd.output, 0.0f);
    EXPECT_EQ (odd.mix, 1.0f);

    // input starts at 5, so applying the preset must visibly set it to 0.
    setPlain (processor, "input", 5.0f);
    model.apply (odd);
    for (const auto* id : { "quorl", "input", "output", "mix" })
        EXPECT_TRUE (std::isfinite (plain (processor, id))) << id;
    EXPECT_EQ (plain (processor, "input"), 0.0f);
    EXPECT_EQ (plain (processor, "mix"), 1.0f);
    EXPECT_EQ (plain (processor, "flavor"), 2.0f);

    // A parameter a host set to NaN is saved as its default, never as a number nobody can read.
    // The framework asserts that a normalised value lies in 0..1 on its way in (where assertions are
    // checked); those reports are expected here, any other failure is not.
    testing::TestPartResultArray reports;
    {
        const testing::ScopedFakeTestPartResultReporter intercept (
            testing::ScopedFakeTestPartResultReporter::INTERCEPT_ALL_THREADS, &reports);
        processor.getParameterTree().getParameter ("output")->setValueNotifyingHost (std::numeric_limits<float>::quiet_NaN());
    }
    // Every intercepted report must come from the framework's range header; any other failure
    // still fails the test.
    for (int i = 0; i < reports.size(); ++i)
        EXPECT_NE (std::string (reports.GetTestPartResult (i).message()).find ("juce_NormalisableRange.h"), std::string::npos)
            << reports.GetTestPartResult (i).message();
    ASSERT_TRUE (std::isnan (plain (processor, "output")));
    // capture replaces the NaN output with its default, 0.
    const auto captured = model.capture ("Captured");
    EXPECT_EQ (captured.output, 0.0f);

    // A default file with a non-finite number is not a default at all: entry 0 stays built in.
    ASSERT_TRUE (getDefaultPresetFile().replaceWithText (
        "<QuorlerPreset flavor=\"2\" lever=\"nan\" extra=\"1\" input=\"0\" output=\"0\" mix=\"0.5\" os=\"0\"/>"));
    model.rebuildList();
    // The built-in entry 0 has flavor 0 and mix 1.
    EXPECT_EQ (model.list()[0].flavor, 0);
    EXPECT_EQ (model.list()[0].mix, 1.0f);
}

TEST_F (PresetModelTest, ApplyingSetsSixControlsInGesturesAndLeavesOversampling)
{
    writePreset ("Room.qrpreset", "name=\"Room\" flavor=\"3\" lever=\"0.25\" extra=\"1\" input=\"-3\" output=\"4.5\" mix=\"0.75\" os=\"1\"");
    // os and bypass are set first, to show that apply leaves them alone.
    setPlain (processor, "os", 2.0f);
    setPlain (processor, "bypass", 1.0f);
    HostRecorder host (processor);

    model.rebuildList();
    model.apply (model.list().back());
    EXPECT_EQ (plain (processor, "flavor"), 3.0f);
    EXPECT_FLOAT_EQ (plain (processor, "quorl"), 0.25f);
    EXPECT_EQ (plain (processor, "extra"), 1.0f);
    EXPECT_FLOAT_EQ (plain (processor, "input"), -3.0f);
    EXPECT_FLOAT_EQ (plain (processor, "output"), 4.5f);
    EXPECT_FLOAT_EQ (plain (processor, "mix"), 0.75f);
    EXPECT_EQ (plain (processor, "os"), 2.0f);
    EXPECT_EQ (plain (processor, "bypass"), 1.0f);
    // Each of the six controls gets exactly one gesture; the preset's lever goes to "quorl".
    for (const auto* id : { "flavor", "quorl", "extra", "input", "output", "mix" })
        EXPECT_EQ (host.gestureCount (id), 1) << id;
    EXPECT_EQ (host.gestureCount ("os"), 0);
    EXPECT_TRUE (host.gesturesArePaired());
    EXPECT_EQ (presetNameOf (processor), "Room");
    EXPECT_EQ (model.currentName(), "Room");
    // Index 9: the one user preset, after the nine built-ins.
    EXPECT_EQ (model.currentIndex(), 9);
}

TEST_F (PresetModelTest, StepsWrapAroundTheList)
{
    writePreset ("Last.qrpreset", "name=\"Zulu\"");
    struct Step
    {
        const char* from;
        PresetModel::Step step;
        const char* to;
    };
    // previous from entry 0 wraps to the last user preset, and next from that preset wraps back to
    // entry 0. The last built-in, "CHARRED+", steps next into the first user preset, and "BUTTER"
    // sits right after DEFAULT. An unknown name steps previous to DEFAULT.
    const Step steps[] {
        { "DEFAULT", PresetModel::Step::previous, "Zulu" },  { "Zulu", PresetModel::Step::next, "DEFAULT" },
        { "CHARRED+", PresetModel::Step::next, "Zulu" },     { "BUTTER", PresetModel::Step::previous, "DEFAULT" },
        { "Nowhere", PresetModel::Step::previous, "DEFAULT" },
    };
    for (const auto& s : steps)
    {
        processor.getParameterTree().state.setProperty ("presetName", s.from, nullptr);
        model.step (s.step);
        EXPECT_EQ (model.currentName(), s.to) << s.from;
    }
}

// Save, rename and delete: what each returns, what it leaves as the current preset and in the list.
TEST_F (PresetModelTest, FileOperationsSucceedOrFailWithoutSideEffects)
{
    struct Case
    {
        const char* what;
        std::function<bool (PresetModelTest&)> run;
        bool succeeds;
        const char* currentAfter;
        std::vector<std::string> userNamesAfter;
        // Runs last, for effects beyond the current name and the list.
        std::function<void (PresetModelTest&)> check;
    };
    const Case cases[] {
        { "save under a new name",
          [] (PresetModelTest& t) { return t.model.save ("Kick"); }, true, "Kick", { "Kick" },
          [] (PresetModelTest&) { EXPECT_FLOAT_EQ (leverIn (presetFile ("Kick.qrpreset")), 0.4f); } },
        { "save over a preset of that name",
          [] (PresetModelTest& t)
          {
              // A Kick with lever 0.9 already exists; the save replaces it with 0.4.
              writePreset ("Kick.qrpreset", "name=\"Kick\" lever=\"0.9\"");
              return t.model.save ("Kick");
          },
          true, "Kick", { "Kick" }, [] (PresetModelTest&) { EXPECT_FLOAT_EQ (leverIn (presetFile ("Kick.qrpreset")), 0.4f); } },
        { "save into a preset folder that cannot be written",
          [] (PresetModelTest& t)
          {
              quorlerFolder().createDirectory();
              // A file in the preset folder's place makes the save fail, and HONEY stays current.
              getPresetFolder().replaceWithText ("in the way");
              return t.model.save ("Kick");
          },
          false, "HONEY", {}, [] (PresetModelTest&) { EXPECT_TRUE (getPresetFolder().existsAsFile()); } },
        { "save under a name that leaves no file name",
          [] (PresetModelTest& t) { return t.model.save ("???"); }, false, "HONEY", {}, nullptr },
        { "save without a music folder",
          [] (PresetModelTest& t)
          {
              // With no music folder, the save fails and nothing is listed.
              redirectMusicFolder (juce::File());
              return t.model.save ("Kick");
          },
          false, "HONEY", {}, nullptr },

        { "rename the current preset",
          [] (PresetModelTest& t)
          {
              writePreset ("kick.qrpreset", "name=\"kick\" lever=\"0.3\"");
              // Renaming the current preset moves its file and makes the new name current; the
              // file keeps kick's lever 0.3.
              return t.model.rename (t.applyListed ("kick"), "Solo");
          },
          true, "Solo", { "Solo" },
          [] (PresetModelTest&)
          {
              EXPECT_FALSE (presetFile ("kick.qrpreset").exists());
              EXPECT_FLOAT_EQ (leverIn (presetFile ("Solo.qrpreset")), 0.3f);
          } },
        { "rename onto another preset replaces it",
          [] (PresetModelTest& t)
          {
              writePreset ("kick.qrpreset", "name=\"kick\" lever=\"0.3\"");
              writePreset ("Snare.qrpreset", "name=\"Snare\" lever=\"0.6\"");
              // Snare's file is replaced by kick's content.
              return t.model.rename (t.applyListed ("kick"), "Snare");
          },
          true, "Snare", { "Snare" }, [] (PresetModelTest&) { EXPECT_FLOAT_EQ (leverIn (presetFile ("Snare.qrpreset")), 0.3f); } },
        { "rename a preset that is not the current one",
          [] (PresetModelTest& t)
          {
              const auto kick = writePreset ("kick.qrpreset", "name=\"kick\" lever=\"0.3\"");
              PresetData parsed;
              parsePresetFile (kick, parsed);
              // Renaming a preset that is not current leaves HONEY current.
              return t.model.rename (parsed, "Tom");
          },
          true, "HONEY", { "Tom" }, nullptr },
        { "rename to a name whose file cannot be written",
          [] (PresetModelTest& t)
          {
              writePreset ("kick.qrpreset", "name=\"kick\" lever=\"0.3\"");
              // A non-empty directory blocks the new file, so the rename fails and kick's file and
              // name stay.
              getPresetFolder().getChildFile ("Blocked.qrpreset/inside").createDirectory();
              return t.model.rename (t.applyListed ("kick"), "Blocked");
          },
          false, "kick", { "kick" }, [] (PresetModelTest&) { EXPECT_FLOAT_EQ (leverIn (presetFile ("kick.qrpreset")), 0.3f); } },
        { "rename a built-in preset",
          [] (PresetModelTest& t) { return t.model.rename (factoryPresets()[3], "Mine"); }, false, "HONEY", {},
          [] (PresetModelTest&) { EXPECT_FALSE (presetFile ("Mine.qrpreset").exists()); } },

        { "delete the current preset",
          [] (PresetModelTest& t)
          {
              writePreset ("Gone.qrpreset", "name=\"Gone\" lever=\"0.35\"");
              // Deleting the current preset removes its file and the current name, while the
              // parameters keep 0.35.
              return t.model.deletePreset (t.applyListed ("Gone"));
          },
          true, "<absent>", {},
          [] (PresetModelTest& t)
          {
              EXPECT_FALSE (presetFile ("Gone.qrpreset").exists());
              EXPECT_FLOAT_EQ (plain (t.processor, "quorl"), 0.35f);
          } },
        { "delete a preset that is not the current one",
          [] (PresetModelTest& t)
          {
              writePreset ("Keep.qrpreset", "name=\"Keep\"");
              PresetData parsed;
              parsePresetFile (writePreset ("Gone.qrpreset", "name=\"Gone\""), parsed);
              return t.model.deletePreset (parsed);
          },
          true, "HONEY", { "Keep" }, nullptr },
        // The preset is gone either way: another program or a second editor removed it first.
        { "delete a file that is already gone",
          [] (PresetModelTest& t)
          {
              writePreset ("Gone.qrpreset", "name=\"Gone\"");
              const auto gone = t.applyListed ("Gone");
              // The file is removed behind the model's back; the deletion still succeeds and
              // clears the current name.
              gone.file.deleteFile();
              return t.model.deletePreset (gone);
          },
          true, "<absent>", {}, nullptr },
        { "delete a file that cannot be removed",
          [] (PresetModelTest& t)
          {
              writePreset ("Gone.qrpreset", "name=\"Gone\"");
              auto ghost = t.applyListed ("Gone");
              // ghost keeps the name "Gone" but points at a blocked directory, so the delete fails
              // and the real file, the current name and the list all stay.
              ghost.file = getPresetFolder().getChildFile ("Blocked.qrpreset");
              ghost.file.getChildFile ("inside").createDirectory();
              return t.model.deletePreset (ghost);
          },
          false, "Gone", { "Gone" }, [] (PresetModelTest&) { EXPECT_TRUE (presetFile ("Gone.qrpreset").existsAsFile()); } },
        { "delete a built-in preset",
          [] (PresetModelTest& t) { return t.model.deletePreset (factoryPresets()[3]); }, false, "HONEY", {}, nullptr },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Every case starts with the music folder restored, the folders empty, HONEY current and
        // quorl at 0.4, which is the lever that a save writes.
        redirectMusicFolder (music);
        quorlerFolder().deleteRecursively();
        model.apply (factoryPresets()[3]); // HONEY
        setPlain (processor, "quorl", 0.4f);

        EXPECT_EQ (c.run (*this), c.succeeds);
        EXPECT_EQ (presetNameOf (processor), c.currentAfter);
        // The list shows the folder as it now stands, without being asked.
        EXPECT_EQ (userNames(), c.userNamesAfter);
        if (c.check)
            c.check (*this);
    }
}

TEST_F (PresetModelTest, AskingBeforeReplacingSparesTheFileItself)
{
    const auto kick = writePreset ("Kick.qrpreset", "name=\"Kick\"");
    const auto snare = writePreset ("Snare.qrpreset", "name=\"Snare\"");
    getPresetFolder().getChildFile ("Folder.qrpreset").createDirectory();
    // Each row holds a name, the file that the preset being saved already owns, and the expected
    // result. Saving over its own file is no replacement, while saving over another preset's file
    // is. A missing file, a directory of that name and a name with no file name replace nothing.
    const std::tuple<const char*, juce::File, bool> rows[] {
        { "Kick", {}, true },          { "Kick", kick, false },     { "Kick", snare, true },
        { "Nothing", {}, false },      { "Folder", {}, false },     { "???", {}, false },
    };
    for (const auto& [name, own, replaces] : rows)
        EXPECT_EQ (model.wouldReplace (name, own), replaces) << name << " own " << own.getFileName();
}

// The user's default: saved from the parameters, listed as entry 0 from the next rebuild on, reset.
TEST_F (PresetModelTest, DefaultIsSavedReadAndReset)
{
    struct Case
    {
        const char* what;
        std::function<void()> prepare;
        std::function<bool (PresetModel&)> run;
        bool succeeds;
        bool defaultAfter;
    };
    // A non-empty directory in the default file's place, which neither a save nor a reset can
    // remove.
    const auto blockDefault = [] { getDefaultPresetFile().getChildFile ("inside").createDirectory(); };
    // The ASSERT returns only from this lambda.
    const auto saveOne = [this] { ASSERT_TRUE (model.saveDefault()); };
    const Case cases[] {
        { "save", [] {}, [] (PresetModel& m) { return m.saveDefault(); }, true, true },
        { "save over a folder in the default's place", blockDefault, [] (PresetModel& m) { return m.saveDefault(); },
          false, false },
        { "reset", saveOne, [] (PresetModel&) { return PresetModel::resetDefault(); }, true, false },
        { "reset when there is none", [] {}, [] (PresetModel&) { return PresetModel::resetDefault(); }, true, false },
        { "reset of a folder in the default's place", blockDefault,
          [] (PresetModel&) { return PresetModel::resetDefault(); }, false, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        quorlerFolder().deleteRecursively();
        // Sets the current name and two parameters, so the checks can show that nothing moves.
        processor.getParameterTree().state.setProperty ("presetName", "JAM", nullptr);
        setPlain (processor, "flavor", 2.0f);
        setPlain (processor, "quorl", 0.65f);
        c.prepare();

        EXPECT_EQ (c.run (model), c.succeeds);
        EXPECT_EQ (PresetModel::hasDefault(), c.defaultAfter);
        model.rebuildList();
        // Nine entries either way: a default replaces entry 0 and is never added.
        ASSERT_EQ (model.list().size(), 9u);
        EXPECT_EQ (model.list()[0].name, "DEFAULT");
        // Without a default, entry 0 is the built-in one, with lever 0.5 and flavor 0.
        EXPECT_FLOAT_EQ (model.list()[0].lever, c.defaultAfter ? 0.65f : 0.5f);
        EXPECT_EQ (model.list()[0].flavor, c.defaultAfter ? 2 : 0);
        // Neither the current preset nor the parameters move.
        EXPECT_EQ (presetNameOf (processor), "JAM");
        EXPECT_FLOAT_EQ (plain (processor, "quorl"), 0.65f);
    }
    quorlerFolder().deleteRecursively();
    ASSERT_TRUE (model.saveDefault());
    // The saved file names itself "User Default", though the list shows it as DEFAULT.
    EXPECT_TRUE (getDefaultPresetFile().loadFileAsString().contains ("name=\"User Default\""));
}

TEST_F (PresetModelTest, PresetFolderIsCreatedOnlyWhereThereIsAMusicFolder)
{
    ASSERT_FALSE (getPresetFolder().exists());
    // createPresetFolder returns the folder it made.
    EXPECT_EQ (PresetModel::createPresetFolder(), getPresetFolder());
    EXPECT_TRUE (getPresetFolder().isDirectory());

    redirectMusicFolder (juce::File());
    // With no music folder, it returns an empty File and the list holds only the nine built-ins.
    EXPECT_EQ (PresetModel::createPresetFolder(), juce::File());
    model.rebuildList();
    EXPECT_EQ (model.list().size(), 9u);
}
} // namespace
