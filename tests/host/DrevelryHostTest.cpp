#include <gtest/gtest.h>

#include "HostedPlugin.h"

#include <cmath>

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
} // namespace
