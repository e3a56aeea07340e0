#include <gtest/gtest.h>

#include "plugin/PresetFiles.h"
#include "engine/EngineTestUtils.h"
#include "product/ProductTestUtils.h"

#include <map>

using namespace drevelry;
using namespace quorler::test;

namespace
{
uint32_t maskOf (std::initializer_list<const char*> prefixes)
{
    uint32_t mask = 0;
    for (const auto* prefix : prefixes)
        mask |= moduleBit (moduleIndexForPrefix (prefix));
    return mask;
}

std::vector<std::string> orderOf (const std::array<int, numModules>& order)
{
    std::vector<std::string> names;
    for (int type : order)
        names.emplace_back (moduleIdPrefixes[(size_t) type]);
    return names;
}

int parameterIndex (const DrevelProcessor& engine, const juce::String& id)
{
    const auto& list = engine.parameterList();
    for (int i = 0; i < list.size(); ++i)
        if (dynamic_cast<juce::RangedAudioParameter*> (list[i])->getParameterID() == id)
            return i;
    return -1;
}

struct FlavorExpectation
{
    std::vector<std::string> chainOrder;
    std::vector<ChainSegment> segments;
    uint32_t fullRate, polyphase;
};

const std::array<FlavorExpectation, 4>& expectations()
{
    static const std::array<FlavorExpectation, 4> table { {
        { { "cass", "lev", "boom", "harm", "knock", "pres", "tone", "tape", "buss", "fin", "col", "tex", "sq",
            "vulf", "drv", "glue", "pun", "clip", "wid", "spr", "dust", "ceq", "flt" },
          { { 0, 7, false }, { 7, 13, true }, { 13, 14, false }, { 14, 16, true }, { 16, 23, false } },
          maskOf ({ "cass", "vulf", "pun", "clip" }), maskOf ({ "tape", "drv", "glue" }) },
        { { "cass", "lev", "boom", "knock", "pres", "tone", "tape", "glue", "buss", "fin", "col", "drv", "tex",
            "sq", "wid", "pun", "vulf", "spr", "dust", "harm", "ceq", "flt", "clip" },
          { { 0, 11, false }, { 11, 22, true }, { 22, 23, false } },
          maskOf ({ "cass", "buss", "clip" }), maskOf ({ "drv", "tex", "wid", "harm", "ceq", "flt" }) },
        { { "col", "knock", "cass", "sq", "tape", "lev", "pres", "tone", "buss", "fin", "drv", "tex", "vulf",
            "boom", "wid", "spr", "dust", "harm", "ceq", "flt", "glue", "pun", "clip" },
          { { 0, 4, false }, { 4, 21, true }, { 21, 23, false } },
          maskOf ({ "sq", "pun", "clip" }), maskOf ({ "tape", "pres", "tone", "wid", "glue" }) },
        { { "col", "vulf", "drv", "sq", "cass", "tex", "boom", "wid", "spr", "dust", "flt", "ceq", "buss", "clip",
            "lev", "pun", "harm", "knock", "pres", "tone", "tape", "glue", "fin" },
          { { 0, 1, true }, { 1, 2, false }, { 2, 4, true }, { 4, 23, false } },
          maskOf ({ "vulf", "cass", "tex", "wid", "flt", "buss", "clip" }), maskOf ({ "col", "drv" }) },
    } };
    return table;
}

class FlavorTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { processor = new QuorlerProcessor(); }
    static void TearDownTestSuite() { delete processor; }
    static QuorlerProcessor* processor;
};

QuorlerProcessor* FlavorTest::processor = nullptr;
} // namespace

TEST_F (FlavorTest, ChainOrdersSegmentsAndMasksFollowTheEmbeddedTexts)
{
    for (int f = 0; f < 4; ++f)
    {
        const auto& expected = expectations()[(size_t) f];
        EXPECT_EQ (orderOf (processor->getFlavorTable().getChainOrder (f)), expected.chainOrder) << f;
        ASSERT_EQ (processor->getFlavorTable().getSegments (f).size(), expected.segments.size()) << f;
        for (size_t s = 0; s < expected.segments.size(); ++s)
        {
            EXPECT_EQ (processor->getFlavorTable().getSegments (f)[s].first, expected.segments[s].first) << f << "/" << s;
            EXPECT_EQ (processor->getFlavorTable().getSegments (f)[s].last, expected.segments[s].last) << f << "/" << s;
            EXPECT_EQ (processor->getFlavorTable().getSegments (f)[s].polyphase, expected.segments[s].polyphase) << f << "/" << s;
        }
        EXPECT_EQ (processor->getFlavorTable().getFullRateMask (f), expected.fullRate) << f;
        EXPECT_EQ (processor->getFlavorTable().getPolyphaseMask (f), expected.polyphase) << f;
        EXPECT_EQ (processor->getFlavorTable().getOnMask (f), expected.fullRate | expected.polyphase) << f;
    }
    for (int f = 0; f < 4; ++f)
        EXPECT_EQ (processor->getFlavorTable().isCrushing (f), f == 3) << f;
}

TEST_F (FlavorTest, SnapshotsHoldTheFlavourValuesWithTheirLevelOffsets)
{
    const auto& engine = processor->getChain().getMainEngine();
    struct Case { int flavor, extra; const char* id; float expected; };
    const Case cases[] {
        { 0, 0, "cass_mix", 0.49595f }, { 0, 1, "cass_in", 3.0f }, { 0, 1, "vulf_comp", 0.24f },
        { 0, 0, "out_gain", -2.91679f }, { 0, 1, "out_gain", -4.08351f - 0.19f },
        { 1, 0, "ceq_sp_hs_hz", 4499.99902f }, { 1, 1, "out_gain", -1.86328f - 4.02f }, { 1, 1, "clip_in", 2.0f },
        { 2, 0, "sq_rel", 213.99994f }, { 2, 1, "in_gain", -2.19516f }, { 2, 0, "out_gain", -2.64375f + 0.61f },
        { 3, 0, "out_gain", -4.24688f - 0.96f }, { 3, 1, "tex_crush", 0.91158f }, { 3, 0, "col_pos", 0.0f },
        { 2, 0, "sq_look", 0.0f }, { 2, 1, "sq_on", 1.0f }, { 0, 0, "sq_on", 0.0f }, { 1, 0, "flt_follow", 1.0f },
    };
    for (const auto& c : cases)
        EXPECT_NEAR (processor->getFlavorTable().getSnapshot (c.flavor, c.extra)[(size_t) parameterIndex (engine, c.id)],
                     c.expected, 2e-5f)
            << c.flavor << "/" << c.extra << " " << c.id;

    // Both variants of a flavour switch on the same modules.
    for (int f = 0; f < 4; ++f)
        for (int m = 0; m < numModules; ++m)
        {
            const auto on = (size_t) parameterIndex (engine, juce::String (moduleIdPrefixes[(size_t) m].data()) + "_on");
            EXPECT_EQ (processor->getFlavorTable().getSnapshot (f, 0)[on], processor->getFlavorTable().getSnapshot (f, 1)[on]);
        }
}

TEST_F (FlavorTest, EveryEngineRunsWithoutLookAhead)
{
    for (auto* engine : processor->getChain().getEngines())
        EXPECT_EQ (engine->getLookaheadMode(), 0);
}

TEST_F (FlavorTest, ApplyFlavorTwiceLeavesMasksLatencyAndDelaysUntouched)
{
    QuorlerProcessor p;
    p.prepareToPlay (48000.0, 256);
    p.applyFlavor (1, false);
    const auto latency = p.getChain().getMainEngine().getDryDelayLength();
    float l = 0.25f, r = -0.25f;
    p.getChain().getPadDelay().process (l, r);
    const int writeIndex = p.getChain().getPadDelay().writeIndex;

    p.applyFlavor (1, true);
    p.applyFlavor (1, true);
    EXPECT_EQ (p.getChain().getCurrentOnMask(), p.getFlavorTable().getOnMask (1));
    EXPECT_EQ (p.getChain().getMainEngine().getDryDelayLength(), latency);
    EXPECT_EQ (p.getChain().getPadDelay().writeIndex, writeIndex);
    EXPECT_EQ (p.getChain().getCurrentExtra(), 1);

    // Out of range flavours clamp; a change of masks clears the delays.
    p.applyFlavor (9, false);
    EXPECT_EQ (p.getChain().getCurrentFlavor(), 3);
    EXPECT_EQ (p.getChain().getPadDelay().writeIndex, 0);
    EXPECT_EQ (p.getChain().getFullRateEngines()[0]->getActiveModules(), p.getFlavorTable().getFullRateMask (3));
    EXPECT_EQ (p.getChain().getPolyphaseEngines()[1][3]->getActiveModules(), p.getFlavorTable().getPolyphaseMask (3));
}

TEST_F (FlavorTest, PadRoundsOversampledLatencyUpToWholeBaseSamples)
{
    struct Case { int samples, factor, pad, base; };
    const Case cases[] { { 37, 4, 3, 10 }, { 40, 4, 0, 10 }, { 37, 2, 1, 19 }, { 0, 4, 0, 0 }, { 5, 1, 0, 5 } };
    for (const auto& c : cases)
    {
        const auto padded = padToFactor (c.samples, c.factor);
        EXPECT_EQ (padded.pad, c.pad);
        EXPECT_EQ (padded.baseSamples, c.base);
    }
}

TEST_F (FlavorTest, ReportedLatencyIsTheLargestPathAndRepeatsDoNotNotify)
{
    drevelry::test::LatencyChangeCounter listener;

    QuorlerProcessor p;
    p.addListener (&listener);
    p.prepareToPlay (44100.0, 512);
    int largest = 0;
    for (const auto& row : p.getChain().getLatencyTable())
        for (int entry : row)
            largest = std::max (largest, entry);
    EXPECT_EQ (p.getLatencySamples(), largest);
    EXPECT_EQ (p.getChain().getMaxLatency(), largest);
    EXPECT_EQ (listener.latencyChanges, 1);

    p.prepareToPlay (44100.0, 512);
    EXPECT_EQ (p.getLatencySamples(), largest);
    EXPECT_EQ (listener.latencyChanges, 1);
    p.removeListener (&listener);

    // With oversampling off each flavour's latency is its main engine's chain latency.
    for (int f = 0; f < 4; ++f)
    {
        p.getChain().getMainEngine().setActiveModules (p.getFlavorTable().getOnMask (f));
        EXPECT_EQ (p.getChain().getLatencyTable()[0][(size_t) f], p.getChain().getMainEngine().getDryDelayLength() - 1) << f;
    }
}

TEST (FlavorDefaults, DefaultPresetAppliesOnlyWhenOneLoads)
{
    {
        QuorlerProcessor p;
        EXPECT_FALSE (p.isDefaultApplied());
        for (auto* parameter : p.getParameters())
        {
            auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter);
            EXPECT_EQ (ranged->getValue(), ranged->getDefaultValue()) << ranged->getParameterID();
        }
    }

    PresetData preset;
    preset.name = "Mine";
    preset.flavor = 2;
    preset.lever = 0.8f;
    preset.extra = true;
    preset.input = 3.0f;
    preset.output = -2.0f;
    preset.mix = 0.6f;
    preset.os = 1;
    getDefaultPresetFile().getParentDirectory().createDirectory();
    ASSERT_TRUE (writePresetFile (getDefaultPresetFile(), preset));

    QuorlerProcessor p;
    EXPECT_TRUE (p.isDefaultApplied());
    EXPECT_EQ (p.getFlavor(), 2);
    EXPECT_FLOAT_EQ (p.getParameterTree().getRawParameterValue ("quorl")->load(), 0.8f);
    EXPECT_EQ (p.getParameterTree().getRawParameterValue ("extra")->load(), 1.0f);
    EXPECT_FLOAT_EQ (p.getParameterTree().getRawParameterValue ("mix")->load(), 0.6f);
    EXPECT_EQ (p.getParameterTree().getRawParameterValue ("os")->load(), 1.0f);
    getDefaultPresetFile().deleteFile();
}
