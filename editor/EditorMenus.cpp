/*
 * Builds and shows the editor's window-size and about pop-up menus, and writes the bundled help
 * page to disk so that a browser can open it. Each show method builds its menu, applies the
 * look-and-feel at the clamped editor scale, measures a width from the item texts, and places the
 * menu in an area whose right edge matches the control's. It then hands the menu to
 * desktop.showMenu with a SafePointer-guarded callback, which maps the chosen item id to a width
 * or to opening the help page.
 */
#include "editor/EditorArt.h"
#include "editor/QuorlerEditor.h"
#include "modules/dsp/GuardedFiles.h"

#include "QuorlerResources.h"

namespace
{
const char* const helpPageName = "QuorlerHelp.html";
const char* const windowSizeHeader = "Window size";
const char* const fitScreenText = "Fit this screen";
const char* const tooLargeSuffix = "  - doesn't fit this screen";
// Stands for the version item when the about menu is measured, so that its width never depends on
// the version's digits.
const char* const versionMeasureText = "Version 0.0.00";
// Used both as the menu item and in the width measurement of the about menu.
const char* const helpItemText = "Getting started";

// A choice is the window's size when the window is within this many pixels of it.
constexpr int sizeTolerance = 8;
} // namespace

juce::File installHelpPage()
{
    // The help page's bytes as built into the binary resources.
    const juce::MemoryBlock page (QuorlerResources::QuorlerHelp_html, (size_t) QuorlerResources::QuorlerHelp_htmlSize);
    // Tries the editor settings folder first, then the temporary folder; the first folder that
    // yields a matching or freshly written file wins.
    for (const auto& folder : { editorSettingsFile().getParentDirectory(),
                                juce::File::getSpecialLocation (juce::File::tempDirectory) })
    {
        // The folder may be the shared temporary one, where anyone can leave a pipe or a huge file
        // under the page's name: only a regular file of the page's size is read.
        const auto file = folder.getChildFile (helpPageName);
        // An existing file is reused only when it reads back byte for byte equal to the bundled
        // page, so it is not rewritten.
        if (const auto existing = drevelry::readRegularFile (file, (juce::int64) page.getSize());
            existing.wasRead() && existing.bytes == page)
            return file;
        // If the folder cannot be created or the write fails, the loop moves on to the next
        // folder.
        if (folder.createDirectory().wasOk() && file.replaceWithData (page.getData(), page.getSize()))
            return file;
    }
    // An empty File when both folders fail; handleAboutMenuResult then opens nothing.
    return {};
}

// The menus follow the editor's scale only between 0.8 and 1.5.
void QuorlerEditor::updateLookAndFeelScale() { lnf->scale = juce::jlimit (0.8f, 1.5f, scale); }

int QuorlerEditor::menuWidthFor (const juce::StringArray& itemTexts, const juce::String& header) const
{
    // Default options, used only for measuring.
    const juce::PopupMenu::Options options;
    int widest = 0, width = 0, height = 0;
    if (header.isNotEmpty())
    {
        // The header's width is where the widest value starts, so a header wider than every item
        // sets the width.
        lnf->getIdealPopupMenuSectionHeaderSizeWithOptions (header, width, height);
        widest = width;
    }
    for (const auto& text : itemTexts)
    {
        lnf->getIdealPopupMenuItemSizeWithOptions (text, false, 0, width, height, options);
        widest = std::max (widest, width);
    }
    // Border plus 2 pixels on each side: a border of 3 and a widest item of 150 give 2 x (3 + 2) +
    // 150 = 160.
    return 2 * (lnf->getPopupMenuBorderSizeWithOptions (options) + 2) + widest;
}

juce::Rectangle<int> QuorlerEditor::menuAreaUnder (juce::Rectangle<float> control, int menuWidth) const
{
    const auto s = scale;
    // Each of x and width is scaled and rounded on its own before they are added to give the right
    // edge.
    const auto right = juce::roundToInt (control.getX() * s) + juce::roundToInt (control.getWidth() * s);
    // The area starts menuWidth left of the right edge; a negative width is raised to 0.
    return localAreaToGlobal (juce::Rectangle<int> (right - menuWidth, juce::roundToInt (control.getY() * s),
                                                    std::max (menuWidth, 0), juce::roundToInt (control.getHeight() * s)));
}

//==============================================================================
juce::PopupMenu QuorlerEditor::makeWindowSizeMenu (int fitWidth, int defaultWidth) const
{
    const auto width = getWidth();
    juce::PopupMenu menu;
    QuorlLnf::addSectionHeader (menu, windowSizeHeader);

    bool anyTicked = false;
    for (size_t i = 0; i < windowSizeChoices.size(); ++i)
    {
        const auto& choice = windowSizeChoices[i];
        const auto ticked = std::abs (width - choice.width) < sizeTolerance;
        // A size stays selectable if it is the current one, even when the screen is too small for
        // it; otherwise the label gets the too-large suffix.
        const auto enabled = ticked || fitWidth >= choice.width;
        anyTicked = anyTicked || ticked;
        // Ids start at 1 because a dismissed JUCE pop-up reports 0; widthForWindowSizeResult
        // subtracts the 1 again.
        menu.addItem ((int) i + 1, juce::String (choice.label) + (enabled ? "" : tooLargeSuffix), enabled, ticked);
    }

    menu.addSeparator();
    // Fit this screen is ticked only when no listed size matched and the window is within the
    // tolerance of the screen's default width.
    menu.addItem (fitScreenItemId, fitScreenText, true, ! anyTicked && std::abs (width - defaultWidth) < sizeTolerance);
    return menu;
}

std::optional<int> QuorlerEditor::widthForWindowSizeResult (int result, int defaultWidth)
{
    // Any other result, such as 0 for a dismissed menu, leaves the size unchanged.
    if (result >= 1 && result <= (int) windowSizeChoices.size())
        return windowSizeChoices[(size_t) result - 1].width;
    if (result == fitScreenItemId)
        return defaultWidth;
    return std::nullopt;
}

void QuorlerEditor::showWindowSizeMenu()
{
    const auto* display = displayForEditor();
    auto menu = makeWindowSizeMenu (fitWidthForScreen (display), defaultWidthForScreen (display));
    updateLookAndFeelScale();
    menu.setLookAndFeel (lnf.get());

    juce::StringArray texts;
    // Only plain text items are measured, suffixes included; the header is measured through the
    // header argument instead.
    for (juce::PopupMenu::MenuItemIterator items (menu); items.next();)
        if (items.getItem().customComponent == nullptr && ! items.getItem().isSeparator)
            texts.add (items.getItem().text);
    const auto width = menuWidthFor (texts, windowSizeHeader);

    // The callback runs after the menu closes, when the editor may already be gone; the
    // SafePointer is then null and the result is dropped.
    desktop.showMenu (std::move (menu),
                      juce::PopupMenu::Options()
                          .withTargetComponent (this)
                          .withTargetScreenArea (menuAreaUnder (editorArt::windowSizeButtonArea.toFloat(), width))
                          .withMinimumWidth (width),
                      [safe = juce::Component::SafePointer<QuorlerEditor> (this)] (int result)
                      {
                          if (safe != nullptr)
                              safe->handleWindowSizeResult (result);
                      });
}

void QuorlerEditor::handleWindowSizeResult (int result)
{
    if (const auto width = widthForWindowSizeResult (result, defaultWidthForScreen (displayForEditor())))
    {
        // The height follows from the width, and the new width is remembered for this screen.
        setSize (*width, heightForWidth (*width));
        storeWidthForScreen();
    }
}

//==============================================================================
juce::PopupMenu QuorlerEditor::makeAboutMenu() const
{
    juce::PopupMenu menu;
    // Shown disabled; leading v characters are trimmed, so "v1.2.3" becomes "Version 1.2.3".
    menu.addItem (aboutVersionItemId, "Version " + juce::String (versionText).trimCharactersAtStart ("v"), false);
    menu.addItem (aboutHelpItemId, helpItemText);
    menu.addItem (aboutMakerItemId, makerItemText);
    return menu;
}

void QuorlerEditor::showAboutMenu()
{
    auto menu = makeAboutMenu();
    updateLookAndFeelScale();
    menu.setLookAndFeel (lnf.get());
    const auto width = menuWidthFor ({ versionMeasureText, helpItemText, makerItemText }, {});

    desktop.showMenu (std::move (menu),
                      juce::PopupMenu::Options()
                          .withTargetComponent (this)
                          .withTargetScreenArea (menuAreaUnder (editorArt::logoHotspot, width))
                          .withMinimumWidth (width),
                      [safe = juce::Component::SafePointer<QuorlerEditor> (this)] (int result)
                      {
                          if (safe != nullptr)
                              safe->handleAboutMenuResult (result);
                      });
}

void QuorlerEditor::handleAboutMenuResult (int result)
{
    // The help page tells about the maker as well: both entries open it.
    if (result != aboutHelpItemId && result != aboutMakerItemId)
        return;
    // A default File means neither folder could hold the page, so no URL is opened.
    if (const auto page = installHelpPage(); page != juce::File())
        desktop.openUrl (juce::URL (page));
}
