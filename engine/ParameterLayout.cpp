/*
 * Builds the audio processor's parameter layout from constexpr tables of parameter rows. For each
 * module it adds five common controls (on, position, in, out, mix) under the module's id prefix,
 * then the module's own rows. BOOM, DRIVE, SQUEEZE and CORVAN EQ add extra groups in between, and
 * the engine-wide controls come last. Each row becomes a bool, a float or a choice parameter.
 * Choices and floats with a nonzero step are built as HostValueParameter; continuous floats and
 * switches use the plain framework classes. The order of additions fixes the order of the
 * parameters.
 */
#include "engine/DrevelProcessor.h"
#include "engine/HostValues.h"

#include <span>

namespace drevelry
{
namespace
{

using Layout = juce::AudioProcessorValueTreeState::ParameterLayout;
using Choices = std::span<const char* const>;

// One row of a module's own parameters. Switches keep their default in defaultValue (0 or 1),
// choices keep the default index there.
struct ParameterRow
{
    // Selects which add function addParameters calls; the switch there has a case for each of the
    // three kinds.
    enum class Kind { toggle, number, choice };

    const char* id;
    const char* name;
    Kind kind;
    // For numbers, start, end, interval and skew build a NormalisableRange. Toggles and choices
    // fill them with 0..1 or 0..count-1 at step 1, which addParameters does not read for those
    // kinds.
    float start, end, interval, skew, defaultValue;
    // Empty for every kind but choice.
    Choices choices;
};

// Interval 0 makes the value continuous and skew 1 makes it linear. A skew below 1 gives more of
// the control's travel to the low end of the range.
constexpr ParameterRow number (const char* id, const char* name, float start, float end, float defaultValue,
                                float interval = 0.0f, float skew = 1.0f)
{
    return { id, name, ParameterRow::Kind::number, start, end, interval, skew, defaultValue, {} };
}

constexpr ParameterRow toggle (const char* id, const char* name, bool defaultValue)
{
    // A switch stores its default as 1 or 0; addParameters turns it back into a bool with > 0.5.
    return { id, name, ParameterRow::Kind::toggle, 0.0f, 1.0f, 1.0f, 1.0f, defaultValue ? 1.0f : 0.0f, {} };
}

constexpr ParameterRow choice (const char* id, const char* name, Choices choices, int defaultIndex)
{
    // The end is the last index: clipTypeChoices has five names, so the range is 0 to 4, and a
    // default of 1 selects "Gold".
    return { id, name, ParameterRow::Kind::choice, 0.0f, (float) choices.size() - 1.0f, 1.0f, 1.0f,
             (float) defaultIndex, choices };
}

juce::StringArray toStringArray (Choices choices)
{
    // Copies the names from the span's pointer and count.
    return { choices.data(), (int) choices.size() };
}

std::unique_ptr<juce::AudioParameterChoice> makeChoiceParameter (const juce::String& id, const juce::String& name,
                                                                 const juce::StringArray& choices, int defaultIndex)
{
    // Every choice parameter, Boom's type and source included, is built as HostValueParameter with
    // parameter version 0.
    return std::make_unique<HostValueParameter<juce::AudioParameterChoice>> (juce::ParameterID { id, 0 }, name,
                                                                            choices, defaultIndex);
}

void addBoolParameter (Layout& layout, const juce::String& id, const juce::String& name, bool defaultValue)
{
    // Switches stay plain AudioParameterBool, version 0.
    layout.add (std::make_unique<juce::AudioParameterBool> (juce::ParameterID { id, 0 }, name, defaultValue));
}

void addFloatParameter (Layout& layout, const juce::String& id, const juce::String& name,
                        juce::NormalisableRange<float> range, float defaultValue)
{
    // A stepped float, such as a module's position or cass_type, is built as HostValueParameter. A
    // continuous one stays a plain AudioParameterFloat.
    if (range.interval > 0.0f)
        layout.add (std::make_unique<HostValueParameter<juce::AudioParameterFloat>> (juce::ParameterID { id, 0 }, name,
                                                                                    range, defaultValue));
    else
        layout.add (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { id, 0 }, name, range, defaultValue));
}

void addChoiceParameter (Layout& layout, const juce::String& id, const juce::String& name,
                         const juce::StringArray& choices, int defaultIndex)
{
    layout.add (makeChoiceParameter (id, name, choices, defaultIndex));
}

void addParameters (Layout& layout, std::span<const ParameterRow> rows)
{
    // Adds the rows in table order, so each table's order is part of the parameter order.
    for (const auto& row : rows)
    {
        switch (row.kind)
        {
            case ParameterRow::Kind::toggle:
                addBoolParameter (layout, row.id, row.name, row.defaultValue > 0.5f);
                break;
            case ParameterRow::Kind::number:
                // The four-argument range takes the interval before the skew, which is the order
                // of ParameterRow's fields.
                addFloatParameter (layout, row.id, row.name, { row.start, row.end, row.interval, row.skew },
                                   row.defaultValue);
                break;
            case ParameterRow::Kind::choice:
                // The default index was stored as a float and is truncated back to an int.
                addChoiceParameter (layout, row.id, row.name, toStringArray (row.choices), (int) row.defaultValue);
                break;
        }
    }
}

// The older modules name their mix after a short form of the title ("Lev Mix"); an empty mixTitle
// uses the title itself. Only KNOCK's mix goes above 1, extrapolating its added knock up to three times.
void addModuleCommonParameters (Layout& layout, const juce::String& prefix, const juce::String& title,
                                float defaultPosition, const juce::String& mixTitle = {}, float mixEnd = 1.0f)
{
    // In and out share this continuous ±24 dB range with no skew.
    const juce::NormalisableRange<float> gainRangeDb { -24.0f, 24.0f };

    // Every module starts switched off. Ids are the prefix plus _on, _pos, _in, _out and _mix, so
    // "lev" gives lev_on through lev_mix. The prefixes passed below match the entries of
    // moduleIdPrefixes.
    addBoolParameter (layout, prefix + "_on", title + " On", false);
    // Position is a whole step from 0 to 31, which makes it a stepped float and so a
    // HostValueParameter.
    addFloatParameter (layout, prefix + "_pos", title + " Position", { 0.0f, 31.0f, 1.0f }, defaultPosition);
    addFloatParameter (layout, prefix + "_in", title + " In dB", gainRangeDb, 0.0f);
    addFloatParameter (layout, prefix + "_out", title + " Out dB", gainRangeDb, 0.0f);
    // The mix defaults to 1 whatever mixEnd is; with KNOCK's end of 3, that default sits a third
    // of the way up the range.
    addFloatParameter (layout, prefix + "_mix", (mixTitle.isEmpty() ? title : mixTitle) + " Mix",
                       { 0.0f, mixEnd }, 1.0f);
}

std::unique_ptr<juce::AudioParameterChoice> createBoomTypeParameter (const juce::StringArray& choices, int defaultIndex)
{
    // Built here and added by createParameterLayout between boom_solo and boom_tune.
    return makeChoiceParameter ("boom_type", "Boom Type", choices, defaultIndex);
}

std::unique_ptr<juce::AudioParameterChoice> createBoomSourceParameter (const juce::StringArray& choices,
                                                                       int defaultIndex)
{
    return makeChoiceParameter ("boom_src", "Boom Source", choices, defaultIndex);
}

// DRIVE and SQUEEZE share the shape of their six tweaks: prefix + "_tw" + n, 0.25 to 2, neutral at 1.
void addTweakParameters (Layout& layout, const juce::String& prefix, const juce::String& title)
{
    // Tweaks are numbered 1 to 6: drv_tw1 to drv_tw6, named "Drive Tweak 1" onward. Their range
    // has no step, so they are plain floats.
    for (int n = 1; n <= 6; ++n)
        addFloatParameter (layout, prefix + "_tw" + juce::String (n), title + " Tweak " + juce::String (n),
                           { 0.25f, 2.0f }, 1.0f);
}

// CORVAN EQ's Spectre bands, and the three controls each band has. The controls are grouped (every
// band's gain, then every frequency, then every Q), which fixes their place in saved states.
struct SpectreBand
{
    const char* key;
    const char* label;
    // The band's default gain, frequency and Q. The LS and HS gains equal the ceq_low and ceq_high
    // defaults of 4.053 and 6.358 dB.
    float gainDb, frequencyHz, q;
};

// This order is the band order inside each control group: LS, P1, P2, P3, HS.
constexpr SpectreBand spectreBands[] {
    { "ls", "LS", 4.053f, 200.0f, 0.707f },
    { "p1", "P1", 0.0f, 164.0f, 0.707f },
    { "p2", "P2", 0.0f, 632.0f, 0.707f },
    { "p3", "P3", 0.0f, 2460.0f, 0.707f },
    { "hs", "HS", 6.358f, 4500.0f, 0.707f },
};

struct SpectreControl
{
    const char* idSuffix;
    const char* nameSuffix;
    float start, end, skew;
    // Pointer to the SpectreBand member that supplies this control's default, so one loop serves
    // all three controls.
    float SpectreBand::*defaultValue;
};

// Hz and Q are skewed toward their low ends. For Hz (skew 0.199), half travel gives 20 + 19980 ×
// 0.5^(1/0.199) ≈ 634 Hz.
constexpr SpectreControl spectreControls[] {
    { "_db", " dB", 0.0f, 12.0f, 1.0f, &SpectreBand::gainDb },
    { "_hz", " Hz", 20.0f, 20000.0f, 0.199f, &SpectreBand::frequencyHz },
    { "_q", " Q", 0.1f, 10.0f, 0.289f, &SpectreBand::q },
};

void addSpectreParameters (Layout& layout)
{
    // Control is the outer loop and band the inner one, so the ids come out as ceq_sp_ls_db,
    // ceq_sp_p1_db through ceq_sp_hs_db, then the five _hz, then the five _q: fifteen in all. For
    // control "_hz" and band "p2" this gives ceq_sp_p2_hz, named "Corvan EQ P2 Hz", default 632.
    // None has a step, so all are plain floats.
    for (const auto& control : spectreControls)
        for (const auto& band : spectreBands)
            addFloatParameter (layout, juce::String ("ceq_sp_") + band.key + control.idSuffix,
                               juce::String ("Corvan EQ ") + band.label + control.nameSuffix,
                               { control.start, control.end, 0.0f, control.skew }, band.*control.defaultValue);
}

// Choice lists; a row's default index counts from 0 into its list.
constexpr const char* boomTypeChoices[] { "VOG", "Resonant", "Tight", "RBass", "RBass HP" };
constexpr const char* boomSourceChoices[] { "Own", "Chain In" };
constexpr const char* colorTypeChoices[] { "Console", "Grit", "Neve" };
constexpr const char* driveTypeChoices[] { "Tape",   "2-Inch", "30 IPS", "Transistor", "Transformer", "Iron",
                                           "V72",    "Ratty",  "Grumpy", "Inflate",    "Zener THD",   "Decap E" };
// Eleven types; squeezeParameters' default index 4 is "Spectra".
constexpr const char* squeezeTypeChoices[] { "Smooth", "Pump",        "FET 76",      "Devil",
                                             "Spectra", "Omni",       "Gulp",        "DMG",
                                             "Omnipressor", "CLA-76 Blue", "76D" };
constexpr const char* lookaheadChoices[] { "Off", "1 ms", "4 ms" };
constexpr const char* punchTypeChoices[] { "Clean", "Choke" };
// Twenty-one ratios; sq_om_func's default index 16 is "4:1".
constexpr const char* omniFunctionChoices[] { "1:1",   "1.05:1", "1.1:1", "1.15:1", "1.2:1", "1.25:1", "1.3:1",
                                              "1.35:1", "1.4:1", "1.45:1", "1.5:1", "1.6:1", "1.7:1",  "1.9:1",
                                              "2:1",   "3:1",    "4:1",   "6:1",    "8:1",   "10:1",   "inf:1" };
constexpr const char* omniInLevelChoices[] { "0 dB", "-10 dB", "-20 dB", "-30 dB" };
constexpr const char* omniOutLevelChoices[] { "0 dB", "+10 dB", "+20 dB", "+24 dB" };
constexpr const char* claRatioChoices[] { "4:1", "All" };
constexpr const char* ratio76Choices[] { "4:1", "8:1", "12:1", "20:1" };
constexpr const char* widthModeChoices[] { "Sixties", "Tails" };
constexpr const char* springTankChoices[] { "BX20", "Fisher", "Furman", "636" };
constexpr const char* corvanModelChoices[] { "Corvaner", "Spectre" };
constexpr const char* corvanVoiceChoices[] { "Tube", "Tape", "Solid" };
constexpr const char* clipTypeChoices[] { "VCME", "Gold", "V72", "Iron", "Tape" };

// cass_type and cass_quality step by 1, so they hold whole numbers 0 to 3 and are built as stepped
// floats.
constexpr ParameterRow cassetteParameters[] {
    number ("cass_amt", "Cass NR Amount", 0.0f, 1.0f, 0.5f),
    number ("cass_bright", "Cass Brightness", 0.0f, 1.0f, 0.5f),
    number ("cass_type", "Cass Tape 0-3 (off/I/II/IV)", 0.0f, 3.0f, 1.0f, 1.0f),
    number ("cass_quality", "Cass Quality 0-3 (cheap/value/std/master)", 0.0f, 3.0f, 2.0f, 1.0f),
    number ("cass_age", "Cass Age", 0.0f, 1.0f, 0.0f),
};

constexpr ParameterRow levelerParameters[] {
    // lev_xover steps by 1 Hz with skew 0.5, so half travel gives 80 + 720 × 0.5² = 260 Hz.
    number ("lev_xover", "Lev Xover Hz", 80.0f, 800.0f, 300.0f, 1.0f, 0.5f),
    number ("lev_fold_lo", "Lev Fold Low", 0.0f, 1.2f, 0.95f),
    number ("lev_fold_hi", "Lev Fold High", 0.0f, 1.2f, 0.78f),
    number ("lev_pivot", "Lev Pivot dBFS", -45.0f, -5.0f, -23.0f),
    number ("lev_attack", "Lev Attack ms", 0.5f, 100.0f, 15.0f, 0.0f, 0.4f),
    number ("lev_release", "Lev Release ms", 20.0f, 600.0f, 150.0f, 0.0f, 0.5f),
    number ("lev_boost", "Lev Max Boost dB", 0.0f, 24.0f, 20.0f),
    number ("lev_cut", "Lev Max Cut dB", 0.0f, 12.0f, 6.0f),
    number ("lev_lag", "Lev Gain Lag ms", 0.0f, 5.0f, 2.0f),
    number ("lev_tilt", "Lev Low Tilt dB", 0.0f, 6.0f, 3.0f),
};

// Only the first five BOOM rows. boom_type and boom_src are added after these, and
// boomVoiceParameters after them.
constexpr ParameterRow boomParameters[] {
    number ("boom_freq", "Boom Freq Hz", 25.0f, 150.0f, 47.2f),
    number ("boom_decay", "Boom Decay s", 0.03f, 1.0f, 0.25f, 0.0f, 0.5f),
    number ("boom_amt", "Boom Amount", 0.0f, 1.0f, 0.5f),
    number ("boom_xover", "Boom Xover Hz", 80.0f, 400.0f, 180.0f, 1.0f, 0.5f),
    toggle ("boom_solo", "Boom Solo", false),
};

constexpr ParameterRow boomVoiceParameters[] {
    number ("boom_tune", "Boom Tune Hz", 30.0f, 120.0f, 96.14f),
    number ("boom_air", "Boom Air", 0.0f, 1.0f, 0.0f),
};

constexpr ParameterRow harmonicsParameters[] {
    number ("harm_drive", "Harm Drive dB", -12.0f, 12.0f, 0.0f),
    number ("harm_odd", "Harm Odd (h3)", 0.0f, 1.2f, 0.6f),
    number ("harm_even", "Harm Even (h2)", 0.0f, 1.2f, 0.28f),
    number ("harm_even_xo", "Harm Even Xover", 100.0f, 800.0f, 300.0f, 1.0f, 0.5f),
    number ("harm_soft", "Harm Soft Knee", 0.5f, 3.0f, 1.15f),
};

constexpr ParameterRow knockParameters[] {
    number ("knock_freq", "Knock Fund Hz", 40.0f, 130.0f, 80.0f),
    number ("knock_h2", "Knock h2 Amt", 0.0f, 2.5f, 1.4f),
    number ("knock_h3", "Knock h3 Amt", 0.0f, 2.5f, 0.6f),
};

constexpr ParameterRow presenceParameters[] {
    // Stepped with skew 0.5: half travel gives 500 + 5500 × 0.25 = 1875 Hz.
    number ("pres_freq", "Pres Freq Hz", 500.0f, 6000.0f, 1800.0f, 1.0f, 0.5f),
    number ("pres_gain", "Pres Gain dB", 0.0f, 8.0f, 1.5f),
    number ("pres_q", "Pres Q", 0.3f, 2.0f, 0.7f),
};

constexpr ParameterRow toneParameters[] {
    number ("tone_ls_f", "Low Shelf Hz", 30.0f, 150.0f, 45.0f),
    number ("tone_ls_g", "Low Shelf dB", -8.0f, 8.0f, 2.0f),
    number ("tone_pk1_f", "Peak1 Hz", 80.0f, 350.0f, 120.0f),
    number ("tone_pk1_g", "Peak1 dB", -8.0f, 8.0f, 2.0f),
    number ("tone_pk2_f", "Peak2 Hz", 350.0f, 2500.0f, 800.0f, 1.0f, 0.5f),
    number ("tone_pk2_g", "Peak2 dB", -8.0f, 8.0f, -3.0f),
    number ("tone_hs_f", "High Shelf Hz", 3000.0f, 16000.0f, 8000.0f, 1.0f, 0.5f),
    number ("tone_hs_g", "High Shelf dB", -8.0f, 8.0f, 0.0f),
};

constexpr ParameterRow tapeParameters[] {
    // tape_model steps by 1 through six whole values, 0 to 5.
    number ("tape_model", "Tape Model 0-5", 0.0f, 5.0f, 0.0f, 1.0f),
    number ("tape_amt", "Tape Amount", 0.0f, 2.0f, 1.0f),
    number ("tape_drive", "Tape Drive dB", -12.0f, 18.0f, 0.0f),
    number ("tape_sag", "Tape Sag", 0.0f, 1.0f, 0.5f),
    number ("tape_ride", "Tape Bump Ride", 0.0f, 1.0f, 0.0f),
    number ("tape_grit", "Tape Grit", 0.0f, 1.0f, 0.5f),
    number ("tape_erase", "Tape Erase", 0.0f, 1.0f, 0.5f),
};

constexpr ParameterRow limiterParameters[] {
    number ("glue_amt", "Glue Sat", 0.0f, 1.0f, 0.2f),
};

constexpr ParameterRow finisherParameters[] {
    number ("fin_drive", "Fin Drive dB", 0.0f, 30.0f, 12.0f),
    number ("fin_knee", "Fin Knee (0=soft 1=hard)", 0.0f, 1.0f, 0.35f),
    number ("fin_trim", "Fin Trim dB", -30.0f, 6.0f, -9.0f),
};

constexpr ParameterRow echoBussParameters[] {
    number ("buss_width", "EchoBuss Width dB", 0.0f, 12.0f, 4.79f),
    number ("buss_comp", "EchoBuss Comp", 0.0f, 2.0f, 1.0f),
    number ("buss_clip", "EchoBuss Clip", 0.0f, 1.0f, 1.0f),
    number ("buss_tone", "EchoBuss Tone", 0.0f, 1.0f, 1.0f),
};

constexpr ParameterRow colorParameters[] {
    choice ("col_type", "Color Type", colorTypeChoices, 1),
    number ("col_amt", "Color Amount", 0.0f, 1.0f, 1.0f),
};

// drv_cal and drv_tone come before the six tweaks in parameter order, since addTweakParameters
// runs after this table.
constexpr ParameterRow driveParameters[] {
    choice ("drv_type", "Drive Type", driveTypeChoices, 0),
    number ("drv_amt", "Drive Amount", 0.0f, 1.0f, 0.2504f),
    number ("drv_cal", "Drive Calibrate %", -5.0f, 5.0f, 0.0f),
    number ("drv_tone", "Drive Tone", 0.0f, 1.0f, 0.5f),
};

constexpr ParameterRow textureParameters[] {
    number ("tex_crush", "Texture Sample", 0.0f, 1.0f, 0.0f),
    number ("tex_vintage", "Texture Vintage", 1.0f, 2.0f, 1.867f),
};

constexpr ParameterRow filterParameters[] {
    // flt_hz is continuous with skew 0.35; flt_follow is a switch that is on by default.
    number ("flt_hz", "Filter Hz", 1000.0f, 20000.0f, 10296.0f, 0.0f, 0.35f),
    toggle ("flt_follow", "Filter Follow Texture", true),
};

// Only type and amount. The tweaks and then squeezeStageParameters follow, so sq_tw1..sq_tw6 sit
// between sq_amt and sq_look.
constexpr ParameterRow squeezeParameters[] {
    choice ("sq_type", "Squeeze Type", squeezeTypeChoices, 4),
    number ("sq_amt", "Squeeze Amount", 0.0f, 1.0f, 0.5104f),
};

// Punch stage, then the voices: manual, Omni, FET 76 and 76D.
constexpr ParameterRow squeezeStageParameters[] {
    // Default index 2 is the 4 ms lookahead.
    choice ("sq_look", "Squeeze Lookahead", lookaheadChoices, 2),
    choice ("sq_ptype", "Squeeze Punch Type", punchTypeChoices, 0),
    number ("sq_punch", "Squeeze Punch", 0.0f, 1.0f, 0.7619f),
    number ("sq_punch2", "Squeeze Choke Depth", 0.0f, 1.0f, 0.5f),

    number ("sq_thr", "Squeeze Threshold dB", -60.0f, 0.0f, -31.4f),
    number ("sq_ratio", "Squeeze Ratio", 1.0f, 20.0f, 5.44f, 0.0f, 0.5f),
    number ("sq_atk", "Squeeze Attack ms", 0.0f, 200.0f, 0.0f, 0.0f, 0.3f),
    number ("sq_rel", "Squeeze Release ms", 5.0f, 2000.0f, 214.0f, 0.0f, 0.3f),
    number ("sq_knee", "Squeeze Knee dB", 0.0f, 12.0f, 0.0f),
    number ("sq_schpf", "Squeeze SC HPF Hz", 10.0f, 1000.0f, 70.0f, 0.0f, 0.29f),
    number ("sq_rms", "Squeeze RMS ms", 0.0f, 1000.0f, 0.0f, 0.0f, 0.3f),

    number ("sq_om_thr", "Squeeze Omni Threshold dB", -61.8f, -4.0f, -35.0f),
    choice ("sq_om_func", "Squeeze Omni Function", omniFunctionChoices, 16),
    number ("sq_om_atk", "Squeeze Omni Attack ms", 0.08f, 100.0f, 0.1835f, 0.0f, 0.3f),
    number ("sq_om_rel", "Squeeze Omni Release ms", 0.97f, 287.0f, 16.94f, 0.0f, 0.3f),
    number ("sq_om_atten", "Squeeze Omni Atten Limit dB", 0.0f, 28.9f, 28.9f),
    number ("sq_om_gain", "Squeeze Omni Gain Limit dB", 0.0f, 28.9f, 28.9f),
    toggle ("sq_om_bass", "Squeeze Omni Bass", false),
    number ("sq_om_in", "Squeeze Omni Input dB", -60.0f, 12.0f, 0.0f),
    choice ("sq_om_inlvl", "Squeeze Omni In Level", omniInLevelChoices, 0),
    number ("sq_om_out", "Squeeze Omni Output dB", -60.0f, 12.0f, 0.0f),
    choice ("sq_om_outlvl", "Squeeze Omni Out Level", omniOutLevelChoices, 0),

    choice ("sq_cla_ratio", "Squeeze CLA Ratio", claRatioChoices, 0),
    number ("sq_cla_in", "Squeeze CLA Input", 0.0f, 60.0f, 24.0f),
    number ("sq_cla_out", "Squeeze CLA Output", 0.0f, 60.0f, 30.0f),

    number ("sq_76_thr", "Squeeze 76D Thresh dB", -38.0789f, -18.0789f, -28.0789f),
    choice ("sq_76_ratio", "Squeeze 76D Ratio", ratio76Choices, 0),
    number ("sq_76_atk", "Squeeze 76D Attack", 0.0f, 1.0f, 0.6894843f),
    number ("sq_76_rel", "Squeeze 76D Release", 0.0f, 1.0f, 0.5613513f),
    number ("sq_76_mkp", "Squeeze 76D Makeup dB", 0.0f, 40.0f, 13.226035f),
    number ("sq_76_q", "Squeeze 76D Q Bias %", -5.0f, 0.0f, -1.6861334f),
};

constexpr ParameterRow punchParameters[] {
    number ("pun_attack", "Punch Attack %", -100.0f, 100.0f, 0.0f),
    number ("pun_sustain", "Punch Sustain %", -100.0f, 100.0f, 0.0f),
    number ("pun_clip", "Punch Soft Clip", 0.0f, 1.0f, 1.0f),
};

constexpr ParameterRow vulfParameters[] {
    // vulf_comp steps by 0.01, which gives 101 values, so it is a stepped float.
    number ("vulf_comp", "Vulf Compression", 0.0f, 1.0f, 0.32f, 0.01f),
    number ("vulf_ref", "Vulf Ref Level", 0.0f, 1.0f, 0.75f),
};

constexpr ParameterRow widthParameters[] {
    // Here wid_mode is added before wid_amt.
    choice ("wid_mode", "Width Mode", widthModeChoices, 0),
    number ("wid_amt", "Width Amount", 0.0f, 2.0f, 2.0f),
    number ("wid_mono", "Width Bass Mono", 0.0f, 1.0f, 1.0f),
};

constexpr ParameterRow springParameters[] {
    choice ("spr_tank", "Spring Tank", springTankChoices, 0),
    number ("spr_amt", "Spring Amount", 0.0f, 1.0f, 1.0f),
    number ("spr_decay", "Spring Decay", 0.3f, 2.2f, 1.0f),
    number ("spr_tone", "Spring Tone", -1.0f, 1.0f, 0.0f),
    number ("spr_body", "Spring Body", 0.0f, 2.0f, 1.0f),
    number ("spr_drip", "Spring Drip", 0.0f, 2.0f, 1.0f),
};

constexpr ParameterRow dustParameters[] {
    number ("dust_amt", "Dust Amount", 0.0f, 1.0f, 0.1452f),
};

constexpr ParameterRow corvanEqParameters[] {
    // Global controls only; the fifteen Spectre band controls come from addSpectreParameters right
    // after them.
    choice ("ceq_model", "Corvan EQ Model", corvanModelChoices, 0),
    choice ("ceq_voice", "Corvan EQ Voice", corvanVoiceChoices, 1),
    number ("ceq_low", "Corvan EQ Low dB", -12.0f, 12.0f, 4.053f),
    number ("ceq_mid", "Corvan EQ Mid dB", -12.0f, 12.0f, 0.0f),
    number ("ceq_high", "Corvan EQ High dB", -12.0f, 12.0f, 6.358f),
};

constexpr ParameterRow clipParameters[] {
    choice ("clip_type", "Clip Type", clipTypeChoices, 1),
    number ("clip_depth", "Clip Depth", 0.0f, 1.0f, 1.0f),
};

constexpr ParameterRow engineParameters[] {
    // Engine-wide controls with no module prefix and without the common five.
    number ("in_gain", "Input dB", -24.0f, 24.0f, 0.0f),
    number ("out_gain", "Output dB", -24.0f, 24.0f, 0.0f),
    number ("mix", "Mix", 0.0f, 1.0f, 1.0f),
    number ("intensity", "Intensity", 0.0f, 1.0f, 1.0f),
    toggle ("int_match", "Level Match", false),
    toggle ("global_bypass", "Bypass", false),
};

} // namespace

// The order of additions is the engine's parameter order, which state texts, snapshots and value
// vectors follow.
juce::AudioProcessorValueTreeState::ParameterLayout DrevelProcessor::createParameterLayout()
{
    Layout layout;

    // Most position defaults equal the module's ModuleType index (cass 0, lev 1 through clip 19
    // and flt 20). SQUEEZE, PUNCH and VULF all default to 14.
    addModuleCommonParameters (layout, "cass", "Cassette", 0.0f, "Cass");
    addParameters (layout, cassetteParameters);
    addModuleCommonParameters (layout, "lev", "Leveler", 1.0f, "Lev");
    addParameters (layout, levelerParameters);
    addModuleCommonParameters (layout, "boom", "Boom", 2.0f, "Boom");
    addParameters (layout, boomParameters);
    // Boom type and source go between boom_solo and the voice rows.
    layout.add (createBoomTypeParameter (toStringArray (boomTypeChoices), 0));
    layout.add (createBoomSourceParameter (toStringArray (boomSourceChoices), 0));
    addParameters (layout, boomVoiceParameters);
    addModuleCommonParameters (layout, "harm", "Harmonics", 3.0f, "Harm");
    addParameters (layout, harmonicsParameters);
    addModuleCommonParameters (layout, "knock", "Knock", 4.0f, "Knock", 3.0f);
    addParameters (layout, knockParameters);
    addModuleCommonParameters (layout, "pres", "Presence", 5.0f, "Pres");
    addParameters (layout, presenceParameters);
    addModuleCommonParameters (layout, "tone", "Tone", 6.0f, "Tone");
    addParameters (layout, toneParameters);
    addModuleCommonParameters (layout, "tape", "Tape", 7.0f, "Tape");
    addParameters (layout, tapeParameters);
    addModuleCommonParameters (layout, "glue", "Glue", 8.0f, "Glue");
    addParameters (layout, limiterParameters);
    addModuleCommonParameters (layout, "fin", "Finisher", 9.0f, "Fin");
    addParameters (layout, finisherParameters);
    addModuleCommonParameters (layout, "buss", "EchoBuss", 8.0f, "EchoBuss");
    addParameters (layout, echoBussParameters);

    // From here on mixTitle is left empty, so the mix is named after the full title ("Color Mix").
    addModuleCommonParameters (layout, "col", "Color", 11.0f);
    addParameters (layout, colorParameters);
    addModuleCommonParameters (layout, "drv", "Drive", 12.0f);
    addParameters (layout, driveParameters);
    addTweakParameters (layout, "drv", "Drive");
    addModuleCommonParameters (layout, "tex", "Texture", 13.0f);
    addParameters (layout, textureParameters);
    addModuleCommonParameters (layout, "flt", "Filter", 20.0f);
    addParameters (layout, filterParameters);
    addModuleCommonParameters (layout, "sq", "Squeeze", 14.0f);
    addParameters (layout, squeezeParameters);
    // SQUEEZE's tweaks come before its stage and voice rows.
    addTweakParameters (layout, "sq", "Squeeze");
    addParameters (layout, squeezeStageParameters);
    addModuleCommonParameters (layout, "pun", "Punch", 14.0f);
    addParameters (layout, punchParameters);
    addModuleCommonParameters (layout, "vulf", "Vulf", 14.0f);
    addParameters (layout, vulfParameters);
    addModuleCommonParameters (layout, "wid", "Width", 15.0f);
    addParameters (layout, widthParameters);
    addModuleCommonParameters (layout, "spr", "Spring", 16.0f);
    addParameters (layout, springParameters);
    addModuleCommonParameters (layout, "dust", "Dust", 17.0f);
    addParameters (layout, dustParameters);
    addModuleCommonParameters (layout, "ceq", "Corvan EQ", 18.0f);
    addParameters (layout, corvanEqParameters);
    // The Spectre controls follow ceq_high and come before CLIP's group.
    addSpectreParameters (layout);
    addModuleCommonParameters (layout, "clip", "Clip", 19.0f);
    addParameters (layout, clipParameters);

    // The engine-wide rows come last, after every module's group.
    addParameters (layout, engineParameters);
    return layout;
}

} // namespace drevelry
