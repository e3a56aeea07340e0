/*
 * Tests the editor's look-and-feel class QuorlLnf and the UI font helpers. It queries colours,
 * fonts and sizes, and it also paints into offscreen images and reads pixels back. Colour tests
 * compare ARGB integers against the three interface colours. Font tests measure glyph outlines and
 * string widths. Menu and button tests set the look-and-feel's public scale field before each
 * query, so every result depends on the scale set just before it.
 */
#include <gtest/gtest.h>

#include "editor/QuorlLnf.h"

#include <functional>

namespace
{
using juce::Colour;

// Builds the translucent expectations in the tables below by replacing only the alpha byte and
// keeping the RGB; for example alpha (colourAmber, 140) is amber at 140 of 255.
Colour alpha (Colour c, int a) { return c.withAlpha ((juce::uint8) a); }

// Pins the palette to exact ARGB values, so any change to the constants shows up here as well as
// in every widget row that uses them.
TEST (QuorlLnf, InterfaceColours)
{
    EXPECT_EQ (colourCream.getARGB(), 0xFFF0EDE1u);
    EXPECT_EQ (colourAmber.getARGB(), 0xFFE0A040u);
    EXPECT_EQ (colourInk.getARGB(), 0xFF2A2724u);
}

TEST (QuorlLnf, WidgetColours)
{
    using namespace juce;
    // Pairs a JUCE colour ID with its expected colour; name is streamed into the failure message,
    // so a single loop still reports which widget differs.
    struct Row
    {
        const char* name;
        int id;
        Colour expected;
    };
    const Row rows[] {
        { "TextEditor background", TextEditor::backgroundColourId, colourCream },
        { "TextEditor text", TextEditor::textColourId, colourInk },
        { "TextEditor highlight", TextEditor::highlightColourId, alpha (colourAmber, 140) },
        { "TextEditor highlighted text", TextEditor::highlightedTextColourId, colourInk },
        { "TextEditor outline", TextEditor::outlineColourId, colourInk },
        { "TextEditor focused outline", TextEditor::focusedOutlineColourId, colourInk },
        { "caret", CaretComponent::caretColourId, Colour (0xFFC28B37) }, // amber darker(0.15), truncated
        { "TextButton", TextButton::buttonColourId, colourCream },
        { "TextButton on", TextButton::buttonOnColourId, colourAmber },
        { "TextButton text off", TextButton::textColourOffId, colourInk },
        { "TextButton text on", TextButton::textColourOnId, colourInk },
        { "AlertWindow background", AlertWindow::backgroundColourId, colourCream },
        { "AlertWindow text", AlertWindow::textColourId, colourInk },
        { "AlertWindow outline", AlertWindow::outlineColourId, colourInk },
        { "ComboBox background", ComboBox::backgroundColourId, colourCream },
        { "ComboBox text", ComboBox::textColourId, colourInk },
        { "ComboBox outline", ComboBox::outlineColourId, colourInk },
        { "ComboBox arrow", ComboBox::arrowColourId, colourInk },
        { "ComboBox focused outline", ComboBox::focusedOutlineColourId, colourInk },
        { "Label text", Label::textColourId, colourInk },
        { "ToggleButton text", ToggleButton::textColourId, colourInk },
        { "ToggleButton tick", ToggleButton::tickColourId, colourInk },
        { "ToggleButton tick disabled", ToggleButton::tickDisabledColourId, alpha (colourInk, 89) },
        { "ListBox background", ListBox::backgroundColourId, colourCream },
        { "ListBox text", ListBox::textColourId, colourInk },
        { "ListBox outline", ListBox::outlineColourId, colourInk },
        { "ScrollBar thumb", ScrollBar::thumbColourId, alpha (colourInk, 115) },
        { "ResizableWindow background", ResizableWindow::backgroundColourId, colourCream },
        { "DocumentWindow text", DocumentWindow::textColourId, colourInk },
        { "PopupMenu background", PopupMenu::backgroundColourId, alpha (colourCream, 252) },
        { "PopupMenu text", PopupMenu::textColourId, colourInk },
        { "PopupMenu header text", PopupMenu::headerTextColourId, colourInk },
        { "PopupMenu highlighted background", PopupMenu::highlightedBackgroundColourId, colourAmber },
        { "PopupMenu highlighted text", PopupMenu::highlightedTextColourId, colourInk },
    };

    // The colours are read from a default-constructed look-and-feel, not from a component, so only
    // the look-and-feel's own colour table is checked.
    QuorlLnf lnf;
    for (const auto& row : rows)
        EXPECT_EQ (lnf.findColour (row.id).getARGB(), row.expected.getARGB()) << row.name;
}

// Lays the text out at the origin, turns the glyphs into one outline path and returns that path's
// bounding height; this is the height of the ink actually drawn, not the font's nominal line
// height, so for "H" it is the cap height.
float glyphHeight (const juce::Font& font, const juce::String& text)
{
    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText (font, text, 0.0f, 0.0f);
    juce::Path outline;
    glyphs.createPath (outline);
    return outline.getBounds().getHeight();
}

// Sizes are em sizes: Jost's capitals stand 0.7 em tall, whatever the face's line height.
TEST (UiFonts, SizeIsTheEmAndTrackingIsInTheSameUnits)
{
    // At size 100 the capital stands 70 tall, which shows that the size argument is the em; the
    // 0.5 tolerance absorbs outline rounding.
    EXPECT_NEAR (glyphHeight (getUiFont (100.0f), "H"), 70.0f, 0.5f);
    EXPECT_NEAR (glyphHeight (getUiFontSemiBold (100.0f, 0.0f), "H"), 70.0f, 0.5f);
    // 25 × 0.7 = 17.5, and a tracking of 2.4 leaves the height unchanged.
    EXPECT_NEAR (glyphHeight (getUiFontTracked (25.0f, 2.4f), "H"), 17.5f, 0.2f);

    const juce::String text ("QUORLER");
    // Tracking must add exactly `tracking` pixels per character: "QUORLER" has 7 letters, so at
    // size 25 with tracking 2.4 the tracked string is 16.8 wider than the plain one. This shows
    // tracking is in the same pixel units as the size and is not a fraction of the em.
    for (const auto& [size, tracking] : { std::pair { 25.0f, 2.4f }, std::pair { 17.0f, 1.2f }, std::pair { 13.0f, 2.0f } })
    {
        const auto plainWidth = getUiFont (size).getStringWidthFloat (text);
        EXPECT_NEAR (getUiFontTracked (size, tracking).getStringWidthFloat (text) - plainWidth,
                     tracking * (float) text.length(), 0.01f)
            << size;
        // The semi-bold helper must follow the same rule, measured against its own untracked width
        // rather than the regular face.
        EXPECT_NEAR (getUiFontSemiBold (size, tracking).getStringWidthFloat (text)
                         - getUiFontSemiBold (size, 0.0f).getStringWidthFloat (text),
                     tracking * (float) text.length(), 0.01f);
    }

    // uiFontWithHeight takes a line height, not an em size, so getHeight returns it unchanged.
    EXPECT_FLOAT_EQ (uiFontWithHeight (15.0f).getHeight(), 15.0f);
    // Comparing typeface pointers checks that fonts of different sizes share one loaded typeface.
    EXPECT_EQ (getUiFont (10.0f).getTypefacePtr(), getUiFont (20.0f).getTypefacePtr()) << "one typeface per process";
}

// At scale 1.0 the sizes are: item 34, separator 13, header 30, border 8. The other rows are those
// values scaled and rounded, e.g. 34 × 0.8 = 27.2 → 27 and 13 × 1.5 = 19.5 → 20.
TEST (QuorlLnf, MenuSizesFollowTheScale)
{
    QuorlLnf lnf;
    const juce::PopupMenu::Options options;
    for (const auto& [scale, itemHeight, separatorHeight, headerHeight, border] :
         { std::tuple { 0.8f, 27, 10, 24, 6 }, std::tuple { 1.0f, 34, 13, 30, 8 }, std::tuple { 1.5f, 51, 20, 45, 12 } })
    {
        SCOPED_TRACE (scale);
        // scale is read at query time, so changing it alters the next answer without rebuilding
        // the look-and-feel.
        lnf.scale = scale;
        int w = 0, h = 0;
        // The width measures the text upper-cased ("SAVE AS...") in the tracked 17-size font, plus
        // 72 scaled pixels of padding. The height matches the table, not the standard height of 99
        // passed in.
        lnf.getIdealPopupMenuItemSizeWithOptions ("Save As...", false, 99, w, h, options);
        EXPECT_EQ (h, itemHeight);
        EXPECT_EQ (w, juce::roundToInt (getUiFontTracked (17.0f * scale, 1.2f * scale).getStringWidthFloat ("SAVE AS...")
                                        + 72.0f * scale));

        lnf.getIdealPopupMenuItemSizeWithOptions ({}, true, 99, w, h, options);
        // A separator's width stays 50 at every scale; only its height scales.
        EXPECT_EQ (w, 50);
        EXPECT_EQ (h, separatorHeight);

        lnf.getIdealPopupMenuSectionHeaderSizeWithOptions ("Factory", w, h);
        EXPECT_EQ (h, headerHeight);
        // A header is measured upper-cased in the 13-size font with 2.0 tracking, plus 48 scaled
        // pixels.
        EXPECT_EQ (w, juce::roundToInt (getUiFontTracked (13.0f * scale, 2.0f * scale).getStringWidthFloat ("FACTORY")
                                        + 48.0f * scale));

        EXPECT_EQ (lnf.getPopupMenuBorderSizeWithOptions (options), border);
    }
}

TEST (QuorlLnf, SectionHeadersAreDisabledItemsOfTheirOwnSize)
{
    juce::PopupMenu menu;
    QuorlLnf::addSectionHeader (menu, "Factory");
    menu.addItem (1, "Butter");
    juce::PopupMenu::MenuItemIterator items (menu);
    ASSERT_TRUE (items.next());
    EXPECT_FALSE (items.getItem().isEnabled);
    // A header is an item with a custom component, and it is disabled so it cannot be chosen.
    EXPECT_NE (items.getItem().customComponent, nullptr);
    EXPECT_EQ (items.getItem().text, "Factory");

    // Inside a menu window drawn by our look-and-feel, the item takes the header's own size.
    QuorlLnf lnf;
    // 30 × 1.25 = 37.5, which rounds to the expected height of 38.
    lnf.scale = 1.25f;
    juce::Component window;
    window.setLookAndFeel (&lnf);
    auto* header = items.getItem().customComponent.get();
    // The header is asked for its size only while it sits inside a component that uses lnf, so its
    // answer comes from lnf's header sizing.
    window.addChildComponent (header);
    int w = 0, h = 0, expectedW = 0, expectedH = 0;
    header->getIdealSize (w, h);
    lnf.getIdealPopupMenuSectionHeaderSizeWithOptions ("Factory", expectedW, expectedH);
    EXPECT_EQ (w, expectedW);
    EXPECT_EQ (h, 38);
    // Detaches the header, which the menu item still holds, and clears the look-and-feel pointer
    // before the window is destroyed.
    window.removeChildComponent (header);
    window.setLookAndFeel (nullptr);
}

TEST (QuorlLnf, ButtonFontsBySize)
{
    QuorlLnf lnf;
    lnf.scale = 1.2f;
    juce::TextButton button ("Save");
    button.setSize (100, 29);
    // At heights 29 and 16 the font ignores the scale of 1.2: height 29 gives a fixed 11 with
    // tracking 0.7, and height 16 gives 0.58 × 16 = 9.28. At height 30 the 15-size, 1.8-tracking
    // font is scaled to 18 and 2.16.
    EXPECT_EQ (lnf.getTextButtonFont (button, 29), getUiFontTracked (11.0f, 0.7f));
    button.setSize (100, 16);
    EXPECT_EQ (lnf.getTextButtonFont (button, 16), getUiFontTracked (0.58f * 16.0f, 0.7f));
    button.setSize (100, 30);
    EXPECT_EQ (lnf.getTextButtonFont (button, 30), getUiFontTracked (15.0f * 1.2f, 1.8f * 1.2f));
}

// Paints only the button background into a transparent image of the button's size and samples its
// centre pixel. Red is passed as the colour, and no row expects red, so the fill comes from the
// look-and-feel's own rules.
juce::Colour buttonBodyColour (QuorlLnf& lnf, juce::TextButton& button, bool over, bool down)
{
    juce::Image image (juce::Image::ARGB, button.getWidth(), button.getHeight(), true);
    juce::Graphics g (image);
    lnf.drawButtonBackground (g, button, juce::Colours::red, over, down);
    return image.getPixelAt (button.getWidth() / 2, button.getHeight() / 2);
}

TEST (QuorlLnf, ButtonFills)
{
    enum Kind { plain, primary, returnKey, toggledOn, disabled, parentDisabled };
    struct Row
    {
        Kind kind;
        bool over, down;
        Colour expected;
    };
    // Reading the rows: a plain button is cream at rest, amber on hover, and amber darkened 0.07
    // while pressed, even with the pointer elsewhere. A primary button, marked by a "primary"
    // property or a Return-key shortcut, starts amber and darkens by 0.07, then by 0.16. A button
    // that is toggled on is amber. A disabled button stays cream even when hovered or pressed,
    // whether it or its parent is disabled.
    const auto amber7 = colourAmber.darker (0.07f), amber16 = colourAmber.darker (0.16f);
    const Row rows[] {
        { plain, false, false, colourCream },    { plain, true, false, colourAmber },
        { plain, true, true, amber7 },           { plain, false, true, amber7 }, // pressed, pointer elsewhere
        { primary, false, false, colourAmber },  { primary, true, false, amber7 },
        { primary, true, true, amber16 },        { returnKey, false, false, colourAmber },
        { toggledOn, false, false, colourAmber }, { disabled, true, true, colourCream },
        { parentDisabled, true, false, colourCream },
    };

    QuorlLnf lnf;
    for (const auto& row : rows)
    {
        // A fresh parent and button for each row keep state such as the toggle or the enablement
        // from leaking between rows.
        juce::Component parent;
        juce::TextButton button ("Save");
        // The button needs a parent so the parentDisabled row can disable it only through that
        // parent.
        parent.addAndMakeVisible (button);
        button.setSize (120, 40);
        switch (row.kind)
        {
            case primary: button.getProperties().set ("primary", true); break;
            case returnKey: button.addShortcut (juce::KeyPress (juce::KeyPress::returnKey)); break;
            case toggledOn: button.setToggleState (true, juce::dontSendNotification); break;
            case disabled: button.setEnabled (false); break;
            case parentDisabled: parent.setEnabled (false); break;
            case plain: break;
        }
        EXPECT_EQ (buttonBodyColour (lnf, button, row.over, row.down).getARGB(), row.expected.getARGB())
            << "kind " << row.kind << " over " << row.over << " down " << row.down;
    }
}

TEST (QuorlLnf, LevelMeterUsesACubeRootScale)
{
    QuorlLnf lnf;
    // Draws a 200 × 20 meter for the given level and returns the pixel at x on the middle row.
    const auto meterPixel = [&] (float level, int x)
    {
        juce::Image image (juce::Image::ARGB, 200, 20, true);
        juce::Graphics g (image);
        lnf.drawLevelMeter (g, 200, 20, level);
        return image.getPixelAt (x, 10).getARGB();
    };
    // A level of 0.001 fills a tenth of the width.
    EXPECT_EQ (meterPixel (0.001f, 12), colourAmber.getARGB());
    // The cube root of 0.001 is 0.1, so 20 of the 200 pixels are filled: x = 12 is amber and x =
    // 30 is cream.
    EXPECT_EQ (meterPixel (0.001f, 30), colourCream.getARGB());
    EXPECT_EQ (meterPixel (1.0f, 185), colourAmber.getARGB());
    // A level of 4.0 still fills x = 185 just as 1.0 does, so levels above 1 do not break the full
    // bar; a level of 0 leaves even x = 12 cream.
    EXPECT_EQ (meterPixel (4.0f, 185), colourAmber.getARGB());
    EXPECT_EQ (meterPixel (0.0f, 12), colourCream.getARGB());
}

// Texts on menus, headers, buttons and title bars show in capitals whatever their stored case.
TEST (QuorlLnf, DrawnTextsAreUpperCase)
{
    QuorlLnf lnf;
    const juce::PopupMenu::Options options;
    using Painter = std::function<void (juce::Graphics&, const juce::String&)>;
    // Each entry draws one text through a different look-and-feel entry point, so a single
    // comparison loop covers all four.
    const std::pair<const char*, Painter> painters[] {
        { "menu item",
          [&] (juce::Graphics& g, const juce::String& text)
          {
              juce::PopupMenu::Item item (text);
              lnf.drawPopupMenuItemWithOptions (g, { 0, 0, 400, 34 }, false, item, options);
          } },
        { "section header",
          [&] (juce::Graphics& g, const juce::String& text) { lnf.drawPopupMenuSectionHeaderWithOptions (g, { 0, 0, 400, 34 }, text, options); } },
        { "text button",
          [&] (juce::Graphics& g, const juce::String& text)
          {
              juce::TextButton button (text);
              button.setSize (400, 40);
              lnf.drawButtonText (g, button, false, false);
          } },
        { "title bar",
          [&] (juce::Graphics& g, const juce::String& text)
          {
              // The window is built without a desktop component, only so its title can be read
              // while the bar is drawn directly.
              juce::DocumentWindow window (text, colourCream, 0, false);
              lnf.drawDocumentWindowTitleBar (window, g, 400, 34, 0, 400, nullptr, false);
          } },
    };

    for (const auto& [name, painter] : painters)
    {
        const auto& paint = painter;
        // Each render starts from a fresh transparent 400 × 40 image, so the images differ only in
        // what the painter drew.
        const auto render = [&] (const juce::String& text)
        {
            juce::Image image (juce::Image::ARGB, 400, 40, true);
            juce::Graphics g (image);
            paint (g, text);
            return image;
        };
        const auto mixed = render ("Save as Default");
        const auto upper = render ("SAVE AS DEFAULT");
        const auto other = render ("Rename...");
        // Compares two images pixel by pixel; this assumes equal sizes, which holds because render
        // always makes 400 × 40.
        const auto same = [] (const juce::Image& a, const juce::Image& b)
        {
            for (int y = 0; y < a.getHeight(); ++y)
                for (int x = 0; x < a.getWidth(); ++x)
                    if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                        return false;
            return true;
        };
        EXPECT_TRUE (same (mixed, upper)) << name;
        // The differing text rules out a painter that draws nothing, which would also make the
        // mixed-case and upper-case images identical.
        EXPECT_FALSE (same (mixed, other)) << name << " draws its text at all";
    }
}
} // namespace
