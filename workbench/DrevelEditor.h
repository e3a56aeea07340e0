#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "engine/DrevelProcessor.h"
#include "plugin/DesktopActions.h"

#include <array>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace drevelry
{

// The engine's workbench: one collapsible card per module with a control for each of its parameters,
// laid out in a grid of columns below a header with the engine's global controls. Everything is built
// from the processor's own parameter list.
class DrevelEditor : public juce::AudioProcessorEditor,
                     public juce::AudioProcessorValueTreeState::Listener,
                     public juce::AsyncUpdater,
                     public juce::Timer
{
public:
    class Lnf : public juce::LookAndFeel_V4
    {
    public:
        juce::Font getTextButtonFont (juce::TextButton&, int buttonHeight) override;
        juce::Font getComboBoxFont (juce::ComboBox&) override;
        void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                                   bool highlighted, bool down) override;
        void drawButtonText (juce::Graphics&, juce::TextButton&, bool highlighted, bool down) override;
        juce::Slider::SliderLayout getSliderLayout (juce::Slider&) override;
        juce::Label* createSliderTextBox (juce::Slider&) override;
        void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height, float position,
                               float startAngle, float endAngle, juce::Slider&) override;
        juce::AlertWindow* createAlertWindow (const juce::String& title, const juce::String& message,
                                              const juce::String& button1, const juce::String& button2,
                                              const juce::String& button3, juce::MessageBoxIconType,
                                              int numButtons, juce::Component* associatedComponent) override;
        void drawAlertBox (juce::Graphics&, juce::AlertWindow&, const juce::Rectangle<int>& textArea,
                           juce::TextLayout&) override;
    };

    class PillToggle : public juce::ToggleButton
    {
    public:
        explicit PillToggle (bool isLabelled) : labelled (isLabelled) {}
        void paintButton (juce::Graphics&, bool highlighted, bool down) override;

        const bool labelled;
    };

    class Card : public juce::Component
    {
    public:
        Card (DrevelEditor& editor, int index, const juce::String& cardTitle)
            : owner (editor), moduleIndex (index), title (cardTitle)
        {
        }
        void paint (juce::Graphics&) override;
        bool hitTest (int x, int y) override;
        void mouseDown (const juce::MouseEvent&) override;
        void mouseDrag (const juce::MouseEvent&) override;
        void mouseUp (const juce::MouseEvent&) override;

        bool dragging = false;
        DrevelEditor& owner;
        const int moduleIndex;
        const juce::String title;
        int ordinal = 0;
        bool on = true;
        bool open = true;
    };

    // A clickable text in the header: hovering recolours it, a release inside it calls onClick.
    class HeaderTag : public juce::Component
    {
    public:
        HeaderTag();
        void mouseEnter (const juce::MouseEvent&) override { repaint(); }
        void mouseExit (const juce::MouseEvent&) override { repaint(); }
        void mouseUp (const juce::MouseEvent&) override;

        std::function<void()> onClick;
    };

    class NameTag : public HeaderTag
    {
    public:
        void paint (juce::Graphics&) override;

        juce::String name;
        bool modified = false;
    };

    class TitleTag : public HeaderTag
    {
    public:
        void paint (juce::Graphics&) override;
        static int titleWidth();

        bool bypassed = false;
    };

    // The cards' scrolling area. A wheel gesture that reaches it (begun over empty page, a card's blank
    // part, a label: whatever passes the wheel on) holds the wheel for the page until the wheel has
    // rested for wheelRestMs. Meanwhile the cards let the pointer through to the page, so the knobs and
    // choices that scroll under a resting pointer take none of the notches, not even those past either
    // end of the page. A gesture begun over a knob never reaches the page and turns the knob.
    class CardViewport : public juce::Viewport
    {
    public:
        explicit CardViewport (DrevelEditor& editor) : owner (editor) {}
        void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
        bool holdsWheel() const;

        static constexpr double wheelRestMs = 400.0;

    private:
        DrevelEditor& owner;
        std::optional<double> lastNotch;
    };

    class DropLine : public juce::Component
    {
    public:
        void paint (juce::Graphics&) override;
    };

    // A timer the editor owns, so that none of its callbacks outlives it.
    class CallbackTimer : public juce::Timer
    {
    public:
        ~CallbackTimer() override
        {
            callback = nullptr;
            stopTimer();
        }
        void timerCallback() override
        {
            if (callback)
                callback();
        }

        std::function<void()> callback;
    };

    struct ControlRow
    {
        juce::String paramId;
        std::unique_ptr<juce::Label> label;
        std::unique_ptr<juce::Slider> slider;
        std::unique_ptr<PillToggle> toggle;
        std::unique_ptr<juce::ComboBox> combo;
        std::unique_ptr<juce::SliderParameterAttachment> sliderAttachment;
        std::unique_ptr<juce::ButtonParameterAttachment> buttonAttachment;
        std::unique_ptr<juce::ComboBoxParameterAttachment> comboAttachment;
    };

    struct ModuleEntry
    {
        juce::String prefix;
        juce::String title;
        int index = 0;
        std::unique_ptr<Card> card;
        std::unique_ptr<PillToggle> onToggle;
        std::unique_ptr<juce::ButtonParameterAttachment> onAttachment;
        std::vector<std::unique_ptr<ControlRow>> rows;
        bool peek = false;
        int layoutPosition = 0;
    };

    explicit DrevelEditor (DrevelProcessor&);
    ~DrevelEditor() override;

    void paint (juce::Graphics&) override;
    void resized() override;
    void parameterChanged (const juce::String& parameterId, float newValue) override;
    void handleAsyncUpdate() override;
    // Runs only while a card is dragged: scrolls the cards when the pointer nears an edge.
    void timerCallback() override;

    static std::unique_ptr<PillToggle> makePillToggle (bool labelled);
    static std::unique_ptr<juce::ButtonParameterAttachment>
        makeButtonAttachment (juce::AudioProcessorValueTreeState&, const juce::String& parameterId, juce::Button&);
    static void disableKeyboardFocus (juce::Component&);

    // The card grid, recomputed from the parameters on every call.
    void layoutCards();
    float positionOf (int moduleIndex) const;
    std::vector<int> cardOrder() const;
    bool isModuleOn (const ModuleEntry&) const;
    bool isCardOpen (const ModuleEntry&) const;
    void togglePeek (int moduleIndex);
    juce::String choiceText (const juce::String& parameterId) const;
    bool isRowVisible (const ControlRow&) const;

    void refreshHeader();
    void toggleGlobalBypass();
    void copyState();
    void pasteState();
    void loudMatchClicked();
    void slotClicked (int slot);
    void showCopyToMenu();
    // Init resets only after a second click within two seconds of the first. Every first click's
    // disarm falls due two seconds after it, whatever came between: an arming is never longer.
    void initClicked();
    void disarmInit();
    void disarmDueInits();
    void openSaveChooser();
    void saveChosenFile (const juce::File&);
    void openLoadChooser();
    void loadChosenFile (const juce::File&);
    // Loads the previous (-1) or next (+1) ".drevel" file of the document's folder, wrapping around.
    void stepDrevelFile (int step);
    static int compareDrevelFileNames (const juce::File&, const juce::File&);
    // Whether the arrows step to a file of this name: the extension compared as the file system
    // compares names, hidden files left out.
    static bool isSteppedFileName (const juce::String& name, bool namesAreCaseSensitive);
    // Where the file dialogs and stepping start while the document has no file: "Drevelry" in the
    // user's documents folder, created when a dialog first starts there.
    static juce::File defaultDrevelFolder();
    // Points the documents folder above elsewhere, or back at the user's own with std::nullopt. Tests
    // use this so that they never touch the user's folders.
    static void redirectDocumentsFolder (std::optional<juce::File>);
    void setParameterPlain (const juce::String& parameterId, float plainValue);

    const std::vector<std::unique_ptr<ModuleEntry>>& getModules() const noexcept { return modules; }
    const ModuleEntry* getHeaderModule() const noexcept { return headerModule; }
    const juce::Viewport& getViewport() const noexcept { return viewport; }
    const juce::Component& getContent() const noexcept { return content; }
    const TitleTag& getTitleTag() const noexcept { return *titleTag; }
    const NameTag& getNameTag() const noexcept { return *nameTag; }
    // The nine header text buttons: Copy State, Paste State, Save..., Load..., Init, <, >, Copy to,
    // Loud Match; then the four compare slots.
    std::vector<const juce::TextButton*> getHeaderButtons() const;
    int getHeaderHeight() const noexcept { return headerHeight; }
    bool isPollRunning() const noexcept { return poll.isTimerRunning(); }
    bool isInitArmed() const noexcept { return initArmed; }
    const juce::FileChooser* getChooser() const noexcept { return chooser.get(); }

    DesktopActions desktop = DesktopActions::system();
    // Milliseconds of a steady clock, by which the page tells that the wheel has rested. Tests put a
    // clock of their own here.
    std::function<double()> wheelClock = [] { return juce::Time::getMillisecondCounterHiRes(); };

    // Card drag and drop: the dragged module, the target position in the card order and the drop line
    // showing it, each -1 or hidden while no card is dragged.
    void beginCardDrag (int moduleIndex);
    void updateDropTarget (juce::Point<int> pointInContent);
    void endCardDrag();
    int getDragSource() const noexcept { return dragSource; }
    int getDropIndex() const noexcept { return dropIndex; }
    const DropLine& getDropLine() const noexcept { return dropLine; }

private:
    DrevelProcessor& processor;
    juce::AudioProcessorValueTreeState& tree;
    std::unique_ptr<Lnf> lnf;
    juce::Component content;
    CardViewport viewport { *this };
    DropLine dropLine;
    juce::TextButton copyStateButton { "Copy State" }, pasteStateButton { "Paste State" }, saveButton { "Save..." },
        loadButton { "Load..." }, initButton { "Init" };
    std::vector<std::unique_ptr<ModuleEntry>> modules;
    ModuleEntry* headerModule = nullptr;
    std::unique_ptr<NameTag> nameTag;
    std::unique_ptr<TitleTag> titleTag;
    juce::TextButton prevButton { "<" }, nextButton { ">" }, copyToButton { "Copy to" }, loudMatchButton { "Loud Match" };
    std::array<juce::TextButton, 4> slotButtons;
    CallbackTimer poll;
    CallbackTimer initDisarm;
    int headerHeight = 56;
    int headerSplitX = 0;
    std::unique_ptr<juce::FileChooser> chooser;
    bool initArmed = false;
    // When each first click's disarm falls due, in milliseconds of the system's counter, oldest first.
    std::deque<juce::uint32> initDisarmsDue;
    // True from showing the Copy to menu until its result arrives.
    bool copyToMenuOpen = false;

    void addControls (ModuleEntry&, juce::RangedAudioParameter&);
    void placeCards (int visibleWidth);
    struct HeaderButtonPlace
    {
        juce::TextButton& button;
        const char* widthText;
        int gap;
    };
    // The buttons at the header's right, from the right edge leftwards, each with the text that sets
    // its width and the gap to its left.
    std::array<HeaderButtonPlace, 5> rightHandButtons();
    void placeHeaderButton (int& rightEdge, juce::Rectangle<int> row, juce::Button&, const juce::String& widthText, int gap);
    int stripWidth() const;
    // The narrowest editor whose header shows every control whole and apart from the others.
    int minimumWidth();
    std::vector<juce::String> listenedIds() const;
    void launchChooser (bool saving);
    // The default folder, created first; when it cannot be, the user is told and the nearest folder
    // above it that exists is used.
    juce::File startingFolder();
    // A save or load that fails tells the user why.
    void saveTo (const juce::File&);
    // The file's name, shortened to fit the editor's message boxes.
    juce::String nameForMessage (const juce::File&);
    void afterChosenFile();

    int dragSource = -1;
    int dropIndex = -1;
    juce::Point<int> lastDragPoint;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DrevelEditor)
};

// A fresh look-and-feel of the workbench with its palette set.
std::unique_ptr<DrevelEditor::Lnf> createDrevelLnf();

} // namespace drevelry
