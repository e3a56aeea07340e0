// Writes the eight complete flavour state texts (four flavours, normal and extra) under
// resources/flavors/. Each text is an engine's defaults, then the flavour's own values, with "_on"
// set for exactly the marked modules and every "_pos" (switched-off modules included) chosen so that
// the engine's chain order is exactly the flavour's. Usage: generate_flavor_texts <output folder>

#include "engine/DrevelProcessor.h"

#include <juce_events/juce_events.h>

#include <algorithm>
#include <iostream>
#include <stdexcept>

namespace
{
// normalValues is applied to a fresh engine. extraDifferences is then applied on top of the
// finished normal state, so any value it omits is kept from the normal text, including positions
// and "_on" flags.
struct FlavorSource
{
    const char* name;
    // checkOrder compares entry p of this list with the module at position p for every p below
    // numModules. So every module must appear exactly once, and a missing or repeated entry makes
    // the program fail.
    const char* chainOrder; // prefixes in chain order, switched-on modules marked with '*'
    const char* normalValues;
    const char* extraDifferences;
};

// Switched-on modules keep the "_pos" given in normalValues. Switched-off ones get theirs from
// assignPositions. Because of this, each marked module's value must leave room for the unmarked
// modules listed before it.
const FlavorSource flavorSources[] {
    { "butter",
      "cass*, lev, boom, harm, knock, pres, tone, tape*, buss, fin, col, tex, sq, vulf*, drv*, glue*, pun*, clip*, wid, spr, dust, ceq, flt",
               "cass_pos = 0\n"
               "cass_in = 0\n"
               "cass_out = 0\n"
               "cass_mix = 0.49595\n"
               "cass_amt = 0.06946\n"
               "cass_bright = 0.5\n"
               "cass_type = 3\n"
               "cass_quality = 3\n"
               "cass_age = 0\n"
               "tape_pos = 7\n"
               "tape_in = 0\n"
               "tape_out = 0\n"
               "tape_mix = 1\n"
               "tape_model = 0\n"
               "tape_amt = 0.38809\n"
               "tape_drive = -12\n"
               "tape_sag = 0.5\n"
               "tape_ride = 0\n"
               "tape_grit = 0.5\n"
               "tape_erase = 0.5\n"
               "vulf_pos = 13\n"
               "vulf_in = 0\n"
               "vulf_out = 0\n"
               "vulf_mix = 0.41309\n"
               "vulf_comp = 0.11\n"
               "vulf_ref = 1\n"
               "drv_pos = 14\n"
               "drv_in = 0\n"
               "drv_out = 0\n"
               "drv_mix = 1\n"
               "drv_type = Inflate\n"
               "drv_amt = 0.2504\n"
               "drv_cal = 0\n"
               "drv_tone = 0.5\n"
               "drv_tw1 = 1\n"
               "drv_tw2 = 1\n"
               "drv_tw3 = 1\n"
               "drv_tw4 = 1\n"
               "drv_tw5 = 1\n"
               "drv_tw6 = 1\n"
               "glue_pos = 15\n"
               "glue_in = 0\n"
               "glue_out = 0\n"
               "glue_mix = 1\n"
               "glue_amt = 0.22695\n"
               "pun_pos = 16\n"
               "pun_in = 0\n"
               "pun_out = 0\n"
               "pun_mix = 1\n"
               "pun_attack = 14.97071\n"
               "pun_sustain = -17.76367\n"
               "pun_clip = 1\n"
               "clip_pos = 17\n"
               "clip_in = 0\n"
               "clip_out = 0\n"
               "clip_mix = 1\n"
               "clip_type = Tape\n"
               "clip_depth = 1\n"
               "in_gain = 0\n"
               "out_gain = -2.91679\n"
               "mix = 1\n"
               "intensity = 1\n"
               "int_match = 0\n",
               "cass_in = 3\n"
               "tape_amt = 0.67916\n"
               "glue_amt = 0.3\n"
               "drv_amt = 0.35056\n"
               "pun_attack = 20.95899\n"
               "pun_sustain = -24.86914\n"
               "vulf_mix = 0.57833\n"
               "vulf_comp = 0.24\n"
               "out_gain = -4.08351\n" },
    { "honey",
      "cass*, lev, boom, knock, pres, tone, tape, glue, buss*, fin, col, drv*, tex*, sq, wid*, pun, vulf, spr, dust, harm*, ceq*, flt*, clip*",
               "cass_pos = 0\n"
               "cass_in = 0\n"
               "cass_out = 0\n"
               "cass_mix = 1\n"
               "cass_amt = 0.28472\n"
               "cass_bright = 0.5\n"
               "cass_type = 1\n"
               "cass_quality = 2\n"
               "cass_age = 0\n"
               "buss_pos = 8\n"
               "buss_in = 0\n"
               "buss_out = 0\n"
               "buss_mix = 1\n"
               "buss_width = 4.79\n"
               "buss_comp = 1\n"
               "buss_clip = 1\n"
               "buss_tone = 1\n"
               "drv_pos = 11\n"
               "drv_in = 0\n"
               "drv_out = 0\n"
               "drv_mix = 1\n"
               "drv_type = Tape\n"
               "drv_amt = 0.2504\n"
               "drv_cal = 0\n"
               "drv_tone = 0.5\n"
               "drv_tw1 = 1\n"
               "drv_tw2 = 1\n"
               "drv_tw3 = 1\n"
               "drv_tw4 = 1\n"
               "drv_tw5 = 1\n"
               "drv_tw6 = 1\n"
               "tex_pos = 12\n"
               "tex_in = 0\n"
               "tex_out = 0\n"
               "tex_mix = 1\n"
               "tex_crush = 0\n"
               "tex_vintage = 1.27114\n"
               "wid_pos = 14\n"
               "wid_in = 0\n"
               "wid_out = 0\n"
               "wid_mix = 1\n"
               "wid_mode = Sixties\n"
               "wid_amt = 1.37642\n"
               "wid_mono = 1\n"
               "harm_pos = 17\n"
               "harm_in = 0\n"
               "harm_out = 0\n"
               "harm_mix = 1\n"
               "harm_drive = 0\n"
               "harm_odd = 0.6\n"
               "harm_even = 0.28\n"
               "harm_even_xo = 300\n"
               "harm_soft = 1.15\n"
               "ceq_pos = 18\n"
               "ceq_in = 0\n"
               "ceq_out = 0\n"
               "ceq_mix = 1\n"
               "ceq_model = Corvaner\n"
               "ceq_voice = Tape\n"
               "ceq_low = 3.84148\n"
               "ceq_mid = 2.71465\n"
               "ceq_high = 12\n"
               "ceq_sp_ls_db = 4.053\n"
               "ceq_sp_p1_db = 0\n"
               "ceq_sp_p2_db = 0\n"
               "ceq_sp_p3_db = 0\n"
               "ceq_sp_hs_db = 6.358\n"
               "ceq_sp_ls_hz = 200.00006\n"
               "ceq_sp_p1_hz = 163.99997\n"
               "ceq_sp_p2_hz = 632\n"
               "ceq_sp_p3_hz = 2460.00024\n"
               "ceq_sp_hs_hz = 4499.99902\n"
               "ceq_sp_ls_q = 0.707\n"
               "ceq_sp_p1_q = 0.707\n"
               "ceq_sp_p2_q = 0.707\n"
               "ceq_sp_p3_q = 0.707\n"
               "ceq_sp_hs_q = 0.707\n"
               "flt_pos = 19\n"
               "flt_in = 0\n"
               "flt_out = 0\n"
               "flt_mix = 1\n"
               "flt_hz = 14752.68848\n"
               "flt_follow = 1\n"
               "clip_pos = 20\n"
               "clip_in = 0\n"
               "clip_out = 0\n"
               "clip_mix = 1\n"
               "clip_type = Tape\n"
               "clip_depth = 1\n"
               "in_gain = -2.9086\n"
               "out_gain = -1.86328\n"
               "mix = 1\n"
               "intensity = 1\n"
               "int_match = 0\n",
               "cass_in = 5\n"
               "cass_amt = 0.4\n"
               "drv_amt = 0.40064\n"
               "clip_in = 2\n" },
    { "jam",
      "col, knock, cass, sq*, tape*, lev, pres*, tone*, buss, fin, drv, tex, vulf, boom, wid*, spr, dust, harm, ceq, flt, glue*, pun*, clip*",
               "sq_pos = 3\n"
               "sq_in = 0\n"
               "sq_out = 0\n"
               "sq_mix = 0.49458\n"
               "sq_type = Omnipressor\n"
               "sq_amt = 1\n"
               "sq_tw1 = 1\n"
               "sq_tw2 = 1\n"
               "sq_tw3 = 1\n"
               "sq_tw4 = 1\n"
               "sq_tw5 = 1\n"
               "sq_tw6 = 1\n"
               "sq_look = Off\n"
               "sq_ptype = Clean\n"
               "sq_punch = 0.43979\n"
               "sq_punch2 = 0.5\n"
               "sq_thr = -31.4\n"
               "sq_ratio = 5.44\n"
               "sq_atk = 0\n"
               "sq_rel = 213.99994\n"
               "sq_knee = 0\n"
               "sq_schpf = 70.00001\n"
               "sq_rms = 0\n"
               "sq_om_thr = -18.95965\n"
               "sq_om_func = 1.45:1\n"
               "sq_om_atk = 40.93563\n"
               "sq_om_rel = 1.54977\n"
               "sq_om_atten = 28.9\n"
               "sq_om_gain = 28.9\n"
               "sq_om_bass = 1\n"
               "sq_om_in = 0\n"
               "sq_om_inlvl = 0 dB\n"
               "sq_om_out = 0\n"
               "sq_om_outlvl = 0 dB\n"
               "sq_cla_ratio = 4:1\n"
               "sq_cla_in = 24\n"
               "sq_cla_out = 30\n"
               "sq_76_thr = -28.0789\n"
               "sq_76_ratio = 4:1\n"
               "sq_76_atk = 0.68948\n"
               "sq_76_rel = 0.56135\n"
               "sq_76_mkp = 13.22603\n"
               "sq_76_q = -1.68613\n"
               "tape_pos = 4\n"
               "tape_in = 0\n"
               "tape_out = 0\n"
               "tape_mix = 1\n"
               "tape_model = 3\n"
               "tape_amt = 0.57725\n"
               "tape_drive = 10.44141\n"
               "tape_sag = 0.5\n"
               "tape_ride = 0\n"
               "tape_grit = 0.5\n"
               "tape_erase = 0.5\n"
               "pres_pos = 6\n"
               "pres_in = 0\n"
               "pres_out = 0\n"
               "pres_mix = 1\n"
               "pres_freq = 3125\n"
               "pres_gain = 1.73086\n"
               "pres_q = 0.7\n"
               "tone_pos = 7\n"
               "tone_in = 0\n"
               "tone_out = 0\n"
               "tone_mix = 1\n"
               "tone_ls_f = 45\n"
               "tone_ls_g = 2\n"
               "tone_pk1_f = 80\n"
               "tone_pk1_g = 0.73281\n"
               "tone_pk2_f = 800\n"
               "tone_pk2_g = -2.425\n"
               "tone_hs_f = 6167\n"
               "tone_hs_g = 2.24687\n"
               "wid_pos = 14\n"
               "wid_in = 0\n"
               "wid_out = 0\n"
               "wid_mix = 1\n"
               "wid_mode = Sixties\n"
               "wid_amt = 1.62021\n"
               "wid_mono = 1\n"
               "glue_pos = 20\n"
               "glue_in = 0\n"
               "glue_out = 0\n"
               "glue_mix = 1\n"
               "glue_amt = 0.24849\n"
               "pun_pos = 21\n"
               "pun_in = 0\n"
               "pun_out = 0\n"
               "pun_mix = 1\n"
               "pun_attack = 16.55761\n"
               "pun_sustain = -3.18359\n"
               "pun_clip = 1\n"
               "clip_pos = 22\n"
               "clip_in = 0\n"
               "clip_out = 0\n"
               "clip_mix = 1\n"
               "clip_type = V72\n"
               "clip_depth = 1\n"
               "in_gain = -1.56797\n"
               "out_gain = -2.64375\n"
               "mix = 1\n"
               "intensity = 1\n"
               "int_match = 0\n",
               "pres_gain = 2.4232\n"
               "tone_ls_g = 2.8\n"
               "tone_pk1_g = 1.02593\n"
               "tone_pk2_g = -3.395\n"
               "tone_hs_g = 3.14562\n"
               "tape_amt = 0.80815\n"
               "tape_drive = 14.61797\n"
               "glue_amt = 0.33\n"
               "sq_in = 3\n"
               "sq_om_func = 1.6:1\n"
               "wid_amt = 1.86829\n"
               "in_gain = -2.19516\n"
               "out_gain = -3.70125\n" },
    { "charred",
      "col*, vulf*, drv*, sq, cass*, tex*, boom, wid*, spr, dust, flt*, ceq, buss*, clip*, lev, pun, harm, knock, pres, tone, tape, glue, fin",
               "col_pos = 0\n"
               "col_in = 0\n"
               "col_out = 0\n"
               "col_mix = 1\n"
               "col_type = Neve\n"
               "col_amt = 0.52595\n"
               "vulf_pos = 1\n"
               "vulf_in = 0\n"
               "vulf_out = 0\n"
               "vulf_mix = 0.42524\n"
               "vulf_comp = 0.48\n"
               "vulf_ref = 1\n"
               "drv_pos = 2\n"
               "drv_in = 0\n"
               "drv_out = 0\n"
               "drv_mix = 1\n"
               "drv_type = Inflate\n"
               "drv_amt = 0.7\n"
               "drv_cal = 0\n"
               "drv_tone = 0.39324\n"
               "drv_tw1 = 1\n"
               "drv_tw2 = 1\n"
               "drv_tw3 = 1\n"
               "drv_tw4 = 1\n"
               "drv_tw5 = 1\n"
               "drv_tw6 = 1\n"
               "cass_pos = 4\n"
               "cass_in = 0\n"
               "cass_out = 1.95937\n"
               "cass_mix = 0.19207\n"
               "cass_amt = 0.78257\n"
               "cass_bright = 0.81289\n"
               "cass_type = 0\n"
               "cass_quality = 3\n"
               "cass_age = 0\n"
               "tex_pos = 5\n"
               "tex_in = 0\n"
               "tex_out = 0\n"
               "tex_mix = 1\n"
               "tex_crush = 0.65113\n"
               "tex_vintage = 1\n"
               "wid_pos = 7\n"
               "wid_in = 0\n"
               "wid_out = 0\n"
               "wid_mix = 1\n"
               "wid_mode = Sixties\n"
               "wid_amt = 1.08228\n"
               "wid_mono = 1\n"
               "flt_pos = 10\n"
               "flt_in = 0\n"
               "flt_out = 0\n"
               "flt_mix = 1\n"
               "flt_hz = 20000\n"
               "flt_follow = 1\n"
               "buss_pos = 12\n"
               "buss_in = 0\n"
               "buss_out = 0\n"
               "buss_mix = 1\n"
               "buss_width = 1.56266\n"
               "buss_comp = 1\n"
               "buss_clip = 1\n"
               "buss_tone = 1\n"
               "clip_pos = 13\n"
               "clip_in = 0\n"
               "clip_out = 0\n"
               "clip_mix = 1\n"
               "clip_type = Gold\n"
               "clip_depth = 1\n"
               "in_gain = -5.0625\n"
               "out_gain = -4.24688\n"
               "mix = 1\n"
               "intensity = 1\n"
               "int_match = 0\n",
               "cass_out = 2.74312\n"
               "buss_width = 2.18772\n"
               "buss_comp = 1.4\n"
               "col_in = 3\n"
               "col_amt = 0.8836\n"
               "tex_crush = 0.91158\n"
               "vulf_mix = 0.59534\n"
               "vulf_comp = 0.58\n"
               "wid_amt = 1.11519\n"
               "in_gain = -7.0875\n"
               "out_gain = -5.94563\n" },
};

// Splits on commas only, with no quote characters. The trim turns " lev*" into "lev*". The '*'
// marks are left for assignPositions to read.
juce::StringArray splitOrder (const juce::String& order)
{
    juce::StringArray tokens;
    tokens.addTokens (order, ",", "");
    tokens.trim();
    return tokens;
}

// Converts the plain value to the parameter's 0..1 range before setting it. An unknown id throws,
// which main reports before exiting with 1.
void setPlain (drevelry::DrevelProcessor& engine, const juce::String& id, float value)
{
    auto* parameter = engine.parameter (id);
    if (parameter == nullptr)
        throw std::runtime_error (("unknown parameter " + id).toStdString());
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
}

float plainValue (drevelry::DrevelProcessor& engine, const juce::String& id)
{
    // Reads the current plain value through the pointer returned by rawValue.
    return engine.rawValue (id)->load();
}

// Lowest positions that reproduce the order: a module may share its predecessor's position only when
// its index is higher, because equal positions run in index order.
void assignPositions (drevelry::DrevelProcessor& engine, const juce::StringArray& order)
{
    // The starting values make the first module an off one placed at 0: previousIndex -1 is lower
    // than any valid index, and max(-1, 0) is 0.
    float previousPos = -1.0f;
    int previousIndex = -1;
    for (auto token : order)
    {
        const bool on = token.endsWith ("*");
        const auto prefix = token.trimCharactersAtEnd ("*");
        const int index = drevelry::moduleIndexForPrefix (prefix.toStdString());
        if (index < 0)
            throw std::runtime_error (("unknown module " + prefix).toStdString());

        // A switched-on module keeps whatever "_pos" the state text or the defaults gave it.
        float pos = plainValue (engine, prefix + "_pos");
        if (! on)
        {
            // For example, if the previous module sits at 7 with index 3, an off module with index
            // 5 also gets 7 and still runs after it. With index 2 it would run first, so it gets 8
            // instead.
            pos = previousIndex < index ? std::max (previousPos, 0.0f) : previousPos + 1.0f;
            setPlain (engine, prefix + "_pos", pos);
        }
        // Every listed module has "_on" written, overriding any "_on" value in the state texts.
        setPlain (engine, prefix + "_on", on ? 1.0f : 0.0f);
        previousPos = pos;
        previousIndex = index;
    }
}

void checkOrder (drevelry::DrevelProcessor& engine, const juce::StringArray& order)
{
    // Starting from the identity order lets stable_sort keep equal positions in index order, the
    // same tie rule the engine follows.
    std::array<int, drevelry::numModules> sorted {};
    for (int i = 0; i < drevelry::numModules; ++i)
        sorted[(size_t) i] = i;
    std::stable_sort (sorted.begin(), sorted.end(), [&] (int a, int b) {
        return plainValue (engine, juce::String (drevelry::moduleIdPrefixes[(size_t) a].data()) + "_pos")
             < plainValue (engine, juce::String (drevelry::moduleIdPrefixes[(size_t) b].data()) + "_pos");
    });
    // StringArray's operator[] gives an empty string past its end, so a shorter list also ends in
    // a mismatch here.
    for (int p = 0; p < drevelry::numModules; ++p)
        if (juce::String (drevelry::moduleIdPrefixes[(size_t) sorted[(size_t) p]].data())
            != order[p].trimCharactersAtEnd ("*"))
            throw std::runtime_error ("chain order cannot be reproduced at position " + std::to_string (p));
}
} // namespace

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::cerr << "usage: generate_flavor_texts <output folder>\n";
        return 2;
    }
    // Initialises JUCE for the processor and the file calls.
    juce::ScopedJuceInitialiser_GUI juceInit;
    const juce::File folder (juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]));
    folder.createDirectory();

    try
    {
        for (const auto& source : flavorSources)
        {
            // A fresh engine for each flavour, so no value set for one flavour carries into the
            // next.
            drevelry::DrevelProcessor engine;
            engine.resetAndApplyStateText (source.normalValues);
            const auto order = splitOrder (source.chainOrder);
            // Positions and "_on" flags are set before the order is checked and before the normal
            // text is captured, so the written text holds them.
            assignPositions (engine, order);
            checkOrder (engine, order);
            const auto normal = engine.getStateText();

            // Applied on top of the normal state, so the extra text differs only in the listed
            // values.
            engine.applyStateText (source.extraDifferences);
            const auto extra = engine.getStateText();

            // Two files per flavour, for example "butter_normal.txt" and "butter_extra.txt".
            for (const auto& [variant, text] : { std::pair { "normal", normal }, std::pair { "extra", extra } })
            {
                const auto file = folder.getChildFile (juce::String (source.name) + "_" + variant + ".txt");
                // Written as plain text with no unicode header, using "\n" line endings on every
                // platform.
                if (! file.replaceWithText (text, false, false, "\n"))
                    throw std::runtime_error (("cannot write " + file.getFullPathName()).toStdString());
            }
        }
    }
    catch (const std::exception& e)
    {
        // The first error stops all remaining flavours. Files already written for earlier flavours
        // are left in place.
        std::cerr << e.what() << "\n";
        return 1;
    }
    return 0;
}
