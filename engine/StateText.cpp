#include "engine/DrevelProcessor.h"
#include "engine/NumberText.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <optional>

namespace drevelry
{
namespace
{

const char* const stateTextHeader = "# Drevelry state";

// The value as "%.5f" writes it in the C locale, whatever locale the host has set: '.' as the
// point, no grouping, and a minus sign even on values that round to zero.
juce::String formatFixedFive (float value)
{
    char buffer[64];
    const auto result = std::to_chars (buffer, buffer + sizeof buffer, (double) value,
                                       std::chars_format::fixed, 5);
    return juce::String (buffer, (size_t) (result.ptr - buffer));
}

juce::String valueText (juce::RangedAudioParameter& parameter)
{
    if (auto* choice = dynamic_cast<juce::AudioParameterChoice*> (&parameter))
        return choice->choices[choice->getIndex()];

    return formatFixedFive (snappedPlainValue (parameter, parameter.getValue()));
}

// The framework's number read (text without a number reads as 0), in single precision. Nothing when
// the number is NaN or does not fit a float: such a value would pass every range clamp as NaN, or
// only by the accident of overflow.
std::optional<float> readNumber (const juce::String& text)
{
    const auto number = readUntrustedNumber (text);

    if (! (std::abs (number) <= (double) std::numeric_limits<float>::max()))
        return std::nullopt;

    return (float) number;
}

// The plain value a line asks for, or nothing when the line leaves the parameter as it is.
std::optional<float> plainValueFor (juce::RangedAudioParameter& parameter, const juce::String& value)
{
    auto* choice = dynamic_cast<juce::AudioParameterChoice*> (&parameter);

    if (choice == nullptr)
        return readNumber (value);

    const auto index = choice->choices.indexOf (value);

    if (index >= 0)
        return (float) index;

    if (! value.containsOnly ("0123456789.-"))
        return std::nullopt;

    const auto number = readNumber (value);

    if (! number.has_value())
        return std::nullopt;

    // Clamped before truncation: a float beyond the int range has no defined integer.
    const auto lastIndex = (float) (choice->choices.size() - 1);
    return (float) (int) juce::jlimit (0.0f, lastIndex, *number);
}

} // namespace

float snappedPlainValue (const juce::RangedAudioParameter& parameter, float normalised)
{
    const auto& range = parameter.getNormalisableRange();
    return range.snapToLegalValue (range.convertFrom0to1 (juce::jlimit (0.0f, 1.0f, normalised)));
}

juce::String DrevelProcessor::getStateText() const
{
    juce::String text;
    text.preallocateBytes (16384);
    text << stateTextHeader << "\n";

    for (auto* p : getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p);

        if (ranged == nullptr || p == globalBypassParameter)
            continue;

        text << ranged->getParameterID() << " = " << valueText (*ranged) << "\n";
    }

    return text;
}

int DrevelProcessor::applyStateText (const juce::String& text)
{
    int applied = 0;
    // A text that names the filter frequency but not the follow switch is read as one made with the
    // switch at its default (on), whatever this engine holds now.
    if (text.contains ("flt_hz") && ! text.contains ("flt_follow"))
        if (auto* follow = parameters.getParameter ("flt_follow"))
            follow->setValueNotifyingHost (1.0f);

    const auto lines = juce::StringArray::fromLines (text.replace ("\r\n", "\n").replaceCharacter ('\r', '\n'));

    for (const auto& rawLine : lines)
    {
        const auto line = rawLine.upToFirstOccurrenceOf ("#", false, false).trim();
        const auto equals = line.indexOfChar ('=');

        if (equals < 0)
            continue;

        auto* parameter = parameters.getParameter (line.substring (0, equals).trim());

        if (parameter == nullptr || parameter == globalBypassParameter)
            continue;

        if (const auto plain = plainValueFor (*parameter, line.substring (equals + 1).trim()))
        {
            const auto& range = parameter->getNormalisableRange();
            parameter->setValueNotifyingHost (range.convertTo0to1 (range.snapToLegalValue (*plain)));
            ++applied;
        }
    }

    return applied;
}

void DrevelProcessor::resetAndApplyStateText (const juce::String& text)
{
    std::vector<float> defaults;
    for (auto* p : getParameters())
        defaults.push_back (p->getDefaultValue());
    applyNormalisedValues (defaults);
    applyStateText (text);
}

void DrevelProcessor::pasteStateText (const juce::String& text)
{
    if (applyStateText (text) > 0)
        setDocumentInfo ("Pasted", {}, true);
}

} // namespace drevelry
