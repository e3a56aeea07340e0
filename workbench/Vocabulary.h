#pragma once

#include <juce_graphics/juce_graphics.h>

// What the workbench draws with and says: its accent, fonts, card titles and notes, control labels
// and knob value texts, all derived from the engine's parameter ids and names.
namespace drevelry
{

inline const juce::Colour accentColour { 0xffe0a33e };

juce::Font editorFont11();
juce::Font editorFont13();
juce::Font editorFontKerned (float kerning);
// A text's width in a font, rounded up to a whole pixel.
int textWidth (const juce::Font&, const juce::String& text);

// The card title of the module a parameter belongs to; "OUTPUT" for the engine's global parameters.
juce::String titleForParamId (const juce::String& parameterId);
// The module prefix of a parameter id ("cass" for "cass_amt"), empty for the global parameters.
juce::String modulePrefixOf (const juce::String& parameterId);
// The one-line note a card shows beside its title while its module is on.
juce::String cardNote (const juce::String& cardTitle);
// A control's label: the parameter's name without its module and voice words and long tails.
juce::String shortLabel (const juce::String& parameterName);
// A knob's value text: fewer decimals the larger the value.
juce::String formatControlValue (double value);
// A compare slot's level match with one decimal; a match that rounds to nothing reads "0.0".
juce::String formatLevelMatchDb (float gainDb);

} // namespace drevelry
