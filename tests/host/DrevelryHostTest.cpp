#include <gtest/gtest.h>

#include "HostedPlugin.h"

#include <juce_gui_extra/juce_gui_extra.h>

#include <cmath>

#if JUCE_LINUX
 #include "VirtualDisplay.h"

 #include <dlfcn.h>
#endif

// The engine as a plug-in of its own: the built Drevelry.vst3 loaded as a DAW loads it.
namespace
{
using namespace quorler::test;

constexpr double rate = 48000.0;
constexpr int block = 512;
constexpr int numEngineParameters = 271;
// How long the bypass crossfade takes.
constexpr double bypassFadeSeconds = 0.01;
const Layout stereo { "stereo_to_stereo", 2, 2 };

const char* const modulePrefixes[] { "cass", "lev", "boom", "harm", "knock", "pres", "tone", "tape",
                                     "glue", "fin", "buss", "col", "drv", "tex", "sq", "wid",
                                     "spr", "dust", "ceq", "clip", "flt", "pun", "vulf" };

struct HostedDrevelry : HostedPlugin
{
    HostedDrevelry() : HostedPlugin (DREVELRY_VST3_PATH, stereo, rate, block) {}

    // The engine's own state, as the instance wraps it in the host's: binary XML followed by the
    // plug-in client's private trailer.
    std::unique_ptr<juce::XmlElement> engineState() const
    {
        juce::MemoryBlock wrapped;
        instance->getStateInformation (wrapped);
        const auto host = juce::AudioProcessor::getXmlFromBinary (wrapped.getData(), (int) wrapped.getSize());
        if (host == nullptr || host->getChildByName ("IComponent") == nullptr)
            return {};
        juce::MemoryBlock component;
        component.fromBase64Encoding (host->getChildByName ("IComponent")->getAllSubText());
        return juce::AudioProcessor::getXmlFromBinary (component.getData(), (int) component.getSize());
    }

    // Hands an engine state back inside the host's wrapper of this instance's own state, without the
    // client's trailer, which the client reads as optional.
    void restoreEngineState (const juce::XmlElement& engine)
    {
        juce::MemoryBlock wrapped, component;
        instance->getStateInformation (wrapped);
        auto host = juce::AudioProcessor::getXmlFromBinary (wrapped.getData(), (int) wrapped.getSize());
        ASSERT_TRUE (host != nullptr && host->getChildByName ("IComponent") != nullptr);
        juce::AudioProcessor::copyXmlToBinary (engine, component);
        host->getChildByName ("IComponent")->deleteAllTextElements();
        host->getChildByName ("IComponent")->addTextElement (component.toBase64Encoding());
        juce::AudioProcessor::copyXmlToBinary (*host, wrapped);
        instance->setStateInformation (wrapped.getData(), (int) wrapped.getSize());
    }

    void setById (const juce::String& id, float normalised)
    {
        auto* p = parameter (id);
        ASSERT_NE (p, nullptr) << id;
        p->setValueNotifyingHost (normalised);
    }
};

TEST (DrevelryHost, DescribesTheEngineWithItsParametersAndTheHostsBypass)
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile (types, DREVELRY_VST3_PATH);
    ASSERT_EQ (types.size(), 1);
    EXPECT_EQ (types[0]->name, "Drevelry");
    EXPECT_EQ (types[0]->manufacturerName, "Norvane");
    EXPECT_FALSE (types[0]->isInstrument);

    HostedDrevelry host;
    ASSERT_TRUE (host.loaded());
    EXPECT_EQ (host.instance->getName(), "Drevelry");
    EXPECT_EQ (host.instance->getParameters().size(), numEngineParameters);
    // The engine's own bypass is the host's: no second one is added.
    ASSERT_NE (host.parameter ("global_bypass"), nullptr);
    EXPECT_EQ (host.instance->getBypassParameter(), host.parameter ("global_bypass"));
    EXPECT_TRUE (host.instance->hasEditor());
}

TEST (DrevelryHost, AcceptsStereoToStereoOnly)
{
    using juce::AudioChannelSet;
    struct LayoutCase
    {
        const char* label;
        AudioChannelSet input, output;
        bool accepted;
    };
    const LayoutCase cases[] {
        { "mono to mono", AudioChannelSet::mono(), AudioChannelSet::mono(), false },
        { "stereo to stereo", AudioChannelSet::stereo(), AudioChannelSet::stereo(), true },
        { "mono to stereo", AudioChannelSet::mono(), AudioChannelSet::stereo(), false },
        { "stereo to mono", AudioChannelSet::stereo(), AudioChannelSet::mono(), false },
    };

    HostedDrevelry host;
    ASSERT_TRUE (host.loaded());
    EXPECT_EQ (host.instance->getBusCount (true), 1);
    EXPECT_EQ (host.instance->getBusCount (false), 1);
    for (const auto& c : cases)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (c.input);
        layout.outputBuses.add (c.output);
        EXPECT_EQ (host.instance->checkBusesLayoutSupported (layout), c.accepted) << c.label;
    }
}

// Every module on at intensity 0: the path's delay shows plainly in the correlation, and it must be
// the latency the host was told. Then bypass must give the input delayed by that latency exactly.
TEST (DrevelryHost, ReportsTheMeasuredLatencyAndBypassesToTheExactlyDelayedInput)
{
    HostedDrevelry host;
    ASSERT_TRUE (host.loaded());
    for (const auto* prefix : modulePrefixes)
        host.setById (juce::String (prefix) + "_on", 1.0f);
    host.setById ("intensity", 0.0f);
    const int latency = host.prepare (rate, block);
    ASSERT_GT (latency, 0);

    auto in = noiseChannels (2, 16384, 31);
    for (auto& channel : in)
        std::fill (channel.begin() + 4096, channel.end(), 0.0f);
    const auto out = host.play (in, { block });
    EXPECT_EQ (host.instance->getLatencySamples(), latency);
    for (size_t c = 0; c < 2; ++c)
        EXPECT_EQ (bestLag (in[c], out[c], latency + 64), latency) << "channel " << c;

    const int bypassFrom = 8 * block;
    const int fade = (int) std::ceil (bypassFadeSeconds * rate * 1.01) + 2;
    const auto played = noiseChannels (2, bypassFrom + fade + 8 * block, 5);
    const auto bypassed = host.play (played, { block }, [&] (int position) {
        if (position == bypassFrom)
            host.setById ("global_bypass", 1.0f);
    });
    for (size_t c = 0; c < 2; ++c)
        for (size_t k = (size_t) (bypassFrom + fade); k < played[c].size(); ++k)
            ASSERT_EQ (bypassed[c][k], played[c][k - (size_t) latency]) << "channel " << c << " sample " << k;
}

TEST (DrevelryHost, StateSavedAndRestoredThroughTheHostGivesTheSameSound)
{
    HostedDrevelry source;
    ASSERT_TRUE (source.loaded());
    for (const auto* prefix : { "sq", "drv", "tape", "flt" })
        source.setById (juce::String (prefix) + "_on", 1.0f);
    source.setById ("sq_type", 0.5f);
    source.setById ("drv_type", 3.0f / 11.0f);
    source.setById ("sq_pos", 0.0f);
    source.setById ("intensity", 0.7f);
    source.setById ("mix", 0.8f);
    juce::MemoryBlock state;
    source.instance->getStateInformation (state);

    HostedDrevelry restored;
    ASSERT_TRUE (restored.loaded());
    restored.instance->setStateInformation (state.getData(), (int) state.getSize());
    for (int i = 0; i < numEngineParameters; ++i)
        EXPECT_NEAR (restored.instance->getParameters()[i]->getValue(), source.instance->getParameters()[i]->getValue(),
                     1e-6f) << "parameter " << i;

    const auto in = noiseChannels (2, 16 * block, 11, 0.4f);
    const int latency = source.prepare (rate, block);
    EXPECT_EQ (restored.prepare (rate, block), latency);
    const auto expected = source.play (in, { block });
    EXPECT_EQ (restored.play (in, { block }), expected);
    EXPECT_GT (rms (expected[0], (size_t) latency, expected[0].size()), 0.01);
}

// Slots the workbench stored, saved by a DAW with its project and handed back when it reopens: the
// stored ones come back with their names, files, flags and values (plain units), the active one and
// the empty ones stay so, and entries for the active slot or no slot at all are dropped.
TEST (DrevelryHost, StoredCompareSlotsSurviveTheHostsStateRoundTripAndLeaveTheSoundAlone)
{
    struct StoredSlot
    {
        int index;
        const char* name;
        const char* file;
        bool modified;
        std::vector<std::pair<const char*, double>> plainValues;
    };
    const std::vector<StoredSlot> stored {
        { 0, "Kick Room", "/projects/drums/kick room.drevel", true,
          { { "sq_on", 1.0 }, { "drv_type", 3.0 }, { "tape_in", -6.5 }, { "intensity", 0.25 } } },
        { 3, "Snare Crack", "", false,
          { { "sq_on", 0.0 }, { "drv_type", 7.0 }, { "tape_in", 12.0 }, { "intensity", 0.9 } } },
    };
    constexpr int activeSlot = 2;

    HostedDrevelry source;
    ASSERT_TRUE (source.loaded());
    for (const auto* prefix : { "sq", "tape", "wid" })
        source.setById (juce::String (prefix) + "_on", 1.0f);
    source.setById ("intensity", 0.6f);
    source.setById ("wid_amt", 0.8f);
    auto crafted = source.engineState();
    ASSERT_NE (crafted, nullptr);
    crafted->setAttribute ("drevelName", "Bus Print");
    crafted->deleteAllChildElementsWithTagName ("DREVEL_SLOTS");
    auto* slotsXml = crafted->createNewChildElement ("DREVEL_SLOTS");
    slotsXml->setAttribute ("active", activeSlot);
    auto addSlot = [&] (int index, const StoredSlot& slot) {
        auto* slotXml = slotsXml->createNewChildElement ("SLOT");
        slotXml->setAttribute ("index", index);
        slotXml->setAttribute ("name", slot.name);
        slotXml->setAttribute ("file", slot.file);
        slotXml->setAttribute ("modified", slot.modified);
        auto* values = slotXml->createNewChildElement ("VALUES");
        for (const auto& [id, plain] : slot.plainValues)
            values->setAttribute (id, plain);
    };
    for (const auto& slot : stored)
        addSlot (slot.index, slot);
    addSlot (activeSlot, stored[0]);
    addSlot (7, stored[1]);

    auto expectStoredSlots = [&] (const juce::XmlElement* state, const char* when) {
        ASSERT_NE (state, nullptr) << when;
        EXPECT_EQ (state->getStringAttribute ("drevelName"), "Bus Print") << when;
        const auto* slots = state->getChildByName ("DREVEL_SLOTS");
        ASSERT_NE (slots, nullptr) << when;
        EXPECT_EQ (slots->getIntAttribute ("active", -1), activeSlot) << when;
        ASSERT_EQ (slots->getNumChildElements(), (int) stored.size()) << when;
        for (size_t k = 0; k < stored.size(); ++k)
        {
            const auto& slot = stored[k];
            const auto* slotXml = slots->getChildElement ((int) k);
            ASSERT_TRUE (slotXml->hasTagName ("SLOT")) << when;
            EXPECT_EQ (slotXml->getIntAttribute ("index", -1), slot.index) << when;
            EXPECT_EQ (slotXml->getStringAttribute ("name"), slot.name) << when;
            EXPECT_EQ (slotXml->getStringAttribute ("file"), slot.file) << when;
            EXPECT_EQ (slotXml->getBoolAttribute ("modified", ! slot.modified), slot.modified) << when;
            const auto* values = slotXml->getChildByName ("VALUES");
            ASSERT_NE (values, nullptr) << when;
            EXPECT_EQ (values->getNumAttributes(), numEngineParameters) << when;
            for (const auto& [id, plain] : slot.plainValues)
                EXPECT_NEAR (values->getDoubleAttribute (id, -1000.0), plain, 1e-4) << when << ", slot " << slot.index << ", " << id;
            // What the stored slot did not name takes the parameter's default.
            EXPECT_EQ (values->getDoubleAttribute ("mix", -1.0), 1.0) << when;
        }
    };

    HostedDrevelry reopened;
    ASSERT_TRUE (reopened.loaded());
    reopened.restoreEngineState (*crafted);
    const auto resaved = reopened.engineState();
    expectStoredSlots (resaved.get(), "after one round trip");

    HostedDrevelry reopenedAgain;
    ASSERT_TRUE (reopenedAgain.loaded());
    reopenedAgain.restoreEngineState (*resaved);
    expectStoredSlots (reopenedAgain.engineState().get(), "after two round trips");

    const auto in = noiseChannels (2, 16 * block, 23, 0.4f);
    const int latency = source.prepare (rate, block);
    ASSERT_EQ (reopenedAgain.prepare (rate, block), latency);
    const auto expected = source.play (in, { block });
    EXPECT_EQ (reopenedAgain.play (in, { block }), expected);
    EXPECT_GT (rms (expected[0], (size_t) latency, expected[0].size()), 0.01);
}

#if JUCE_LINUX
// The X windows directly inside a window, seen through a connection of this process's own.
int childWindowCount (unsigned long window)
{
    using Display = struct _XDisplay;
    auto* x11 = dlopen ("libX11.so.6", RTLD_LAZY | RTLD_LOCAL);
    if (x11 == nullptr)
        return -1;
    const auto openDisplay = reinterpret_cast<Display* (*) (const char*)> (dlsym (x11, "XOpenDisplay"));
    const auto queryTree = reinterpret_cast<int (*) (Display*, unsigned long, unsigned long*, unsigned long*, unsigned long**, unsigned int*)> (
        dlsym (x11, "XQueryTree"));
    const auto freeData = reinterpret_cast<int (*) (void*)> (dlsym (x11, "XFree"));
    const auto closeDisplay = reinterpret_cast<int (*) (Display*)> (dlsym (x11, "XCloseDisplay"));
    int count = -1;
    if (openDisplay != nullptr && queryTree != nullptr && freeData != nullptr && closeDisplay != nullptr)
        if (auto* display = openDisplay (nullptr))
        {
            unsigned long root = 0, parent = 0, *children = nullptr;
            unsigned int number = 0;
            if (queryTree (display, window, &root, &parent, &children, &number) != 0)
                count = (int) number;
            if (children != nullptr)
                freeData (children);
            closeDisplay (display);
        }
    dlclose (x11);
    return count;
}

constexpr const char* editorChildMarker = "DREVELRY_HOSTED_EDITOR_CHILD";

// As a DAW shows it: the plug-in's view in a window of the host's, with the workbench's own window
// embedded in it, then the window closed while the plug-in stays loaded, then the plug-in unloaded.
void openAndCloseTheHostedEditor()
{
    HostedDrevelry host;
    ASSERT_TRUE (host.loaded());
    host.prepare (rate, block);
    auto* editor = host.instance->createEditorIfNeeded();
    ASSERT_NE (editor, nullptr);
    EXPECT_EQ (host.instance->getActiveEditor(), editor);
    {
        juce::DocumentWindow window ("Drevelry", juce::Colours::black, juce::DocumentWindow::closeButton);
        window.setContentOwned (editor, true);
        window.setVisible (true);
        ASSERT_NE (window.getPeer(), nullptr);
        juce::MessageManager::getInstance()->runDispatchLoopUntil (500);
        // The view reports the workbench's size, and the workbench's window sits inside the host's.
        EXPECT_EQ (editor->getWidth(), 1300);
        EXPECT_EQ (editor->getHeight(), 840);
        juce::XEmbedComponent* embedded = nullptr;
        for (auto* child : editor->getChildren())
            if (auto* candidate = dynamic_cast<juce::XEmbedComponent*> (child))
                embedded = candidate;
        ASSERT_NE (embedded, nullptr);
        ASSERT_NE (embedded->getHostWindowID(), 0ul);
        EXPECT_GE (childWindowCount (embedded->getHostWindowID()), 1);

        // Asked for a size, the view keeps the workbench's limits: never narrower than its header
        // needs (the global controls on their own line take 588 pixels with the margins).
        const std::pair<int, int> asked[] { { 400, 600 }, { 520, 500 }, { 1000, 700 } };
        for (const auto& [width, height] : asked)
        {
            editor->setSize (width, height);
            juce::MessageManager::getInstance()->runDispatchLoopUntil (100);
            EXPECT_EQ (editor->getHeight(), height) << width;
            EXPECT_TRUE (width >= 1000 ? editor->getWidth() == width : editor->getWidth() >= 588)
                << width << " gave " << editor->getWidth();
        }

        // Audio keeps running while the editor is open.
        const auto out = host.play (noiseChannels (2, 4 * block, 3), { block });
        for (const auto& channel : out)
            for (const auto sample : channel)
                ASSERT_TRUE (std::isfinite (sample));
        juce::MessageManager::getInstance()->runDispatchLoopUntil (200);
    }
    // Closing the window deleted the editor before the window itself, as a DAW's window does.
    EXPECT_EQ (host.instance->getActiveEditor(), nullptr);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (200);
}

// The child run must pass and exit on its own: a crash or an assertion while the editor opens,
// closes or the plug-in unloads fails it.
TEST (DrevelryHost, OpensAndClosesItsEditorThroughTheHost)
{
    if (std::getenv (editorChildMarker) != nullptr)
        return openAndCloseTheHostedEditor();

    runCurrentTestOnVirtualDisplay (editorChildMarker);
}
#endif
} // namespace
