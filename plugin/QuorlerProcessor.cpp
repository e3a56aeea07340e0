#include "plugin/QuorlerProcessor.h"

#include <cmath>
#include <initializer_list>
#include <string_view>

using drevelry::DrevelProcessor;

namespace
{
uint32_t moduleMaskOf (std::initializer_list<std::string_view> prefixes)
{
    uint32_t mask = 0;
    for (const auto prefix : prefixes)
    {
        const int index = drevelry::moduleIndexForPrefix (prefix);
        jassert (index >= 0);
        if (index >= 0)
            mask |= drevelry::moduleBit (index);
    }
    return mask;
}

constexpr int productModelMask = drevelry::modelOmnipressor;

} // namespace

// The seventeen modules the product's engines build: every module but LEVELER, BOOM, KNOCK,
// FINISHER, SPRING and DUST.
uint32_t QuorlerProcessor::productModuleMask()
{
    static const uint32_t mask = moduleMaskOf ({ "cass", "harm", "pres", "tone", "tape", "glue", "buss",
                                                 "col", "drv", "tex", "sq", "wid", "ceq", "clip", "flt",
                                                 "pun", "vulf" });
    return mask;
}

// Modules that may run split into polyphase streams at the base rate.
uint32_t QuorlerProcessor::polyphaseCandidateMask()
{
    static const uint32_t mask = moduleMaskOf ({ "lev", "harm", "knock", "pres", "tone", "tape", "glue",
                                                 "fin", "col", "drv", "tex", "wid", "ceq", "flt" });
    return mask;
}

// Saturating modules always run as polyphase streams: their harmonics then fold at the base rate
// exactly as they were voiced.
uint32_t QuorlerProcessor::saturationModuleMask()
{
    static const uint32_t mask = moduleMaskOf ({ "drv", "col", "tape", "tex" });
    return mask;
}

float QuorlerProcessor::parameterValue (const char* id) const noexcept
{
    const float value = parameters.getRawParameterValue (id)->load();
    if (std::isfinite (value))
        return value;
    auto* parameter = parameters.getParameter (id);
    return parameter->convertFrom0to1 (parameter->getDefaultValue());
}

juce::AudioProcessorValueTreeState::ParameterLayout QuorlerProcessor::createParameterLayout()
{
    using juce::ParameterID;
    const juce::NormalisableRange<float> unitRange (0.0f, 1.0f);
    const juce::NormalisableRange<float> gainRangeDb (-12.0f, 12.0f);

    return {
        std::make_unique<juce::AudioParameterFloat> (ParameterID { "quorl", 0 }, "Quorl", unitRange, 0.5f),
        std::make_unique<juce::AudioParameterFloat> (ParameterID { "input", 0 }, "Input (dB)", gainRangeDb, 0.0f),
        std::make_unique<juce::AudioParameterFloat> (ParameterID { "output", 0 }, "Output (dB)", gainRangeDb, 0.0f),
        std::make_unique<juce::AudioParameterChoice> (ParameterID { "flavor", 0 }, "Flavor",
                                                      juce::StringArray { "Butter", "Honey", "Jam", "Charred" }, 0),
        std::make_unique<juce::AudioParameterBool> (ParameterID { "extra", 0 }, "Extra Quorled", false),
        std::make_unique<juce::AudioParameterFloat> (ParameterID { "mix", 0 }, "Mix", unitRange, 1.0f),
        std::make_unique<juce::AudioParameterChoice> (ParameterID { "os", 0 }, "Oversample",
                                                      juce::StringArray { "Off", "2x", "4x" }, 0),
        std::make_unique<juce::AudioParameterBool> (ParameterID { "bypass", 0 }, "Bypass", false),
        // Listed to the host but kept out of automation: only the host's parameter list sets it.
        std::make_unique<juce::AudioParameterBool> (ParameterID { "bright", 1 }, "Brightness Match", false,
                                                    juce::AudioParameterBoolAttributes().withAutomatable (false)),
    };
}

QuorlerProcessor::QuorlerProcessor()
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      parameters (*this, nullptr, "QUORLER", createParameterLayout()),
      mainEngine ((int) productModuleMask(), productModelMask)
{
    bypassParameter = parameters.getParameter ("bypass");
    parameters.state.setProperty ("stateVersion", "0.7.2", nullptr);

    for (auto& engine : fullRateEngines)
        engine = std::make_unique<DrevelProcessor> ((int) productModuleMask(), productModelMask);

    // The 2x row runs two phases, the 4x row four; no optional voice model splits into phases.
    const std::array<int, 2> phasesPerRow { 2, 4 };
    for (size_t row = 0; row < polyphaseEngines.size(); ++row)
        for (int phase = 0; phase < phasesPerRow[row]; ++phase)
            polyphaseEngines[row][(size_t) phase] =
                std::make_unique<DrevelProcessor> ((int) (productModuleMask() & polyphaseCandidateMask()), 0);

    engines = { &mainEngine, fullRateEngines[0].get(), fullRateEngines[1].get() };
    engineRoles = { EngineRole::main, EngineRole::fullRate, EngineRole::fullRate };
    for (const auto& row : polyphaseEngines)
        for (const auto& engine : row)
            if (engine != nullptr)
            {
                engines.push_back (engine.get());
                engineRoles.push_back (EngineRole::polyphase);
            }
    jassert (engines.size() == (size_t) numEngines);

    for (auto* engine : engines)
    {
        auto& values = engineValues.emplace_back();
        for (auto* parameter : engine->parameterList())
        {
            auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter);
            values.push_back (ranged != nullptr ? engine->rawValue (ranged->getParameterID()) : nullptr);
        }
        intensityValues.push_back (engine->rawValue ("intensity"));
        globalBypassValues.push_back (engine->rawValue ("global_bypass"));
        intMatchValues.push_back (engine->rawValue ("int_match"));
    }

    buildFlavorSnapshots();
    chooseLookaheadMode();
    for (int flavor = 0; flavor < numFlavors; ++flavor)
        splitChain (flavor);
    applyFlavor (0, false);
    applyDefaultPreset();

    parameters.state.setProperty ("leverTouched", "0", nullptr);
}

int QuorlerProcessor::getFlavor() const noexcept
{
    return truncatedIndex (parameterValue ("flavor"), numFlavors - 1);
}

bool QuorlerProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    // A missing input bus reads as a disabled set, which matches neither case.
    const auto input = layouts.getMainInputChannelSet();
    const auto output = layouts.getMainOutputChannelSet();
    if (output == juce::AudioChannelSet::stereo())
        return input == juce::AudioChannelSet::stereo() || input == juce::AudioChannelSet::mono();
    if (output == juce::AudioChannelSet::mono())
        return input == juce::AudioChannelSet::mono();
    return false;
}
