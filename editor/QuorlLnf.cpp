/*
 * Supplies the product's look-and-feel. Two embedded faces are each loaded once on first use and
 * reached through the getUiFont helpers, which turn the design's em sizes into the framework's
 * line-height sizes and add letter tracking. The constructor sets the colour scheme, the default
 * typeface and a table of colour ids. The overrides then draw buttons, text fields, alert boxes,
 * popup menus, combo boxes, title bars and a level meter as cream pills and cards with ink
 * outlines and amber accents. Popup menus, text fields and buttons 30 px or taller multiply design
 * units by the scale member, while tick boxes, combo boxes, alert boxes and the meter use fixed
 * pixel sizes.
 */
#include "editor/QuorlLnf.h"

#include "QuorlerResources.h"

#include <cmath>
#include <cstdint>
#include <cstring>

namespace
{
using juce::Colour;
using juce::Rectangle;

// Folds the bytes in most-significant first, so the bytes 0x01 0x00 give 256. It reads up to four
// bytes.
uint32_t readBigEndian (const uint8_t* p, int bytes) noexcept
{
    uint32_t value = 0;
    for (int i = 0; i < bytes; ++i)
        value = (value << 8) | p[i];
    return value;
}

// This framework sizes a face by its line height (ascender minus descender), not by its em, so
// the em-based sizes of the design need the face's own ratio of the two. Read from the TrueType
// 'head' and 'hhea' tables, the same values the framework's font loader scales glyphs with.
float lineHeightPerEm (const void* data, size_t size)
{
    const auto* bytes = static_cast<const uint8_t*> (data);
    // Looks a tag up in the font's table directory. The table count is at byte 4, and 16-byte
    // records start at byte 12, each with the tag first and the table offset at +8. The scan stops
    // at the first record that would run past the data.
    const auto tableAt = [&] (const char* tag) -> const uint8_t*
    {
        if (size < 12)
            return nullptr;
        const auto numTables = readBigEndian (bytes + 4, 2);
        for (uint32_t i = 0; i < numTables && 12 + 16 * (i + 1) <= size; ++i)
        {
            const auto* record = bytes + 12 + 16 * i;
            const auto offset = readBigEndian (record + 8, 4);
            if (std::memcmp (record, tag, 4) == 0 && offset + 8 <= size)
                return bytes + offset;
        }
        return nullptr;
    };

    const auto* head = tableAt ("head");
    const auto* hhea = tableAt ("hhea");
    if (head == nullptr || hhea == nullptr)
        return 1.0f;
    // unitsPerEm is at byte 18 of 'head', and the signed ascender and descender are at bytes 4 and
    // 6 of 'hhea'. The descender is negative, so the difference is their combined span. For
    // example, 1070 and -375 over 1000 units per em give 1.445.
    const auto unitsPerEm = (float) readBigEndian (head + 18, 2);
    const auto ascender = (float) (int16_t) readBigEndian (hhea + 4, 2);
    const auto descender = (float) (int16_t) readBigEndian (hhea + 6, 2);
    return unitsPerEm > 0.0f && ascender > descender ? (ascender - descender) / unitsPerEm : 1.0f;
}

struct EmbeddedFace
{
    EmbeddedFace (const char* data, int size)
        : typeface (juce::Typeface::createSystemTypefaceFor (data, (size_t) size)),
          heightPerEm (lineHeightPerEm (data, (size_t) size))
    {
    }

    // The em size is clamped to 0.1–10000 and then scaled by the face's ratio. At a ratio of
    // 1.445, size 20 becomes a height of 28.9.
    juce::Font font (float size, float tracking) const
    {
        juce::Font f (typeface);
        f.setHeight (juce::jlimit (0.1f, 10000.0f, size) * heightPerEm);
        // The framework spaces letters by this factor times the line height.
        if (tracking != 0.0f)
            f.setExtraKerningFactor (tracking / f.getHeight());
        return f;
    }

    juce::Typeface::Ptr typeface;
    float heightPerEm;
};

const EmbeddedFace& regularFace()
{
    // A function-local static, so it is built on the first call and shared by every later one.
    static const EmbeddedFace face (QuorlerResources::JostRegular_ttf, QuorlerResources::JostRegular_ttfSize);
    return face;
}

const EmbeddedFace& semiBoldFace()
{
    static const EmbeddedFace face (QuorlerResources::JostSemiBold_ttf, QuorlerResources::JostSemiBold_ttfSize);
    return face;
}

Colour withAlphaByte (Colour c, int alpha) { return c.withAlpha ((juce::uint8) alpha); }

const juce::PathStrokeType roundedStroke (float thickness)
{
    // Rounded joins and caps give the ticks and chevrons soft ends.
    return { thickness, juce::PathStrokeType::curved, juce::PathStrokeType::rounded };
}

void strokePolyline (juce::Graphics& g, std::initializer_list<juce::Point<float>> points, float thickness)
{
    juce::Path path;
    // The first point starts an open path and each later point adds a segment. An empty list
    // strokes nothing.
    for (auto p = points.begin(); p != points.end(); ++p)
    {
        if (p == points.begin())
            path.startNewSubPath (*p);
        else
            path.lineTo (*p);
    }
    g.strokePath (path, roundedStroke (thickness));
}

// Widths and heights made from differences never go below zero.
Rectangle<float> box (float x, float y, float w, float h) { return { x, y, std::max (w, 0.0f), std::max (h, 0.0f) }; }

// A card or field drawn with an outline of thickness t fully inside width x height.
Rectangle<float> insetForOutline (int width, int height, float t)
{
    // The outline's stroke is centred on the returned edge, so half of t on each side keeps it
    // inside the bounds. For example, 100 × 40 with t = 2.49 gives (1.245, 1.245, 97.51, 37.51).
    return box (t / 2, t / 2, (float) width - t, (float) height - t);
}

void drawPill (juce::Graphics& g, Rectangle<float> body, Colour fill, Colour outline, float thickness)
{
    // A corner radius of half the height makes both ends semicircles.
    const auto corner = body.getHeight() / 2;
    g.setColour (fill);
    g.fillRoundedRectangle (body, corner);
    g.setColour (outline);
    g.drawRoundedRectangle (body, corner, thickness);
}

// Draws an item of the framework's section-header size from our own measure and painter.
class SectionHeaderItem : public juce::PopupMenu::CustomComponent
{
public:
    // Built as not triggered automatically, so clicking the header does not act as choosing a menu
    // item. The text is kept as the component's name.
    explicit SectionHeaderItem (const juce::String& text) : CustomComponent (false) { setName (text); }

    void getIdealSize (int& idealWidth, int& idealHeight) override
    {
        // Only a QuorlLnf supplies a size; under any other look-and-feel the passed values stay as
        // they were.
        if (auto* lnf = dynamic_cast<QuorlLnf*> (&getLookAndFeel()))
            lnf->getIdealPopupMenuSectionHeaderSizeWithOptions (getName(), idealWidth, idealHeight);
    }

    void paint (juce::Graphics& g) override
    {
        // The menu insets custom items by its border; the header is laid out on the whole row.
        const auto border = getLookAndFeel().getPopupMenuBorderSizeWithOptions (juce::PopupMenu::Options());
        // Expanding by the border only sideways puts the header on the same left inset as the
        // items.
        getLookAndFeel().drawPopupMenuSectionHeaderWithOptions (g, getLocalBounds().expanded (border, 0), getName(),
                                                                juce::PopupMenu::Options());
    }
};
} // namespace

juce::Font getUiFont (float size) { return regularFace().font (size, 0.0f); }

juce::Font getUiFontTracked (float size, float tracking) { return regularFace().font (size, tracking); }

juce::Font getUiFontSemiBold (float size, float tracking) { return semiBoldFace().font (size, tracking); }

// Takes the height as a line height directly, with no em conversion and no tracking.
juce::Font uiFontWithHeight (float height) { return juce::Font (regularFace().typeface).withHeight (height); }

std::unique_ptr<QuorlLnf> createQuorlLnf() { return std::make_unique<QuorlLnf>(); }

QuorlLnf::QuorlLnf()
{
    // The scheme is set first, so the per-id table below overrides single ids on top of it.
    setColourScheme ({ colourCream, colourCream, colourCream, colourInk, colourInk, colourAmber, colourInk,
                       colourAmber, colourInk });
    // Text that the framework draws with its default sans-serif font uses the regular face.
    setDefaultSansSerifTypeface (getUiFont (10.0f).getTypefacePtr());

    using namespace juce;
    const std::pair<int, Colour> colourIds[] {
        { TextEditor::backgroundColourId, colourCream },
        { TextEditor::textColourId, colourInk },
        { TextEditor::highlightColourId, withAlphaByte (colourAmber, 140) },
        { TextEditor::highlightedTextColourId, colourInk },
        { TextEditor::outlineColourId, colourInk },
        { TextEditor::focusedOutlineColourId, colourInk },
        { CaretComponent::caretColourId, colourAmber.darker (0.15f) },
        { TextButton::buttonColourId, colourCream },
        { TextButton::buttonOnColourId, colourAmber },
        { TextButton::textColourOffId, colourInk },
        { TextButton::textColourOnId, colourInk },
        { AlertWindow::backgroundColourId, colourCream },
        { AlertWindow::textColourId, colourInk },
        { AlertWindow::outlineColourId, colourInk },
        { ComboBox::backgroundColourId, colourCream },
        { ComboBox::textColourId, colourInk },
        { ComboBox::outlineColourId, colourInk },
        { ComboBox::arrowColourId, colourInk },
        { ComboBox::focusedOutlineColourId, colourInk },
        { Label::textColourId, colourInk },
        { ToggleButton::textColourId, colourInk },
        { ToggleButton::tickColourId, colourInk },
        { ToggleButton::tickDisabledColourId, withAlphaByte (colourInk, 89) },
        { ListBox::backgroundColourId, colourCream },
        { ListBox::textColourId, colourInk },
        { ListBox::outlineColourId, colourInk },
        { ScrollBar::thumbColourId, withAlphaByte (colourInk, 115) },
        { ResizableWindow::backgroundColourId, colourCream },
        { DocumentWindow::textColourId, colourInk },
        { PopupMenu::backgroundColourId, withAlphaByte (colourCream, 252) },
        { PopupMenu::textColourId, colourInk },
        { PopupMenu::headerTextColourId, colourInk },
        { PopupMenu::highlightedBackgroundColourId, colourAmber },
        { PopupMenu::highlightedTextColourId, colourInk },
    };
    for (const auto& [id, colour] : colourIds)
        setColour (id, colour);
}

//==============================================================================
void QuorlLnf::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour&,
                                     bool isMouseOver, bool isButtonDown)
{
    const auto s = scale;
    // Buttons 30 px or taller, such as the dialog's buttons, get an outline that scales; smaller
    // buttons get a fixed 1.5 px outline.
    const auto t = button.getHeight() >= 30 ? 2.49f * s : 1.5f;
    const auto enabled = button.isEnabled(); // false when any parent is disabled
    // A button counts as accented when it has the "primary" property, a Return shortcut or an on
    // toggle state.
    const auto accent = (bool) button.getProperties()["primary"]
                        || button.isRegisteredForShortcut (juce::KeyPress (juce::KeyPress::returnKey))
                        || button.getToggleState();

    // Accented buttons are amber and darken on hover and press. Other buttons turn amber on hover
    // and a darker amber when pressed. Disabled buttons stay cream with a faded outline.
    Colour fill = colourCream;
    if (enabled && accent)
        fill = isButtonDown ? colourAmber.darker (0.16f) : (isMouseOver ? colourAmber.darker (0.07f) : colourAmber);
    else if (enabled)
        fill = isButtonDown ? colourAmber.darker (0.07f) : (isMouseOver ? colourAmber : colourCream);

    drawPill (g, insetForOutline (button.getWidth(), button.getHeight(), t), fill,
              enabled ? colourInk : withAlphaByte (colourInk, 89), t);
}

juce::Font QuorlLnf::getTextButtonFont (juce::TextButton& button, int buttonHeight)
{
    // Uses the same 30 px threshold as the background. A small button's font is 0.58 of its
    // height, capped at 11, so height 16 gives 9.28 and height 24 gives 11.
    if (button.getHeight() >= 30)
        return getUiFontTracked (15.0f * scale, 1.8f * scale);
    return getUiFontTracked (std::min (0.58f * (float) buttonHeight, 11.0f), 0.7f);
}

void QuorlLnf::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool, bool)
{
    g.setFont (getTextButtonFont (button, button.getHeight()));
    g.setColour (button.isEnabled() ? colourInk : withAlphaByte (colourInk, 89));
    // The text is inset by 30% of the height on each side, so 13 px at height 42. It stays on one
    // line and is squeezed to no less than 0.7 of its width.
    const auto inset = juce::roundToInt (0.3 * button.getHeight());
    g.drawFittedText (button.getButtonText().toUpperCase(),
                      { inset, 0, std::max (button.getWidth() - 2 * inset, 0), button.getHeight() },
                      juce::Justification::centred, 1, 0.7f);
}

void QuorlLnf::drawTickBox (juce::Graphics& g, juce::Component& component, float x, float y, float w, float h,
                            bool ticked, bool isEnabled, bool, bool)
{
    // The box fades when either the flag or the component says it is disabled.
    g.setColour (isEnabled && component.isEnabled() ? colourInk : withAlphaByte (colourInk, 89));
    // The 0.75 inset keeps the 1.5 px stroke inside the box. The tick's three points are fractions
    // of that box.
    const auto b = box (x + 0.75f, y + 0.75f, w - 1.5f, h - 1.5f);
    g.drawRoundedRectangle (b, 0.3f * b.getHeight(), 1.5f);
    if (ticked)
        strokePolyline (g,
                        { { b.getX() + 0.24f * b.getWidth(), b.getY() + 0.5f * b.getHeight() },
                          { b.getX() + 0.43f * b.getWidth(), b.getY() + 0.74f * b.getHeight() },
                          { b.getX() + 0.78f * b.getWidth(), b.getY() + 0.24f * b.getHeight() } },
                        1.8f);
}

//==============================================================================
void QuorlLnf::fillTextEditorBackground (juce::Graphics& g, int width, int height, juce::TextEditor&)
{
    // Fill and outline use the same inset and pill radius, so the fill sits exactly under the
    // outline.
    const auto field = insetForOutline (width, height, 2.49f * scale);
    g.setColour (colourCream);
    g.fillRoundedRectangle (field, field.getHeight() / 2);
}

void QuorlLnf::drawTextEditorOutline (juce::Graphics& g, int width, int height, juce::TextEditor&)
{
    const auto t = 2.49f * scale;
    const auto field = insetForOutline (width, height, t);
    g.setColour (colourInk);
    g.drawRoundedRectangle (field, field.getHeight() / 2, t);
}

//==============================================================================
void QuorlLnf::drawAlertBox (juce::Graphics& g, juce::AlertWindow& alert, const juce::Rectangle<int>& textArea,
                             juce::TextLayout& textLayout)
{
    // Unlike the dialog card, the alert card uses fixed pixel sizes and ignores scale.
    const auto card = box (1.25f, 1.25f, (float) alert.getWidth() - 2.5f, (float) alert.getHeight() - 2.5f);
    g.setColour (colourCream);
    g.fillRoundedRectangle (card, 16.0f);
    g.setColour (colourInk);
    g.drawRoundedRectangle (card, 16.0f, 2.49f);
    textLayout.draw (g, textArea.toFloat());
}

int QuorlLnf::getAlertWindowButtonHeight() { return 36; }
juce::Font QuorlLnf::getAlertWindowTitleFont() { return getUiFontTracked (18.0f, 3.0f); }
juce::Font QuorlLnf::getAlertWindowMessageFont() { return getUiFontTracked (15.0f, 0.3f); }
juce::Font QuorlLnf::getAlertWindowFont() { return getUiFont (14.0f); }

//==============================================================================
juce::Font QuorlLnf::getPopupMenuFont() { return getUiFontTracked (17.0f * scale, 1.2f * scale); }

int QuorlLnf::getPopupMenuBorderSizeWithOptions (const juce::PopupMenu::Options&)
{
    // SectionHeaderItem expands its row by this same border.
    return juce::roundToInt (8.0f * scale);
}

void QuorlLnf::drawPopupMenuBackgroundWithOptions (juce::Graphics& g, int width, int height,
                                                   const juce::PopupMenu::Options&)
{
    const auto s = scale;
    const auto t = 2.49f * s;
    // Outside the rounded card the menu window stays see-through.
    g.fillAll (juce::Colours::transparentBlack);
    const auto card = insetForOutline (width, height, t);
    g.setColour (colourCream);
    g.fillRoundedRectangle (card, 16.0f * s);
    g.setColour (colourInk);
    g.drawRoundedRectangle (card, 16.0f * s, t);
}

void QuorlLnf::getIdealPopupMenuItemSizeWithOptions (const juce::String& text, bool isSeparator, int,
                                                     int& idealWidth, int& idealHeight,
                                                     const juce::PopupMenu::Options&)
{
    const auto s = scale;
    if (isSeparator)
    {
        // Separators are 50 wide and 13 × scale tall.
        idealWidth = 50;
        idealHeight = juce::roundToInt (13.0f * s);
        return;
    }
    idealHeight = juce::roundToInt (34.0f * s);
    // The 72 units added to the text width are the 40 left inset plus the 32 right reserve that
    // drawPopupMenuItemWithOptions leaves around the text.
    idealWidth = juce::roundToInt (getPopupMenuFont().getStringWidthFloat (text.toUpperCase()) + 72.0f * s);
}

void QuorlLnf::getIdealPopupMenuSectionHeaderSizeWithOptions (const juce::String& text, int& idealWidth,
                                                              int& idealHeight) const
{
    const auto s = scale;
    idealHeight = juce::roundToInt (30.0f * s);
    // Uses the same font and uppercase text that drawPopupMenuSectionHeaderWithOptions paints,
    // plus 48 units of margin.
    idealWidth = juce::roundToInt (getUiFontTracked (13.0f * s, 2.0f * s).getStringWidthFloat (text.toUpperCase())
                                   + 48.0f * s);
}

void QuorlLnf::addSectionHeader (juce::PopupMenu& menu, const juce::String& text)
{
    juce::PopupMenu::Item item (text);
    item.isEnabled = false;
    // The item's reference-counted pointer holds the new component. The item is disabled, so it is
    // never highlighted or chosen.
    item.customComponent = new SectionHeaderItem (text);
    menu.addItem (std::move (item));
}

void QuorlLnf::drawPopupMenuSectionHeaderWithOptions (juce::Graphics& g, const juce::Rectangle<int>& area,
                                                      const juce::String& sectionName,
                                                      const juce::PopupMenu::Options&)
{
    const auto s = scale;
    const auto a = area.toFloat();
    g.setColour (withAlphaByte (colourInk, 140));
    g.setFont (getUiFontTracked (13.0f * s, 2.0f * s));
    // The header text lines up with item text at 40 units from the left and sits 6 units down.
    const auto x = a.getX() + 40.0f * s, y = a.getY() + 6.0f * s;
    g.drawText (sectionName.toUpperCase(), box (x, y, a.getRight() - x, a.getBottom() - y),
                juce::Justification::centredLeft, false);
}

void QuorlLnf::drawPopupMenuItemWithOptions (juce::Graphics& g, const juce::Rectangle<int>& area, bool isHighlighted,
                                             const juce::PopupMenu::Item& item, const juce::PopupMenu::Options&)
{
    const auto s = scale;
    const auto a = area.toFloat();
    if (item.isSeparator)
    {
        g.setColour (withAlphaByte (colourInk, 115));
        // The separator is a 1.88-unit bar 28 units shorter than the row, centred in it.
        g.fillRect (Rectangle<float> (std::max (a.getWidth() - 28.0f * s, 0.0f), 1.88f * s).withCentre (a.getCentre()));
        return;
    }

    const auto colour = item.isEnabled ? colourInk : withAlphaByte (colourInk, 89);
    // Disabled items never get the highlight pill. The pill is inset 6 units at the sides and 2 at
    // the top and bottom.
    if (item.isEnabled && isHighlighted)
    {
        const auto pill = box (a.getX() + 6.0f * s, a.getY() + 2.0f * s, a.getWidth() - 12.0f * s, a.getHeight() - 4.0f * s);
        g.setColour (colourAmber);
        g.fillRoundedRectangle (pill, pill.getHeight() / 2);
    }

    g.setColour (colour);
    const auto cy = a.getCentreY();
    if (item.isTicked)
    {
        // The tick is centred 21 units in, inside the 40-unit text inset. The submenu chevron sits
        // 20 units from the right, inside the 32-unit reserve.
        const auto cx = a.getX() + 21.0f * s;
        strokePolyline (g, { { cx - 5.5f * s, cy + 0.5f * s }, { cx - 1.5f * s, cy + 4.5f * s }, { cx + 6.0f * s, cy - 4.5f * s } },
                        2.2f * s);
    }
    if (item.subMenu != nullptr)
    {
        const auto ax = a.getRight() - 20.0f * s;
        strokePolyline (g, { { ax - 3.0f * s, cy - 6.0f * s }, { ax + 3.0f * s, cy }, { ax - 3.0f * s, cy + 6.0f * s } },
                        2.2f * s);
    }

    g.setFont (getPopupMenuFont());
    const auto left = a.getX() + 40.0f * s;
    g.drawText (item.text.toUpperCase(), box (left, a.getY(), a.getRight() - 32.0f * s - left, a.getHeight()),
                juce::Justification::centredLeft, true);
}

void QuorlLnf::drawPopupMenuUpDownArrowWithOptions (juce::Graphics& g, int width, int height, bool isScrollUpArrow,
                                                    const juce::PopupMenu::Options&)
{
    const auto s = scale;
    const auto cx = (float) width / 2, cy = (float) height / 2;
    // d flips the chevron so that the scroll-up arrow points up.
    const auto d = isScrollUpArrow ? -1.0f : 1.0f;
    g.setColour (colourInk);
    strokePolyline (g, { { cx - 6.0f * s, cy - 3.0f * s * d }, { cx, cy + 3.0f * s * d }, { cx + 6.0f * s, cy - 3.0f * s * d } },
                    2.2f * s);
}

//==============================================================================
void QuorlLnf::drawComboBox (juce::Graphics& g, int width, int height, bool, int, int, int, int, juce::ComboBox& comboBox)
{
    const auto colour = comboBox.isEnabled() ? colourInk : withAlphaByte (colourInk, 89);
    const auto body = box (0.75f, 0.75f, (float) width - 1.5f, (float) height - 1.5f);
    drawPill (g, body, colourCream, colour, 1.5f);

    const auto h = (float) height;
    // The arrow scales with height. At height 30, u = 3.6 and the chevron, 11.52 wide, is centred
    // 16.5 from the right edge.
    const auto u = 0.12f * h;
    const auto ax = (float) width - 0.55f * h;
    strokePolyline (g, { { ax - 1.6f * u, h / 2 - 0.8f * u }, { ax, h / 2 + 0.8f * u }, { ax + 1.6f * u, h / 2 - 0.8f * u } },
                    1.5f);
}

juce::Font QuorlLnf::getComboBoxFont (juce::ComboBox&) { return uiFontWithHeight (15.0f); }

void QuorlLnf::positionComboBoxText (juce::ComboBox& comboBox, juce::Label& label)
{
    const auto h = comboBox.getHeight();
    // The text starts half a height in and stops one height before the right edge, clear of the
    // arrow. At 200 × 30 the label spans x 15 to 170.
    label.setBounds (h / 2, 1, comboBox.getWidth() - h - h / 2, h - 2);
    label.setFont (getComboBoxFont (comboBox));
}

// Keeps the label's own height and swaps in the regular face.
juce::Font QuorlLnf::getLabelFont (juce::Label& label) { return uiFontWithHeight (label.getFont().getHeight()); }

//==============================================================================
void QuorlLnf::drawDocumentWindowTitleBar (juce::DocumentWindow& window, juce::Graphics& g, int width, int height,
                                           int, int, const juce::Image*, bool)
{
    g.fillAll (colourCream);
    g.setColour (withAlphaByte (colourInk, 115));
    g.fillRect (Rectangle<float> (0.0f, (float) height - 1.25f, (float) width, 1.25f));
    g.setColour (colourInk);
    // The font is half the bar's height, capped at 13.
    g.setFont (getUiFontTracked (std::min ((float) height / 2, 13.0f), 2.4f));
    g.drawText (window.getName().toUpperCase(), Rectangle<float> ((float) width, (float) height),
                juce::Justification::centred, true);
}

void QuorlLnf::drawLevelMeter (juce::Graphics& g, int width, int height, float level)
{
    const auto body = box (0.75f, 0.75f, (float) width - 1.5f, (float) height - 1.5f);
    const auto corner = body.getHeight() / 2;
    g.setColour (colourCream);
    g.fillRoundedRectangle (body, corner);

    // A cube-root scale shows quiet signals as well as loud ones.
    const auto v = juce::jlimit (0.0f, 1.0f, std::cbrt (std::max (level, 1.0e-6f)));
    if (v > 0.01f)
    {
        // Clipping to the rounded body makes the fill's right end follow the pill's curve. The
        // saved state restores the clip before the outline is drawn.
        juce::Graphics::ScopedSaveState saved (g);
        juce::Path shape;
        shape.addRoundedRectangle (body, corner);
        g.reduceClipRegion (shape);
        g.setColour (colourAmber);
        g.fillRect (body.withWidth (v * body.getWidth()));
    }

    g.setColour (colourInk);
    g.drawRoundedRectangle (body, corner, 1.5f);
}
