/*
 * Tests how the editor chooses and keeps its window width. First come the static rules that derive
 * a fit width, a default width and a settings key from a display. Then editors built on a real
 * processor read and write those widths in the settings file. The EditorSettings fixture deletes
 * that file around every test. Its storeOnDisk and readFromDisk helpers open their own
 * PropertiesFile, standing in for another instance or a hand edit. Stored widths are checked after
 * resizes bracketed by the constrainer's resizeStart and resizeEnd.
 */
#include "EditorTestSupport.h"
#include "HostileXml.h"

namespace
{
using namespace quorler::editortest;

// The display scale is 1, so every width in the table below is in that display's pixels.
juce::Displays::Display displayWith (juce::Rectangle<int> total, juce::Rectangle<int> user)
{
    juce::Displays::Display display {};
    display.totalArea = total;
    display.userArea = user;
    display.scale = 1.0;
    return display;
}

TEST (EditorSizing, WidthsAndKeysPerDisplay)
{
    struct Row
    {
        juce::Rectangle<int> total, user;
        int fit, defaultWidth;
        const char* key;
    };
    // Each default is 0.7 of the user area's height at 4:3: 1040 × 0.7 × 4 / 3 ≈ 971. On the 1024
    // by 768 display the 653 this gives is raised to 720. Each fit matches the user height less
    // 40, times 4 / 3, rounded down to a multiple of four: (1040 − 40) × 4 / 3 ≈ 1333 gives 1332.
    // The 4K row is held to 2400, and the portrait default of 933 is cut to its fit of 760.
    const Row rows[] {
        // A task bar of 40 pixels on a full-HD display: 1333 rounded down to 1332; 0.7 of the height.
        { { 0, 0, 1920, 1080 }, { 0, 0, 1920, 1040 }, 1332, 971, "uiW_1920x1080" },
        { { 0, 0, 1024, 768 }, { 0, 0, 1024, 700 }, 880, 720, "uiW_1024x768" },
        { { 0, 0, 3840, 2160 }, { 0, 0, 3840, 2120 }, 2400, 1979, "uiW_3840x2160" },
        // The key comes from the total area, on any display of the desktop.
        { { 1920, 0, 2560, 1440 }, { 1920, 0, 2560, 1400 }, 1812, 1307, "uiW_2560x1440" },
        // A narrow portrait display: the width, not the height, limits the fit.
        { { 0, 0, 800, 1280 }, { 0, 0, 800, 1000 }, 760, 760, "uiW_800x1280" },
        { { 0, 0, 0, 0 }, { 0, 0, 0, 0 }, 720, 720, "uiW_unknown" },
    };
    for (const auto& row : rows)
    {
        const auto display = displayWith (row.total, row.user);
        EXPECT_EQ (QuorlerEditor::fitWidthForScreen (&display), row.fit) << row.key;
        EXPECT_EQ (QuorlerEditor::defaultWidthForScreen (&display), row.defaultWidth) << row.key;
        EXPECT_EQ (QuorlerEditor::screenSizeKey (&display), row.key);
    }

    // No display: a user area of 2400 x 1800.
    EXPECT_EQ (QuorlerEditor::fitWidthForScreen (nullptr), 2344);
    EXPECT_EQ (QuorlerEditor::defaultWidthForScreen (nullptr), 1680);
    EXPECT_EQ (QuorlerEditor::screenSizeKey (nullptr), "uiW_unknown");
}

class EditorSettings : public ::testing::Test
{
protected:
    // Deleting the file on both ends gives each test an empty store and leaves nothing behind for
    // the next.
    EditorSettings() { editorSettingsFile().deleteFile(); }
    ~EditorSettings() override { editorSettingsFile().deleteFile(); }

    // Writes through its own PropertiesFile with the editor's options, so the value is on disk
    // before any editor built afterwards reads it.
    static void storeOnDisk (const juce::String& key, int width)
    {
        juce::PropertiesFile file (editorSettingsFile(), editorSettingsOptions());
        file.setValue (key, width);
        file.saveIfNeeded();
    }

    // Returns the string absent when the key is missing.
    static juce::var readFromDisk (const juce::String& key)
    {
        juce::PropertiesFile file (editorSettingsFile(), editorSettingsOptions());
        return file.getValue (key, "absent");
    }

    QuorlerProcessor processor;
};

TEST_F (EditorSettings, OpensAtTheStoredWidthWithinLimits)
{
    // Whatever display the test machine has (or none), the rules are those of that display.
    QuorlerEditor probe (processor);
    const auto* display = probe.displayForEditor();
    const auto key = QuorlerEditor::screenSizeKey (display);
    // The maximum is the fit but never below the 720 minimum, so on a small or absent display the
    // two limits coincide.
    const auto fit = std::max (QuorlerEditor::fitWidthForScreen (display), 720);
    EXPECT_EQ (probe.lastScreenKey, key);
    EXPECT_EQ (probe.getWidth(), QuorlerEditor::defaultWidthForScreen (display)) << "nothing stored yet";

    // Stored widths are clamped into 720 to fit: 100 and 719 open at 720, and 5000 opens at the
    // fit.
    const std::pair<int, int> storedAndOpened[] {
        { 960, std::min (960, fit) }, { 5000, fit }, { 100, 720 }, { 719, 720 }, { 720, 720 },
    };
    for (const auto& [stored, opened] : storedAndOpened)
    {
        storeOnDisk (key, stored);
        QuorlerEditor editor (processor);
        EXPECT_EQ (editor.getWidth(), opened) << "stored " << stored;
        // Height follows width at 4:3, so a width of 960 opens 720 high.
        EXPECT_EQ (editor.getHeight(), opened * 900 / 1200);
        EXPECT_EQ (editor.constrainer.getMaximumWidth(), fit);
        EXPECT_EQ (editor.constrainer.getMinimumWidth(), 720);
    }
}

// A settings file the screen for outside XML refuses reads as no settings and is left as it is, until
// a width is stored and the file is written anew.
TEST_F (EditorSettings, ARefusedFileReadsAsNoSettingsAndStaysUntilAWidthIsStored)
{
    const juce::String valid = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n\n<PROPERTIES>\n"
                               "  <VALUE name=\"uiW_unknown\" val=\"960\"/>\n</PROPERTIES>\n";
    ASSERT_TRUE (editorSettingsFile().getParentDirectory().createDirectory().wasOk());
    // Each hostile variant must be ignored on reading. The editor opens at the default width, and
    // the file's text is left unchanged byte for byte.
    for (const auto& [label, text] : quorler::test::hostileXml ("PROPERTIES", valid))
    {
        ASSERT_TRUE (editorSettingsFile().replaceWithText (text, false, false, nullptr));
        QuorlerEditor editor (processor);
        EXPECT_EQ (editor.getWidth(), QuorlerEditor::defaultWidthForScreen (editor.displayForEditor())) << label;
        EXPECT_EQ (editorSettingsFile().loadFileAsString(), text) << label;
    }

    QuorlerEditor editor (processor);
    const auto key = QuorlerEditor::screenSizeKey (editor.displayForEditor());
    // This bracketed resize writes the file anew, holding 960 under this display's key.
    editor.constrainer.resizeStart();
    editor.setSize (960, 720);
    editor.constrainer.resizeEnd();
    EXPECT_EQ ((int) readFromDisk (key), 960);
}

TEST_F (EditorSettings, ACornerResizeStoresTheNewWidthAtOnce)
{
    QuorlerEditor editor (processor);
    const auto key = QuorlerEditor::screenSizeKey (editor.displayForEditor());

    // The resize begins from 800, so ending at 960 is a change and gets written.
    editor.setSize (800, 600);
    editor.constrainer.resizeStart();
    editor.setSize (960, 720);
    editor.constrainer.resizeEnd();
    EXPECT_EQ ((int) readFromDisk (key), 960);

    // A resize that ends where it began stores nothing.
    storeOnDisk (key, 777);
    editor.constrainer.resizeStart();
    editor.setSize (1000, 750);
    editor.setSize (960, 720);
    editor.constrainer.resizeEnd();
    EXPECT_EQ ((int) readFromDisk (key), 777);
}

TEST_F (EditorSettings, InstancesKeepEachOthersEntries)
{
    QuorlerEditor first (processor);
    QuorlerEditor second (processor);
    const auto key = QuorlerEditor::screenSizeKey (first.displayForEditor());

    // Written after both had read the file: by another instance on another display.
    storeOnDisk ("uiW_2560x1440", 1500);

    first.constrainer.resizeStart();
    first.setSize (1200, 900);
    first.constrainer.resizeEnd();
    second.constrainer.resizeStart();
    second.setSize (1024, 768);
    second.constrainer.resizeEnd();

    EXPECT_EQ ((int) readFromDisk ("uiW_2560x1440"), 1500);
    // Both editors share one key, and the later write of 1024 is the one kept.
    EXPECT_EQ ((int) readFromDisk (key), 1024);
}

// Keys are told apart by letter case, as the framework's properties file with these options reads
// them: a key in other case (say, from a hand edit) is another key, left as it is.
TEST_F (EditorSettings, KeysInOtherLetterCaseAreOtherKeys)
{
    QuorlerEditor probe (processor);
    const auto key = QuorlerEditor::screenSizeKey (probe.displayForEditor());
    const auto defaultWidth = QuorlerEditor::defaultWidthForScreen (probe.displayForEditor());
    const auto otherCase = key.toUpperCase();
    ASSERT_NE (otherCase, key);
    // The other width and the resize target are both chosen to differ from the default. Opening at
    // the default then shows the upper-case entry was ignored, and the resize is a real change
    // that gets written.
    const auto otherWidth = defaultWidth == 800 ? 900 : 800;
    storeOnDisk (otherCase, otherWidth);

    QuorlerEditor editor (processor);
    EXPECT_EQ (editor.getWidth(), defaultWidth);
    editor.constrainer.resizeStart();
    editor.setSize (defaultWidth == 960 ? 1000 : 960, 720);
    editor.constrainer.resizeEnd();
    EXPECT_EQ ((int) readFromDisk (key), editor.getWidth());
    EXPECT_EQ ((int) readFromDisk (otherCase), otherWidth);
}

TEST (EditorSettingsFile, LivesInTheUsersConfigurationFolder)
{
    // The settings file sits in a Norvane folder inside the test folder, so the grandparent is
    // kept in order to restore the redirect.
    const auto testFolder = editorSettingsFile().getParentDirectory().getParentDirectory();
    const auto probe = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("settings-probe");
    // Clearing the redirect gives the user's file. The redirect is put back to the test folder
    // before any check, so later tests keep writing there.
    redirectEditorSettingsFolder (std::nullopt);
    const auto usersFile = editorSettingsFile();
    redirectEditorSettingsFolder (probe);
    const auto redirected = editorSettingsFile();
    redirectEditorSettingsFolder (testFolder);

    EXPECT_EQ (usersFile.getFileName(), "Quorler.settings");
    EXPECT_EQ (usersFile.getParentDirectory().getFileName(), "Norvane");
   #if JUCE_LINUX
    EXPECT_EQ (usersFile.getParentDirectory().getParentDirectory(), juce::File ("~/.config"));
   #endif
    // A redirect places the same Norvane/Quorler.settings path under the given folder.
    EXPECT_EQ (redirected, probe.getChildFile ("Norvane/Quorler.settings"));
}

TEST_F (EditorFixture, ScaleFollowsTheWidthAndMenusStayWithinLimits)
{
    // An overlay is installed to check that every resize keeps it covering the whole editor.
    editor->dialogOverlay = std::make_unique<juce::Component>();
    editor->addAndMakeVisible (*editor->dialogOverlay);
    // Scale is width over 1200, so 720 gives 0.6 and 2400 gives 2.0. The menu look-and-feel scale
    // is held between 0.8 and 1.5.
    const std::tuple<int, float, float> rows[] { { 720, 0.6f, 0.8f }, { 960, 0.8f, 0.8f }, { 1200, 1.0f, 1.0f },
                                                 { 1500, 1.25f, 1.25f }, { 2400, 2.0f, 1.5f } };
    for (const auto& [width, scale, menuScale] : rows)
    {
        editor->setSize (width, width * 900 / 1200);
        EXPECT_FLOAT_EQ (editor->scale, scale);
        EXPECT_FLOAT_EQ (editor->lnf->scale, menuScale);
        EXPECT_EQ (editor->dialogOverlay->getBounds(), editor->getLocalBounds());
    }
}
} // namespace
