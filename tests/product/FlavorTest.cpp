/*
 * Checks the four flavours that the processor reads from its embedded texts: their chain orders,
 * segments, module masks and parameter snapshots, and how the extra texts differ from the normal
 * ones. It also covers latency padding and reporting, repeated flavour changes, and a default
 * preset applied at construction. Small helpers turn module prefixes into masks and orders into
 * names. Another helper finds a parameter's position in the engine's list, so that snapshots can
 * be read by ID. Fixture tests that only read tables share one processor built once for the suite,
 * while tests that prepare or change a processor build their own.
 */
#include <gtest/gtest.h>

#include "plugin/PresetFiles.h"
#include "QuorlerResources.h"
#include "engine/EngineTestUtils.h"
#include "product/ProductTestUtils.h"

#include <map>

using namespace drevelry;
using namespace quorler::test;

namespace
{
// ORs together the bit of each named module's index. A prefix listed twice sets the same bit once,
// and an empty list gives 0.
uint32_t maskOf (std::initializer_list<const char*> prefixes)
{
    uint32_t mask = 0;
    for (const auto* prefix : prefixes)
        mask |= moduleBit (moduleIndexForPrefix (prefix));
    return mask;
}

// Turns module type indices back into their prefixes, so that a mismatch prints readable names
// rather than numbers.
std::vector<std::string> orderOf (const std::array<int, numModules>& order)
{
    std::vector<std::string> names;
    for (int type : order)
        names.emplace_back (moduleIdPrefixes[(size_t) type]);
    return names;
}

// Does a linear search of the engine's parameter list by ID, and returns -1 when no parameter has
// that ID.
int parameterIndex (const DrevelProcessor& engine, const juce::String& id)
{
    const auto& list = engine.parameterList();
    for (int i = 0; i < list.size(); ++i)
        if (dynamic_cast<juce::RangedAudioParameter*> (list[i])->getParameterID() == id)
            return i;
    return -1;
}

// Holds one flavour's expected layout: the chain order by prefix, the segments as {first, last,
// polyphase} over chain positions, and the full-rate and polyphase module masks.
struct FlavorExpectation
{
    std::vector<std::string> chainOrder;
    std::vector<ChainSegment> segments;
    uint32_t fullRate, polyphase;
};

// Each order names 23 modules. Each segment's last equals the next one's first, and the final
// segment ends at 23. In flavour 0, tape, drv and glue sit at positions 7, 14 and 15, inside the
// polyphase segments [7,13) and [14,16). Its full-rate modules cass, vulf, pun and clip sit at 0,
// 13, 16 and 17, all in segments marked false.
const std::array<FlavorExpectation, 4>& expectations()
{
    // The table is static, so it is built once and returned by reference to every caller.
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

// Creates one processor in SetUpTestSuite and deletes it in TearDownTestSuite. Tests that only
// read the flavour table or the engines use it, so they do not pay for a fresh processor each
// time.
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
        // Asserted rather than expected, so that the loop below never indexes past the end of a
        // shorter segment list.
        ASSERT_EQ (processor->getFlavorTable().getSegments (f).size(), expected.segments.size()) << f;
        for (size_t s = 0; s < expected.segments.size(); ++s)
        {
            EXPECT_EQ (processor->getFlavorTable().getSegments (f)[s].first, expected.segments[s].first) << f << "/" << s;
            EXPECT_EQ (processor->getFlavorTable().getSegments (f)[s].last, expected.segments[s].last) << f << "/" << s;
            EXPECT_EQ (processor->getFlavorTable().getSegments (f)[s].polyphase, expected.segments[s].polyphase) << f << "/" << s;
        }
        EXPECT_EQ (processor->getFlavorTable().getFullRateMask (f), expected.fullRate) << f;
        EXPECT_EQ (processor->getFlavorTable().getPolyphaseMask (f), expected.polyphase) << f;
        // The on mask must be exactly the union of the full-rate and polyphase masks.
        EXPECT_EQ (processor->getFlavorTable().getOnMask (f), expected.fullRate | expected.polyphase) << f;
    }
    // Only flavour 3 reports that it crushes.
    for (int f = 0; f < 4; ++f)
        EXPECT_EQ (processor->getFlavorTable().isCrushing (f), f == 3) << f;
}

// Reads snapshot values by the engine parameter's position, found from its ID. A sum such as
// -4.08351f - 0.19f is a text value plus a level offset: -4.08351 is butter's extra out_gain in
// the texts test below, so flavour 0 with extra is butter's extra text shifted by -0.19. The 2e-5
// tolerance allows for float rounding of those sums.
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
            // A module's on switch is its prefix followed by "_on". Equal values in both variants
            // mean that switching the variant changes values, not the set of modules that run.
            const auto on = (size_t) parameterIndex (engine, juce::String (moduleIdPrefixes[(size_t) m].data()) + "_on");
            EXPECT_EQ (processor->getFlavorTable().getSnapshot (f, 0)[on], processor->getFlavorTable().getSnapshot (f, 1)[on]);
        }
}

// Each extra text is its normal text with a few values changed, as written in the product's tables;
// every other line is the same, word for word.
TEST (FlavorTexts, EachExtraTextDiffersFromItsNormalOneInTheGivenValuesAlone)
{
    // Maps each "id = value" line of a named resource, read as UTF-8, to its trimmed value. Lines
    // without " = " are dropped, and for a repeated id the later line wins. A missing resource
    // gives an empty map, which the ASSERT below catches for the normal text.
    const auto linesOf = [] (const char* resource)
    {
        int size = 0;
        const char* data = QuorlerResources::getNamedResource (resource, size);
        std::map<std::string, std::string> values;
        if (data == nullptr)
            return values;
        for (const auto& line : juce::StringArray::fromLines (juce::String::fromUTF8 (data, size)))
            if (line.contains (" = "))
                values[line.upToFirstOccurrenceOf (" = ", false, false).toStdString()] =
                    line.fromFirstOccurrenceOf (" = ", false, false).trim().toStdString();
        return values;
    };
    struct Case
    {
        const char* flavor;
        std::map<std::string, std::string> changes;
    };
    // Values are kept as the text writes them, with five decimals, and compared as strings, so a
    // change of formatting counts as a difference.
    const Case cases[] {
        { "butter",
          { { "cass_in", "3.00000" }, { "tape_amt", "0.67916" }, { "glue_amt", "0.30000" }, { "drv_amt", "0.35056" },
            { "pun_attack", "20.95899" }, { "pun_sustain", "-24.86914" }, { "vulf_mix", "0.57833" },
            { "vulf_comp", "0.24000" }, { "out_gain", "-4.08351" } } },
        { "honey", { { "cass_in", "5.00000" }, { "cass_amt", "0.40000" }, { "drv_amt", "0.40064" }, { "clip_in", "2.00000" } } },
        { "jam",
          { { "pres_gain", "2.42320" }, { "tone_ls_g", "2.80000" }, { "tone_pk1_g", "1.02593" }, { "tone_pk2_g", "-3.39500" },
            { "tone_hs_g", "3.14562" }, { "tape_amt", "0.80815" }, { "tape_drive", "14.61797" }, { "glue_amt", "0.33000" },
            { "sq_in", "3.00000" }, { "sq_om_func", "1.6:1" }, { "wid_amt", "1.86829" }, { "in_gain", "-2.19516" },
            { "out_gain", "-3.70125" } } },
        { "charred",
          { { "cass_out", "2.74312" }, { "buss_width", "2.18772" }, { "buss_comp", "1.40000" }, { "col_in", "3.00000" },
            { "col_amt", "0.88360" }, { "tex_crush", "0.91158" }, { "vulf_mix", "0.59534" }, { "vulf_comp", "0.58000" },
            { "wid_amt", "1.11519" }, { "in_gain", "-7.08750" }, { "out_gain", "-5.94563" } } },
    };
    for (const auto& c : cases)
    {
        const auto normal = linesOf ((std::string (c.flavor) + "_normal_txt").c_str());
        const auto extra = linesOf ((std::string (c.flavor) + "_extra_txt").c_str());
        ASSERT_FALSE (normal.empty()) << c.flavor;
        // Starts from the normal text and overwrites only the listed ids, giving what the extra
        // text must contain.
        auto expected = normal;
        for (const auto& [id, value] : c.changes)
        {
            // Each listed change must really differ from the normal value. normal.at throws when
            // the id is missing from the normal text, and that fails the test.
            EXPECT_NE (normal.at (id), value) << c.flavor << " " << id;
            expected[id] = value;
        }
        for (const auto& [id, value] : expected)
            EXPECT_EQ (extra.count (id) ? extra.at (id) : "(missing)", value) << c.flavor << " " << id;
        // The loop above checks only ids that the normal text has, so equal sizes are what rule
        // out extra ids present only in the extra text.
        EXPECT_EQ (extra.size(), normal.size()) << c.flavor;
    }
}

TEST_F (FlavorTest, EveryEngineRunsWithoutLookAhead)
{
    for (auto* engine : processor->getChain().getEngines())
        EXPECT_EQ (engine->getLookaheadMode(), 0);
}

// Records the latency and the pad delay's write index after flavour 1 normal and one sample
// through the pad delay. Switching to flavour 1's extra variant, twice, keeps the same masks, so
// neither of those values may move.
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

// The latency is rounded up to whole base-rate samples. For example, 37 samples at factor 4 take
// ceil(37/4) = 10 base samples, padded by 10*4 - 37 = 3. At factor 2 they take 19, padded by 1. 40
// at factor 4 divides exactly, so the pad is 0. Zero stays zero, and factor 1 never pads.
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
    // The counter is added before the first prepare, so the first latency report is counted as one
    // change.
    drevelry::test::LatencyChangeCounter listener;

    QuorlerProcessor p;
    p.addListener (&listener);
    p.prepareToPlay (44100.0, 512);
    // The expected latency is the largest entry in the whole table, across every row and flavour.
    int largest = 0;
    for (const auto& row : p.getChain().getLatencyTable())
        for (int entry : row)
            largest = std::max (largest, entry);
    EXPECT_EQ (p.getLatencySamples(), largest);
    EXPECT_EQ (p.getChain().getMaxLatency(), largest);
    EXPECT_EQ (listener.latencyChanges, 1);

    // Preparing again with the same rate and block size reports the same latency, so the change
    // count stays at 1.
    p.prepareToPlay (44100.0, 512);
    EXPECT_EQ (p.getLatencySamples(), largest);
    EXPECT_EQ (listener.latencyChanges, 1);
    p.removeListener (&listener);

    // With oversampling off each flavour's latency is its main engine's chain latency.
    for (int f = 0; f < 4; ++f)
    {
        // Gives the main engine each flavour's on mask in turn, so that its dry delay reflects
        // that flavour's chain. The table entry is one less than that delay length.
        p.getChain().getMainEngine().setActiveModules (p.getFlavorTable().getOnMask (f));
        EXPECT_EQ (p.getChain().getLatencyTable()[0][(size_t) f], p.getChain().getMainEngine().getDryDelayLength() - 1) << f;
    }
}

// The first block needs no default preset file at its path: construction then applies nothing and
// every parameter keeps its default value.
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
    // The folder is created first, so the write can succeed where it does not yet exist.
    getDefaultPresetFile().getParentDirectory().createDirectory();
    ASSERT_TRUE (writePresetFile (getDefaultPresetFile(), preset));

    QuorlerProcessor p;
    // The next processor finds the file and applies it. preset.lever arrives as "quorl" and the
    // boolean extra arrives as 1.0.
    EXPECT_TRUE (p.isDefaultApplied());
    EXPECT_EQ (p.getFlavor(), 2);
    EXPECT_FLOAT_EQ (p.getParameterTree().getRawParameterValue ("quorl")->load(), 0.8f);
    EXPECT_EQ (p.getParameterTree().getRawParameterValue ("extra")->load(), 1.0f);
    EXPECT_FLOAT_EQ (p.getParameterTree().getRawParameterValue ("mix")->load(), 0.6f);
    EXPECT_EQ (p.getParameterTree().getRawParameterValue ("os")->load(), 1.0f);
    // The file is deleted, so that later processors start without a default preset.
    getDefaultPresetFile().deleteFile();
}
