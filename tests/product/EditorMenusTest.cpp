/*
 * Tests the editor's window-size menu and about menu through EditorFixture. The fixture supplies
 * an editor and a desktop recorder that captures menus (with their options and callbacks), opened
 * URLs and revealed files instead of showing them. itemsOf flattens a menu into plain records, so
 * tests can compare ids, text and flags. Menus are either built directly or opened by mouseDown
 * and then read from the recorder. Window-size choices are stored per display in the editor
 * settings file.
 */
#include "EditorTestSupport.h"

#include "editor/EditorArt.h"

#include <optional>

#include <sys/stat.h>

namespace
{
using namespace quorler::editortest;

struct MenuItem
{
    int id;
    juce::String text;
    // header is true for any item with a custom component, which is how the look-and-feel adds
    // section headers.
    bool enabled, ticked, header, separator;
};

std::vector<MenuItem> itemsOf (const juce::PopupMenu& menu)
{
    std::vector<MenuItem> items;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        const auto& item = it.getItem();
        items.push_back ({ item.itemID, item.text, item.isEnabled, item.isTicked, item.customComponent != nullptr,
                           item.isSeparator });
    }
    return items;
}

// Callers first assert that a menu was recorded, since this reads the most recent one.
juce::PopupMenu::Options lastMenuOptions (const DesktopRecorder& desktop)
{
    return desktop.menus.back().options;
}

TEST_F (EditorFixture, WindowSizeMenuTicksAndDisablesByTheDisplay)
{
    struct Case
    {
        // width is the current editor width, fit the width the "Fit this screen" choice gives, and
        // defaultWidth the display's default width.
        int width, fit, defaultWidth;
        std::array<bool, 5> enabled;
        std::optional<int> tickedChoice; // 1..5
        bool fitTicked;
    };
    // The choices are 720, 960, 1200, 1500 and 1800 wide. A choice wider than fit is disabled
    // unless the window is within 7 pixels of it, as 1493 is of 1500. The tick goes to a choice
    // within 7 pixels (1195 → Large), and 1192 is 8 away, so nothing is ticked. An exact default
    // width ticks "Fit this screen".
    const Case cases[] {
        { 1200, 1332, 971, { true, true, true, false, false }, 3, false },
        // Within 7 pixels of a choice too large for the display: still enabled, ticked.
        { 1493, 1332, 971, { true, true, true, true, false }, 4, false },
        { 1195, 1332, 971, { true, true, true, false, false }, 3, false },
        { 1192, 1332, 971, { true, true, true, false, false }, std::nullopt, false },
        { 971, 1332, 971, { true, true, true, false, false }, std::nullopt, true },
        // Medium wins over the display's default, although 965 is within 7 of 971 too.
        { 965, 1332, 971, { true, true, true, false, false }, 2, false },
        { 1800, 2344, 1680, { true, true, true, true, true }, 5, false },
    };
    const char* const labels[] { "Small  (60%)", "Medium  (80%)", "Large  (100%)", "X-Large  (125%)", "XX-Large  (150%)" };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.width);
        // The height keeps the 1200 × 900 proportion, using integer division.
        editor->setSize (c.width, c.width * 900 / 1200);
        const auto items = itemsOf (editor->makeWindowSizeMenu (c.fit, c.defaultWidth));
        // The menu has a header, five choices, a separator and the fit item, in that order.
        ASSERT_EQ (items.size(), 8u);
        EXPECT_TRUE (items[0].header);
        EXPECT_EQ (items[0].text, "Window size");
        for (int i = 0; i < 5; ++i)
        {
            const auto& item = items[(size_t) i + 1];
            EXPECT_EQ (item.id, i + 1);
            EXPECT_EQ (item.enabled, c.enabled[(size_t) i]);
            // A disabled choice carries the suffix; an enabled one shows its label alone.
            EXPECT_EQ (item.text, juce::String (labels[i]) + (item.enabled ? "" : "  - doesn't fit this screen"));
            EXPECT_EQ (item.ticked, c.tickedChoice == i + 1);
        }
        EXPECT_TRUE (items[6].separator);
        EXPECT_EQ (items[7].id, 6);
        EXPECT_EQ (items[7].text, "Fit this screen");
        EXPECT_TRUE (items[7].enabled);
        EXPECT_EQ (items[7].ticked, c.fitTicked);
    }
}

TEST_F (EditorFixture, WindowSizeMenuOpensUnderItsButtonFromAnyRightClick)
{
    const std::pair<const char*, juce::ModifierKeys> clicks[] {
        { "window-size button", juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier) },
        { "right click", juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier) },
    };
    for (const auto width : { 1200, 720, 2400 })
    {
        editor->setSize (width, width * 900 / 1200);
        for (const auto& [name, mods] : clicks)
        {
            SCOPED_TRACE (juce::String (name) + " at " + juce::String (width));
            desktop.menus.clear();
            // A left click must land on the window-size button, while a right click works
            // anywhere, so each uses its own point.
            const auto at = juce::String (name) == "right click" ? juce::Point<float> (600, 880) : juce::Point<float> (1100, 60);
            editor->mouseDown (mouseAt (*editor, at, mods));
            ASSERT_EQ (desktop.menus.size(), 1u);
            EXPECT_EQ (itemsOf (desktop.menus[0].menu)[0].text, "Window size");

            const auto s = editor->scale;
            // The menu's look-and-feel scale is the editor scale clamped to the range 0.8 to 1.5.
            const auto menuScale = juce::jlimit (0.8f, 1.5f, s);
            EXPECT_FLOAT_EQ (editor->lnf->scale, menuScale);

            // The widest of the header and the six items, plus the border on both sides.
            const juce::PopupMenu::Options plain;
            int widest = 0, w = 0, h = 0;
            editor->lnf->getIdealPopupMenuSectionHeaderSizeWithOptions ("Window size", widest, h);
            for (const auto& item : itemsOf (desktop.menus[0].menu))
                if (! item.header && ! item.separator)
                {
                    editor->lnf->getIdealPopupMenuItemSizeWithOptions (item.text, false, 0, w, h, plain);
                    widest = std::max (widest, w);
                }
            // The minimum width is the widest ideal header or item width, plus on each side the
            // scaled 8-pixel border plus 2; at menu scale 1.0 that adds 20.
            const auto menuWidth = 2 * (juce::roundToInt (8.0f * menuScale) + 2) + widest;

            const auto options = lastMenuOptions (desktop);
            EXPECT_EQ (options.getTargetComponent(), editor.get());
            EXPECT_EQ (options.getMinimumWidth(), menuWidth);
            const auto area = options.getTargetScreenArea();
            // The target area is the button's rectangle in scaled editor coordinates, with x and
            // width rounded separately. Its width is forced to the menu width while the right edge
            // stays at the button's right edge.
            EXPECT_EQ (area.getRight(), juce::roundToInt (1079 * s) + juce::roundToInt (87 * s));
            EXPECT_EQ (area.getWidth(), menuWidth);
            EXPECT_EQ (area.getY(), juce::roundToInt (45 * s));
            EXPECT_EQ (area.getHeight(), juce::roundToInt (33 * s));
        }
    }
}

class WindowSizeChoiceTest : public EditorFixture
{
protected:
    // The settings file is deleted before and after each test, so no stored width leaks between
    // tests.
    WindowSizeChoiceTest() { editorSettingsFile().deleteFile(); }
    ~WindowSizeChoiceTest() override { editorSettingsFile().deleteFile(); }

    juce::var storedWidth() const
    {
        juce::PropertiesFile file (editorSettingsFile(), editorSettingsOptions());
        // Returns "absent" when nothing is stored under this display's key.
        return file.getValue (QuorlerEditor::screenSizeKey (editor->displayForEditor()), "absent");
    }
};

TEST_F (WindowSizeChoiceTest, AChoiceSizesTheWindowAndIsStoredForTheDisplay)
{
    const auto defaultWidth = QuorlerEditor::defaultWidthForScreen (editor->displayForEditor());
    // Ids 1 to 5 give fixed widths, and 6 gives the display's default width.
    const std::pair<int, int> choices[] { { 1, 720 }, { 2, 960 }, { 3, 1200 }, { 4, 1500 }, { 5, 1800 }, { 6, defaultWidth } };
    for (const auto& [id, width] : choices)
    {
        editor->handleWindowSizeResult (id);
        EXPECT_EQ (editor->getWidth(), width) << id;
        EXPECT_EQ (editor->getHeight(), width * 900 / 1200) << id;
        EXPECT_EQ (storedWidth().toString(), juce::String (width)) << id;
    }

    // A full-HD display with a task bar: its default width 971 and the height that goes with it.
    EXPECT_EQ (QuorlerEditor::widthForWindowSizeResult (6, 971), 971);
    // 971 × 900 / 1200 = 728.25, which integer division truncates to 728.
    EXPECT_EQ (QuorlerEditor::heightForWidth (971), 728);

    // Dismissed (0) or unknown: nothing changes, nothing is stored.
    editorSettingsFile().deleteFile();
    editor->setSize (1000, 750);
    // 0 is a dismissed menu; 7 and -1 are outside the known ids.
    for (const auto id : { 0, 7, -1 })
    {
        editor->handleWindowSizeResult (id);
        EXPECT_EQ (editor->getWidth(), 1000);
        EXPECT_EQ (storedWidth().toString(), "absent");
    }

    // A menu that answers after its editor was closed does nothing.
    editor->showWindowSizeMenu();
    const auto callback = desktop.menus.back().callback;
    editor.reset();
    // The callback outlives the editor here; the test passes only if invoking it after the reset
    // neither crashes nor touches the destroyed editor.
    callback (3);
}

TEST_F (EditorFixture, AboutMenuShowsTheVersionAndOpensTheHelpPage)
{
    editor->setSize (1500, 1125);
    editor->mouseDown (mouseAt (*editor, { 1030, 58 }));
    ASSERT_EQ (desktop.menus.size(), 1u);

    const auto items = itemsOf (desktop.menus[0].menu);
    ASSERT_EQ (items.size(), 3u);
    EXPECT_EQ (items[0].id, 2);
    EXPECT_EQ (items[0].text, "Version 1.0.1");
    EXPECT_FALSE (items[0].enabled);
    EXPECT_EQ (items[1].id, 3);
    EXPECT_EQ (items[1].text, "Getting started");
    EXPECT_TRUE (items[1].enabled);
    EXPECT_EQ (items[2].id, 4);
    EXPECT_EQ (items[2].text, QuorlerEditor::makerItemText);
    EXPECT_TRUE (items[2].enabled);

    const auto s = 1.25f;
    const auto area = lastMenuOptions (desktop).getTargetScreenArea();
    // At width 1500 the scale is 1.25, so the about button's rectangle is scaled by it, with x and
    // width rounded separately.
    EXPECT_EQ (area.getRight(), juce::roundToInt (1012.93f * s) + juce::roundToInt (49.57f * s));
    EXPECT_EQ (area.getY(), juce::roundToInt (40.8f * s));
    EXPECT_EQ (area.getHeight(), juce::roundToInt (36.0f * s));
    EXPECT_EQ (area.getWidth(), lastMenuOptions (desktop).getMinimumWidth());

    // Help and maker entries open the page shipped inside the plug-in, as a local file.
    for (const auto id : { 3, 4 })
    {
        desktop.openedUrls.clear();
        desktop.menus[0].callback (id);
        ASSERT_EQ (desktop.openedUrls.size(), 1u) << id;
        const auto& url = desktop.openedUrls[0];
        ASSERT_TRUE (url.isLocalFile());
        const auto page = url.getLocalFile();
        EXPECT_EQ (page.getParentDirectory(), editorSettingsFile().getParentDirectory());
        EXPECT_TRUE (page.loadFileAsString().contains ("Getting started"));
    }

    // A page changed on disk is written anew; a pipe in its place is replaced without being waited on.
    installHelpPage().replaceWithText ("stale");
    EXPECT_TRUE (installHelpPage().loadFileAsString().contains ("Getting started"));
    const auto installed = installHelpPage();
    ASSERT_TRUE (installed.deleteFile());
    // mkfifo returns 0 when the pipe was created; installHelpPage must then return the same path
    // with a regular file holding the page, without blocking on the pipe.
    ASSERT_EQ (::mkfifo (installed.getFullPathName().toRawUTF8(), 0600), 0);
    EXPECT_EQ (installHelpPage(), installed);
    EXPECT_TRUE (installed.existsAsFile() && installed.loadFileAsString().contains ("Getting started"));

    desktop.openedUrls.clear();
    // Id 2 is the disabled version line, and 0 and 5 name no entry; none of them opens or reveals
    // anything.
    for (const auto id : { 0, 2, 5 })
        editor->handleAboutMenuResult (id);
    EXPECT_TRUE (desktop.openedUrls.empty());
    EXPECT_TRUE (desktop.revealedFiles.empty());
}
} // namespace
