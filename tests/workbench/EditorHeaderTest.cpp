#include <gtest/gtest.h>

#include "FileSizeLimit.h"
#include "PermissionBits.h"
#include "PrivateFolder.h"
#include "workbench/DrevelEditor.h"

#include "tests/VirtualDisplay.h"

#include <sys/stat.h>

namespace
{
using namespace drevelry;

double& testNowMs()
{
    static double now = 1000.0;
    return now;
}

double testClock() { return testNowMs(); }

// The workbench on an engine without modules (its parameters are all there), with the desktop
// recorded and a clock the test moves with the audio it plays.
class WorkbenchHeader : public ::testing::Test
{
protected:
    struct Chooser
    {
        int flags = 0;
        DesktopActions::ChosenFile chosen;
    };

    struct Question
    {
        juce::String message;
        std::function<void (bool)> answered;
    };

    struct Menu
    {
        juce::PopupMenu menu;
        std::function<void (int)> callback;
    };

    struct Message
    {
        juce::String title, text;
    };

    void SetUp() override
    {
        folder = quorler::test::createPrivateFolder ("drevelry-workbench-header");
        ASSERT_TRUE (folder.isDirectory());
        // A documents folder of this test's own, not there yet.
        documentsBefore = DrevelEditor::defaultDrevelFolder().getParentDirectory();
        DrevelEditor::redirectDocumentsFolder (folder.getChildFile ("Documents"));
        testNowMs() = 1000.0;
        processor.setMillisecondClock (&testClock);
        processor.prepareToPlay (48000.0, 480);
        openEditor();
    }

    void TearDown() override
    {
        editor.reset();
        DrevelEditor::redirectDocumentsFolder (documentsBefore);
        folder.deleteRecursively();
    }

    void openEditor()
    {
        editor = std::make_unique<DrevelEditor> (processor);
        editor->desktop.copyText = [this] (const juce::String& text) { clipboard = text; };
        editor->desktop.pasteText = [this] { return clipboard; };
        editor->desktop.launchChooser = [this] (juce::FileChooser&, int flags, DesktopActions::ChosenFile chosen)
        { choosers.push_back ({ flags, std::move (chosen) }); };
        editor->desktop.askToConfirm = [this] (const juce::String&, const juce::String& message, const juce::String&,
                                               std::function<void (bool)> answered)
        { questions.push_back ({ message, std::move (answered) }); };
        editor->desktop.showMenu = [this] (juce::PopupMenu menu, juce::PopupMenu::Options, std::function<void (int)> callback)
        {
            menu.setLookAndFeel (nullptr);
            menus.push_back ({ std::move (menu), std::move (callback) });
        };
        editor->desktop.tell = [this] (juce::Component& over, const juce::String& title, const juce::String& text)
        {
            EXPECT_EQ (&over, editor.get());
            messages.push_back ({ title, text });
        };
    }

    float plain (const juce::String& id) const
    {
        auto* p = processor.parameter (id);
        return p->convertFrom0to1 (p->getValue());
    }

    void setPlain (const juce::String& id, float value)
    {
        auto* p = processor.parameter (id);
        p->setValueNotifyingHost (p->convertTo0to1 (value));
    }

    // Moves every parameter but the bypass to a legal value of its own, a different one for each seed.
    void scatterValues (int seed)
    {
        juce::Random random (seed);
        for (auto* p : processor.getParameters())
            if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p); ranged != processor.parameter ("global_bypass"))
            {
                const auto& range = ranged->getNormalisableRange();
                ranged->setValueNotifyingHost (range.convertTo0to1 (range.snapToLegalValue (range.convertFrom0to1 (random.nextFloat()))));
            }
    }

    void play (double seconds)
    {
        juce::AudioBuffer<float> buffer (2, 480);
        juce::MidiBuffer midi;
        for (int n = 0; n < (int) (seconds * 100.0); ++n)
        {
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < 480; ++i)
                    buffer.setSample (ch, i, 0.25f * std::sin (0.13f * (float) i));
            processor.processBlock (buffer, midi);
            testNowMs() += 10.0;
        }
    }

    const juce::TextButton& slotButton (int slot) const { return *editor->getHeaderButtons()[9 + (size_t) slot]; }
    juce::TextButton& loudMatchButton() const { return *const_cast<juce::TextButton*> (editor->getHeaderButtons()[8]); }

    juce::File saveThroughChooser (const juce::String& fileName)
    {
        editor->openSaveChooser();
        const auto chosen = choosers.back().chosen;
        chosen (folder.getChildFile (fileName));
        return juce::File (processor.getDocumentFile());
    }

    juce::File write (const juce::String& name, const std::string& bytes) const
    {
        const auto file = folder.getChildFile (name);
        EXPECT_TRUE (file.replaceWithData (bytes.data(), bytes.size()));
        return file;
    }

    juce::File folder, documentsBefore;
    DrevelProcessor processor { 0, 0 };
    std::unique_ptr<DrevelEditor> editor;
    juce::String clipboard;
    std::vector<Chooser> choosers;
    std::vector<Menu> menus;
    std::vector<Question> questions;
    std::vector<Message> messages;
};

TEST_F (WorkbenchHeader, CopyThenPasteRestoresEveryValueAndNamesTheDocumentPasted)
{
    scatterValues (1);
    const auto copied = processor.captureNormalisedValues();
    editor->copyState();
    scatterValues (2);
    editor->pasteState();

    const auto pasted = processor.captureNormalisedValues();
    const auto& parameters = processor.getParameters();
    for (size_t i = 0; i < copied.size(); ++i)
        EXPECT_NEAR (pasted[i], copied[i], 1e-4f) << dynamic_cast<juce::RangedAudioParameter*> (parameters[(int) i])->getParameterID();
    editor->refreshHeader();
    EXPECT_EQ (editor->getNameTag().name, "Pasted");
    EXPECT_FALSE (editor->getNameTag().modified);

    // Text with no line the engine can read sets nothing and keeps the document.
    processor.setDocumentInfo ("Kick bus", folder.getChildFile ("Kick bus.drevel").getFullPathName(), false);
    for (const auto* foreign : { "", "hello\nworld", "nonsense = 3" })
    {
        clipboard = foreign;
        editor->pasteState();
        EXPECT_EQ (processor.getDocumentName(), "Kick bus") << foreign;
        EXPECT_EQ (processor.captureNormalisedValues(), pasted) << foreign;
    }
}

TEST_F (WorkbenchHeader, SavesAndLoadsThroughTheChooser)
{
    setPlain ("mix", 0.25f);
    const auto saved = saveThroughChooser ("Snare room");
    ASSERT_EQ (choosers.size(), 1u);
    EXPECT_NE (choosers[0].flags & juce::FileBrowserComponent::saveMode, 0);
    EXPECT_NE (choosers[0].flags & juce::FileBrowserComponent::warnAboutOverwriting, 0);
    EXPECT_EQ (saved, folder.getChildFile ("Snare room.drevel"));
    EXPECT_TRUE (saved.existsAsFile());
    EXPECT_EQ (editor->getNameTag().name, "Snare room");

    setPlain ("mix", 0.75f);
    editor->refreshHeader();
    EXPECT_TRUE (editor->getNameTag().modified);

    // A cancelled dialog changes nothing.
    editor->openLoadChooser();
    EXPECT_NE (choosers.back().flags & juce::FileBrowserComponent::openMode, 0);
    choosers.back().chosen (juce::File());
    EXPECT_FLOAT_EQ (plain ("mix"), 0.75f);

    editor->openLoadChooser();
    choosers.back().chosen (saved);
    EXPECT_NEAR (plain ("mix"), 0.25f, 1e-4f);
    EXPECT_EQ (editor->getNameTag().name, "Snare room");
    EXPECT_FALSE (editor->getNameTag().modified);
}

// The dialog warns about the name as typed; the name the added extension makes is asked about
// before anything is written over.
TEST_F (WorkbenchHeader, SavingUnderANameThatGainsTheExtensionAsksBeforeReplacing)
{
    setPlain ("mix", 0.25f);
    const auto first = saveThroughChooser ("Kick");
    ASSERT_TRUE (first.existsAsFile());
    const auto firstText = first.loadFileAsString();
    EXPECT_TRUE (questions.empty());

    setPlain ("mix", 0.75f);
    saveThroughChooser ("Kick");
    ASSERT_EQ (questions.size(), 1u);
    EXPECT_TRUE (questions[0].message.contains ("Kick.drevel"));
    questions[0].answered (false);
    EXPECT_EQ (first.loadFileAsString(), firstText);

    saveThroughChooser ("Kick");
    ASSERT_EQ (questions.size(), 2u);
    questions[1].answered (true);
    EXPECT_NE (first.loadFileAsString(), firstText);
    EXPECT_FALSE (editor->getNameTag().modified);

    // The longest name a file may have is asked about shortened, as a message box shows names.
    const auto longest = juce::String::repeatedString ("k", 248);
    saveThroughChooser (longest);
    saveThroughChooser (longest);
    ASSERT_EQ (questions.size(), 3u);
    EXPECT_TRUE (questions[2].message.contains (juce::String::fromUTF8 ("\xe2\x80\xa6"))) << questions[2].message;
    EXPECT_TRUE (questions[2].message.endsWith ("k.drevel\" already exists. Replace it?")) << questions[2].message;
    EXPECT_LT (questions[2].message.length(), 80) << questions[2].message;
    questions[2].answered (false);

    // An answer that arrives after the editor has gone does nothing.
    saveThroughChooser ("Kick");
    ASSERT_EQ (questions.size(), 4u);
    const auto late = questions[3].answered;
    editor.reset();
    late (true);
}

TEST_F (WorkbenchHeader, FileArrowsStepThroughTheFolderInNaturalOrderAndWrap)
{
    for (const auto* name : { "take 10", "b", "take 2" })
    {
        setPlain ("out_gain", (float) juce::String (name).length());
        saveThroughChooser (name);
    }
    // Neither another extension nor one in other letter case is an engine file.
    folder.getChildFile ("c.DREVEL").replaceWithText ("mix = 0.5\n");
    folder.getChildFile ("notes.txt").replaceWithText ("mix = 0.5\n");
    folder.getChildFile ("sub.drevel").createDirectory();

    editor->openLoadChooser();
    choosers.back().chosen (folder.getChildFile ("b.drevel"));

    const std::pair<int, const char*> steps[] { { 1, "take 2" }, { 1, "take 10" }, { 1, "b" }, { -1, "take 10" },
                                                { -1, "take 2" }, { -1, "b" }, { -1, "take 10" } };
    for (const auto& [step, expected] : steps)
    {
        editor->stepDrevelFile (step);
        EXPECT_EQ (editor->getNameTag().name, expected) << step;
        EXPECT_FLOAT_EQ (plain ("out_gain"), (float) juce::String (expected).length()) << expected;
    }
}

// The framework lists "c.DREVEL" for the pattern everywhere; whether it is an engine file is the file
// system's call, as for the load dialog on Windows.
TEST (WorkbenchFileNames, TheArrowsTakeTheExtensionAsTheFileSystemComparesNames)
{
    struct Case
    {
        const char* name;
        bool caseSensitive, stepped;
    };
    const Case cases[] { { "take 2.drevel", true, true },          { "take 2.drevel", false, true },
                         { "c.DREVEL", true, false },              { "c.DREVEL", false, true },
                         { "Kick.Drevel", false, true },           { "notes.drevel.txt", false, false },
                         { ".DrevelrySave-0123abcd.drevel", false, false } };
    for (const auto& c : cases)
        EXPECT_EQ (DrevelEditor::isSteppedFileName (c.name, c.caseSensitive), c.stepped) << c.name << " " << c.caseSensitive;
}

// Settings left by an interrupted save are no settings of the user's, and a file that cannot be read
// is passed over with a word why, so that the arrows never stick at it.
TEST_F (WorkbenchHeader, FileArrowsSkipPartialSavesAndPassOverUnreadableFiles)
{
    for (const auto* name : { "a", "c" })
    {
        setPlain ("out_gain", name[0] == 'a' ? -1.0f : -3.0f);
        saveThroughChooser (name);
    }
    write (".a_temp1a2b3c4d.drevel", "out_gain = -7\r\n");
    write (".DrevelrySave-01234567.partial", "out_gain = -7\r\n");
    write ("b.drevel", std::string ((1u << 20) + 1, '#'));
    ASSERT_TRUE (messages.empty());

    editor->openLoadChooser();
    choosers.back().chosen (folder.getChildFile ("a.drevel"));
    const std::pair<int, const char*> steps[] { { 1, "c" }, { 1, "a" }, { -1, "c" }, { -1, "a" } };
    for (const auto& [step, expected] : steps)
    {
        editor->stepDrevelFile (step);
        EXPECT_EQ (editor->getNameTag().name, expected) << step;
    }
    // The steps from a up and from c down pass over b.
    ASSERT_EQ (messages.size(), 2u);
    EXPECT_EQ (messages[0].title, "Could Not Load");
    EXPECT_TRUE (messages[0].text.contains ("\"b.drevel\" is larger than")) << messages[0].text;
}

// A save that fails says why, and the document keeps its name, file and modified mark.
TEST_F (WorkbenchHeader, AFailedSaveTellsWhyAndKeepsTheDocumentModified)
{
    setPlain ("mix", 0.25f);
    const auto saved = saveThroughChooser ("Kept");
    setPlain ("mix", 0.75f);

    const auto locked = write ("Locked.drevel", "mix = 0.5\r\n");
    ASSERT_EQ (::chmod (locked.getFullPathName().toRawUTF8(), 0444), 0);
    ASSERT_TRUE (folder.getChildFile ("Folder.drevel").createDirectory().wasOk());
    write ("NotAFolder", "x");
    const std::pair<const char*, const char*> refused[] {
        { "Locked.drevel", "is read-only" }, { "Folder.drevel", "is a folder" }, { "NotAFolder/Inside.drevel", "does not exist" } };
    for (const auto& [name, reason] : refused)
    {
        const auto before = messages.size();
        saveThroughChooser (name);
        ASSERT_EQ (messages.size(), before + 1) << name;
        EXPECT_EQ (messages.back().title, "Could Not Save");
        EXPECT_TRUE (messages.back().text.contains (reason)) << messages.back().text;
        EXPECT_EQ (processor.getDocumentFile(), saved.getFullPathName());
        EXPECT_EQ (editor->getNameTag().name, "Kept");
        EXPECT_TRUE (editor->getNameTag().modified);
    }
    EXPECT_EQ (locked.loadFileAsString(), "mix = 0.5\r\n");

    // A cancelled dialog says nothing.
    const auto before = messages.size();
    editor->openSaveChooser();
    choosers.back().chosen (juce::File());
    EXPECT_EQ (messages.size(), before);
}

// Each save that fails names what failed, found from the failing call: a name longer than the file
// system allows (nothing stood there to replace), a folder that may not be written to, a full disk, a
// folder in the file's place, a folder that is not there. The name shows once, shortened in the
// middle when it is long.
TEST_F (WorkbenchHeader, EachFailedSaveNamesItsCauseAndTheNameOnce)
{
    const auto stem = juce::String::repeatedString ("k", 251) + "Last";
    const auto locked = folder.getChildFile ("Locked");
    ASSERT_TRUE (locked.createDirectory().wasOk());
    ASSERT_EQ (::chmod (locked.getFullPathName().toRawUTF8(), 0555), 0);
    ASSERT_TRUE (folder.getChildFile ("Folder.drevel").createDirectory().wasOk());

    // The name as shown: the text after an ellipsis ends it; a name shown whole has none.
    const auto ellipsis = juce::String::fromUTF8 ("\xe2\x80\xa6");
    struct Case
    {
        juce::String name, shown, cause;
        std::function<void (const std::function<void()>&)> around = [] (const std::function<void()>& save) { save(); };
    };
    const Case cases[] {
        { stem, "kkk" + ellipsis + "kLast.drevel", "Its name is longer than the file system allows." },
        { "Locked/Kick", "Kick.drevel", "There is no permission to write to its folder.",
          [] (const std::function<void()>& save)
          {
              const quorler::test::ScopedPermissionBitsHold bits;
              ASSERT_TRUE (bits.isActive());
              save();
          } },
        { "Full", "Full.drevel", "The disk is full.",
          [] (const std::function<void()>& save)
          {
              const quorler::test::ScopedFileSizeLimit fullDisk (1024);
              ASSERT_TRUE (fullDisk.isActive());
              save();
          } },
        { "Folder.drevel", "Folder.drevel", "It is a folder." },
        { "Gone/Kick.drevel", "Kick.drevel", "Its folder does not exist." },
    };
    for (const auto& c : cases)
    {
        messages.clear();
        c.around ([&] { saveThroughChooser (c.name); });
        ASSERT_EQ (messages.size(), 1u) << c.name;
        EXPECT_EQ (messages[0].title, "Could Not Save");
        const auto& text = messages[0].text;
        const auto end = c.shown.fromLastOccurrenceOf (ellipsis, false, false) + "\" was not saved. " + c.cause;
        EXPECT_TRUE (text.startsWith ("\"" + c.shown.upToFirstOccurrenceOf (ellipsis, false, false))) << text;
        EXPECT_TRUE (text.endsWith (end)) << text;
        EXPECT_EQ (text.indexOf (ellipsis), text.lastIndexOf (ellipsis)) << text;
        EXPECT_LT (text.length(), 60 + c.cause.length()) << text;
        EXPECT_EQ (processor.getDocumentName(), "Init");
    }
    EXPECT_EQ (locked.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
}

// The box that tells of a failed save lies inside the editor at its smallest and largest sizes, also
// when the editor shrinks under it; its text wraps inside it, above its button, and its icon is drawn
// whole.
TEST_F (WorkbenchHeader, TheMessageBoxLiesInsideTheEditorWithItsTextAndIconWhole)
{
    // The framework lays a message box out against the screen before it has a parent: it needs a display.
    constexpr const char* childMarker = "DREVELRY_WORKBENCH_MESSAGE_BOX_CHILD";
    if (std::getenv (childMarker) == nullptr)
        return quorler::test::runCurrentTestOnVirtualDisplay (childMarker);

    saveThroughChooser (juce::String::repeatedString ("k", 251) + "Last");
    ASSERT_EQ (messages.size(), 1u);

    const auto& limits = *editor->getConstrainer();
    const juce::Point<int> smallest (limits.getMinimumWidth(), limits.getMinimumHeight()),
        largest (limits.getMaximumWidth(), limits.getMaximumHeight());
    const std::pair<juce::Point<int>, juce::Point<int>> sizes[] { { smallest, smallest }, { largest, largest }, { largest, smallest } };
    for (const auto& [opened, shown] : sizes)
    {
        const auto where = opened.toString() + " then " + shown.toString();
        editor->setSize (opened.x, opened.y);
        std::unique_ptr<juce::AlertWindow> box (editor->getLookAndFeel().createAlertWindow (
            messages[0].title, messages[0].text, "OK", {}, {}, juce::MessageBoxIconType::WarningIcon, 1, editor.get()));
        editor->setSize (shown.x, shown.y);
        EXPECT_TRUE (editor->getLocalBounds().contains (editor->getLocalArea (box.get(), box->getLocalBounds())))
            << where << ": " << editor->getLocalArea (box.get(), box->getLocalBounds()).toString();

        // The icon is the box's only strongly coloured drawing, the title and message its only bright one.
        const auto picture = box->createComponentSnapshot (box->getLocalBounds());
        juce::Rectangle<int> icon, text;
        for (int y = 0; y < picture.getHeight(); ++y)
            for (int x = 0; x < picture.getWidth(); ++x)
            {
                const auto c = picture.getPixelAt (x, y);
                if (c.getRed() - c.getBlue() > 40)
                    icon = icon.getUnion ({ x, y, 1, 1 });
                else if (std::min ({ c.getRed(), c.getGreen(), c.getBlue() }) > 150)
                    text = text.getUnion ({ x, y, 1, 1 });
            }
        const auto inside = box->getLocalBounds().reduced (2);
        EXPECT_FALSE (icon.isEmpty()) << where;
        EXPECT_TRUE (inside.contains (icon)) << where << ": " << icon.toString() << " in " << inside.toString();
        EXPECT_TRUE (inside.contains (text)) << where << ": " << text.toString() << " in " << inside.toString();
        const auto children = box->getChildren();
        const auto button = std::find_if (children.begin(), children.end(),
                                          [] (auto* child) { return dynamic_cast<juce::TextButton*> (child) != nullptr; });
        ASSERT_NE (button, children.end()) << where;
        EXPECT_LT (text.getBottom(), (*button)->getY()) << where;
    }

    // A box left open goes with the editor, shown in its window as in a host.
    editor->setVisible (true);
    editor->addToDesktop (juce::ComponentPeer::windowAppearsOnTaskbar);
    DesktopActions::system().tell (*editor, messages[0].title, messages[0].text);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    ASSERT_EQ (juce::ModalComponentManager::getInstance()->getNumModalComponents(), 1);
    editor->removeFromDesktop();
    editor.reset();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    EXPECT_EQ (juce::ModalComponentManager::getInstance()->getNumModalComponents(), 0);
}

// A file that cannot be read says why, one gone since it was picked too; one in another encoding the
// framework reads loads.
TEST_F (WorkbenchHeader, LoadingTellsWhyAFileCannotBeRead)
{
    const auto latin1 = write ("Latin-1.drevel", "# caf\xe9\r\nmix = 0.25\r\n");
    const auto large = write ("Large.drevel", std::string ((1u << 20) + 1, '#'));
    const auto pipe = folder.getChildFile ("Pipe.drevel");
    ASSERT_EQ (::mkfifo (pipe.getFullPathName().toRawUTF8(), 0600), 0);

    editor->openLoadChooser();
    choosers.back().chosen (latin1);
    EXPECT_NEAR (plain ("mix"), 0.25f, 1e-4f);
    EXPECT_EQ (editor->getNameTag().name, "Latin-1");
    EXPECT_TRUE (messages.empty());

    const std::pair<juce::File, const char*> refused[] {
        { large, "is larger than" }, { pipe, "is not a regular file" }, { folder.getChildFile ("Gone.drevel"), "does not exist" } };
    for (const auto& [file, reason] : refused)
    {
        const auto before = messages.size();
        editor->openLoadChooser();
        choosers.back().chosen (file);
        ASSERT_EQ (messages.size(), before + 1) << file.getFileName();
        EXPECT_EQ (messages.back().title, "Could Not Load");
        EXPECT_TRUE (messages.back().text.contains (file.getFileName() + "\" " + reason)) << messages.back().text;
        EXPECT_EQ (editor->getNameTag().name, "Latin-1");
        EXPECT_NEAR (plain ("mix"), 0.25f, 1e-4f);
    }
}

// The dialogs start in the default folder while the document has no file, and create it first; a
// folder that cannot be created is told of, and the dialog opens all the same.
TEST_F (WorkbenchHeader, TheDefaultFolderIsCreatedWhenADialogFirstStartsThere)
{
    const auto defaultFolder = DrevelEditor::defaultDrevelFolder();
    ASSERT_FALSE (defaultFolder.getParentDirectory().exists());
    editor->openSaveChooser();
    EXPECT_TRUE (defaultFolder.isDirectory());
    choosers.back().chosen (defaultFolder.getChildFile ("First"));
    EXPECT_TRUE (defaultFolder.getChildFile ("First.drevel").existsAsFile());
    EXPECT_TRUE (messages.empty());

    // A file where the documents folder should be.
    DrevelEditor::redirectDocumentsFolder (write ("Documents file", "x"));
    processor.setDocumentInfo ("Init", {}, false);
    for (const bool saving : { true, false })
    {
        const auto before = choosers.size();
        saving ? editor->openSaveChooser() : editor->openLoadChooser();
        EXPECT_EQ (choosers.size(), before + 1);
        ASSERT_FALSE (messages.empty());
        EXPECT_EQ (messages.back().title, "Could Not Create Folder");
        EXPECT_TRUE (messages.back().text.contains (DrevelEditor::defaultDrevelFolder().getFullPathName())) << messages.back().text;
    }
    EXPECT_EQ (messages.size(), 2u);
}

TEST_F (WorkbenchHeader, SlotButtonsSwitchWithTheEnginesFadesAndCopyTo)
{
    play (0.2);
    setPlain ("mix", 0.5f);
    editor->slotClicked (1);
    EXPECT_EQ (processor.getSlotFadeState(), 1);
    EXPECT_TRUE (slotButton (0).getToggleState());

    std::vector<int> fadeStates;
    for (int k = 0; k < 20 && (processor.getActiveSlot() != 1 || processor.getSlotFadeState() != 0); ++k)
    {
        play (0.01);
        processor.pollSlotSwitch();
        fadeStates.push_back (processor.getSlotFadeState());
    }
    EXPECT_NE (std::find (fadeStates.begin(), fadeStates.end(), 3), fadeStates.end());
    EXPECT_EQ (processor.getSlotFadeState(), 0);
    editor->refreshHeader();
    EXPECT_TRUE (slotButton (1).getToggleState());
    EXPECT_FALSE (slotButton (0).getToggleState());

    // B began as a copy of A; moving it leaves A's value stored.
    setPlain ("mix", 0.9f);
    testNowMs() += 500.0;
    editor->slotClicked (0);
    EXPECT_NEAR (plain ("mix"), 0.5f, 1e-4f);
    editor->slotClicked (0);
    EXPECT_EQ (processor.getActiveSlot(), 0);

    // Copy to: the current slot's item is disabled; copying to C fills and undims it.
    EXPECT_TRUE ((bool) slotButton (2).getProperties()["dim"]);
    editor->showCopyToMenu();
    ASSERT_EQ (menus.size(), 1u);
    std::vector<std::pair<juce::String, bool>> items;
    for (juce::PopupMenu::MenuItemIterator it (menus[0].menu); it.next();)
        items.emplace_back (it.getItem().text, it.getItem().isEnabled);
    const std::vector<std::pair<juce::String, bool>> expected { { "Copy A to A", false }, { "Copy A to B", true },
                                                                { "Copy A to C", true }, { "Copy A to D", true } };
    EXPECT_EQ (items, expected);
    menus[0].callback (3);
    EXPECT_FALSE (processor.isSlotEmpty (2));
    EXPECT_FALSE ((bool) slotButton (2).getProperties()["dim"]);
    EXPECT_TRUE ((bool) slotButton (3).getProperties()["dim"]);
}

TEST_F (WorkbenchHeader, LoudMatchShowsEachSlotsLevelMatch)
{
    loudMatchButton().setToggleState (true, juce::dontSendNotification);
    editor->loudMatchClicked();
    EXPECT_TRUE (processor.isLoudMatch());
    EXPECT_EQ (slotButton (0).getButtonText(), "A --");
    EXPECT_EQ (slotButton (1).getButtonText(), "B");

    play (1.5);
    editor->refreshHeader();
    EXPECT_EQ (slotButton (0).getButtonText(), "A 0.0");

    // A louder B comes down to A's level.
    setPlain ("out_gain", 6.0f);
    editor->slotClicked (1);
    for (int k = 0; k < 40 && processor.getActiveSlot() != 1; ++k)
    {
        play (0.01);
        processor.pollSlotSwitch();
    }
    play (3.0);
    editor->refreshHeader();
    EXPECT_TRUE (slotButton (1).getButtonText().startsWith ("B* -")) << slotButton (1).getButtonText();

    loudMatchButton().setToggleState (false, juce::dontSendNotification);
    editor->loudMatchClicked();
    EXPECT_FALSE (processor.isLoudMatch());
    EXPECT_EQ (slotButton (0).getButtonText(), "A*");
    EXPECT_EQ (slotButton (1).getButtonText(), "B*");
}

TEST_F (WorkbenchHeader, InitNeedsTwoClicksAndResetsEveryParameterButTheBypass)
{
    scatterValues (3);
    processor.parameter ("global_bypass")->setValueNotifyingHost (1.0f);
    const auto before = processor.captureNormalisedValues();

    editor->initClicked();
    EXPECT_TRUE (editor->isInitArmed());
    EXPECT_EQ (editor->getHeaderButtons()[4]->getButtonText(), "Sure?");
    juce::MessageManager::getInstance()->runDispatchLoopUntil (2300);
    EXPECT_FALSE (editor->isInitArmed());
    EXPECT_EQ (editor->getHeaderButtons()[4]->getButtonText(), "Init");
    EXPECT_EQ (processor.captureNormalisedValues(), before);

    editor->initClicked();
    editor->initClicked();
    EXPECT_FALSE (editor->isInitArmed());
    EXPECT_EQ (editor->getHeaderButtons()[4]->getButtonText(), "Init");
    const auto after = processor.captureNormalisedValues();
    const auto& parameters = processor.getParameters();
    for (size_t i = 0; i < after.size(); ++i)
    {
        const auto id = dynamic_cast<juce::RangedAudioParameter*> (parameters[(int) i])->getParameterID();
        if (id.endsWith ("_on") || id.endsWith ("_solo"))
            EXPECT_EQ (plain (id), 0.0f) << id;
        else if (id == "out_gain")
            EXPECT_EQ (plain (id), 0.0f);
        else if (id == "mix")
            EXPECT_EQ (plain (id), 1.0f);
        else
            EXPECT_EQ (after[i], before[i]) << id;
    }
    EXPECT_EQ (plain ("global_bypass"), 1.0f);
    EXPECT_EQ (editor->getNameTag().name, "Init");
    EXPECT_FALSE (editor->getNameTag().modified);
}

// Each first click's disarm falls due two seconds after it, even when a second click came between
// and a new first click armed Init again: that arming then ends with the earlier click's disarm.
TEST_F (WorkbenchHeader, EveryFirstInitClickKeepsItsOwnDisarm)
{
    const auto start = juce::Time::getMillisecondCounter();
    const auto runUntil = [start] (juce::uint32 ms) {
        const auto elapsed = juce::Time::getMillisecondCounter() - start;
        if (elapsed < ms)
            juce::MessageManager::getInstance()->runDispatchLoopUntil ((int) (ms - elapsed));
    };

    editor->initClicked();
    runUntil (500);
    editor->initClicked();
    ASSERT_FALSE (editor->isInitArmed());
    runUntil (1000);
    editor->initClicked();
    const auto secondArming = juce::Time::getMillisecondCounter();
    EXPECT_TRUE (editor->isInitArmed());
    runUntil (2300);
    EXPECT_FALSE (editor->isInitArmed());
    EXPECT_LT (juce::Time::getMillisecondCounter() - secondArming, 2000u) << "too slow to tell the disarms apart";

    editor->initClicked();
    const auto thirdArming = juce::Time::getMillisecondCounter();
    runUntil (3300);
    EXPECT_FALSE (editor->isInitArmed());
    EXPECT_LT (juce::Time::getMillisecondCounter() - thirdArming, 2000u) << "too slow to tell the disarms apart";
    EXPECT_EQ (editor->getHeaderButtons()[4]->getButtonText(), "Init");
}

TEST_F (WorkbenchHeader, ClosingWithADialogAnArmedInitOrTheCopyMenuOpenLeavesNoCallbackBehind)
{
    const auto other = folder.getChildFile ("other.drevel");
    other.replaceWithText ("mix = 0.5\n");
    processor.setDocumentInfo ("Kept", {}, false);
    editor->openLoadChooser();
    editor->initClicked();
    editor->showCopyToMenu();
    ASSERT_NE (editor->getChooser(), nullptr);
    editor.reset();

    choosers.back().chosen (other);
    menus.back().callback (2);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (2300);

    EXPECT_EQ (processor.getDocumentName(), "Kept");
    EXPECT_TRUE (processor.isSlotEmpty (1));
}

} // namespace
