/*
 * Draws the workbench's look: a fixed dark palette, a look-and-feel that paints text buttons,
 * rotary knobs and their value boxes, combo box fonts and message boxes, and the paint routines of
 * the pill toggles, cards, drop line and header tags. createDrevelLnf puts palette colours on the
 * colour ids of scroll bars, popup menus, text editors and combo boxes, whose drawing is left to
 * the base class. The overrides here take their colours from the palette directly. The card, tag
 * and pill routines draw only from their own fields and toggle state, so code that changes those
 * must repaint the component afterwards.
 */
#include "workbench/DrevelEditor.h"
#include "workbench/Vocabulary.h"

#include <algorithm>

namespace drevelry
{
namespace
{
namespace palette
{
// Colours used only in this file, named by the role they are drawn in; some roles share one
// colour.
const juce::Colour background { 0xff141416 };
const juce::Colour cardOff { 0xff171719 }, cardOn { 0xff1b1b1e };
const juce::Colour outlineOff { 0xff1e1e22 }, pillOff { 0xff1e1e22 };
const juce::Colour buttonBody { 0xff1f1f23 };
const juce::Colour field { 0xff212126 };
const juce::Colour pillOutlineOff { 0xff242429 }, pillOutlineOn { 0xff34343b };
const juce::Colour outlineOn { 0xff26262a };
const juce::Colour idleOutline { 0xff2a2a2f };
const juce::Colour pillOn { 0xff2a2a30 };
const juce::Colour ring { 0xff2e2e34 };
const juce::Colour activeOutline { 0xff3a3a41 };
const juce::Colour grip { 0xff3e3e45 };
const juce::Colour chevron { 0xff4a4a52 };
const juce::Colour dim { 0xff5e5e66 };
const juce::Colour label { 0xff8a8a90 };
const juce::Colour note { 0xff8e8e96 };
const juce::Colour value { 0xffcfcdc8 };
const juce::Colour bright { 0xffe6e4e0 };
} // namespace palette
} // namespace

std::unique_ptr<DrevelEditor::Lnf> createDrevelLnf()
{
    auto lnf = std::make_unique<DrevelEditor::Lnf>();
    // These ids cover only the component kinds whose drawing this look-and-feel leaves to the base
    // class; the text highlight is the accent at a partial alpha.
    const std::pair<int, juce::Colour> colours[] {
        { juce::ScrollBar::thumbColourId, palette::ring },
        { juce::ScrollBar::trackColourId, palette::background },
        { juce::ScrollBar::backgroundColourId, palette::background },
        { juce::PopupMenu::backgroundColourId, palette::buttonBody },
        { juce::PopupMenu::textColourId, palette::bright },
        { juce::PopupMenu::highlightedBackgroundColourId, palette::activeOutline },
        { juce::TextEditor::backgroundColourId, palette::field },
        { juce::TextEditor::textColourId, palette::bright },
        { juce::TextEditor::highlightColourId, accentColour.withAlpha ((juce::uint8) 0x59) },
        { juce::CaretComponent::caretColourId, accentColour },
        { juce::ComboBox::backgroundColourId, palette::field },
        { juce::ComboBox::textColourId, palette::value },
        { juce::ComboBox::outlineColourId, palette::ring },
        { juce::ComboBox::arrowColourId, accentColour },
        { juce::ComboBox::buttonColourId, palette::field },
    };
    for (const auto& [id, colour] : colours)
        lnf->setColour (id, colour);
    return lnf;
}

// A message over the editor lies inside it, as a child: the framework sizes a message window against
// its parent, and centres it there. A desktop window is sized against the whole screen, so a long
// text grew wider than the editor and, centred on it, ran off the screen's edge.
juce::AlertWindow* DrevelEditor::Lnf::createAlertWindow (const juce::String& title, const juce::String& message,
                                                        const juce::String& button1, const juce::String& button2,
                                                        const juce::String& button3, juce::MessageBoxIconType iconType,
                                                        int numButtons, juce::Component* associatedComponent)
{
    // The base class builds the window; the colours set on it here apply to this one window and
    // win over the look-and-feel's alert colours.
    auto* window = LookAndFeel_V4::createAlertWindow (title, message, button1, button2, button3, iconType, numButtons,
                                                      associatedComponent);
    window->setColour (juce::AlertWindow::backgroundColourId, palette::cardOn);
    window->setColour (juce::AlertWindow::textColourId, palette::bright);
    window->setColour (juce::AlertWindow::outlineColourId, palette::activeOutline);
    // Without an associated component the window is left as the base class made it.
    if (associatedComponent != nullptr)
    {
        associatedComponent->addChildComponent (window);
        // Once reparented, the window is told to refresh so that it takes its look-and-feel and
        // colours through the editor it now lies in.
        window->sendLookAndFeelChange();
    }
    return window;
}

// The framework's box, with its icon drawn whole inside the box in the space it keeps left of the
// text; the framework's own draws it larger than the box, cut off at the top and left.
void DrevelEditor::Lnf::drawAlertBox (juce::Graphics& g, juce::AlertWindow& alert, const juce::Rectangle<int>&,
                                      juce::TextLayout& textLayout)
{
    constexpr float corner = 4.0f, iconInset = 16.0f, iconSize = 48.0f;
    // The text's offset when an icon is drawn: the icon starts 16 in and is 48 wide, so it ends at
    // 64, leaving 16 before the text.
    constexpr int iconSpace = 80;

    // The fill is inset by one pixel; the outline runs on half pixels of the full bounds, so its
    // 1-pixel stroke covers the edge pixels exactly.
    const auto bounds = alert.getLocalBounds().reduced (1);
    g.setColour (alert.findColour (juce::AlertWindow::backgroundColourId));
    g.fillRoundedRectangle (bounds.toFloat(), corner);
    g.setColour (alert.findColour (juce::AlertWindow::outlineColourId));
    g.drawRoundedRectangle (alert.getLocalBounds().toFloat().reduced (0.5f), corner, 1.0f);

    int textLeft = bounds.getX();
    // With no icon the text starts at the box's left edge.
    if (const auto type = alert.getAlertType(); type != juce::MessageBoxIconType::NoIcon)
    {
        const bool warning = type == juce::MessageBoxIconType::WarningIcon;
        const juce::Rectangle<float> area (iconInset, iconInset, iconSize, iconSize);
        juce::Path icon;
        if (warning)
            icon.addTriangle (area.getCentreX(), area.getY(), area.getRight(), area.getBottom(), area.getX(), area.getBottom());
        else
            icon.addEllipse (area);

        // The mark is cut out of the shape, low in a triangle, where it is widest.
        const auto markArea = warning ? area.withTrimmedTop (iconSize * 0.15f) : area;
        // Warning boxes show '!', info boxes 'i', and any other icon type '?'.
        const juce::juce_wchar mark = warning ? '!' : type == juce::MessageBoxIconType::InfoIcon ? 'i' : '?';
        juce::GlyphArrangement glyphs;
        glyphs.addFittedText ({ iconSize * 0.6f, juce::Font::bold }, juce::String::charToString (mark), markArea.getX(),
                              markArea.getY(), markArea.getWidth(), markArea.getHeight(), juce::Justification::centred, 1);
        // The glyph's outline is appended to the icon's own path; with even-odd filling the glyph
        // becomes a hole, so the box colour shows through the mark.
        glyphs.createPath (icon);
        icon.setUsingNonZeroWinding (false);
        g.setColour (warning ? accentColour : palette::note);
        g.fillPath (icon);
        textLeft += iconSpace;
    }

    g.setColour (alert.findColour (juce::AlertWindow::textColourId));
    // The text starts 30 pixels from the top, shifted right by the icon's space when an icon was
    // drawn.
    textLayout.draw (g, juce::Rectangle<int> (textLeft, 30, bounds.getWidth(), bounds.getHeight()).toFloat());
}

juce::Font DrevelEditor::Lnf::getTextButtonFont (juce::TextButton&, int)
{
    // Every text button uses the same font, whatever its height.
    return editorFont11();
}

juce::Font DrevelEditor::Lnf::getComboBoxFont (juce::ComboBox&)
{
    // Every combo box uses the same font as the buttons.
    return editorFont11();
}

void DrevelEditor::Lnf::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour&,
                                              bool highlighted, bool down)
{
    const auto w = (float) button.getWidth(), h = (float) button.getHeight();
    g.setColour (palette::buttonBody);
    g.fillRoundedRectangle (0.0f, 0.0f, w, h, 3.0f);
    // The outline picks the accent for a button whose toggle is on, such as the active compare
    // slot or Loud Match, before any hover shade.
    g.setColour (button.getToggleState() ? accentColour
                 : highlighted || down   ? palette::activeOutline
                                         : palette::idleOutline);
    g.drawRoundedRectangle (0.5f, 0.5f, std::max (0.0f, w - 1.0f), std::max (0.0f, h - 1.0f), 3.0f, 1.0f);
}

void DrevelEditor::Lnf::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool highlighted, bool down)
{
    g.setFont (editorFont11());
    // The "dim" property is set by refreshHeader on the slots that are empty; the toggled state
    // wins over dim, and dim wins over hover.
    g.setColour (button.getToggleState()                 ? accentColour
                 : (bool) button.getProperties()["dim"] ? palette::dim
                 : highlighted || down                  ? palette::bright
                                                        : palette::label);
    // Text is kept on one line and may be squeezed to three quarters of its width before it is
    // cut.
    g.drawFittedText (button.getButtonText(), 0, 0, button.getWidth(), button.getHeight(),
                      juce::Justification::centred, 1, 0.75f);
}

juce::Slider::SliderLayout DrevelEditor::Lnf::getSliderLayout (juce::Slider& slider)
{
    const int w = slider.getWidth(), h = slider.getHeight();
    juce::Slider::SliderLayout layout;
    // Beside its text box, the 30-pixel knob is centred vertically at the left, and the value
    // starts at x 40 just below the middle; for a height of 40 the knob sits at y 5 and the text
    // at y 21.
    if (slider.getTextBoxPosition() == juce::Slider::TextBoxRight)
    {
        layout.sliderBounds = { 0, (h - 30) / 2, 30, 30 };
        layout.textBoxBounds = { 40, h / 2 + 1, w - 40, 13 };
    }
    else
    {
        // Any other text box position puts the knob across the top 30 pixels and 13 pixels of text
        // at y 33, so the slider needs a height of at least 46.
        layout.sliderBounds = { 0, 0, w, 30 };
        layout.textBoxBounds = { 0, 33, w, 13 };
    }
    return layout;
}

juce::Label* DrevelEditor::Lnf::createSliderTextBox (juce::Slider& slider)
{
    // The base class's label, restyled: invisible box while idle so only the value shows, field
    // colours while a value is being typed.
    auto* box = juce::LookAndFeel_V4::createSliderTextBox (slider);
    box->setFont (editorFont13());
    box->setJustificationType (slider.getTextBoxPosition() == juce::Slider::TextBoxRight
                                   ? juce::Justification::centredLeft
                                   : juce::Justification::centred);
    box->setColour (juce::Label::textColourId, palette::value);
    box->setColour (juce::Label::backgroundColourId, juce::Colours::transparentBlack);
    box->setColour (juce::Label::outlineColourId, juce::Colours::transparentBlack);
    box->setColour (juce::Label::backgroundWhenEditingColourId, palette::field);
    box->setColour (juce::Label::textWhenEditingColourId, palette::bright);
    box->setColour (juce::Label::outlineWhenEditingColourId, palette::ring);
    // A zero border lets the text use the whole text box area from getSliderLayout.
    box->setBorderSize ({ 0, 0, 0, 0 });
    return box;
}

void DrevelEditor::Lnf::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float position,
                                          float startAngle, float endAngle, juce::Slider&)
{
    // The knob is always 30 pixels, centred in the given area whatever its size; cx and cy are its
    // top-left corner.
    const float cx = (float) x + (float) (width - 30) / 2.0f, cy = (float) y + (float) (height - 30) / 2.0f;
    g.setColour (palette::field);
    g.fillEllipse (cx, cy, 30.0f, 30.0f);
    g.setColour (palette::ring);
    g.drawEllipse (cx + 0.5f, cy + 0.5f, 29.0f, 29.0f, 1.0f);

    juce::Path pointer;
    // The pointer is a 2 by 11 bar from 13 to 2 pixels above the origin, so once rotated and moved
    // to the knob's centre it stays inside the 15-pixel radius.
    pointer.addRoundedRectangle (-1.0f, -13.0f, 2.0f, 11.0f, 1.0f);
    // The angle goes linearly from start to end: position 0.5 points halfway between them.
    pointer.applyTransform (juce::AffineTransform::rotation (startAngle + position * (endAngle - startAngle))
                                .translated (cx + 15.0f, cy + 15.0f));
    g.setColour (accentColour);
    g.fillPath (pointer);
}

void DrevelEditor::PillToggle::paintButton (juce::Graphics& g, bool, bool)
{
    const int w = getWidth(), h = getHeight();
    const bool on = getToggleState();
    // An unlabelled pill is centred across the width; a labelled one sits at the left with its
    // text from x 28. The vertical centring uses whole pixels: a height of 20 gives y 4.
    const float x0 = labelled ? 0.0f : (float) ((w - 22) / 2), y0 = (float) (h / 2 - 6);
    g.setColour (on ? palette::pillOn : palette::pillOff);
    g.fillRoundedRectangle (x0, y0, 22.0f, 12.0f, 6.0f);
    g.setColour (on ? palette::pillOutlineOn : palette::pillOutlineOff);
    g.drawRoundedRectangle (x0 + 0.5f, y0 + 0.5f, 21.0f, 11.0f, 6.0f, 1.0f);
    g.setColour (on ? accentColour : palette::grip);
    // The 8-pixel thumb spans 2 to 10 of the 22-pixel pill when off and 12 to 20 when on.
    g.fillEllipse (x0 + (on ? 12.0f : 2.0f), y0 + 2.0f, 8.0f, 8.0f);
    if (labelled)
    {
        g.setFont (editorFont11());
        g.setColour (on ? palette::note : palette::dim);
        g.drawText (on ? "on" : "off", 28, 0, w - 28, h, juce::Justification::centredLeft);
    }
}

void DrevelEditor::Card::paint (juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    const auto fw = (float) w;
    g.setColour (on ? palette::cardOn : palette::cardOff);
    g.fillRoundedRectangle (0.0f, 0.0f, fw, (float) h, 4.0f);
    // Only a card that is on and open gets the header strip, rounded at the top corners only, with
    // a line at y 29 under it.
    if (on && open)
    {
        juce::Path strip;
        strip.addRoundedRectangle (0.0f, 0.0f, fw, 30.0f, 4.0f, 4.0f, true, true, false, false);
        g.setColour (palette::buttonBody);
        g.fillPath (strip);
        g.setColour (palette::outlineOn);
        g.fillRect (0, 29, w, 1);
    }
    // While dragged, a card's outline shows the active shade whether it is on or off.
    g.setColour (dragging ? palette::activeOutline : on ? palette::outlineOn : palette::outlineOff);
    g.drawRoundedRectangle (0.5f, 0.5f, std::max (0.0f, fw - 1.0f), std::max (0.0f, (float) h - 1.0f), 4.0f, 1.0f);

    g.setColour (palette::grip);
    // The grip is two columns of three dots.
    for (const float gx : { 6.0f, 10.5f })
        for (const float gy : { 10.0f, 14.0f, 18.0f })
            g.fillEllipse (gx, gy, 2.0f, 2.0f);

    g.setFont (editorFont11());
    g.setColour (on ? accentColour : palette::chevron);
    // The ordinal is right-aligned in a 15-pixel field ending at x 37; the title starts at x 45.
    g.drawText (juce::String (ordinal), 22, 0, 15, 30, juce::Justification::centredRight);

    const auto titleFont = editorFontKerned (0.08f);
    // The title is measured so that the note can start right after it, at titleW + 57.
    const int titleW = textWidth (titleFont, title);
    g.setFont (titleFont);
    g.setColour (on ? palette::bright : palette::label);
    g.drawText (title, 45, 0, titleW + 4, 30, juce::Justification::centredLeft);

    if (on)
    {
        g.setFont (editorFont11());
        g.setColour (palette::note);
        // The note ends 80 pixels short of the right edge; its width is clamped at zero on narrow
        // cards, and a note that does not fit ends in an ellipsis.
        g.drawText (cardNote (title), titleW + 57, 0, std::max (0, w - titleW - 137), 30,
                    juce::Justification::centredLeft, true);
    }

    juce::Path arrow;
    // An open card shows a downward triangle, a closed one a rightward triangle.
    if (open)
        arrow.addTriangle (fw - 16.5f, 13.0f, fw - 9.5f, 13.0f, fw - 13.0f, 17.5f);
    else
        arrow.addTriangle (fw - 15.0f, 11.5f, fw - 15.0f, 18.5f, fw - 10.5f, 15.0f);
    g.setColour (palette::chevron);
    g.fillPath (arrow);
}

void DrevelEditor::DropLine::paint (juce::Graphics& g)
{
    g.fillAll (accentColour);
}

int DrevelEditor::TitleTag::titleWidth()
{
    // Measured with the same kerned font that paint draws with; paint adds two pixels so the last
    // letter is not clipped.
    return textWidth (editorFontKerned (0.14f), "DREVELRY");
}

void DrevelEditor::TitleTag::paint (juce::Graphics& g)
{
    g.setFont (editorFontKerned (0.14f));
    // A bypassed title stays dim even under the pointer.
    g.setColour (bypassed ? palette::dim : isMouseOver() ? accentColour : palette::bright);
    g.drawText ("DREVELRY", 0, 0, titleWidth() + 2, getHeight(), juce::Justification::centredLeft, false);
}

void DrevelEditor::NameTag::paint (juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    const auto text = name.isEmpty() ? juce::String ("Untitled") : name;
    const int starWidth = modified ? textWidth (editorFont13(), " *") + 1 : 0;
    const int markWidth = modified ? textWidth (editorFont11(), "modified") + 8 : 0;
    // The name gets at most its text width plus two, and at most what the star and mark leave:
    // with a width of 200, a star of 8 and a mark of 60, a longer name is cut to 132 pixels and
    // ends in an ellipsis.
    const int nameWidth = std::min (std::max (0, w - markWidth - starWidth), textWidth (editorFont13(), text) + 2);

    g.setFont (editorFont13());
    g.setColour (isMouseOver() ? accentColour : palette::bright);
    g.drawText (text, 0, 0, std::min (w, nameWidth), h, juce::Justification::centredLeft, true);
    if (modified)
    {
        // The star and mark follow the name directly; each width is clamped so that nothing is
        // drawn past the tag's right edge.
        int x = std::min (w, nameWidth);
        const int star = std::min (w - x, starWidth);
        g.setColour (accentColour);
        g.drawText (" *", x, 0, star, h, juce::Justification::centredLeft, false);
        x += star;
        g.setFont (editorFont11());
        g.setColour (palette::dim);
        // The mark starts six pixels after the star, inside the eight that markWidth set aside for
        // it.
        g.drawText ("modified", x + 6, 0, std::max (0, w - x - 6), h, juce::Justification::centredLeft, false);
    }
}

} // namespace drevelry
