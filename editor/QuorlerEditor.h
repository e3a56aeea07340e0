#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "editor/QuorlDialog.h"
#include "editor/QuorlLnf.h"
#include "plugin/DesktopActions.h"
#include "plugin/PresetModel.h"
#include "plugin/QuorlerProcessor.h"

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

// The editor settings file keeps the window width chosen on each display. Tests point it at a
// folder of their own (std::nullopt restores the user's folder) so that they never touch the
// user's settings.
juce::PropertiesFile::Options editorSettingsOptions();
juce::File editorSettingsFile();
void redirectEditorSettingsFolder (std::optional<juce::File> folder);

// The product's help page, written out of the plug-in beside the editor settings (or, failing that,
// into the temporary folder) so that a browser can open it as a file; empty when neither can be written.
juce::File installHelpPage();

// The product's window: one custom-painted picture of the product in a 1200 x 900 design space,
// scaled uniformly to the window, whose regions are bound to eight of the nine parameters.
class QuorlerEditor : public juce::AudioProcessorEditor, public juce::Timer
{
public:
    // Reports the start and end of a drag of the window's resize corner.
    class SizeConstrainer : public juce::ComponentBoundsConstrainer
    {
    public:
        std::function<void()> onResizeStart, onResizeEnd;

        void resizeStart() override;
        void resizeEnd() override;
    };

    enum class DragMode { none, lever, input, output, mix };
    using PresetStep = PresetModel::Step;


    struct WindowSizeChoice
    {
        const char* label;
        int width;
    };
    // Menu item ids 1 to 5; the sixth item fits the window to the display.
    static constexpr std::array<WindowSizeChoice, 5> windowSizeChoices { {
        { "Small  (60%)", 720 },
        { "Medium  (80%)", 960 },
        { "Large  (100%)", 1200 },
        { "X-Large  (125%)", 1500 },
        { "XX-Large  (150%)", 1800 },
    } };
    static constexpr int fitScreenItemId = 6;
    enum AboutItem { aboutVersionItemId = 2, aboutHelpItemId = 3, aboutMakerItemId = 4 };
    static constexpr const char* makerItemText = "About Norvane";

    static constexpr int minimumWidth = 720, minimumHeight = 540;
    static constexpr int maximumWidth = 2400, maximumHeight = 1800;
    static constexpr int fastIntervalMs = 1000 / 60, slowIntervalMs = 1000 / 30;
    static constexpr const char* versionText = "v1.0.1";

    explicit QuorlerEditor (QuorlerProcessor&);
    ~QuorlerEditor() override;

    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
    void parentHierarchyChanged() override;
    void paint (juce::Graphics&) override;
    void resized() override;
    void timerCallback() override;

    // One timer tick with the clock reading `nowSeconds`; timerCallback passes the system clock.
    void advanceAnimation (double nowSeconds);

    // Window size rules. A null display stands for "no display known".
    static juce::String screenSizeKey (const juce::Displays::Display*);
    static int fitWidthForScreen (const juce::Displays::Display*);
    static int defaultWidthForScreen (const juce::Displays::Display*);
    static int heightForWidth (int width) noexcept { return width * 900 / 1200; }
    const juce::Displays::Display* displayForEditor() const;
    void updateSizeLimitsForScreen();
    int savedWidthForScreen();
    void storeWidthForScreen();
    void readDisplayValues();
    void restoreSizeAsync();

    // Hit tests in the design space. The track test gives the slot coordinate v of the point.
    std::optional<float> hitTestLeverTrack (juce::Point<float> design) const;
    bool hitTestLever (juce::Point<float> design) const;

    void setLeverTouched();
    void setLever (float value, bool beginGesture);
    void resetParameterToDefault (const juce::String& parameterId);
    // A property of the processor's state tree, written under the processor's state lock.
    void setStateProperty (const juce::Identifier&, const juce::String& value);

    // The look-and-feel's size factor for menus and dialogs, from the editor's scale.
    void updateLookAndFeelScale();

    // Window-size and about menus. The menus are built apart from showing them, for the widths of
    // the display they are meant for.
    juce::PopupMenu makeWindowSizeMenu (int fitWidth, int defaultWidth) const;
    static std::optional<int> widthForWindowSizeResult (int result, int defaultWidth);
    void showWindowSizeMenu();
    void handleWindowSizeResult (int result);
    juce::PopupMenu makeAboutMenu() const;
    void showAboutMenu();
    void handleAboutMenuResult (int result);
    // A menu's width from the texts it shows (and its header): wide enough for the widest of them.
    int menuWidthFor (const juce::StringArray& itemTexts, const juce::String& header) const;
    // A menu's place under a control of the design space, its right edge at the control's.
    juce::Rectangle<int> menuAreaUnder (juce::Rectangle<float> control, int menuWidth) const;

    // The preset browser: the menu and dialogs over `presetModel`, and the repaint after a change.
    void applyPreset (const PresetData&);
    void stepPreset (PresetStep);
    juce::PopupMenu makePresetMenu (int currentIndex) const;
    void showPresetMenu();
    // `listed` and `current` are the list and current entry as the menu showed them: the answer
    // refers to those, whatever the folder holds by the time it arrives.
    void handlePresetMenuResult (int result, const std::vector<PresetData>& listed, int current);
    void showSavePresetDialog (const juce::String& initialName);
    void savePreset (const juce::String& name);
    void confirmReplacePreset (const juce::String& name, std::function<void()> action);
    void beginRenamePreset (const PresetData&);
    void beginDeletePreset (const PresetData&);
    void renamePreset (const PresetData&, const juce::String& newName);
    void deletePreset (const PresetData&);
    void showMessageBox (const juce::String& title, const juce::String& message);
    void showDialogOverlay (std::unique_ptr<QuorlDialog>);
    void closeDialogOverlay();

    QuorlerProcessor& processor;
    juce::Image backgroundImage;
    juce::Path frontSlotPath, backSlotPath;
    std::array<juce::Path, 4> smokePaths;
    DragMode dragMode = DragMode::none;
    bool leverHover = false;
    float dragStartValue = 0.0f;
    int dragStartY = 0;
    PresetModel presetModel { processor };
    double animationTime = 0.0;  // seconds
    float meterLevel = 0.0f;
    float displayInput = 0.5f, displayOutput = 0.5f, displayMix = 1.0f;
    double lastTickSeconds = 0.0; // 0: no tick yet
    bool animating = false;
    float scale = 1.0f; // window width / 1200
    // Takes the file's rule for the letter case of keys here: an assignment keeps the array's own rule.
    juce::StringPairArray settings { editorSettingsOptions().ignoreCaseOfKeyNames };
    bool sizeRestorePosted = false;
    juce::String lastScreenKey;
    SizeConstrainer constrainer;
    int widthAtResizeStart = 0;
    std::unique_ptr<QuorlLnf> lnf;
    std::unique_ptr<QuorlLnf> standaloneLnf;
    std::unique_ptr<juce::Component> dialogOverlay;
    juce::Image overlayImage;
    juce::Image logoCache;
    // The background at the window's pixel size: the window repaints up to 60 times a second.
    juce::Image backgroundCache;
    DesktopActions desktop = DesktopActions::system();

private:
    // The parameter that a drag of this mode moves; none for DragMode::none.
    static const char* parameterIdForDrag (DragMode);
    float plainValue (const char* parameterId) const;
    juce::RangedAudioParameter& parameter (const juce::String& parameterId) const;
    void setNormalised (const juce::String& parameterId, float normalised);
    // A click on a switch or choice: one complete gesture.
    void setFromClick (const juce::String& parameterId, float plainValue);
    // The pointer in the design space: unrounded for drags, rounded to whole units for hit tests.
    juce::Point<float> designPosition (const juce::MouseEvent&) const noexcept;
    juce::Point<int> designPoint (const juce::MouseEvent&) const noexcept;
    std::array<float, 3> displayTargets() const;

    void drawSlice (juce::Graphics&, const juce::AffineTransform& slice, float rise, float pop, juce::Colour) const;
    void drawLever (juce::Graphics&, float lever, bool bypassed) const;
    void drawLogo (juce::Graphics&);
    void drawCachedBackground (juce::Graphics&);
    // A dialog's answer, run only while this editor still exists.
    QuorlDialog::ResultHandler whileOpen (std::function<void (QuorlerEditor&, bool, const juce::String&)>);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QuorlerEditor)
};
