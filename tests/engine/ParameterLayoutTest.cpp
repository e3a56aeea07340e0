/*
 * Checks the engine's parameter list as hosts and stored settings see it: the total count and
 * fixed positions, unique IDs with no version hint or unit label, the per-module order of the five
 * common parameters followed by each module's own, names, ranges, skews and defaults, the
 * parameter class behind each, choice lists, and the exact digits defaults write into a state
 * text. All cases share one engine, built once before the suite and destroyed after it. The
 * helpers read from that engine. No case writes a value, so the cases can run in any order and
 * still see the defaults.
 */
#include <gtest/gtest.h>

#include "engine/DrevelProcessor.h"

#include <cmath>
#include <cstdio>
#include <iterator>
#include <memory>
#include <vector>

namespace drevelry
{
namespace
{

// One engine serves every case: the layout is fixed at construction and no case changes a value.
class ParameterLayoutTest : public ::testing::Test
{
protected:
    // Runs once before the suite's first case, so every case reads the same default-constructed
    // engine; TearDownTestSuite frees it after the last.
    static void SetUpTestSuite() { engine = std::make_unique<DrevelProcessor>(); }
    static void TearDownTestSuite() { engine.reset(); }

    // The flat list in the order the parameters were added, which is the order the positional
    // checks below walk.
    static const juce::Array<juce::AudioProcessorParameter*>& all() { return engine->getParameters(); }

    // The parameter tree holds nothing but ranged parameters.
    static juce::RangedAudioParameter& at (int index)
    {
        // The cast is unchecked, so this relies on every entry being a ranged parameter; index
        // must lie in [0, size), since an out-of-range juce::Array index yields a null pointer
        // that is then dereferenced.
        return *static_cast<juce::RangedAudioParameter*> (all()[index]);
    }

    // Callers assert the result is non-null before using it, as an unknown id is not ruled out
    // here.
    static juce::RangedAudioParameter* find (const juce::String& id) { return engine->parameter (id); }

    static float defaultPlainValue (const juce::RangedAudioParameter& parameter)
    {
        // The default is stored normalised; mapping it back through the range applies the skew, so
        // for skewed ranges the plain result can differ slightly from the typed default.
        return parameter.convertFrom0to1 (parameter.getDefaultValue());
    }

    // Static inline, so one instance is shared by every TEST_F in the suite without a separate
    // out-of-class definition.
    static inline std::unique_ptr<DrevelProcessor> engine;
};

// 23 modules × 5 common parameters = 115, plus 150 module-specific ones, plus the 6 engine-wide
// ones, gives 271.
constexpr int totalParameters = 271;

TEST_F (ParameterLayoutTest, CountAndLandmarkPositions)
{
    ASSERT_EQ (all().size(), totalParameters);

    // Positions are 1-based, hence the -1 below. Cass through Tex fill 14 × 5 common + 72 own =
    // 142 slots, so flt_on lands at 143; Filter's 5 + 2 then put sq_on at 150.
    const struct { int position; const char* id; } landmarks[] {
        { 1, "cass_on" }, { 143, "flt_on" }, { 150, "sq_on" }, { totalParameters, "global_bypass" },
    };
    for (const auto& landmark : landmarks)
        EXPECT_EQ (at (landmark.position - 1).getParameterID(), landmark.id) << "position " << landmark.position;
}

TEST_F (ParameterLayoutTest, EveryParameterHasAUniqueUnversionedIdAndNoUnit)
{
    juce::StringArray ids;
    for (int i = 0; i < all().size(); ++i)
    {
        const auto& parameter = at (i);
        const auto id = parameter.getParameterID();
        // Every parameter must carry version hint 0 and an empty label; units live in the name
        // instead, as in "Lev Xover Hz".
        EXPECT_EQ (parameter.getVersionHint(), 0) << id;
        EXPECT_TRUE (parameter.getLabel().isEmpty()) << id;
        // Linear search over the IDs seen so far; any repeat is reported under the repeated id.
        EXPECT_FALSE (ids.contains (id)) << id;
        ids.add (id);
    }
}

// Walks the whole list module by module: the five common parameters in their order, with their names,
// ranges and defaults, then the module's own parameters in their order, then the engine-wide six.
// Snapshots and value vectors are positional, so any shift here breaks stored settings.
TEST_F (ParameterLayoutTest, ModulesFollowEachOtherWithTheirParametersInOrder)
{
    // defaultPosition is the plain default of the module's _pos parameter. It need not be unique:
    // Glue and EchoBuss share 8; Squeeze, Punch and Vulf share 14. ownSuffixes lists the module's
    // own IDs, without the prefix, in order.
    const struct Module
    {
        const char* prefix;
        const char* title;
        const char* mixName;
        float defaultPosition;
        const char* ownSuffixes;
    } modules[] {
        { "cass", "Cassette", "Cass Mix", 0, "amt bright type quality age" },
        { "lev", "Leveler", "Lev Mix", 1, "xover fold_lo fold_hi pivot attack release boost cut lag tilt" },
        { "boom", "Boom", "Boom Mix", 2, "freq decay amt xover solo type src tune air" },
        { "harm", "Harmonics", "Harm Mix", 3, "drive odd even even_xo soft" },
        { "knock", "Knock", "Knock Mix", 4, "freq h2 h3" },
        { "pres", "Presence", "Pres Mix", 5, "freq gain q" },
        { "tone", "Tone", "Tone Mix", 6, "ls_f ls_g pk1_f pk1_g pk2_f pk2_g hs_f hs_g" },
        { "tape", "Tape", "Tape Mix", 7, "model amt drive sag ride grit erase" },
        { "glue", "Glue", "Glue Mix", 8, "amt" },
        { "fin", "Finisher", "Fin Mix", 9, "drive knee trim" },
        { "buss", "EchoBuss", "EchoBuss Mix", 8, "width comp clip tone" },
        { "col", "Color", "Color Mix", 11, "type amt" },
        { "drv", "Drive", "Drive Mix", 12, "type amt cal tone tw1 tw2 tw3 tw4 tw5 tw6" },
        { "tex", "Texture", "Texture Mix", 13, "crush vintage" },
        { "flt", "Filter", "Filter Mix", 20, "hz follow" },
        { "sq", "Squeeze", "Squeeze Mix", 14,
          "type amt tw1 tw2 tw3 tw4 tw5 tw6 look ptype punch punch2 thr ratio atk rel knee schpf rms om_thr "
          "om_func om_atk om_rel om_atten om_gain om_bass om_in om_inlvl om_out om_outlvl cla_ratio cla_in "
          "cla_out 76_thr 76_ratio 76_atk 76_rel 76_mkp 76_q" },
        { "pun", "Punch", "Punch Mix", 14, "attack sustain clip" },
        { "vulf", "Vulf", "Vulf Mix", 14, "comp ref" },
        { "wid", "Width", "Width Mix", 15, "mode amt mono" },
        { "spr", "Spring", "Spring Mix", 16, "tank amt decay tone body drip" },
        { "dust", "Dust", "Dust Mix", 17, "amt" },
        { "ceq", "Corvan EQ", "Corvan EQ Mix", 18,
          "model voice low mid high sp_ls_db sp_p1_db sp_p2_db sp_p3_db sp_hs_db sp_ls_hz sp_p1_hz sp_p2_hz "
          "sp_p3_hz sp_hs_hz sp_ls_q sp_p1_q sp_p2_q sp_p3_q sp_hs_q" },
        { "clip", "Clip", "Clip Mix", 19, "type depth" },
    };

    ASSERT_EQ (all().size(), totalParameters);
    int index = 0;

    for (const auto& module : modules)
    {
        const juce::String prefix (module.prefix), title (module.title);
        SCOPED_TRACE (prefix.toStdString());

        // Ranges follow the common parameters' pattern: an interval of 0 means continuous, and
        // only Knock's mix reaches 3 instead of 1.
        const struct
        {
            juce::String id, name;
            float start, end, interval, defaultValue;
        } common[] {
            { prefix + "_on", title + " On", 0, 1, 1, 0 },
            { prefix + "_pos", title + " Position", 0, 31, 1, module.defaultPosition },
            { prefix + "_in", title + " In dB", -24, 24, 0, 0 },
            { prefix + "_out", title + " Out dB", -24, 24, 0, 0 },
            { prefix + "_mix", module.mixName, 0, prefix == "knock" ? 3.0f : 1.0f, 0, 1 },
        };

        // Checked before index advances, so it tests that the module's first entry, _on, is a bool
        // parameter.
        EXPECT_NE (dynamic_cast<juce::AudioParameterBool*> (all()[index]), nullptr) << "switch first";
        for (const auto& expected : common)
        {
            auto& parameter = at (index++);
            const auto range = parameter.getNormalisableRange();
            EXPECT_EQ (parameter.getParameterID(), expected.id);
            // A length limit of 100 is generous enough that the full name comes back untruncated.
            EXPECT_EQ (parameter.getName (100), expected.name);
            EXPECT_FLOAT_EQ (range.start, expected.start) << expected.id;
            EXPECT_FLOAT_EQ (range.end, expected.end) << expected.id;
            EXPECT_FLOAT_EQ (range.interval, expected.interval) << expected.id;
            EXPECT_FLOAT_EQ (range.skew, 1.0f) << expected.id;
            // Exact float comparison holds here because every common range has skew 1, so the
            // default survives the normalised round trip.
            EXPECT_FLOAT_EQ (defaultPlainValue (parameter), expected.defaultValue) << expected.id;
        }

        // Splits on whitespace without quote handling; each suffix must follow directly after the
        // common five, so index runs continuously across modules.
        for (const auto& suffix : juce::StringArray::fromTokens (module.ownSuffixes, false))
            EXPECT_EQ (at (index++).getParameterID(), prefix + "_" + suffix);
    }

    const char* engineWide[] { "in_gain", "out_gain", "mix", "intensity", "int_match", "global_bypass" };
    for (const auto* id : engineWide)
        EXPECT_EQ (at (index++).getParameterID(), id);
    // Reaching exactly the total proves no parameter sits between, after or outside the walked
    // modules.
    EXPECT_EQ (index, totalParameters);
}

TEST_F (ParameterLayoutTest, SwitchesDefaultOffExceptFilterFollow)
{
    // Only bools whose ID ends in "_on" count. Other toggles such as boom_solo, int_match and
    // global_bypass end otherwise, so the count must equal one switch per module.
    int moduleSwitches = 0;
    for (auto* p : all())
    {
        auto* toggle = dynamic_cast<juce::AudioParameterBool*> (p);
        if (toggle == nullptr)
            continue;

        const auto id = toggle->getParameterID();
        moduleSwitches += id.endsWith ("_on") ? 1 : 0;
        // flt_follow is the one toggle whose normalised default is 1; every other toggle defaults
        // to 0.
        EXPECT_EQ (static_cast<juce::AudioProcessorParameter*> (toggle)->getDefaultValue(),
                   id == "flt_follow" ? 1.0f : 0.0f) << id;
        // No case changes a value, so the current state must still equal the default.
        EXPECT_EQ (toggle->get(), id == "flt_follow") << id;
    }
    EXPECT_EQ (moduleSwitches, numModules);
}

struct ExpectedParameter
{
    // The kind is matched against the parameter's dynamic class below: choice, bool or float, with
    // exactly one of the three casts succeeding.
    enum class Kind { toggle, number, choice };

    const char* id;
    const char* name;
    Kind kind;
    float start, end, interval, skew, defaultValue;
    // Left empty for toggles and numbers; for a choice its size must equal the parameter's list.
    std::vector<const char*> choices {};
};

using Kind = ExpectedParameter::Kind;

TEST_F (ParameterLayoutTest, RepresentativeParametersHaveTheirNamesRangesAndDefaults)
{
    // Skew below 1 marks ranges that spend more of the normalised span on their low end, such as
    // lev_xover at 0.5. Defaults like 96.14 or 4.053 are the plain values those ranges give back.
    const ExpectedParameter cases[] {
        { "cass_quality", "Cass Quality 0-3 (cheap/value/std/master)", Kind::number, 0, 3, 1, 1, 2 },
        { "lev_xover", "Lev Xover Hz", Kind::number, 80, 800, 1, 0.5f, 300 },
        { "lev_attack", "Lev Attack ms", Kind::number, 0.5f, 100, 0, 0.4f, 15 },
        { "boom_solo", "Boom Solo", Kind::toggle, 0, 1, 1, 1, 0 },
        { "boom_type", "Boom Type", Kind::choice, 0, 4, 1, 1, 0, { "VOG", "Resonant", "Tight", "RBass", "RBass HP" } },
        { "boom_src", "Boom Source", Kind::choice, 0, 1, 1, 1, 0, { "Own", "Chain In" } },
        { "boom_tune", "Boom Tune Hz", Kind::number, 30, 120, 0, 1, 96.14f },
        { "harm_odd", "Harm Odd (h3)", Kind::number, 0, 1.2f, 0, 1, 0.6f },
        { "knock_mix", "Knock Mix", Kind::number, 0, 3, 0, 1, 1 },
        { "tone_hs_f", "High Shelf Hz", Kind::number, 3000, 16000, 1, 0.5f, 8000 },
        { "tape_model", "Tape Model 0-5", Kind::number, 0, 5, 1, 1, 0 },
        { "fin_knee", "Fin Knee (0=soft 1=hard)", Kind::number, 0, 1, 0, 1, 0.35f },
        { "buss_width", "EchoBuss Width dB", Kind::number, 0, 12, 0, 1, 4.79f },
        { "col_type", "Color Type", Kind::choice, 0, 2, 1, 1, 1, { "Console", "Grit", "Neve" } },
        { "drv_type", "Drive Type", Kind::choice, 0, 11, 1, 1, 0,
          { "Tape", "2-Inch", "30 IPS", "Transistor", "Transformer", "Iron", "V72", "Ratty", "Grumpy", "Inflate",
            "Zener THD", "Decap E" } },
        { "drv_tw6", "Drive Tweak 6", Kind::number, 0.25f, 2, 0, 1, 1 },
        { "flt_hz", "Filter Hz", Kind::number, 1000, 20000, 0, 0.35f, 10296 },
        { "flt_follow", "Filter Follow Texture", Kind::toggle, 0, 1, 1, 1, 1 },
        { "sq_type", "Squeeze Type", Kind::choice, 0, 10, 1, 1, 4,
          { "Smooth", "Pump", "FET 76", "Devil", "Spectra", "Omni", "Gulp", "DMG", "Omnipressor", "CLA-76 Blue",
            "76D" } },
        { "sq_tw1", "Squeeze Tweak 1", Kind::number, 0.25f, 2, 0, 1, 1 },
        { "sq_look", "Squeeze Lookahead", Kind::choice, 0, 2, 1, 1, 2, { "Off", "1 ms", "4 ms" } },
        { "sq_rel", "Squeeze Release ms", Kind::number, 5, 2000, 0, 0.3f, 214 },
        { "sq_om_func", "Squeeze Omni Function", Kind::choice, 0, 20, 1, 1, 16,
          { "1:1", "1.05:1", "1.1:1", "1.15:1", "1.2:1", "1.25:1", "1.3:1", "1.35:1", "1.4:1", "1.45:1", "1.5:1",
            "1.6:1", "1.7:1", "1.9:1", "2:1", "3:1", "4:1", "6:1", "8:1", "10:1", "inf:1" } },
        { "sq_om_bass", "Squeeze Omni Bass", Kind::toggle, 0, 1, 1, 1, 0 },
        { "sq_om_outlvl", "Squeeze Omni Out Level", Kind::choice, 0, 3, 1, 1, 0,
          { "0 dB", "+10 dB", "+20 dB", "+24 dB" } },
        { "sq_cla_ratio", "Squeeze CLA Ratio", Kind::choice, 0, 1, 1, 1, 0, { "4:1", "All" } },
        { "sq_76_thr", "Squeeze 76D Thresh dB", Kind::number, -38.0789f, -18.0789f, 0, 1, -28.0789f },
        { "sq_76_ratio", "Squeeze 76D Ratio", Kind::choice, 0, 3, 1, 1, 0, { "4:1", "8:1", "12:1", "20:1" } },
        { "vulf_comp", "Vulf Compression", Kind::number, 0, 1, 0.01f, 1, 0.32f },
        { "wid_mode", "Width Mode", Kind::choice, 0, 1, 1, 1, 0, { "Sixties", "Tails" } },
        { "spr_tank", "Spring Tank", Kind::choice, 0, 3, 1, 1, 0, { "BX20", "Fisher", "Furman", "636" } },
        { "ceq_model", "Corvan EQ Model", Kind::choice, 0, 1, 1, 1, 0, { "Corvaner", "Spectre" } },
        { "ceq_voice", "Corvan EQ Voice", Kind::choice, 0, 2, 1, 1, 1, { "Tube", "Tape", "Solid" } },
        { "ceq_sp_ls_db", "Corvan EQ LS dB", Kind::number, 0, 12, 0, 1, 4.053f },
        { "ceq_sp_p3_hz", "Corvan EQ P3 Hz", Kind::number, 20, 20000, 0, 0.199f, 2460 },
        { "ceq_sp_hs_q", "Corvan EQ HS Q", Kind::number, 0.1f, 10, 0, 0.289f, 0.707f },
        { "clip_type", "Clip Type", Kind::choice, 0, 4, 1, 1, 1, { "VCME", "Gold", "V72", "Iron", "Tape" } },
        { "in_gain", "Input dB", Kind::number, -24, 24, 0, 1, 0 },
        { "intensity", "Intensity", Kind::number, 0, 1, 0, 1, 1 },
        { "int_match", "Level Match", Kind::toggle, 0, 1, 1, 1, 0 },
        { "global_bypass", "Bypass", Kind::toggle, 0, 1, 1, 1, 0 },
    };

    for (const auto& expected : cases)
    {
        SCOPED_TRACE (expected.id);
        auto* parameter = find (expected.id);
        ASSERT_NE (parameter, nullptr);

        EXPECT_EQ (parameter->getName (100), expected.name);
        const auto range = parameter->getNormalisableRange();
        EXPECT_FLOAT_EQ (range.start, expected.start);
        EXPECT_FLOAT_EQ (range.end, expected.end);
        EXPECT_FLOAT_EQ (range.interval, expected.interval);
        EXPECT_FLOAT_EQ (range.skew, expected.skew);
        // The tolerance is relative: for flt_hz at 10296 it is about 0.103, and for a default of 0
        // it is 1e-5.
        EXPECT_NEAR (defaultPlainValue (*parameter), expected.defaultValue, 1e-5f * (1.0f + std::abs (expected.defaultValue)));

        auto* choice = dynamic_cast<juce::AudioParameterChoice*> (parameter);
        EXPECT_EQ (choice != nullptr, expected.kind == Kind::choice);
        EXPECT_EQ (dynamic_cast<juce::AudioParameterBool*> (parameter) != nullptr, expected.kind == Kind::toggle);
        EXPECT_EQ (dynamic_cast<juce::AudioParameterFloat*> (parameter) != nullptr, expected.kind == Kind::number);

        if (choice != nullptr)
        {
            // For choices the plain default is the index: sq_type's 4 picks "Spectra" and
            // sq_om_func's 16 picks "4:1".
            EXPECT_EQ (choice->getIndex(), (int) expected.defaultValue);
            ASSERT_EQ (choice->choices.size(), (int) expected.choices.size());
            for (int i = 0; i < choice->choices.size(); ++i)
                EXPECT_EQ (choice->choices[i], expected.choices[(size_t) i]);
        }
    }
}

// The band controls are grouped by kind (all gains, then all frequencies, then all Qs), not by band,
// and each is named after its band in capitals.
TEST_F (ParameterLayoutTest, SpectreBandControlsAreGroupedByKind)
{
    const struct { const char* id; const char* name; } expected[] {
        { "ceq_sp_ls_db", "Corvan EQ LS dB" }, { "ceq_sp_p1_db", "Corvan EQ P1 dB" },
        { "ceq_sp_p2_db", "Corvan EQ P2 dB" }, { "ceq_sp_p3_db", "Corvan EQ P3 dB" },
        { "ceq_sp_hs_db", "Corvan EQ HS dB" }, { "ceq_sp_ls_hz", "Corvan EQ LS Hz" },
        { "ceq_sp_p1_hz", "Corvan EQ P1 Hz" }, { "ceq_sp_p2_hz", "Corvan EQ P2 Hz" },
        { "ceq_sp_p3_hz", "Corvan EQ P3 Hz" }, { "ceq_sp_hs_hz", "Corvan EQ HS Hz" },
        { "ceq_sp_ls_q", "Corvan EQ LS Q" },   { "ceq_sp_p1_q", "Corvan EQ P1 Q" },
        { "ceq_sp_p2_q", "Corvan EQ P2 Q" },   { "ceq_sp_p3_q", "Corvan EQ P3 Q" },
        { "ceq_sp_hs_q", "Corvan EQ HS Q" },
    };

    auto* high = find ("ceq_high");
    ASSERT_NE (high, nullptr);
    // ceq_high is the last of the module's plain controls, so the fifteen band controls start at
    // the position right after it.
    const int first = all().indexOf (high) + 1;
    for (int n = 0; n < (int) std::size (expected); ++n)
    {
        const auto& parameter = at (first + n);
        EXPECT_EQ (parameter.getParameterID(), expected[n].id) << "band control " << n;
        EXPECT_EQ (parameter.getName (100), expected[n].name) << "band control " << n;
    }
}

// Defaults as a state text writes them: normalised, back to plain, snapped, five decimals. Skewed
// ranges do not give the typed default back exactly, and saved states depend on these digits.
TEST_F (ParameterLayoutTest, DefaultsWriteTheirKnownStateDigits)
{
    // These digits differ from the typed defaults where the skewed round trip moves them. sq_rel's
    // 214 on a 0.3-skewed range comes back as 213.99994, and ceq_sp_hs_hz's 4500 as 4499.99902,
    // while flt_hz lands exactly.
    const struct { const char* id; const char* text; } cases[] {
        { "sq_rel", "213.99994" },         { "sq_schpf", "70.00001" },        { "flt_hz", "10296.00000" },
        { "ceq_sp_ls_hz", "200.00006" },   { "ceq_sp_p1_hz", "163.99997" },   { "ceq_sp_p2_hz", "632.00000" },
        { "ceq_sp_p3_hz", "2460.00024" },  { "ceq_sp_hs_hz", "4499.99902" },  { "ceq_sp_hs_q", "0.70700" },
        { "sq_76_thr", "-28.07890" },      { "sq_76_mkp", "13.22603" },       { "lev_attack", "15.00000" },
        { "sq_ratio", "5.44000" },         { "harm_even_xo", "300.00000" },   { "flt_follow", "1.00000" },
    };

    for (const auto& expected : cases)
    {
        auto* parameter = find (expected.id);
        ASSERT_NE (parameter, nullptr) << expected.id;
        const auto& range = parameter->getNormalisableRange();
        // The current normalised value is clamped to [0, 1], mapped to plain and snapped to the
        // interval. This matches the order in which a state text is written. No case changes
        // values, so the result is the default.
        const float plain = range.snapToLegalValue (range.convertFrom0to1 (juce::jlimit (0.0f, 1.0f, parameter->getValue())));
        char text[64];
        // Five decimals, matching the state text, so any drift in the last digit fails the
        // comparison.
        std::snprintf (text, sizeof (text), "%.5f", (double) plain);
        EXPECT_STREQ (text, expected.text) << expected.id;
    }
}

} // namespace
} // namespace drevelry
