/*
 * Binds each module's own parameter ids in the value tree once, into fixed-size rows, and copies
 * their current values into each module's Parameters struct when asked. The constructor fixes each
 * row's index order through the id lists it passes to bind. Every readInto overload then reads by
 * those indices, so an id list and its readInto must change together. Values come out of a row as
 * floats from ParameterValue::load and are cast where a field takes an int, a bool or a double.
 * Binding is by id, so a row's order need not follow the order in which the layout adds the
 * parameters.
 */
#include "engine/ModuleParameters.h"

namespace drevelry
{

// Builds a row whose slot i is bound to the parameter named ids[i]; N must equal the number of ids
// passed, and a braced list longer than N does not compile.
template <size_t N>
ModuleParameters::Row<N> ModuleParameters::bind (juce::AudioProcessorValueTreeState& tree,
                                                  const std::array<const char*, N>& ids)
{
    Row<N> row;
    for (size_t i = 0; i < N; ++i)
        row.values[i] = ParameterValue (tree, ids[i]);
    return row;
}

// Each row's ids fix its indices: cassette[2] is cass_type and drive[8] is drv_cal. Some modules
// read more than one row: DRIVE reads drive and driveTone, and SQUEEZE reads squeeze plus the
// omni, manual, fet76 and voice76D rows. Members are built in their declaration order in the
// header, which this list follows.
ModuleParameters::ModuleParameters (juce::AudioProcessorValueTreeState& tree)
    : cassette (bind<5> (tree, { "cass_amt", "cass_bright", "cass_type", "cass_quality", "cass_age" })),
      harmonics (bind<5> (tree, { "harm_drive", "harm_odd", "harm_even", "harm_even_xo", "harm_soft" })),
      presence (bind<3> (tree, { "pres_freq", "pres_gain", "pres_q" })),
      tone (bind<8> (tree, { "tone_ls_f", "tone_ls_g", "tone_pk1_f", "tone_pk1_g", "tone_pk2_f", "tone_pk2_g",
                             "tone_hs_f", "tone_hs_g" })),
      tape (bind<7> (tree, { "tape_model", "tape_amt", "tape_drive", "tape_sag", "tape_ride", "tape_grit",
                             "tape_erase" })),
      limiter (bind<1> (tree, { "glue_amt" })),
      finisher (bind<3> (tree, { "fin_drive", "fin_knee", "fin_trim" })),
      echoBuss (bind<4> (tree, { "buss_width", "buss_comp", "buss_clip", "buss_tone" })),
      color (bind<2> (tree, { "col_type", "col_amt" })),
      drive (bind<9> (tree, { "drv_type", "drv_amt", "drv_tw1", "drv_tw2", "drv_tw3", "drv_tw4", "drv_tw5", "drv_tw6",
                             "drv_cal" })),
      driveTone (bind<1> (tree, { "drv_tone" })),
      texture (bind<2> (tree, { "tex_crush", "tex_vintage" })),
      squeeze (bind<12> (tree, { "sq_type", "sq_amt", "sq_tw1", "sq_tw2", "sq_tw3", "sq_tw4", "sq_tw5", "sq_tw6",
                                 "sq_look", "sq_ptype", "sq_punch", "sq_punch2" })),
      omni (bind<11> (tree, { "sq_om_thr", "sq_om_func", "sq_om_atk", "sq_om_rel", "sq_om_atten", "sq_om_gain",
                              "sq_om_bass", "sq_om_in", "sq_om_inlvl", "sq_om_out", "sq_om_outlvl" })),
      manual (bind<7> (tree, { "sq_thr", "sq_ratio", "sq_atk", "sq_rel", "sq_knee", "sq_schpf", "sq_rms" })),
      fet76 (bind<3> (tree, { "sq_cla_ratio", "sq_cla_in", "sq_cla_out" })),
      voice76D (bind<6> (tree, { "sq_76_thr", "sq_76_ratio", "sq_76_atk", "sq_76_rel", "sq_76_mkp", "sq_76_q" })),
      width (bind<3> (tree, { "wid_amt", "wid_mode", "wid_mono" })),
      corvanEq (bind<20> (tree, { "ceq_model", "ceq_voice", "ceq_low", "ceq_mid", "ceq_high",
                                  "ceq_sp_ls_db", "ceq_sp_ls_hz", "ceq_sp_ls_q", "ceq_sp_p1_db", "ceq_sp_p1_hz",
                                  "ceq_sp_p1_q", "ceq_sp_p2_db", "ceq_sp_p2_hz", "ceq_sp_p2_q", "ceq_sp_p3_db",
                                  "ceq_sp_p3_hz", "ceq_sp_p3_q", "ceq_sp_hs_db", "ceq_sp_hs_hz", "ceq_sp_hs_q" })),
      clip (bind<2> (tree, { "clip_type", "clip_depth" })),
      filter (bind<1> (tree, { "flt_hz" })),
      punch (bind<3> (tree, { "pun_attack", "pun_sustain", "pun_clip" })),
      vulf (bind<2> (tree, { "vulf_comp", "vulf_ref" })),
      spring (bind<6> (tree, { "spr_tank", "spr_amt", "spr_decay", "spr_tone", "spr_body", "spr_drip" })),
      leveler (bind<10> (tree, { "lev_xover", "lev_fold_lo", "lev_fold_hi", "lev_pivot", "lev_attack", "lev_release",
                                 "lev_boost", "lev_cut", "lev_lag", "lev_tilt" })),
      knock (bind<3> (tree, { "knock_freq", "knock_h2", "knock_h3" })),
      dust (bind<1> (tree, { "dust_amt" })),
      boom (bind<9> (tree, { "boom_freq", "boom_decay", "boom_amt", "boom_xover", "boom_solo", "boom_type", "boom_src",
                             "boom_tune", "boom_air" }))
{
}

// Aggregate assignment fills the Parameters members in their declaration order, so these five
// values must stay in the order of the cass_ ids bound above.
void ModuleParameters::readInto (CassetteModule::Parameters& p) const noexcept
{
    p = { cassette[0], cassette[1], cassette[2], cassette[3], cassette[4] };
}

void ModuleParameters::readInto (HarmonicsModule::Parameters& p) const noexcept
{
    p.controls = { harmonics[0], harmonics[1], harmonics[2], (double) harmonics[3], harmonics[4] };
}

void ModuleParameters::readInto (PresenceModule::Parameters& p) const noexcept
{
    p.frequencyHz = presence[0];
    p.gainDb = presence[1];
    p.q = presence[2];
}

void ModuleParameters::readInto (ToneModule::Parameters& p) const noexcept
{
    p.lowShelfHz = tone[0];
    p.lowShelfDb = tone[1];
    p.peak1Hz = tone[2];
    p.peak1Db = tone[3];
    p.peak2Hz = tone[4];
    p.peak2Db = tone[5];
    p.highShelfHz = tone[6];
    p.highShelfDb = tone[7];
}

void ModuleParameters::readInto (TapeModule::Parameters& p) const noexcept
{
    // tape_model steps through whole values, and the cast truncates the loaded float to that model
    // number.
    p.controls = { (int) tape[0], tape[1], tape[2], tape[3], tape[4], tape[5], tape[6] };
}

void ModuleParameters::readInto (LimiterModule::Parameters& p) const noexcept
{
    p.amount = limiter[0];
}

void ModuleParameters::readInto (FinisherModule::Parameters& p) const noexcept
{
    p.driveDb = finisher[0];
    p.knee = finisher[1];
    p.trimDb = finisher[2];
}

void ModuleParameters::readInto (EchoBussModule::Parameters& p) const noexcept
{
    // Same aggregate rule as CASSETTE: the four values follow the buss_ id order, width, comp,
    // clip, tone.
    p = { echoBuss[0], echoBuss[1], echoBuss[2], echoBuss[3] };
}

void ModuleParameters::readInto (ColorModule::Parameters& p) const noexcept
{
    // col_type is a choice parameter; the cast truncates its loaded value to a whole index.
    p = { (int) color[0], color[1] };
}

void ModuleParameters::readInto (DriveModule::Parameters& p) const noexcept
{
    p.type = (int) drive[0];
    p.amount = drive[1];
    // drive[2 + n] starts at index 2, so n = 0..5 reads drv_tw1..drv_tw6; index 8 is drv_cal, read
    // separately below.
    for (size_t n = 0; n < p.tweaks.size(); ++n)
        p.tweaks[n] = drive[2 + n];
    // drv_tone sits in its own one-slot row, not in drive.
    p.tone = driveTone[0];
    p.calibration = drive[8];
}

void ModuleParameters::readInto (TextureModule::Parameters& p) const noexcept
{
    p = { texture[0], texture[1] };
}

void ModuleParameters::readInto (SqueezeModule::Parameters& p) const noexcept
{
    p.type = squeeze[0];
    p.amount = squeeze[1];
    // Same shape as DRIVE: indices 2..7 are sq_tw1..sq_tw6, and the stage controls follow at
    // 8..11: lookahead, punch type, punch, and the choke depth from sq_punch2.
    for (size_t k = 0; k < p.tweaks.size(); ++k)
        p.tweaks[k] = squeeze[2 + k];
    p.lookahead = squeeze[8];
    p.punchType = squeeze[9];
    p.punch = squeeze[10];
    p.chokeDepth = squeeze[11];
    // Each voice struct is filled in the order of its row's ids, so the id lists in the
    // constructor and the member order of the voice structs must match.
    p.omni = { omni[0], omni[1], omni[2], omni[3], omni[4], omni[5], omni[6], omni[7], omni[8], omni[9], omni[10] };
    p.manual = { manual[0], manual[1], manual[2], manual[3], manual[4], manual[5], manual[6] };
    p.fet76 = { fet76[0], fet76[1], fet76[2] };
    p.voice76D = { voice76D[0], voice76D[1], voice76D[2], voice76D[3], voice76D[4], voice76D[5] };
}

void ModuleParameters::readInto (WidthModule::Parameters& p) const noexcept
{
    // This row holds wid_amt at 0, so the mode, added first in the layout, is index 1 here.
    p = { width[0], (int) width[1], width[2] };
}

void ModuleParameters::readInto (CorvanEqModule::Parameters& p) const noexcept
{
    // Model and voice are choice values truncated to indices; indices 2..4 are the global low, mid
    // and high gains.
    p.model = (int) corvanEq[0];
    p.voice = (int) corvanEq[1];
    p.lowDb = corvanEq[2];
    p.midDb = corvanEq[3];
    p.highDb = corvanEq[4];
    // Band b takes three consecutive slots from 5 + 3b: b = 0 reads 5, 6, 7 (ceq_sp_ls_db, _hz,
    // _q) and b = 4 reads 17, 18, 19 (the hs band). That follows the per-band order of the id
    // list, not the grouped order in which the layout adds them.
    for (size_t b = 0; b < p.spectreBands.size(); ++b)
        p.spectreBands[b] = { corvanEq[5 + 3 * b], corvanEq[6 + 3 * b], corvanEq[7 + 3 * b] };
}

void ModuleParameters::readInto (ClipModule::Parameters& p) const noexcept
{
    // clip_type is a choice value truncated to an index; clip_depth goes in as loaded.
    p = { (int) clip[0], clip[1] };
}

void ModuleParameters::readInto (FilterModule::Parameters& p) const noexcept
{
    p.cutoffHz = filter[0];
}

void ModuleParameters::readInto (PunchModule::Parameters& p) const noexcept
{
    p = { punch[0], punch[1], punch[2] };
}

void ModuleParameters::readInto (VulfModule::Parameters& p) const noexcept
{
    p = { vulf[0], vulf[1] };
}

void ModuleParameters::readInto (SpringModule::Parameters& p) const noexcept
{
    // spr_tank is a choice value truncated to an index; the other five go in as floats in id
    // order.
    p = { (int) spring[0], spring[1], spring[2], spring[3], spring[4], spring[5] };
}

void ModuleParameters::readInto (LevelerModule::Parameters& p) const noexcept
{
    p.controls = { (double) leveler[0], leveler[1], leveler[2], leveler[3], leveler[4], leveler[5], leveler[6],
                   leveler[7], leveler[8], leveler[9] };
}

void ModuleParameters::readInto (KnockModule::Parameters& p) const noexcept
{
    p.controls = { (double) knock[0], knock[1], knock[2] };
}

void ModuleParameters::readInto (DustModule::Parameters& p) const noexcept
{
    p.amount = dust[0];
}

void ModuleParameters::readInto (BoomModule::Parameters& p) const noexcept
{
    // boom_solo is a switch holding 0 or 1 and becomes a bool through the 0.5 threshold; boom_type
    // and boom_src are choice values truncated to indices.
    p = { boom[0], boom[1], boom[2], boom[3], boom[4] > 0.5f, (int) boom[5], (int) boom[6], boom[7], boom[8] };
}

} // namespace drevelry
