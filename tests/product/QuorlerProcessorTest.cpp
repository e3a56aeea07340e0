/*
 * Checks the product processor from the outside. It compares the nine host parameters against a
 * table of ids, names, ranges, defaults and types, and reads the properties of a fresh state tree.
 * It also tests which bus layouts are accepted, how a raw flavour value becomes an index, and how
 * the nine-engine chain is built and wired. Each test builds its own processor, so nothing carries
 * over between them. The engine checks compare pointers taken from the chain's engine lists, not
 * values.
 */
#include <gtest/gtest.h>

#include "plugin/QuorlerProcessor.h"

#include <cmath>
#include <limits>
#include <set>
#include <string>

namespace
{
using juce::AudioChannelSet;

// Which JUCE parameter class a row must be; the switch below gives each kind its own check.
enum class Kind { floating, choice, boolean };

// One expected parameter, compared field by field against the processor's list entry at the same
// position.
struct ParameterRow
{
    const char* id;
    const char* name;
    Kind kind;
    float minimum, maximum, defaultValue; // plain units; a choice's range is its index range
    juce::StringArray choices;
    // Every row but bright has hint 0 and is automatable; bright alone has hint 1 and cannot be
    // automated.
    int versionHint;
    bool automatable;
};

// The host's automation ids and the keys of the saved state, in the order the host lists them.
const std::vector<ParameterRow> parameterTable {
    { "quorl", "Quorl", Kind::floating, 0.0f, 1.0f, 0.5f, {}, 0, true },
    { "input", "Input (dB)", Kind::floating, -12.0f, 12.0f, 0.0f, {}, 0, true },
    { "output", "Output (dB)", Kind::floating, -12.0f, 12.0f, 0.0f, {}, 0, true },
    { "flavor", "Flavor", Kind::choice, 0.0f, 3.0f, 0.0f, { "Butter", "Honey", "Jam", "Charred" }, 0, true },
    { "extra", "Extra Quorled", Kind::boolean, 0.0f, 1.0f, 0.0f, {}, 0, true },
    { "mix", "Mix", Kind::floating, 0.0f, 1.0f, 1.0f, {}, 0, true },
    { "os", "Oversample", Kind::choice, 0.0f, 2.0f, 0.0f, { "Off", "2x", "4x" }, 0, true },
    { "bypass", "Bypass", Kind::boolean, 0.0f, 1.0f, 0.0f, {}, 0, true },
    { "bright", "Brightness Match", Kind::boolean, 0.0f, 1.0f, 0.0f, {}, 1, false },
};

TEST (QuorlerProcessor, ExposesTheNineParametersInOrder)
{
    QuorlerProcessor processor;
    const auto& list = processor.getParameters();
    // The counts are compared first, so the indexed loop never runs past the processor's list.
    ASSERT_EQ ((size_t) list.size(), parameterTable.size());

    for (size_t i = 0; i < parameterTable.size(); ++i)
    {
        const auto& row = parameterTable[i];
        SCOPED_TRACE (row.id);
        auto* parameter = dynamic_cast<juce::RangedAudioParameter*> (list[(int) i]);
        ASSERT_NE (parameter, nullptr);

        EXPECT_EQ (parameter->getParameterID(), row.id);
        // getName(100) allows far more characters than any name in the table, so the full name is
        // compared.
        EXPECT_EQ (parameter->getName (100), row.name);
        EXPECT_EQ (parameter->getVersionHint(), row.versionHint);
        EXPECT_EQ (parameter->isAutomatable(), row.automatable);
        EXPECT_TRUE (parameter->getLabel().isEmpty());
        EXPECT_EQ (parameter->getCategory(), juce::AudioProcessorParameter::genericParameter);

        const auto& range = parameter->getNormalisableRange();
        EXPECT_FLOAT_EQ (range.start, row.minimum);
        EXPECT_FLOAT_EQ (range.end, row.maximum);
        // The default is checked two ways: by converting the normalised default back to plain
        // units, and by reading the tree's raw atomic value, which holds plain units (a choice's
        // index).
        EXPECT_FLOAT_EQ (parameter->convertFrom0to1 (parameter->getDefaultValue()), row.defaultValue);
        EXPECT_FLOAT_EQ (processor.getParameterTree().getRawParameterValue (row.id)->load(), row.defaultValue);

        switch (row.kind)
        {
            case Kind::floating:
                ASSERT_NE (dynamic_cast<juce::AudioParameterFloat*> (parameter), nullptr);
                // An interval of 0 and a skew of 1 make each float parameter continuous and linear
                // in its range.
                EXPECT_EQ (range.interval, 0.0f) << "continuous";
                EXPECT_EQ (range.skew, 1.0f) << "linear";
                break;
            case Kind::choice:
            {
                auto* choice = dynamic_cast<juce::AudioParameterChoice*> (parameter);
                ASSERT_NE (choice, nullptr);
                // Choice labels must match in count and order, since the position of a label is
                // its index.
                EXPECT_EQ (choice->choices, row.choices);
                break;
            }
            case Kind::boolean:
                EXPECT_NE (dynamic_cast<juce::AudioParameterBool*> (parameter), nullptr);
                break;
        }
    }

    // The bypass parameter given to the host is the tree's own "bypass" object.
    EXPECT_EQ (processor.getBypassParameter(), processor.getParameterTree().getParameter ("bypass"));
}

TEST (QuorlerProcessor, NewInstanceCarriesItsStateProperties)
{
    QuorlerProcessor processor;
    // The state tree's type and its stateVersion and leverTouched properties are set on
    // construction.
    EXPECT_EQ (processor.getParameterTree().state.getType().toString(), "QUORLER");
    EXPECT_EQ (processor.getParameterTree().state.getProperty ("stateVersion").toString(), "0.7.2");
    EXPECT_EQ (processor.getParameterTree().state.getProperty ("leverTouched").toString(), "0");
}

struct LayoutCase
{
    const char* label;
    AudioChannelSet input; // disabled() stands for "no input bus" when hasInputBus is false
    bool hasInputBus;
    AudioChannelSet output;
    bool accepted;
};

TEST (QuorlerProcessor, AcceptsMonoAndStereoLayoutsThatDoNotFoldDown)
{
    // Mono or stereo input is accepted into mono or stereo output, except stereo into mono, which
    // would fold down. A missing or disabled input, a disabled output, LCR and quadraphonic are
    // refused.
    const std::vector<LayoutCase> cases {
        { "mono to mono", AudioChannelSet::mono(), true, AudioChannelSet::mono(), true },
        { "stereo to stereo", AudioChannelSet::stereo(), true, AudioChannelSet::stereo(), true },
        { "mono to stereo", AudioChannelSet::mono(), true, AudioChannelSet::stereo(), true },
        { "stereo to mono", AudioChannelSet::stereo(), true, AudioChannelSet::mono(), false },
        { "disabled input to stereo", AudioChannelSet::disabled(), true, AudioChannelSet::stereo(), false },
        { "disabled input to mono", AudioChannelSet::disabled(), true, AudioChannelSet::mono(), false },
        { "no input bus", AudioChannelSet::disabled(), false, AudioChannelSet::stereo(), false },
        { "stereo to disabled output", AudioChannelSet::stereo(), true, AudioChannelSet::disabled(), false },
        { "stereo to LCR", AudioChannelSet::stereo(), true, AudioChannelSet::createLCR(), false },
        { "quadraphonic to quadraphonic", AudioChannelSet::quadraphonic(), true,
          AudioChannelSet::quadraphonic(), false },
    };

    QuorlerProcessor processor;
    for (const auto& c : cases)
    {
        // An input bus is added only when the case has one, so "no input bus" leaves the input
        // list empty.
        juce::AudioProcessor::BusesLayout layout;
        if (c.hasInputBus)
            layout.inputBuses.add (c.input);
        layout.outputBuses.add (c.output);
        EXPECT_EQ (processor.isBusesLayoutSupported (layout), c.accepted) << c.label;
    }
}

TEST (QuorlerProcessor, FlavorIndexTruncatesAndClampsTheRawChoice)
{
    // The raw value is truncated toward zero, then clamped to 0..3: 2.7 gives 2, 0.99 gives 0, 17
    // gives 3 and -0.5 gives 0. NaN and both infinities give 0, so +infinity does not become the 3
    // that clamping would give.
    const std::vector<std::pair<float, int>> cases {
        { -2.0f, 0 }, { -0.5f, 0 }, { 0.0f, 0 }, { 0.99f, 0 }, { 1.0f, 1 }, { 2.7f, 2 },
        { 3.0f, 3 }, { 3.9f, 3 }, { 17.0f, 3 }, { std::numeric_limits<float>::quiet_NaN(), 0 },
        // A damaged value reads as the default, never as an extreme choice.
        { std::numeric_limits<float>::infinity(), 0 }, { -std::numeric_limits<float>::infinity(), 0 },
    };

    QuorlerProcessor processor;
    auto* raw = processor.getParameterTree().getRawParameterValue ("flavor");
    for (const auto& [value, expected] : cases)
    {
        // Storing into the raw atomic goes around the parameter's range, so out-of-range and
        // non-finite values reach getFlavor unchanged.
        raw->store (value);
        EXPECT_EQ (processor.getFlavor(), expected) << "raw " << value;
    }

    // Through the host's normalised values, each choice maps to its own index.
    auto* flavor = processor.getParameterTree().getParameter ("flavor");
    for (int index = 0; index < 4; ++index)
    {
        // Index 0..3 goes through the host's normalised value and must come back as exactly the
        // same index.
        flavor->setValueNotifyingHost (flavor->convertTo0to1 ((float) index));
        EXPECT_EQ (processor.getFlavor(), index);
    }
}

// Turns an engine's built-module bit mask into a set of module id prefixes: for each module number
// m whose bit is set, the prefix at position m.
std::set<std::string> builtPrefixes (const drevelry::DrevelProcessor& engine)
{
    std::set<std::string> prefixes;
    for (int m = 0; m < drevelry::numModules; ++m)
        if ((engine.getBuiltModules() & drevelry::moduleBit (m)) != 0)
            prefixes.emplace (drevelry::moduleIdPrefixes[(size_t) m]);
    return prefixes;
}

TEST (QuorlerProcessor, BuildsNineEnginesWithTheirRolesModulesAndModels)
{
    // The main engine and the two full-rate engines build all seventeen product modules; the
    // polyphase engines build eleven of them.
    const std::set<std::string> productModules { "cass", "harm", "pres", "tone", "tape", "glue",
                                                 "buss", "col", "drv", "tex", "sq", "wid",
                                                 "ceq", "clip", "flt", "pun", "vulf" };
    const std::set<std::string> polyphaseModules { "harm", "pres", "tone", "tape", "glue", "col",
                                                   "drv", "tex", "wid", "ceq", "flt" };
    struct EngineRow
    {
        EngineRole role;
        const std::set<std::string>* modules;
        uint32_t models;
    };
    // The engine order is main, two full rate, then six polyphase. Only the first three build the
    // Omnipressor model; the polyphase engines have a model mask of 0.
    const std::vector<EngineRow> expected {
        { EngineRole::main, &productModules, drevelry::modelOmnipressor },
        { EngineRole::fullRate, &productModules, drevelry::modelOmnipressor },
        { EngineRole::fullRate, &productModules, drevelry::modelOmnipressor },
        { EngineRole::polyphase, &polyphaseModules, 0 }, { EngineRole::polyphase, &polyphaseModules, 0 },
        { EngineRole::polyphase, &polyphaseModules, 0 }, { EngineRole::polyphase, &polyphaseModules, 0 },
        { EngineRole::polyphase, &polyphaseModules, 0 }, { EngineRole::polyphase, &polyphaseModules, 0 },
    };

    QuorlerProcessor processor;
    const auto& chain = processor.getChain();
    ASSERT_EQ (chain.getEngines().size(), expected.size());
    ASSERT_EQ (chain.getEngineRoles().size(), expected.size());
    // The flat engine list points at the same objects that the role accessors return.
    EXPECT_EQ (chain.getEngines()[0], &chain.getMainEngine());
    EXPECT_EQ (chain.getEngines()[1], chain.getFullRateEngines()[0].get());
    EXPECT_EQ (chain.getEngines()[2], chain.getFullRateEngines()[1].get());
    EXPECT_EQ (chain.getEngines()[3], chain.getPolyphaseEngines()[0][0].get());
    EXPECT_EQ (chain.getEngines()[4], chain.getPolyphaseEngines()[0][1].get());
    // The first polyphase group fills only slots 0 and 1, leaving 2 and 3 null. Engine 8, the
    // last, is slot 3 of the second group.
    EXPECT_EQ (chain.getPolyphaseEngines()[0][2], nullptr);
    EXPECT_EQ (chain.getPolyphaseEngines()[0][3], nullptr);
    EXPECT_EQ (chain.getEngines()[8], chain.getPolyphaseEngines()[1][3].get());

    for (size_t i = 0; i < expected.size(); ++i)
    {
        SCOPED_TRACE ("engine " + std::to_string (i));
        EXPECT_EQ (chain.getEngineRoles()[i], expected[i].role);
        // Comparing sets of prefixes means a wrong mask shows up as a named module in the failure
        // message.
        EXPECT_EQ (builtPrefixes (*chain.getEngines()[i]), *expected[i].modules);
        EXPECT_EQ (chain.getEngines()[i]->getBuiltModels(), expected[i].models);
    }
}

TEST (QuorlerProcessor, BindsEveryEngineValueToThatEnginesOwnParameter)
{
    QuorlerProcessor processor;
    const auto& chain = processor.getChain();
    // There is one list of value pointers per engine, in the same order as getEngines.
    ASSERT_EQ (chain.getEngineValues().size(), chain.getEngines().size());

    for (size_t i = 0; i < chain.getEngines().size(); ++i)
    {
        SCOPED_TRACE ("engine " + std::to_string (i));
        const auto& engine = *chain.getEngines()[i];
        const auto& list = engine.parameterList();
        ASSERT_EQ (chain.getEngineValues()[i].size(), (size_t) list.size());

        for (int j = 0; j < list.size(); ++j)
        {
            auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (list[j]);
            ASSERT_NE (ranged, nullptr);
            // Pointer equality means the chain holds the engine's own raw atomic for each
            // parameter, so it reads that engine's live value.
            EXPECT_EQ (chain.getEngineValues()[i][(size_t) j], engine.rawValue (ranged->getParameterID()));
        }
        // The three named values are bound per engine as well, and intensity is also required to
        // be non-null.
        EXPECT_EQ (chain.getIntensityValues()[i], engine.rawValue ("intensity"));
        EXPECT_EQ (chain.getGlobalBypassValues()[i], engine.rawValue ("global_bypass"));
        EXPECT_EQ (chain.getIntMatchValues()[i], engine.rawValue ("int_match"));
        EXPECT_NE (chain.getIntensityValues()[i], nullptr);
    }
}
} // namespace
