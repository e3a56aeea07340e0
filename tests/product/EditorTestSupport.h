#pragma once

#include <gtest/gtest.h>

#include "editor/QuorlerEditor.h"

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace quorler::editortest
{
// Records what the host would see of the product's parameters: values and change gestures.
class HostRecorder : private juce::AudioProcessorParameter::Listener
{
public:
    explicit HostRecorder (QuorlerProcessor& processorToWatch) : processor (processorToWatch)
    {
        for (auto* p : processor.getParameters())
            p->addListener (this);
    }

    ~HostRecorder() override
    {
        for (auto* p : processor.getParameters())
            p->removeListener (this);
    }

    struct Gesture
    {
        std::string id;
        bool starting;
    };

    std::vector<Gesture> gestures;
    std::vector<std::string> changedIds;

    // Every gesture that began also ended, never overlapping itself.
    ::testing::AssertionResult gesturesArePaired() const
    {
        std::map<std::string, int> open;
        for (const auto& g : gestures)
        {
            auto& depth = open[g.id];
            depth += g.starting ? 1 : -1;
            if (depth < 0 || depth > 1)
                return ::testing::AssertionFailure() << "gesture of " << g.id << (g.starting ? " began twice" : " ended twice");
        }
        for (const auto& [id, depth] : open)
            if (depth != 0)
                return ::testing::AssertionFailure() << "gesture of " << id << " still open";
        return ::testing::AssertionSuccess();
    }

    int gestureCount (const std::string& id) const
    {
        int n = 0;
        for (const auto& g : gestures)
            n += g.starting && g.id == id ? 1 : 0;
        return n;
    }

    void clear()
    {
        gestures.clear();
        changedIds.clear();
    }

private:
    std::string idOf (int index) const
    {
        auto* p = dynamic_cast<juce::RangedAudioParameter*> (processor.getParameters()[index]);
        return p != nullptr ? p->getParameterID().toStdString() : std::string();
    }

    void parameterValueChanged (int index, float) override { changedIds.push_back (idOf (index)); }
    void parameterGestureChanged (int index, bool starting) override { gestures.push_back ({ idOf (index), starting }); }

    QuorlerProcessor& processor;
};

inline float plain (QuorlerProcessor& processor, const char* id)
{
    return processor.getParameterTree().getRawParameterValue (id)->load();
}

inline void setPlain (QuorlerProcessor& processor, const char* id, float value)
{
    auto* p = processor.getParameterTree().getParameter (id);
    p->setValueNotifyingHost (p->convertTo0to1 (value));
}

// A mouse event at a window position, which may fall between pixels as on a scaled display.
inline juce::MouseEvent mouseAtWindow (QuorlerEditor& editor, juce::Point<float> position,
                                       juce::ModifierKeys mods = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier),
                                       int clicks = 1)
{
    const auto now = juce::Time::getCurrentTime();
    return { juce::Desktop::getInstance().getMainMouseSource(),
             position,
             mods,
             juce::MouseInputSource::defaultPressure,
             juce::MouseInputSource::defaultOrientation,
             juce::MouseInputSource::defaultRotation,
             juce::MouseInputSource::defaultTiltX,
             juce::MouseInputSource::defaultTiltY,
             &editor,
             &editor,
             now,
             position,
             now,
             clicks,
             false };
}

// A mouse event at a design-space point on an editor of any size.
inline juce::MouseEvent mouseAt (QuorlerEditor& editor, juce::Point<float> design,
                                 juce::ModifierKeys mods = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier),
                                 int clicks = 1)
{
    return mouseAtWindow (editor, design * editor.scale, mods, clicks);
}

inline juce::ModifierKeys withLeftButton (int flags)
{
    return juce::ModifierKeys (flags | juce::ModifierKeys::leftButtonModifier);
}

// Stands in for the desktop: keeps the menus the editor would show, the pages it would open and the
// folders it would reveal, so that no popup, browser or file manager opens during the tests.
struct DesktopRecorder
{
    struct ShownMenu
    {
        juce::PopupMenu menu;
        juce::PopupMenu::Options options;
        std::function<void (int)> callback;
    };

    void attach (QuorlerEditor& editor)
    {
        // A kept menu may outlive the editor, whose look-and-feel it names: the framework asserts
        // that nothing refers to a look-and-feel that goes.
        editor.desktop.showMenu = [this] (juce::PopupMenu menu, juce::PopupMenu::Options options, std::function<void (int)> callback)
        {
            menu.setLookAndFeel (nullptr);
            menus.push_back ({ std::move (menu), std::move (options), std::move (callback) });
        };
        editor.desktop.openUrl = [this] (const juce::URL& url) { openedUrls.push_back (url); };
        editor.desktop.revealFile = [this] (const juce::File& file) { revealedFiles.push_back (file); };
    }

    std::vector<ShownMenu> menus;
    std::vector<juce::URL> openedUrls;
    std::vector<juce::File> revealedFiles;
};

// Delivers what was posted to the message queue (dialog answers, text-change notices).
inline void deliverPostedMessages()
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
}

// A fresh processor and an editor on it at the design size (scale 1), with the desktop recorded.
struct EditorFixture : public ::testing::Test
{
    EditorFixture()
    {
        editor = std::make_unique<QuorlerEditor> (processor);
        editor->setSize (1200, 900);
        desktop.attach (*editor);
    }

    QuorlerProcessor processor;
    DesktopRecorder desktop;
    std::unique_ptr<QuorlerEditor> editor;
};
} // namespace quorler::editortest
