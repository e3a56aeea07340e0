/*
 * Builds a fresh engine for each setup, oversampling factor and input, with only that setup's
 * module enabled. It applies the setup's parameters, renders the input with a block size of 512,
 * and requires every sample on both channels to be finite.
 */
#include <gtest/gtest.h>

#include "engine/DrevelProcessor.h"
#include "modules/ChainTestSignals.h"

using namespace drevelry;
using namespace drevelry::test;

namespace
{
// One row of the table: a label for failure messages, the module to enable and the model mask
// passed to the engine.
struct EngineSetup
{
    const char* name;
    int module;
    int models;
    // Parameter ids and values applied in order after the module's switch is turned on.
    std::vector<std::pair<const char*, float>> parameters;
};
} // namespace

// PUNCH, VULF, CORVAN EQ (both models) and CLIP (every flavour) at their most extreme settings give
// finite output for silence, full scale and hostile input, at the host rate and oversampled.
TEST (LateChainEngine, OutputStaysFiniteForAnyInput)
{
    // Only the spectre row passes a non-zero models argument, so the other CORVAN EQ rows run with
    // a models argument of 0.
    const EngineSetup setups[] {
        { "punch", PUNCH, 0, { { "pun_attack", 100.0f }, { "pun_sustain", 100.0f }, { "pun_clip", 0.0f }, { "pun_in", 24.0f } } },
        { "punch cut", PUNCH, 0, { { "pun_attack", -100.0f }, { "pun_sustain", -100.0f } } },
        { "vulf", VULF, 0, { { "vulf_comp", 1.0f }, { "vulf_ref", 0.0f }, { "vulf_in", 24.0f } } },
        { "vulf gentle", VULF, 0, { { "vulf_comp", 0.0f }, { "vulf_ref", 1.0f } } },
        { "corvaner", CORVAN_EQ, 0, { { "ceq_low", 12.0f }, { "ceq_mid", -12.0f }, { "ceq_high", 12.0f }, { "ceq_voice", 0.0f } } },
        { "corvaner tape", CORVAN_EQ, 0, { { "ceq_low", -12.0f }, { "ceq_mid", 12.0f }, { "ceq_high", 12.0f } } },
        { "spectre", CORVAN_EQ, (int) modelSpectre,
          { { "ceq_model", 1.0f }, { "ceq_sp_ls_db", 12.0f }, { "ceq_sp_p1_db", 12.0f }, { "ceq_sp_p2_db", 12.0f },
            { "ceq_sp_p3_db", 12.0f }, { "ceq_sp_hs_db", 12.0f }, { "ceq_sp_p2_q", 10.0f } } },
        { "clip vcme", CLIP, 0, { { "clip_type", 0.0f }, { "clip_in", 24.0f }, { "clip_depth", 0.5f } } },
        { "clip gold", CLIP, 0, { { "clip_type", 1.0f }, { "clip_depth", 0.3f } } },
        { "clip v72", CLIP, 0, { { "clip_type", 2.0f } } },
        { "clip iron", CLIP, 0, { { "clip_type", 3.0f } } },
        { "clip tape", CLIP, 0, { { "clip_type", 4.0f }, { "clip_depth", 0.7f } } },
    };
    const int n = 6000;
    const auto inputs = survivalInputs (n);
    for (const auto& setup : setups)
        for (int factor : { 1, 2 })
            for (const auto& input : inputs)
            {
                // A new engine for each case, so nothing left over from an earlier input can hide
                // or cause a non-finite result.
                DrevelProcessor engine ((int) moduleBit (setup.module), setup.models);
                // The switch id is the module's prefix plus "_on", found by indexing the prefix
                // table with the module number.
                setParameter (engine, juce::String (moduleIdPrefixes[(size_t) setup.module].data()) + "_on", 1.0f);
                for (const auto& [id, value] : setup.parameters)
                    setParameter (engine, id, value);
                // The factor is set before prepareToPlay, whose rate is 48 kHz times the factor,
                // so factor 2 prepares at 96 kHz.
                engine.oversamplingFactor = factor;
                engine.prepareToPlay (48000.0 * factor, 512);
                const auto out = runEngine (engine, input.left, input.right, 512);
                EXPECT_TRUE (allFinite (out[0]) && allFinite (out[1]))
                    << setup.name << ", factor " << factor << ", " << input.name;
            }
}
