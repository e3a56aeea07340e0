#include <gtest/gtest.h>

#include "modules/ModuleRows.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <utility>
#include <vector>

using namespace drevelry;
using namespace drevelry::test;

// What the engine relies on from every module and voice, checked through an engine that builds only
// that module and switches it on: finite output for any input at any rate, a reset that returns it to
// its prepared state, an exact pass (at its latency) where it has a neutral setting, and output that
// does not depend on how the host cuts the audio into blocks, and a preparation that makes it what a
// fresh engine prepared the same way is, whatever the rate and block size it ran at before.
namespace drevelry::test
{
std::vector<ContractRow> contractRows()
{
    std::vector<ContractRow> rows {
        { "harmonics", HARMONICS, 0,
          { { "harm_drive", 12.0f }, { "harm_odd", 1.2f }, { "harm_even", 1.2f }, { "harm_even_xo", 800.0f }, { "harm_soft", 3.0f } },
          { { "harm_drive", 12.0f }, { "harm_odd", 1.2f }, { "intensity", 0.0f } } },
        { "presence", PRESENCE, 0, { { "pres_gain", 8.0f }, { "pres_q", 2.0f }, { "pres_freq", 6000.0f } }, { { "pres_gain", 0.0f } } },
        // Flat bands are identity sections, exact only up to a rare float rounding at high rates.
        { "tone", TONE, 0,
          { { "tone_ls_g", 8.0f }, { "tone_pk1_g", -8.0f }, { "tone_pk2_g", 8.0f }, { "tone_hs_g", 8.0f }, { "tone_hs_f", 16000.0f } },
          {}, allChecks & ~neutralPass },
        { "limiter", LIMITER, 0, { { "glue_amt", 1.0f } }, { { "glue_amt", 1.0f }, { "intensity", 0.0f } } },
        // At intensity 0 FINISHER is a unity hard clip, which the test noise never reaches.
        { "finisher", FINISHER, 0, { { "fin_drive", 30.0f }, { "fin_knee", 0.0f }, { "fin_trim", 6.0f } },
          { { "fin_drive", 30.0f }, { "intensity", 0.0f } } },
        // Even at zero depths ECHOBUSS comes only within rounding of its input.
        { "echobuss", ECHOBUSS, 0, { { "buss_width", 12.0f }, { "buss_comp", 2.0f }, { "buss_clip", 1.0f }, { "buss_tone", 1.0f } },
          {}, allChecks & ~neutralPass },
        { "texture", TEXTURE, 0, { { "tex_crush", 1.0f }, { "tex_vintage", 2.0f } }, { { "tex_crush", 1.0f }, { "intensity", 0.0f } } },
        // A fresh engine's ladder glides from the framework's default cutoff; a reset one starts at its
        // last cutoff.
        { "filter", FILTER, 0, { { "flt_hz", 1000.0f } }, { { "flt_hz", 20000.0f }, { "flt_follow", 0.0f } },
          allChecks & ~resetLikeFresh },
        { "punch", PUNCH, 0, { { "pun_attack", 100.0f }, { "pun_sustain", -100.0f }, { "pun_clip", 1.0f } },
          { { "pun_attack", 0.0f }, { "pun_sustain", 0.0f }, { "pun_clip", 0.0f } } },
        // A reset starts the gain memory at the ceiling of the compression last set; a fresh engine at
        // that of the compression it was built with.
        { "vulf", VULF, 0, { { "vulf_comp", 1.0f }, { "vulf_ref", 0.0f } }, { { "vulf_comp", 1.0f }, { "intensity", 0.0f } },
          allChecks & ~resetLikeFresh },
        { "corvaner_sp", CORVAN_EQ, modelSpectre,
          { { "ceq_model", 1.0f }, { "ceq_sp_ls_db", 12.0f }, { "ceq_sp_p1_db", 12.0f }, { "ceq_sp_p2_db", 12.0f },
            { "ceq_sp_p3_db", 12.0f }, { "ceq_sp_hs_db", 12.0f }, { "ceq_sp_p2_q", 10.0f } },
          { { "ceq_model", 1.0f }, { "ceq_sp_ls_db", 0.0f }, { "ceq_sp_p1_db", 0.0f }, { "ceq_sp_p2_db", 0.0f },
            { "ceq_sp_p3_db", 0.0f }, { "ceq_sp_hs_db", 0.0f } } },
        // The bump ride redesigns its shelves once per block from the running level.
        { "tape_bump_ride", TAPE, 0, { { "tape_amt", 2.0f }, { "tape_drive", 18.0f }, { "tape_sag", 1.0f }, { "tape_ride", 1.0f } },
          { { "tape_amt", 0.0f }, { "tape_drive", 0.0f } }, allChecks & ~blockSizeFree },
        { "squeeze_76d", SQUEEZE, model76D,
          { { "sq_type", 10.0f }, { "sq_amt", 1.0f }, { "sq_punch", 1.0f }, { "sq_76_thr", -38.0789f }, { "sq_76_ratio", 3.0f },
            { "sq_76_atk", 0.0f }, { "sq_76_rel", 0.0f }, { "sq_76_mkp", 40.0f }, { "sq_76_q", 0.0f } },
          { { "sq_type", 10.0f }, { "sq_amt", 0.0f }, { "sq_punch", 0.0f } } },
        { "squeeze_choke", SQUEEZE, 0, { { "sq_amt", 1.0f }, { "sq_ptype", 1.0f }, { "sq_punch", 1.0f }, { "sq_punch2", 1.0f } },
          { { "sq_amt", 0.0f }, { "sq_ptype", 1.0f }, { "sq_punch", 0.0f }, { "sq_punch2", 0.0f } } },
        // The two bands sum to the input only within rounding.
        { "leveler", LEVELER, 0,
          { { "lev_boost", 24.0f }, { "lev_cut", 12.0f }, { "lev_fold_lo", 1.2f }, { "lev_fold_hi", 1.2f }, { "lev_tilt", 6.0f },
            { "lev_attack", 0.5f }, { "lev_release", 20.0f }, { "lev_lag", 5.0f }, { "lev_xover", 800.0f } },
          {}, allChecks & ~neutralPass },
        { "knock", KNOCK, 0, { { "knock_mix", 3.0f }, { "knock_h2", 2.5f }, { "knock_h3", 2.5f }, { "knock_freq", 130.0f } },
          { { "knock_h2", 0.0f }, { "knock_h3", 0.0f } } },
        // Its hiss sounds over silence, and one generator draws for the whole left block before the
        // right one, so the block size orders the noise between the channels.
        { "dust", DUST, 0, { { "dust_amt", 1.0f } }, { { "dust_amt", 0.0f } }, allChecks & ~blockSizeFree & ~silentForSilence },
    };
    const auto add = [&rows] (std::vector<ContractRow> variants) { rows.insert (rows.end(), variants.begin(), variants.end()); };
    add (eachOf ({ "cassette", CASSETTE, 0, { { "cass_amt", 1.0f }, { "cass_bright", 1.0f }, { "cass_quality", 0.0f }, { "cass_age", 1.0f } },
                   { { "cass_amt", 1.0f }, { "intensity", 0.0f } } },
                 "cass_type", { 0, 1, 2, 3 }));
    add (eachOf ({ "tape", TAPE, 0,
                   { { "tape_amt", 2.0f }, { "tape_drive", 18.0f }, { "tape_sag", 1.0f }, { "tape_ride", 0.0f }, { "tape_grit", 1.0f }, { "tape_erase", 1.0f } },
                   { { "tape_amt", 0.0f }, { "tape_drive", 0.0f } } },
                 "tape_model", { 0, 1, 2, 3, 4, 5 }));
    add (eachOf ({ "color", COLOR, 0, { { "col_amt", 1.0f } }, { { "col_amt", 0.0f } } }, "col_type", { 0, 1, 2 }));
    const ContractRow drive { "drive", DRIVE, 0,
                              { { "drv_amt", 1.0f }, { "drv_tw1", 2.0f }, { "drv_tw2", 2.0f }, { "drv_tw3", 2.0f }, { "drv_tw4", 2.0f }, { "drv_tw5", 2.0f }, { "drv_tw6", 2.0f } },
                              { { "drv_amt", 0.0f } } };
    add (eachOf (drive, "drv_type", { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9 }));
    // Tone 0 gives the Decap voice a negative gain factor, whose envelope gain needs its guard.
    add (eachOf ({ "drive", DRIVE, modelDecapE, { { "drv_amt", 1.0f }, { "drv_tone", 0.0f } }, { { "drv_amt", 0.0f } } },
                 "drv_type", { 11 }));
    // At intensity 0 the VOG voice is muted and the banks and the air have no amount.
    add (eachOf ({ "boom", BOOM, 0,
                   { { "boom_amt", 1.0f }, { "boom_freq", 150.0f }, { "boom_decay", 1.0f }, { "boom_xover", 400.0f },
                     { "boom_tune", 120.0f }, { "boom_air", 1.0f } },
                   { { "boom_amt", 1.0f }, { "boom_air", 1.0f }, { "intensity", 0.0f } } },
                 "boom_type", { boomVog, boomResonant, boomTight, boomRBass, boomRBassHp }));
    add (eachOf ({ "boom_chain_in", BOOM, 0, { { "boom_amt", 1.0f }, { "boom_src", 1.0f }, { "boom_tune", 30.0f } },
                   { { "boom_amt", 1.0f }, { "boom_src", 1.0f }, { "intensity", 0.0f } } },
                 "boom_type", { boomResonant, boomRBass }));
    add (eachOf ({ "drive_zener", DRIVE, modelZenerThd, { { "drv_amt", 1.0f }, { "drv_cal", 5.0f } }, { { "drv_amt", 0.0f } } },
                 "drv_type", { driveZenerThd }));
    add (eachOf ({ "squeeze", SQUEEZE, modelOmnipressor,
                   { { "sq_amt", 1.0f }, { "sq_punch", 1.0f }, { "sq_punch2", 1.0f }, { "sq_om_in", 12.0f }, { "sq_om_outlvl", 3.0f } },
                   { { "sq_amt", 0.0f }, { "sq_punch", 0.0f } } },
                 "sq_type", { 0, 1, 2, 3, 4, 5, 6, 8 }));
    add (eachOf ({ "squeeze_voice", SQUEEZE, modelDmg | modelCla76Blue,
                   { { "sq_amt", 1.0f }, { "sq_punch", 1.0f }, { "sq_thr", -60.0f }, { "sq_ratio", 20.0f }, { "sq_atk", 0.0f },
                     { "sq_rel", 5.0f }, { "sq_knee", 12.0f }, { "sq_schpf", 1000.0f }, { "sq_cla_ratio", 1.0f },
                     { "sq_cla_in", 0.0f }, { "sq_cla_out", 0.0f } },
                   { { "sq_amt", 0.0f }, { "sq_punch", 0.0f } } },
                 "sq_type", { 7, 9 }));
    add (eachOf ({ "squeeze_voice_rms", SQUEEZE, modelDmg,
                   { { "sq_amt", 1.0f }, { "sq_thr", -60.0f }, { "sq_ratio", 20.0f }, { "sq_rms", 1000.0f }, { "sq_schpf", 10.0f } },
                   { { "sq_amt", 0.0f }, { "sq_punch", 0.0f } } },
                 "sq_type", { 7 }));
    add (eachOf ({ "width", WIDTH, 0, { { "wid_amt", 2.0f }, { "wid_mono", 1.0f } }, { { "wid_amt", 1.0f }, { "wid_mono", 0.0f } } },
                 "wid_mode", { 0, 1 }));
    add (eachOf ({ "corvaner", CORVAN_EQ, 0, { { "ceq_low", 12.0f }, { "ceq_mid", -12.0f }, { "ceq_high", 12.0f } },
                   { { "ceq_low", 0.0f }, { "ceq_mid", 0.0f }, { "ceq_high", 0.0f } } },
                 "ceq_voice", { 0, 1, 2 }));
    // The engine's reset leaves the spring's tank ringing on purpose. Its preparation never reads the
    // oversampling factor, and synthesising its tank at an oversampled rate takes seconds.
    add (eachOf ({ "spring", SPRING, 0, { { "spr_amt", 1.0f }, { "spr_decay", 2.2f }, { "spr_body", 2.0f }, { "spr_drip", 2.0f } },
                   { { "spr_amt", 0.0f } }, allChecks & ~resetLikeFresh & ~oversampledPreparation },
                 "spr_tank", { 0, 1, 2, 3 }));
    add (eachOf ({ "clip", CLIP, 0, { { "clip_depth", 0.7f } }, { { "clip_depth", 0.0f } } }, "clip_type", { 0, 1, 2, 3, 4 }));
    return rows;
}
} // namespace drevelry::test

namespace
{
// Every host rate, a low one, and the oversampled rates the product runs its engines at.
constexpr Rate everyRate[] { { 22050.0, 1 }, { 44100.0, 1 }, { 48000.0, 1 }, { 88200.0, 1 }, { 88200.0, 2 }, { 96000.0, 1 },
                             { 96000.0, 2 }, { 176400.0, 1 }, { 176400.0, 4 }, { 192000.0, 1 }, { 192000.0, 4 } };
constexpr Rate someRates[] { { 44100.0, 1 }, { 96000.0, 2 } };

// A preparation of an engine that has already run at another one: the host moving to another rate,
// at the engine's own rate and as each of the product's oversampled engines, preparing again at the
// same rate, and announcing another block size.
struct Preparation
{
    Rate rate;
    int blockSize;
};

struct Repreparation
{
    Preparation before, after;
};

std::vector<Repreparation> repreparations (bool oversampled)
{
    std::vector<Repreparation> cases;
    for (const int factor : oversampled ? std::vector { 1, 2, 4 } : std::vector { 1 })
        for (const auto& [before, after] : { std::pair { 44100.0, 96000.0 }, { 96000.0, 44100.0 }, { 48000.0, 22050.0 } })
            cases.push_back ({ { { before * factor, factor }, preparedBlock }, { { after * factor, factor }, preparedBlock } });
    cases.push_back ({ { { 48000.0, 1 }, preparedBlock }, { { 48000.0, 1 }, preparedBlock } });
    cases.push_back ({ { { 48000.0, 1 }, preparedBlock }, { { 48000.0, 1 }, 100 } });
    return cases;
}

std::string describe (const Repreparation& r)
{
    return describe (r.before.rate) + " in blocks of " + std::to_string (r.before.blockSize) + ", then " + describe (r.after.rate)
           + " in blocks of " + std::to_string (r.after.blockSize);
}

// Runs a stereo signal through the engine in blocks whose sizes repeat the given pattern.
std::array<std::vector<float>, 2> runInSizes (DrevelProcessor& engine, const std::array<std::vector<float>, 2>& in,
                                              const std::vector<int>& sizes)
{
    auto out = in;
    juce::MidiBuffer midi;
    size_t start = 0;
    for (size_t k = 0; start < out[0].size(); ++k)
    {
        const int n = (int) std::min ((size_t) sizes[k % sizes.size()], out[0].size() - start);
        float* channels[] { out[0].data() + start, out[1].data() + start };
        juce::AudioBuffer<float> block (channels, 2, n);
        engine.processBlock (block, midi);
        start += (size_t) n;
    }
    return out;
}

std::array<std::vector<float>, 2> drums (const Rate& rate) { return quorler::test::drumLoop (rate.hz, 0.12); }

class ModuleContract : public ::testing::TestWithParam<ContractRow>
{
};

TEST_P (ModuleContract, FiniteOutputForSilenceFullScaleAndHostileInputAtEveryRate)
{
    const auto& row = GetParam();
    for (const auto& rate : everyRate)
    {
        auto engine = engineFor (row, row.harsh, rate);
        // Pushed 24 dB further by the module's own input gain.
        setParameter (*engine, juce::String (moduleIdPrefixes[(size_t) row.type].data()) + "_in", 24.0f);
        for (const auto& input : survivalInputs (2048))
        {
            const auto out = runEngine (*engine, input.left, input.right, preparedBlock);
            ASSERT_TRUE (allFinite (out)) << describe (rate) << ", " << input.name;
            if (input.name == "silence" && (row.checks & silentForSilence))
            {
                ASSERT_EQ (out, (std::array<std::vector<float>, 2> { input.left, input.right })) << describe (rate);
            }
            else if (input.name == "full scale")
            {
                for (const auto& channel : out)
                    ASSERT_LT (peakDb (channel, 0, channel.size()), 80.0) << describe (rate);
            }
        }
    }
}

TEST_P (ModuleContract, ResetGivesWhatAFreshEngineGives)
{
    const auto& row = GetParam();
    if (! (row.checks & resetLikeFresh))
        GTEST_SKIP() << "a reset does not return it to its freshly prepared state";
    for (const auto& rate : someRates)
    {
        auto used = engineFor (row, row.harsh, rate);
        // An odd length leaves every block-phase and ring position somewhere in the middle.
        runEngine (*used, noise (1001, 12, 1.0f), noise (1001, 13, 1.0f), preparedBlock);
        used->resetDsp();
        auto fresh = engineFor (row, row.harsh, rate);
        const auto in = drums (rate);
        EXPECT_EQ (runEngine (*used, in[0], in[1], preparedBlock), runEngine (*fresh, in[0], in[1], preparedBlock)) << describe (rate);
    }
}

TEST_P (ModuleContract, NeutralSettingsPassTheInputAtTheModuleLatency)
{
    const auto& row = GetParam();
    if (! (row.checks & neutralPass))
        GTEST_SKIP() << "no exact neutral setting";
    const auto left = noise (3000, 21), right = noise (3000, 22);
    for (const auto& rate : everyRate)
    {
        auto engine = engineFor (row, row.neutral, rate);
        const int latency = engine->getLatencySamples();
        const auto out = runEngine (*engine, left, right, preparedBlock);
        EXPECT_EQ (out[0], delayed (left, latency)) << describe (rate);
        EXPECT_EQ (out[1], delayed (right, latency)) << describe (rate);
    }
}

TEST_P (ModuleContract, OutputDoesNotDependOnTheBlockSize)
{
    const auto& row = GetParam();
    if (! (row.checks & blockSizeFree))
        GTEST_SKIP() << "designed once per block from its own state";
    const std::vector<int> sizePatterns[] { { 1 }, { 64 }, { 37, 512, 1, 200, 3, 96 } };
    for (const auto& rate : someRates)
    {
        const auto in = drums (rate);
        const auto whole = runInSizes (*engineFor (row, row.harsh, rate), in, { preparedBlock });
        for (const auto& sizes : sizePatterns)
            EXPECT_EQ (runInSizes (*engineFor (row, row.harsh, rate), in, sizes), whole)
                << describe (rate) << ", blocks from " << sizes.front();
    }
}

TEST_P (ModuleContract, PreparingAgainGivesWhatAFreshEngineGives)
{
    const auto& row = GetParam();
    for (const auto& [before, after] : repreparations ((row.checks & oversampledPreparation) != 0))
    {
        // Run hard at the first preparation, so that every design, table and smoother is made for it.
        auto used = engineFor (row, row.harsh, before.rate, before.blockSize);
        const auto first = drums (before.rate);
        runEngine (*used, first[0], first[1], before.blockSize);
        used->setOversamplingFactor (after.rate.factor);
        used->prepareToPlay (after.rate.hz, after.blockSize);

        auto fresh = engineFor (row, row.harsh, after.rate, after.blockSize);
        const auto in = drums (after.rate);
        EXPECT_EQ (runEngine (*used, in[0], in[1], after.blockSize), runEngine (*fresh, in[0], in[1], after.blockSize))
            << describe (Repreparation { before, after });
    }
}

INSTANTIATE_TEST_SUITE_P (EveryModule, ModuleContract, ::testing::ValuesIn (contractRows()),
                          [] (const ::testing::TestParamInfo<ContractRow>& testInfo) { return testInfo.param.name; });

} // namespace
