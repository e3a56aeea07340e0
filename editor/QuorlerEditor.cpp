#include "editor/QuorlerEditor.h"

#include "QuorlerResources.h"
#include "editor/EditorArt.h"
#include "engine/SafeXml.h"
#include "plugin/StateProperties.h"

#include <cmath>

namespace
{
std::optional<juce::File>& settingsFolderOverride()
{
    static std::optional<juce::File> folder;
    return folder;
}

constexpr double firstTickSeconds = 1.0 / 30.0;
constexpr double longestTickSeconds = 0.1;
constexpr float meterDecayPerThirtieth = 0.8f;
constexpr double glideTimeConstantSeconds = 0.018;
constexpr float glideSnapDistance = 0.002f;
} // namespace

juce::PropertiesFile::Options editorSettingsOptions()
{
    juce::PropertiesFile::Options options;
    options.applicationName = "Quorler";
    options.folderName = "Norvane";
    options.filenameSuffix = "settings";
    options.osxLibrarySubFolder = "Application Support";
    options.commonToAllUsers = false;
    options.ignoreCaseOfKeyNames = false;
    options.millisecondsBeforeSaving = 500;
    options.storageFormat = juce::PropertiesFile::storeAsXML;
    return options;
}

juce::File editorSettingsFile()
{
    const auto options = editorSettingsOptions();
    const auto fileName = options.applicationName + "." + options.filenameSuffix;
    if (const auto& folder = settingsFolderOverride())
        return folder->getChildFile (options.folderName).getChildFile (fileName);
   #if JUCE_LINUX || JUCE_BSD
    // The framework would put it straight into the home folder; settings belong under ~/.config.
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
        .getChildFile (options.folderName)
        .getChildFile (fileName);
   #else
    return options.getDefaultFile();
   #endif
}

void redirectEditorSettingsFolder (std::optional<juce::File> folder) { settingsFolderOverride() = std::move (folder); }

namespace
{
// The settings file is the framework's properties file in its XML form, read and written here rather
// than by the framework's class: that class hands the file to the framework's XML reader as it is and
// passes every stored value through that reader again when it saves. A file the screen for outside
// XML refuses reads as no settings, and stays as it is until a width is stored.
const char* const settingsTag = "PROPERTIES";
const char* const settingsValueTag = "VALUE";

juce::StringPairArray readEditorSettings()
{
    juce::StringPairArray settings (editorSettingsOptions().ignoreCaseOfKeyNames);
    const auto root = parseUntrustedXmlFile (editorSettingsFile());
    // Compared by hand: the framework's tag test asserts on a match that differs only in case.
    if (root == nullptr || root->getTagName() != settingsTag)
        return settings;

    // A value that held XML is stored as a child element, and read back as its text.
    for (auto* value : root->getChildWithTagNameIterator (settingsValueTag))
        if (const auto name = value->getStringAttribute ("name"); name.isNotEmpty())
            settings.set (name, value->getFirstChildElement() != nullptr
                                    ? value->getFirstChildElement()->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader())
                                    : value->getStringAttribute ("val"));
    return settings;
}

void writeEditorSettings (const juce::StringPairArray& settings)
{
    juce::XmlElement root (settingsTag);
    for (int i = 0; i < settings.size(); ++i)
    {
        auto* value = root.createNewChildElement (settingsValueTag);
        value->setAttribute ("name", settings.getAllKeys()[i]);
        value->setAttribute ("val", settings.getAllValues()[i]);
    }
    const auto file = editorSettingsFile();
    if (file.getParentDirectory().createDirectory().wasOk())
        root.writeTo (file);
}
} // namespace

//==============================================================================
void QuorlerEditor::SizeConstrainer::resizeStart()
{
    if (onResizeStart)
        onResizeStart();
}

void QuorlerEditor::SizeConstrainer::resizeEnd()
{
    if (onResizeEnd)
        onResizeEnd();
}

//==============================================================================
QuorlerEditor::QuorlerEditor (QuorlerProcessor& owner)
    : juce::AudioProcessorEditor (owner), processor (owner)
{
    lnf = createQuorlLnf();
    backgroundImage = juce::ImageCache::getFromMemory (QuorlerResources::background_png,
                                                       QuorlerResources::background_pngSize);
    frontSlotPath = editorArt::makeSlotPath (true);
    backSlotPath = editorArt::makeSlotPath (false);
    for (size_t i = 0; i < smokePaths.size(); ++i)
        smokePaths[i] = editorArt::makeSmokePath ((int) i);

    setResizable (true, true);
    constrainer.setSizeLimits (minimumWidth, minimumHeight, maximumWidth, maximumHeight);
    constrainer.setFixedAspectRatio (4.0 / 3.0);
    constrainer.onResizeStart = [this]
    {
        widthAtResizeStart = getWidth();
        updateSizeLimitsForScreen();
    };
    constrainer.onResizeEnd = [this]
    {
        if (getWidth() != widthAtResizeStart)
            storeWidthForScreen();
    };
    setConstrainer (&constrainer);

    settings = readEditorSettings();

    const auto width = savedWidthForScreen();
    updateSizeLimitsForScreen();
    setSize (width, heightForWidth (width));

    readDisplayValues();

    if (processor.wrapperType == juce::AudioProcessor::wrapperType_Standalone)
    {
        standaloneLnf = createQuorlLnf();
        juce::LookAndFeel::setDefaultLookAndFeel (standaloneLnf.get());
    }

    overlayImage = juce::ImageCache::getFromMemory (QuorlerResources::logo_png, QuorlerResources::logo_pngSize);
    startTimer (slowIntervalMs);
}

QuorlerEditor::~QuorlerEditor()
{
    // A host that closes the window in the middle of a drag still gets the end of the gesture it
    // was told about; otherwise it would keep the parameter in touch mode.
    if (const auto* id = parameterIdForDrag (dragMode))
        parameter (id).endChangeGesture();
    dragMode = DragMode::none;

    setConstrainer (nullptr);
    dialogOverlay.reset();
    if (standaloneLnf != nullptr && &juce::LookAndFeel::getDefaultLookAndFeel() == standaloneLnf.get())
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    logoCache = {};
    overlayImage = {};
}

//==============================================================================
const juce::Displays::Display* QuorlerEditor::displayForEditor() const
{
    const auto& displays = juce::Desktop::getInstance().getDisplays();
    if (displays.displays.isEmpty())
        return nullptr;
    if (isShowing())
        if (const auto* display = displays.getDisplayForRect (getScreenBounds()))
            return display;
    if (const auto* display = displays.getDisplayForPoint (juce::Desktop::getMousePosition()))
        return display;
    return displays.getPrimaryDisplay();
}

juce::String QuorlerEditor::screenSizeKey (const juce::Displays::Display* display)
{
    if (display == nullptr || display->totalArea.getWidth() <= 0 || display->totalArea.getHeight() <= 0)
        return "uiW_unknown";
    return "uiW_" + juce::String (display->totalArea.getWidth()) + "x" + juce::String (display->totalArea.getHeight());
}

namespace
{
// The user area: the part of the display that the task bar leaves free.
juce::Point<int> userAreaSize (const juce::Displays::Display* display)
{
    if (display == nullptr)
        return { QuorlerEditor::maximumWidth, QuorlerEditor::maximumHeight };
    return { display->userArea.getWidth(), display->userArea.getHeight() };
}
} // namespace

int QuorlerEditor::fitWidthForScreen (const juce::Displays::Display* display)
{
    const auto [userWidth, userHeight] = userAreaSize (display);
    // The 4:3 width whose height leaves 40 pixels of the user area free, and 40 pixels beside it.
    const auto width = std::min ((userHeight * 1200 - 48000) / 900, userWidth - 40) / 4 * 4;
    return juce::jlimit (minimumWidth, maximumWidth, width);
}

int QuorlerEditor::defaultWidthForScreen (const juce::Displays::Display* display)
{
    const auto userHeight = userAreaSize (display).y;
    const auto width = juce::roundToInt (0.7 * userHeight * 1200.0 / 900.0);
    if (width < minimumWidth)
        return minimumWidth;
    return std::min (width, std::max (fitWidthForScreen (display), minimumWidth));
}

void QuorlerEditor::updateSizeLimitsForScreen()
{
    const auto fit = fitWidthForScreen (displayForEditor());
    constrainer.setSizeLimits (minimumWidth, minimumHeight, std::max (fit, minimumWidth),
                               std::max (heightForWidth (fit), minimumHeight));
}

int QuorlerEditor::savedWidthForScreen()
{
    const auto* display = displayForEditor();
    lastScreenKey = screenSizeKey (display);
    const auto stored = settings.containsKey (lastScreenKey) ? settings[lastScreenKey].getIntValue()
                                                             : defaultWidthForScreen (display);
    if (stored < minimumWidth)
        return minimumWidth;
    return std::min (stored, std::max (fitWidthForScreen (display), minimumWidth));
}

void QuorlerEditor::storeWidthForScreen()
{
    // Another instance may have written its own displays since this one read the file: merge
    // with what is on disk and write at once, so that neither drops the other's entries.
    settings = readEditorSettings();
    settings.set (screenSizeKey (displayForEditor()), juce::String (getWidth()));
    writeEditorSettings (settings);
}

std::array<float, 3> QuorlerEditor::displayTargets() const
{
    return { (plainValue ("input") + 12.0f) / 24.0f, (plainValue ("output") + 12.0f) / 24.0f, plainValue ("mix") };
}

void QuorlerEditor::readDisplayValues()
{
    const auto targets = displayTargets();
    displayInput = targets[0];
    displayOutput = targets[1];
    displayMix = targets[2];
}

void QuorlerEditor::parentHierarchyChanged()
{
    if (standaloneLnf != nullptr)
        if (auto* window = findParentComponentOfClass<juce::DocumentWindow>())
            if (window->findColour (juce::ResizableWindow::backgroundColourId) != colourCream)
                window->setColour (juce::ResizableWindow::backgroundColourId, colourCream);

    if (! sizeRestorePosted && getPeer() != nullptr)
    {
        sizeRestorePosted = true;
        juce::MessageManager::callAsync ([safe = juce::Component::SafePointer<QuorlerEditor> (this)]
                                         {
                                             if (safe != nullptr)
                                                 safe->restoreSizeAsync();
                                         });
    }
}

void QuorlerEditor::restoreSizeAsync()
{
    if (screenSizeKey (displayForEditor()) != lastScreenKey)
    {
        const auto width = savedWidthForScreen();
        if (width != getWidth())
            setSize (width, heightForWidth (width));
    }
    updateSizeLimitsForScreen();
    const auto fit = fitWidthForScreen (displayForEditor());
    if (fit < getWidth())
        setSize (fit, heightForWidth (fit));
}

void QuorlerEditor::resized()
{
    scale = (float) getWidth() / (float) editorArt::designWidth;
    if (dialogOverlay != nullptr)
    {
        updateLookAndFeelScale();
        dialogOverlay->setBounds (getLocalBounds());
        dialogOverlay->resized();
    }
}

//==============================================================================
void QuorlerEditor::timerCallback() { advanceAnimation (juce::Time::getMillisecondCounterHiRes() * 0.001); }

void QuorlerEditor::advanceAnimation (double nowSeconds)
{
    const auto delta = lastTickSeconds <= 0.0 ? firstTickSeconds
                                              : juce::jlimit (0.0, longestTickSeconds, nowSeconds - lastTickSeconds);
    lastTickSeconds = nowSeconds;
    animationTime += delta;

    // Taken and cleared in one step: a peak between two ticks is shown once and never lost.
    const auto peak = processor.takeTransientPeak();
    meterLevel = std::max (meterLevel * std::pow (meterDecayPerThirtieth, 30.0f * (float) delta), peak);

    const auto k = std::exp (-delta / glideTimeConstantSeconds);
    const auto targets = displayTargets();
    bool moving = false;
    std::array<float*, 3> values { &displayInput, &displayOutput, &displayMix };
    for (size_t i = 0; i < values.size(); ++i)
    {
        auto& value = *values[i];
        if (std::abs (targets[i] - value) < glideSnapDistance)
            value = targets[i];
        else
        {
            value += (targets[i] - value) * (float) (1.0 - k);
            moving = true;
        }
    }

    if (moving != animating)
    {
        animating = moving;
        startTimer (moving ? fastIntervalMs : slowIntervalMs);
    }
    repaint();
}

//==============================================================================
float QuorlerEditor::plainValue (const char* parameterId) const
{
    return processor.getParameterTree().getRawParameterValue (parameterId)->load();
}

juce::RangedAudioParameter& QuorlerEditor::parameter (const juce::String& parameterId) const
{
    auto* p = processor.getParameterTree().getParameter (parameterId);
    jassert (p != nullptr);
    return *p;
}

void QuorlerEditor::setNormalised (const juce::String& parameterId, float normalised)
{
    parameter (parameterId).setValueNotifyingHost (normalised);
}

void QuorlerEditor::setStateProperty (const juce::Identifier& name, const juce::String& value)
{
    ::setStateProperty (processor, name, value);
}

// The processor's editor factory is defined here, beside the editor it builds, so that the
// processor's own sources never include an editor header.
juce::AudioProcessorEditor* QuorlerProcessor::createEditor()
{
    return new QuorlerEditor (*this);
}
