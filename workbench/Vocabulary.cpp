/*
 * Turns the engine's parameter ids and names into what the workbench shows: fonts, card titles,
 * card notes, short control labels and value texts. titleForParamId and modulePrefixOf both read
 * the moduleTitles table, so a module added there gets both its title and its prefix. cardNote is
 * keyed by the titles from that table, so a note appears only when its key matches a title
 * exactly. shortLabel strips one word from moduleWords, then one from voiceWords, in that order.
 */
#include "workbench/Vocabulary.h"

#include <cmath>
#include <utility>

namespace drevelry
{

juce::Font editorFont11()
{
    return juce::Font (11.0f, juce::Font::plain);
}

juce::Font editorFont13()
{
    return juce::Font (13.0f, juce::Font::plain);
}

juce::Font editorFontKerned (float kerning)
{
    // Bold 13 with extra letter spacing; JUCE takes the kerning as a fraction of the font height.
    return juce::Font (13.0f, juce::Font::bold).withExtraKerningFactor (kerning);
}

int textWidth (const juce::Font& font, const juce::String& text)
{
    // Rounding up means a box sized from this never clips the text: a width of 40.2 gives 41.
    return (int) std::ceil (font.getStringWidthFloat (text));
}

namespace
{
// Id prefix (with its underscore) and card title of every module; the first match decides.
constexpr std::pair<const char*, const char*> moduleTitles[] {
    { "cass_", "CASSETTE" }, { "lev_", "LEVELER" },  { "boom_", "BOOM" },    { "harm_", "HARMONICS" },
    { "knock_", "KNOCK" },   { "pres_", "PRESENCE" }, { "tone_", "TONE" },    { "tape_", "TAPE" },
    { "glue_", "LIMITER" },  { "fin_", "FINISHER" },  { "buss_", "ECHOBUSS" }, { "col_", "COLOR" },
    { "drv_", "DRIVE" },     { "tex_", "TEXTURE" },   { "flt_", "FILTER" },   { "sq_", "SQUEEZE" },
    { "pun_", "PUNCH" },     { "vulf_", "VULF" },     { "wid_", "WIDTH" },    { "spr_", "SPRING" },
    { "dust_", "DUST" },     { "ceq_", "CORVAN EQ" }, { "clip_", "CLIP" },
};

constexpr std::pair<const char*, const char*> cardNotes[] {
    { "CASSETTE", "NR comp -> colour; Tape 0 off 1 I 2 II 3 IV" },
    { "LEVELER", "Vulf/Kestrin fold" },
    { "BOOM", "VOG resonator, or Corvaner's Resonant / Tight / RBass" },
    { "HARMONICS", "odd h3 / even h2 lows" },
    { "KNOCK", "low fundamental -> pitched 100-450" },
    { "PRESENCE", "Spectre role" },
    { "TAPE", "Tupe: 0 2TrkHi 1 2TrkLo 2 C90Hi 3 C90Lo 4 FE90Hi 5 FE90Lo" },
    { "LIMITER", "Color Limiter sat" },
    { "COLOR", "Corvaner: console imprints, L/R asymmetric" },
    { "DRIVE", "Corvaner: ten tone stamps + tweaks; Zener THD = TrackComp clipper (Amount = Thresh, Calibrate); "
               "Decap E = Decapitator E clone (Amount = Drive 0..0.5, Drive Tone, auto trim)" },
    { "TEXTURE", "Corvaner: sample crush, vinyl cut" },
    { "FILTER", "Corvaner: ladder low-pass; Follow Texture = capped by the crush rate when after TEXTURE" },
    { "SQUEEZE", "compressor voices + punch; knobs follow Type" },
    { "VULF", "Vulf Compressor 3 clone: Compression + Ref Level; In / Out = its input / output gain" },
    { "PUNCH", "DS-10 clone (Bus / Natural): attack + sustain in %, Soft Clip depth, 1.3 ms lead" },
    { "WIDTH", "Corvaner: Sixties / Tails widener, bass-mono law" },
    { "SPRING", "Corvaner: snare-keyed spring tanks" },
    { "DUST", "Corvaner: cassette hiss, wobble, dropouts" },
    { "CORVAN EQ", "Corvaner 3-band, or the Spectre clone (boost only); knobs follow Model" },
    { "CLIP", "Corvaner: ceiling clipper, five flavours" },
    { "FINISHER", "knee: soft CL -> hard L4" },
    { "ECHOBUSS", "EchoBoy Drum Buss preset: tilt, +4.8 dB side, HF comp, clip" },
};

// Each ends with its space, so that "Cass " leaves a name beginning with "Cassette " alone.
constexpr const char* moduleWords[] { "Cass ",     "Lev ",     "Boom ",      "Harm ",     "Knock ",    "Pres ",
                                      "Tone ",     "Tape ",    "Glue ",      "Fin ",      "EchoBuss ", "Punch ",
                                      "Vulf ",     "Cassette ", "Leveler ",  "Harmonics ", "Presence ", "Finisher ",
                                      "Color ",    "Drive ",   "Texture ",   "Filter ",   "Squeeze ",  "Width ",
                                      "Spring ",   "Dust ",    "Corvan EQ ", "Clip " };
// Voice words are only tried after the module pass, so "Squeeze CLA Attack" becomes "CLA Attack"
// and then "Attack".
constexpr const char* voiceWords[] { "Omni ", "CLA ", "76D " };

// The text without the first of the words it begins with, when it begins with one.
template <size_t size>
juce::String withoutFirstLeadingWord (const juce::String& text, const char* const (&words)[size])
{
    // The first match returns, so the table's order decides which word is taken when two could
    // match.
    for (const auto* word : words)
        if (text.startsWith (word))
            return text.substring (juce::String (word).length());
    return text;
}
} // namespace

juce::String titleForParamId (const juce::String& parameterId)
{
    // The trailing underscore in each prefix keeps an id like "tapex" from matching "tape_". For
    // example, "tape_drive" gives "TAPE", and any id with no listed prefix, the empty one
    // included, falls through to "OUTPUT".
    for (const auto& [prefix, title] : moduleTitles)
        if (parameterId.startsWith (prefix))
            return title;
    return "OUTPUT";
}

juce::String modulePrefixOf (const juce::String& parameterId)
{
    const int underscore = parameterId.indexOfChar ('_');
    // This covers both a missing underscore (-1) and a leading one (0): "amt" and "_x" both give
    // empty.
    if (underscore < 1)
        return {};
    // The underscore is kept so the comparison uses the table's own form: "cass_amt" gives
    // "cass_", which matches and is returned as "cass". "foo_bar" finds no row and gives empty.
    const auto prefix = parameterId.substring (0, underscore + 1);
    for (const auto& row : moduleTitles)
        if (prefix == row.first)
            return prefix.dropLastCharacters (1);
    return {};
}

juce::String cardNote (const juce::String& cardTitle)
{
    // The match is exact and case-sensitive, so "cassette" or an unknown title gets an empty note.
    for (const auto& [title, note] : cardNotes)
        if (cardTitle == title)
            return note;
    return {};
}

juce::String shortLabel (const juce::String& parameterName)
{
    // Each pass strips at most one word, and a name that begins with a voice word alone still
    // loses it, because the first pass leaves it unchanged.
    auto label = withoutFirstLeadingWord (withoutFirstLeadingWord (parameterName, moduleWords), voiceWords);
    // Dropping three characters removes " dB": "Gain Limit dB" becomes "Gain Limit".
    if (label == "Atten Limit dB" || label == "Gain Limit dB")
        label = label.dropLastCharacters (3);
    const int bracket = label.indexOf (" (");
    // Only a tail longer than six characters from " (" is cut. "Mix (%)" has its bracket at 3 and
    // length 7, a tail of 4, so it is kept. "Ratio (soft knee)" has its bracket at 5 and length
    // 17, so it becomes "Ratio".
    if (bracket > 0 && label.length() - bracket > 6)
        label = label.substring (0, bracket);
    return label;
}

juce::String formatControlValue (double value)
{
    const double magnitude = std::abs (value);
    // The framework writes every digit it has when asked for no decimal places: round first.
    if (magnitude >= 100.0)
        return juce::String ((juce::int64) std::llround (value));
    // The sign is ignored when choosing decimals: -150.4 gives "-150", 12.345 gives "12.3" and
    // 3.14159 gives "3.14".
    return juce::String (value, magnitude >= 10.0 ? 1 : 2);
}

// For example, -0.04 shows "0.0" while -0.06 shows "-0.1".
juce::String formatLevelMatchDb (float gainDb)
{
    // Every value under a twentieth of a decibel rounds to zero, and without its sign: a slot that
    // is a hair quieter than the quietest is not shown as a cut.
    return juce::String (std::abs (gainDb) < 0.05f ? 0.0f : gainDb, 1);
}

} // namespace drevelry
