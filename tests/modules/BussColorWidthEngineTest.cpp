/*
 * Runs ECHOBUSS, COLOR and WIDTH inside DrevelProcessor and checks the engine-level rules they
 * share. These are: no added latency, transparency at intensity 0 and when switched off, settings
 * copied into EchoBussModule only while it is on and scaled by the block's intensity, and a COLOR
 * type change that clears its filter state even while off. engineWithAllOn builds an engine with
 * all three switched on and pushed to large settings, for one of three named color and width
 * setups.
 */
#include <gtest/gtest.h>

#include "engine/DrevelProcessor.h"
#include "engine/EngineTestUtils.h"

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

using namespace drevelry;
using namespace drevelry::test;

// ECHOBUSS, COLOR and WIDTH as the engine runs them: per-block settings, switching, latency, safety.
namespace
{
// Module mask passed to the DrevelProcessor constructor; only these three modules are built.
constexpr int threeModules = (int) (moduleBit (ECHOBUSS) | moduleBit (COLOR) | moduleBit (WIDTH));

struct Setup
{
    const char* name;
    float colorType, widthMode;
};
// Each setup pairs a col_type value with a wid_mode value; the names appear only in failure
// messages.
const Setup setups[] { { "console-sixties", 0.0f, 0.0f }, { "grit-tails", 1.0f, 1.0f }, { "neve-tails", 2.0f, 1.0f } };

// Sets the parameters first, then the oversampling factor, then calls prepareToPlay with the given
// rate and block size.
std::unique_ptr<DrevelProcessor> engineWithAllOn (const Setup& setup, double rate, int factor, int blockSize)
{
    auto engine = std::make_unique<DrevelProcessor> (threeModules, 0);
    for (const char* on : { "buss_on", "col_on", "wid_on" })
        setParameter (*engine, on, 1.0f);
    setParameter (*engine, "buss_width", 12.0f);
    setParameter (*engine, "buss_comp", 2.0f);
    setParameter (*engine, "col_type", setup.colorType);
    setParameter (*engine, "wid_mode", setup.widthMode);
    setParameter (*engine, "wid_amt", 2.0f);
    engine->setOversamplingFactor (factor);
    engine->prepareToPlay (rate, blockSize);
    return engine;
}

} // namespace

TEST (BussColorWidthEngine, AddNoLatencyAtAnyRate)
{
    for (double rate : { 44100.0, 96000.0 })
    {
        // Factor 1 means no oversampling, so any latency would have to come from the modules
        // themselves.
        auto engine = engineWithAllOn (setups[0], rate, 1, 256);
        EXPECT_EQ (engine->getLatencySamples(), 0) << rate;
        std::vector<float> impulse (512, 0.0f);
        impulse[0] = 0.5f;
        const auto out = runEngine (*engine, impulse, impulse, 256);
        // The 0.5 impulse must show at sample 0 on both channels, not just a reported latency of
        // 0.
        EXPECT_GT (std::abs (out[0][0]), 0.1f) << rate;
        EXPECT_GT (std::abs (out[1][0]), 0.1f) << rate;
    }
}

TEST (BussColorWidthEngine, IntensityZeroPassesTheSignal)
{
    for (const auto& setup : setups)
    {
        DrevelProcessor engine (threeModules, 0);
        for (const char* on : { "buss_on", "col_on", "wid_on" })
            setParameter (engine, on, 1.0f);
        setParameter (engine, "col_type", setup.colorType);
        setParameter (engine, "wid_mode", setup.widthMode);
        // The modules are on at their default amounts and only the global intensity is zeroed; the
        // 1e-6 tolerance allows for rounding in processing that still runs.
        setParameter (engine, "intensity", 0.0f);
        engine.prepareToPlay (48000.0, 512);
        const auto left = noise (8192, 1), right = noise (8192, 2);
        const auto out = runEngine (engine, left, right, 512);
        for (size_t i = 0; i < left.size(); ++i)
        {
            ASSERT_NEAR (out[0][i], left[i], 1e-6f) << setup.name << " at " << i;
            ASSERT_NEAR (out[1][i], right[i], 1e-6f) << setup.name << " at " << i;
        }
    }
}

TEST (BussColorWidthEngine, SwitchedOffTheyPassBitForBit)
{
    // No *_on parameter is set, so all three stay off while their other settings are far from
    // neutral; the output must equal the input exactly.
    DrevelProcessor engine (threeModules, 0);
    setParameter (engine, "col_type", 2.0f);
    setParameter (engine, "wid_amt", 0.0f);
    setParameter (engine, "buss_width", 12.0f);
    engine.prepareToPlay (44100.0, 300);
    const auto left = noise (4096, 3), right = noise (4096, 4);
    const auto out = runEngine (engine, left, right, 300);
    EXPECT_EQ (out[0], left);
    EXPECT_EQ (out[1], right);
}

TEST (BussColorWidthEngine, EchoBussTakesItsDepthsOnlyWhileOnScaledByTheBlockIntensity)
{
    DrevelProcessor engine ((int) moduleBit (ECHOBUSS), 0);
    setParameter (engine, "buss_on", 1.0f);
    // A global intensity of 0.5 halves each depth the module receives, as the widthDb and sideGain
    // checks work out.
    setParameter (engine, "intensity", 0.5f);
    engine.prepareToPlay (44100.0, 128);
    const auto x = noise (128, 5);
    runEngine (engine, x, x, 128);
    EXPECT_NEAR (engine.module<EchoBussModule>().widthDb, 4.79f * 0.5f, 1e-6f);
    // sideGain is widthDb as a linear gain: 10^(2.395/20) ≈ 1.317.
    EXPECT_NEAR (engine.module<EchoBussModule>().sideGain, std::pow (10.0f, 4.79f * 0.5f / 20.0f), 1e-6f);
    EXPECT_EQ (engine.module<EchoBussModule>().comp, 0.5f);
    EXPECT_EQ (engine.module<EchoBussModule>().clip, 0.5f);
    EXPECT_EQ (engine.module<EchoBussModule>().tone, 0.5f);

    // While off, the new buss_width is not pushed, so widthDb keeps the 2.395 from before.
    setParameter (engine, "buss_on", 0.0f);
    setParameter (engine, "buss_width", 12.0f);
    runEngine (engine, x, x, 128);
    EXPECT_NEAR (engine.module<EchoBussModule>().widthDb, 4.79f * 0.5f, 1e-6f);

    setParameter (engine, "buss_on", 1.0f);
    runEngine (engine, x, x, 128);
    // Switched on again, the pushed width becomes 12 × 0.5 = 6 dB.
    EXPECT_EQ (engine.module<EchoBussModule>().widthDb, 6.0f);
}

TEST (BussColorWidthEngine, ColorTypeChangeRestartsItsFiltersEvenWhileOff)
{
    DrevelProcessor engine ((int) moduleBit (COLOR), 0);
    setParameter (engine, "col_on", 1.0f);
    setParameter (engine, "col_type", 0.0f);
    engine.prepareToPlay (44100.0, 512);
    runEngine (engine, noise (2048, 6), noise (2048, 7), 512);
    // After running type 0, the filter state is no longer the default-constructed State.
    EXPECT_NE (engine.module<ColorModule>().state, ColorModule::State {});
    EXPECT_EQ (engine.module<ColorModule>().type, 0);

    setParameter (engine, "col_on", 0.0f);
    setParameter (engine, "col_type", 2.0f);
    runEngine (engine, noise (512, 8), noise (512, 9), 512);
    // While off, the type change still cleared the state and set type 2.
    EXPECT_EQ (engine.module<ColorModule>().state, ColorModule::State {});
    EXPECT_EQ (engine.module<ColorModule>().type, 2);

    // Switched back on, it runs exactly as an engine that never saw another type.
    DrevelProcessor fresh ((int) moduleBit (COLOR), 0);
    setParameter (fresh, "col_on", 1.0f);
    setParameter (fresh, "col_type", 2.0f);
    fresh.prepareToPlay (44100.0, 512);
    setParameter (engine, "col_on", 1.0f);
    const auto left = noise (2048, 10), right = noise (2048, 11);
    // Switched on again, it must match bit for bit an engine prepared with type 2 from the start.
    EXPECT_EQ (runEngine (engine, left, right, 512), runEngine (fresh, left, right, 512));
}
