/*
 * Tests the engine's plain-text state. getStateText writes a header line and "id = value" lines.
 * applyStateText reads such text over the current values, and resetAndApplyStateText reads it over
 * defaults. The tests compare the default text with a golden file, force a comma-decimal locale,
 * and trace the reader's rules for numbers, choices, comments and malformed lines. They also check
 * the rule tying flt_follow to flt_hz and round-trip randomised states. The helpers read and set
 * values in plain units, as the text writer sees them.
 */
#include <gtest/gtest.h>

#include "engine/DrevelProcessor.h"

#include <clocale>
#include <cmath>
#include <memory>
#include <optional>
#include <random>
#include <string>

namespace drevelry
{
namespace
{

class StateTextTest : public ::testing::Test
{
protected:
    juce::RangedAudioParameter& parameter (const juce::String& id)
    {
        auto* p = engine->parameter (id);
        EXPECT_NE (p, nullptr) << id;
        return *p;
    }

    // The plain value as the text writer sees it.
    float plain (const juce::String& id) { return plainOf (parameter (id)); }

    static float plainOf (const juce::RangedAudioParameter& p)
    {
        const auto& range = p.getNormalisableRange();
        // The normalised value is clamped to 0..1, converted, then snapped, so a choice reads as
        // its whole index: sq_look gives 0, 1 or 2.
        return range.snapToLegalValue (range.convertFrom0to1 (juce::jlimit (0.0f, 1.0f, p.getValue())));
    }

    void setPlain (const juce::String& id, float value)
    {
        auto& p = parameter (id);
        p.setValueNotifyingHost (p.convertTo0to1 (value));
    }

    // Every parameter but the engine's bypass at a random normalised value.
    static void randomise (DrevelProcessor& target, uint32_t seed)
    {
        // A fixed seed gives the same random state on every run, so a failure reproduces.
        std::mt19937 random (seed);
        std::uniform_real_distribution<float> unit (0.0f, 1.0f);

        // The bypass is skipped because the text never carries it; tests that need it set it
        // themselves.
        for (auto* p : target.getParameters())
            if (p != target.getBypassParameter())
                p->setValueNotifyingHost (unit (random));
    }

    static std::vector<float> normalisedValues (const DrevelProcessor& target)
    {
        std::vector<float> values;
        for (auto* p : target.getParameters())
            values.push_back (p->getValue());
        return values;
    }

    std::unique_ptr<DrevelProcessor> engine = std::make_unique<DrevelProcessor>();
};

TEST_F (StateTextTest, DefaultTextMatchesTheGoldenFile)
{
    const auto golden = juce::File (QUORLER_TEST_DATA_DIR).getChildFile ("default_state.txt");
    ASSERT_TRUE (golden.existsAsFile());

    const auto text = engine->getStateText();
    EXPECT_EQ (text, golden.loadFileAsString());

    const auto lines = juce::StringArray::fromTokens (text, "\n", "");
    // Splitting on LF alone means a stray CR would stay inside a line and fail the golden
    // comparison as well as the check below.
    EXPECT_EQ (lines.size(), 272); // 271 lines, each ended by LF, so one empty token follows
    EXPECT_EQ (lines[0], "# Drevelry state");
    EXPECT_TRUE (lines[271].isEmpty());
    EXPECT_FALSE (text.containsChar ('\r'));
    EXPECT_FALSE (text.contains ("global_bypass"));

    // Values are printed with five decimals of the stored float, hence 4499.99902 for a 4500
    // default. Choices are written as their text ("4 ms") and toggles as 0.00000 or 1.00000.
    for (auto* line : { "sq_rel = 213.99994", "flt_hz = 10296.00000", "ceq_sp_hs_hz = 4499.99902",
                        "cass_on = 0.00000", "sq_look = 4 ms", "flt_follow = 1.00000" })
        EXPECT_TRUE (lines.contains (line)) << line;
}

TEST_F (StateTextTest, NumbersIgnoreTheProcessLocale)
{
    // Copied into a string because the pointer setlocale returns may be overwritten by the next
    // setlocale call.
    const std::string previous = std::setlocale (LC_ALL, nullptr);
    const char* commaLocales[] = { "de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "German_Germany.1252" };
    const char* found = nullptr;

    // Covers both the POSIX and the Windows spellings of a locale name. A failed setlocale leaves
    // the locale as it was, so a skip changes nothing.
    for (auto* name : commaLocales)
        if (std::setlocale (LC_ALL, name) != nullptr)
        {
            found = name;
            break;
        }

    if (found == nullptr)
        GTEST_SKIP() << "no locale with a decimal comma is installed";

    const auto text = engine->getStateText();
    // Restored before any expectation, so a failure cannot leave later tests running in the comma
    // locale.
    std::setlocale (LC_ALL, previous.c_str());

    // A formatter that followed the C locale would have written "10296,00000" here.
    EXPECT_TRUE (text.contains ("flt_hz = 10296.00000\n")) << found;
    EXPECT_FALSE (text.contains ("10296,0")) << found;
}

TEST_F (StateTextTest, TinyNegativeValuesKeepTheirSign)
{
    // One step below the middle of a symmetric -24..24 range is a few millionths below zero.
    parameter ("cass_in").setValueNotifyingHost (std::nextafter (0.5f, 0.0f));
    // Both asserts prove the setup produced a value that is negative yet rounds to zero at five
    // decimals.
    ASSERT_LT (plain ("cass_in"), 0.0f);
    ASSERT_GT (plain ("cass_in"), -5.0e-6f);

    EXPECT_TRUE (engine->getStateText().contains ("\ncass_in = -0.00000\n"));

    // EXPECT_EQ with 0.0f also holds for -0.0f, so this checks that the value reads as zero, not
    // which sign it has.
    engine->applyStateText ("cass_in = -0.00000");
    EXPECT_EQ (plain ("cass_in"), 0.0f);
}

// Each case runs from two starting values, so that "unchanged" is told apart from any value set.
TEST_F (StateTextTest, ReaderCases)
{
    struct Case
    {
        const char* id;
        const char* text;
        std::optional<float> expected; // nothing: the parameter keeps its value
    };

    // sq_look has three choices, so 2 is the highest index a clamp can give.
    const auto lastLook = 2.0f; // "Off", "1 ms", "4 ms"
    // Traced from the cases below. A choice takes its exact text or an integer index; out-of-range
    // numbers clamp, even beyond int, and 1.9 truncates to 1. A blank value reads as 0, and a
    // number's leading digits count ("0.25xyz" gives 0.25). The last line wins. Case, a missing
    // "=", a suffixed id, nan, inf and a float overflow all leave the value as it was.
    const Case cases[] = {
        { "sq_look", "sq_look = 4 ms", 2.0f },
        { "sq_look", "sq_look = 1 ms", 1.0f },
        { "sq_look", "sq_look = 1", 1.0f },
        { "sq_look", "sq_look = 99", lastLook },
        { "sq_look", "sq_look = 99999999999", lastLook },
        { "sq_look", "sq_look = -3", 0.0f },
        { "sq_look", "sq_look = -99999999999", 0.0f },
        { "sq_look", "sq_look = 1.9", 1.0f },
        { "sq_look", "sq_look = -0.5", 0.0f },
        { "sq_look", "sq_look =", 0.0f },
        { "sq_look", "  sq_look=1   # one millisecond", 1.0f },
        { "sq_look", "sq_look = 4ms", std::nullopt },
        { "sq_look", "sq_look = 4 MS", std::nullopt },
        { "sq_look", "sq_look = 1e1", std::nullopt },
        { "sq_look", "sq_look = nan", std::nullopt },
        { "sq_look", "sq_look 1", std::nullopt },
        { "sq_look", "SQ_LOOK = 1", std::nullopt },
        { "sq_look", "# sq_look = 1", std::nullopt },
        { "cass_amt", "cass_amt = 0.5 # half", 0.5f },
        { "cass_amt", "cass_amt=0.75", 0.75f },
        { "cass_amt", "cass_amt = 0.25xyz", 0.25f },
        { "cass_amt", "cass_amt = 7", 1.0f },
        { "cass_amt", "cass_amt = -2", 0.0f },
        { "cass_amt", "cass_amt = abc", 0.0f },
        { "cass_amt", "cass_amt =", 0.0f },
        { "cass_amt", "cass_amt = 0.5\ncass_amt = 0.125", 0.125f },
        { "cass_amt", "cass_amt 0.5", std::nullopt },
        { "cass_amt", "cass_amt = nan", std::nullopt },
        { "cass_amt", "cass_amt = -NaN", std::nullopt },
        { "cass_amt", "cass_amt = inf", std::nullopt },
        { "cass_amt", "cass_amt = -inf", std::nullopt },
        { "cass_amt", "cass_amt = 1e999", std::nullopt },
        { "cass_amt", "cass_amt = 1e39", std::nullopt }, // finite, but not as a float
        // An exponent whose digits would overflow the framework's reader.
        { "cass_amt", "cass_amt = 1e3111111111", std::nullopt },
        { "cass_amt", "cass_amt = 1e-3111111111", std::nullopt },
        { "cass_amt", "cass_amt = 5e-0000001", 0.5f },
        { "cass_amt", "cass_amtx = 0.5", std::nullopt },
        { "cass_amt", "", std::nullopt },
    };

    for (const auto& c : cases)
    {
        auto& p = parameter (c.id);

        // Starting from both ends of the range shows that a nullopt case truly left the value
        // alone, rather than setting it by chance to the start value.
        for (const float startNormalised : { 0.0f, 1.0f })
        {
            p.setValueNotifyingHost (startNormalised);
            const auto start = plain (c.id);

            engine->applyStateText (c.text);
            EXPECT_EQ (plain (c.id), c.expected.value_or (start)) << c.text << " (from " << start << ")";
        }
    }
}

TEST_F (StateTextTest, BypassAndUnknownLinesChangeNothing)
{
    randomise (*engine, 7);
    const auto before = normalisedValues (*engine);

    // The text holds the bypass, an unknown id, an empty id, a lone "=", a suffixed id, a bare "#"
    // and a blank line; none may change anything.
    engine->applyStateText ("global_bypass = 1\nno_such_id = 1\n = 1\n=\nflt_follow_x = 0\n#\n\n");
    EXPECT_EQ (normalisedValues (*engine), before);
    // randomise skipped the bypass, so it is still 0, and "global_bypass = 1" must not have
    // reached it.
    EXPECT_EQ (engine->getBypassParameter()->getValue(), 0.0f);
}

TEST_F (StateTextTest, FilterFollowRule)
{
    struct Case
    {
        const char* text;
        bool followOn;
    };

    // Traced from the cases: text naming flt_hz, even inside a comment, turns follow on unless
    // flt_follow is named anywhere too, comments included. Names are matched case-sensitively.
    const Case cases[] = {
        { "flt_hz = 5000", true },
        { "# flt_hz mentioned only here", true },
        { "flt_hz = 5000\n# flt_follow stays as it is", false },
        { "flt_hz = 5000\nflt_follow = 0", false },
        { "flt_follow = 1", true },
        { "cass_amt = 0.5", false },
        { "FLT_HZ = 5000", false },
    };

    for (const auto& c : cases)
    {
        // Each case starts with follow off, so a true result can only come from the text.
        setPlain ("flt_follow", 0.0f);
        engine->applyStateText (c.text);
        EXPECT_EQ (plain ("flt_follow"), c.followOn ? 1.0f : 0.0f) << c.text;
    }
}

TEST_F (StateTextTest, WriteThenReadRoundTrips)
{
    randomise (*engine, 2024);
    const auto text = engine->getStateText();

    // Any line end, with or without the header, reads like the writer's own text.
    const juce::String variants[] = {
        text,
        text.replace ("\n", "\r\n"),
        text.replace ("\n", "\r"),
        text.fromFirstOccurrenceOf ("\n", false, false),
    };

    for (const auto& variant : variants)
    {
        // A fresh default engine for each variant, so values read from one variant cannot carry
        // into the next.
        DrevelProcessor copy;
        copy.applyStateText (variant);

        for (int i = 0; i < engine->getParameters().size(); ++i)
        {
            // Parameters are matched by index, which relies on both engines listing them in the
            // same order.
            auto& original = *static_cast<juce::RangedAudioParameter*> (engine->getParameters()[i]);
            auto& read = *static_cast<juce::RangedAudioParameter*> (copy.getParameters()[i]);

            if (&original == engine->getBypassParameter())
                continue;

            // A choice travels as its text: the same choice comes back, not the host's value between
            // two of them.
            if (dynamic_cast<juce::AudioParameterChoice*> (&original) != nullptr)
                EXPECT_EQ (plainOf (read), plainOf (original)) << original.getParameterID();
            else
                EXPECT_NEAR (plainOf (read), plainOf (original),
                             5.0e-6 + 1.0e-6 * std::abs (plainOf (original))) << original.getParameterID();
        }

        // Writing the read copy must give the original text byte for byte, whatever line ends the
        // input used.
        EXPECT_EQ (copy.getStateText(), text);
    }
}

TEST_F (StateTextTest, ResetAndApplyStartsFromDefaults)
{
    randomise (*engine, 99);
    // The bypass is set after randomise, which leaves it alone, so the reset below can be seen to
    // keep it at 1.
    engine->getBypassParameter()->setValueNotifyingHost (1.0f);
    const auto randomised = normalisedValues (*engine);

    // Empty text through the plain reader changes nothing; the reset version below differs.
    engine->applyStateText ("");
    EXPECT_EQ (normalisedValues (*engine), randomised);

    engine->resetAndApplyStateText ("cass_amt = 0.25");

    for (auto* p : engine->getParameters())
    {
        const auto id = static_cast<juce::RangedAudioParameter*> (p)->getParameterID();

        if (p == engine->getBypassParameter())
            EXPECT_EQ (p->getValue(), 1.0f);
        else if (id == "cass_amt")
            EXPECT_EQ (plain ("cass_amt"), 0.25f);
        else
            EXPECT_FLOAT_EQ (p->getValue(), p->getDefaultValue()) << id; // skewed ranges round-trip within an ulp
    }

    randomise (*engine, 100);
    engine->resetAndApplyStateText ("");
    // A second randomise, then reset with empty text, must give exactly the text of a freshly
    // built engine.
    EXPECT_EQ (engine->getStateText(), DrevelProcessor().getStateText());
}

} // namespace
} // namespace drevelry
