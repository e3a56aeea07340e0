/*
 * Measures the tone module's equaliser through the engine with only TONE built and switched on.
 * toneGainDb applies the settings in order and prepares the engine. It lets a sine settle for 0.3
 * s, then compares output and input RMS over a whole number of cycles, which gives the
 * steady-state gain in dB. Each case sets one band's gain and frequency on top of an all-flat
 * base. The other tests check that flat bands and a switched-off module pass samples exactly.
 */
#include <gtest/gtest.h>

#include "engine/DrevelProcessor.h"
#include "engine/EngineTestUtils.h"

using namespace drevelry;
using namespace drevelry::test;

namespace
{
struct Setting
{
    const char* id;
    float value;
};

// Steady-state gain of the engine, with only TONE built and on, for a sine at `hz`.
double toneGainDb (std::initializer_list<Setting> settings, float intensity, double rate, double hz)
{
    DrevelProcessor engine ((int) moduleBit (TONE), 0);
    setParameter (engine, "tone_on", 1.0f);
    setParameter (engine, "intensity", intensity);
    for (const auto& s : settings)
        setParameter (engine, s.id, s.value);
    engine.prepareToPlay (rate, 512);

    const int settle = (int) (rate * 0.3);
    // A window of floor(0.4 · hz) whole cycles keeps a partial cycle out of the RMS. For example,
    // 800 Hz at 48 kHz gives 320 cycles of 60 samples, or 19200 samples.
    const int window = (int) std::lround (rate / hz * std::floor (0.4 * hz));
    const auto x = sine (settle + window, hz, rate, 0.25);
    const auto out = runEngine (engine, x, x, 512);
    // Only the left output is measured; the input level cancels in the difference.
    return rmsDb (out[0], (size_t) settle, x.size()) - rmsDb (x, (size_t) settle, x.size());
}

// Every band at 0 dB except the ones a case sets.
constexpr Setting flat[] { { "tone_ls_g", 0.0f }, { "tone_pk1_g", 0.0f }, { "tone_pk2_g", 0.0f },
                           { "tone_hs_g", 0.0f } };
} // namespace

TEST (ToneModule, GainsAtGivenFrequencies)
{
    struct Case
    {
        const char* what;
        Setting band, corner;
        float intensity;
        double rate, hz, expectedDb, toleranceDb;
    };
    const Case cases[] {
        { "peak 2 at its centre", { "tone_pk2_g", -8.0f }, { "tone_pk2_f", 800.0f }, 1.0f, 48000.0, 800.0, -8.0, 0.02 },
        { "peak 1 at its centre", { "tone_pk1_g", 8.0f }, { "tone_pk1_f", 200.0f }, 1.0f, 44100.0, 200.0, 8.0, 0.02 },
        { "peak 2 at 96 kHz", { "tone_pk2_g", 6.0f }, { "tone_pk2_f", 2500.0f }, 1.0f, 96000.0, 2500.0, 6.0, 0.02 },
        // A shelf gives half its gain at its corner and all of it deep inside its band.
        { "low shelf at its corner", { "tone_ls_g", 8.0f }, { "tone_ls_f", 100.0f }, 1.0f, 48000.0, 100.0, 4.0, 0.02 },
        { "low shelf deep inside", { "tone_ls_g", -8.0f }, { "tone_ls_f", 150.0f }, 1.0f, 48000.0, 20.0, -8.0, 0.2 },
        { "high shelf at its corner", { "tone_hs_g", -8.0f }, { "tone_hs_f", 4000.0f }, 1.0f, 48000.0, 4000.0, -4.0, 0.02 },
        { "high shelf deep inside", { "tone_hs_g", 6.0f }, { "tone_hs_f", 3000.0f }, 1.0f, 48000.0, 18000.0, 6.0, 0.2 },
        { "peak far from its band", { "tone_pk2_g", -8.0f }, { "tone_pk2_f", 2500.0f }, 1.0f, 48000.0, 60.0, 0.0, 0.05 },
        // The intensity scales every band's dB gain.
        { "half intensity", { "tone_pk2_g", -8.0f }, { "tone_pk2_f", 800.0f }, 0.5f, 48000.0, 800.0, -4.0, 0.02 },
        { "zero intensity", { "tone_pk2_g", -8.0f }, { "tone_pk2_f", 800.0f }, 0.0f, 48000.0, 800.0, 0.0, 1e-4 },
    };
    for (const auto& c : cases)
    {
        // The case's band and corner come after the four flat entries, so setParameter applies
        // them last and their gain replaces that band's 0 dB.
        const double gain = toneGainDb ({ flat[0], flat[1], flat[2], flat[3], c.band, c.corner }, c.intensity,
                                        c.rate, c.hz);
        EXPECT_NEAR (gain, c.expectedDb, c.toleranceDb) << c.what;
    }
}

TEST (ToneModule, FlatBandsPassTheInputExactlyAtAnyIntensity)
{
    for (float intensity : { 1.0f, 0.37f })
    {
        DrevelProcessor engine ((int) moduleBit (TONE), 0);
        setParameter (engine, "tone_on", 1.0f);
        setParameter (engine, "intensity", intensity);
        for (const auto& s : flat)
            setParameter (engine, s.id, s.value);
        engine.prepareToPlay (44100.0, 256);
        const auto left = noise (3000, 21), right = noise (3000, 22);
        const auto out = runEngine (engine, left, right, 256);
        // Exact equality, also at intensity 0.37: flat bands must add no rounding at all, not
        // merely have unity gain.
        EXPECT_EQ (out[0], left);
        EXPECT_EQ (out[1], right);
    }
}

TEST (ToneModule, SwitchedOffModuleLeavesThePairUntouched)
{
    DrevelProcessor engine ((int) moduleBit (TONE), 0);
    engine.prepareToPlay (48000.0, 512);
    // Reads the module's stored parameters and switches them off directly, without going through
    // the engine's parameter path; process then runs a single stereo sample.
    auto parameters = engine.moduleParameterValues().read<ToneModule>();
    parameters.on = false;
    engine.module<ToneModule>().update (parameters, 1.0f);
    float left = 0.3f, right = -0.7f;
    engine.module<ToneModule>().process (&left, &right, 1);
    EXPECT_EQ (left, 0.3f);
    EXPECT_EQ (right, -0.7f);
}
