/*
 * Declares the processor's parameters and sets the processor up. The constructor caches each
 * parameter by id and stamps a state version. It then builds the flavour table into the chain's
 * main engine, sets the lookahead from it, applies flavour 0 without its variant, then the default
 * preset, and marks the lever untouched last. getFlavor turns the cached choice into an index, and
 * the layout check allows only stereo or mono output.
 */
#include "plugin/QuorlerProcessor.h"
#include "engine/HostValues.h"

float QuorlerProcessor::parameterValue (const char* id) const noexcept
{
    // Builds a ParameterValue from the id on each call; readers that run every block use the
    // members cached in the constructor instead.
    return drevelry::ParameterValue (parameters, id).load();
}

juce::AudioProcessorValueTreeState::ParameterLayout QuorlerProcessor::createParameterLayout()
{
    using juce::ParameterID;
    using Choice = drevelry::HostValueParameter<juce::AudioParameterChoice>;
    const juce::NormalisableRange<float> unitRange (0.0f, 1.0f);
    const juce::NormalisableRange<float> gainRangeDb (-12.0f, 12.0f);

    // The order of each choice list fixes its indices: "flavor" 0..3 follows flavourNames, and
    // "os" 0..2 is Off, 2x, 4x.
    return {
        std::make_unique<juce::AudioParameterFloat> (ParameterID { "quorl", 0 }, "Quorl", unitRange, 0.5f),
        std::make_unique<juce::AudioParameterFloat> (ParameterID { "input", 0 }, "Input (dB)", gainRangeDb, 0.0f),
        std::make_unique<juce::AudioParameterFloat> (ParameterID { "output", 0 }, "Output (dB)", gainRangeDb, 0.0f),
        std::make_unique<Choice> (ParameterID { "flavor", 0 }, "Flavor",
                                  juce::StringArray { "Butter", "Honey", "Jam", "Charred" }, 0),
        std::make_unique<juce::AudioParameterBool> (ParameterID { "extra", 0 }, "Extra Quorled", false),
        std::make_unique<juce::AudioParameterFloat> (ParameterID { "mix", 0 }, "Mix", unitRange, 1.0f),
        std::make_unique<Choice> (ParameterID { "os", 0 }, "Oversample",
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
      parameters (*this, nullptr, "QUORLER", createParameterLayout())
{
    // The bypass is kept twice: as a pointer the host gets from getBypassParameter, and as a value
    // the audio thread reads.
    bypassParameter = parameters.getParameter ("bypass");
    flavorParameter = drevelry::ParameterValue (parameters, "flavor");
    extraParameter = drevelry::ParameterValue (parameters, "extra");
    osParameter = drevelry::ParameterValue (parameters, "os");
    bypassParameterValue = drevelry::ParameterValue (parameters, "bypass");
    leverParameter = drevelry::ParameterValue (parameters, "quorl");
    inputParameter = drevelry::ParameterValue (parameters, "input");
    outputParameter = drevelry::ParameterValue (parameters, "output");
    mixParameter = drevelry::ParameterValue (parameters, "mix");
    brightParameter = drevelry::ParameterValue (parameters, "bright");
    parameters.state.setProperty ("stateVersion", "0.7.2", nullptr);

    // The lookahead mode is read from the main engine, so it is set only after the table has been
    // built there.
    flavors.build (chain.getMainEngine(), chain.getEngineValues()[0]);
    chain.setLookaheadMode (flavors.lookaheadMode (chain.getMainEngine()));
    // Flavour 0 without its variant matches the defaults of "flavor" and "extra".
    applyFlavor (0, false);
    applyDefaultPreset();

    parameters.state.setProperty ("leverTouched", "0", nullptr);
}

int QuorlerProcessor::getFlavor() const noexcept
{
    // For example, a raw 2.7 gives 2, 7 gives 3 and NaN gives 0.
    return truncatedIndex (flavorParameter.load(), numFlavors - 1);
}

bool QuorlerProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    // A missing input bus reads as a disabled set, which matches neither case.
    const auto input = layouts.getMainInputChannelSet();
    const auto output = layouts.getMainOutputChannelSet();
    // Stereo output takes stereo or mono input, and mono output takes only mono input; stereo into
    // mono is refused.
    if (output == juce::AudioChannelSet::stereo())
        return input == juce::AudioChannelSet::stereo() || input == juce::AudioChannelSet::mono();
    if (output == juce::AudioChannelSet::mono())
        return input == juce::AudioChannelSet::mono();
    return false;
}
