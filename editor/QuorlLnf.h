#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

// The three colours of the product's interface.
inline const juce::Colour colourCream { 0xFFF0EDE1 }; // backgrounds, cards, plain buttons
inline const juce::Colour colourAmber { 0xFFE0A040 }; // highlights, the main button, fills
inline const juce::Colour colourInk { 0xFF2A2724 };   // text, outlines, ticks

// Fonts in the embedded Jost faces. `size` is the em size in the same units as the drawing, and
// tracking is the extra space after every letter in those units, whatever the face's line height.
juce::Font getUiFont (float size);
juce::Font getUiFontTracked (float size, float tracking);
juce::Font getUiFontSemiBold (float size, float tracking);
// The Regular face with a line height (ascent plus descent) of `height`.
juce::Font uiFontWithHeight (float height);

// The product's look for everything the editor does not paint itself: popup menus, dialog cards,
// buttons, name fields and, in the stand-alone host, its window and audio settings.
class QuorlLnf : public juce::LookAndFeel_V4
{
public:
    QuorlLnf();

    // Size factor for menus, buttons, text fields and dialogs; the editor keeps it in step with its
    // own width before it shows any of them.
    float scale = 1.0f;

    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                               bool isMouseOver, bool isButtonDown) override;
    juce::Font getTextButtonFont (juce::TextButton&, int buttonHeight) override;
    void drawButtonText (juce::Graphics&, juce::TextButton&, bool isMouseOver, bool isButtonDown) override;
    void drawTickBox (juce::Graphics&, juce::Component&, float x, float y, float w, float h, bool ticked,
                      bool isEnabled, bool isMouseOver, bool isButtonDown) override;

    void fillTextEditorBackground (juce::Graphics&, int width, int height, juce::TextEditor&) override;
    void drawTextEditorOutline (juce::Graphics&, int width, int height, juce::TextEditor&) override;

    void drawAlertBox (juce::Graphics&, juce::AlertWindow&, const juce::Rectangle<int>& textArea,
                       juce::TextLayout&) override;
    int getAlertWindowButtonHeight() override;
    juce::Font getAlertWindowTitleFont() override;
    juce::Font getAlertWindowMessageFont() override;
    juce::Font getAlertWindowFont() override;

    void drawPopupMenuBackgroundWithOptions (juce::Graphics&, int width, int height,
                                             const juce::PopupMenu::Options&) override;
    void drawPopupMenuItemWithOptions (juce::Graphics&, const juce::Rectangle<int>& area, bool isHighlighted,
                                       const juce::PopupMenu::Item&, const juce::PopupMenu::Options&) override;
    void drawPopupMenuSectionHeaderWithOptions (juce::Graphics&, const juce::Rectangle<int>& area,
                                                const juce::String& sectionName,
                                                const juce::PopupMenu::Options&) override;
    juce::Font getPopupMenuFont() override;
    void drawPopupMenuUpDownArrowWithOptions (juce::Graphics&, int width, int height, bool isScrollUpArrow,
                                              const juce::PopupMenu::Options&) override;
    void getIdealPopupMenuItemSizeWithOptions (const juce::String& text, bool isSeparator,
                                               int standardMenuItemHeight, int& idealWidth, int& idealHeight,
                                               const juce::PopupMenu::Options&) override;
    int getPopupMenuBorderSizeWithOptions (const juce::PopupMenu::Options&) override;

    // The framework sizes its own section headers from the item size; ours have a size of their own,
    // so menus add them through addSectionHeader, which measures them here.
    void getIdealPopupMenuSectionHeaderSizeWithOptions (const juce::String& text, int& idealWidth,
                                                        int& idealHeight) const;
    static void addSectionHeader (juce::PopupMenu& menu, const juce::String& text);

    void drawComboBox (juce::Graphics&, int width, int height, bool isButtonDown, int buttonX, int buttonY,
                       int buttonW, int buttonH, juce::ComboBox&) override;
    juce::Font getComboBoxFont (juce::ComboBox&) override;
    void positionComboBoxText (juce::ComboBox&, juce::Label&) override;
    juce::Font getLabelFont (juce::Label&) override;

    void drawDocumentWindowTitleBar (juce::DocumentWindow&, juce::Graphics&, int width, int height,
                                     int titleSpaceX, int titleSpaceW, const juce::Image* icon,
                                     bool drawTitleTextOnLeft) override;

    void drawLevelMeter (juce::Graphics&, int width, int height, float level) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QuorlLnf)
};

std::unique_ptr<QuorlLnf> createQuorlLnf();
