/*
 * Checks each saturating module's small-signal gain through the whole engine. A 1 kHz tone at 1e-3
 * is played, its amplitude is read from the second half of the left output, and the result is
 * compared with the closed-form gain each case expects.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <utility>
#include <vector>

#include "engine/DrevelProcessor.h"
#include "engine/EngineTestUtils.h"

using namespace drevelry;
using namespace drevelry::test;

namespace
{
struct ModuleSetup
{
    int type;
    std::vector<std::pair<const char*, float>> parameters;
};

// Each module with every control pushed towards its harshest end.
const ModuleSetup harshSetups[] {
    { HARMONICS, { { "harm_drive", 12.0f }, { "harm_odd", 1.2f }, { "harm_even", 1.2f }, { "harm_even_xo", 800.0f }, { "harm_soft", 3.0f } } },
    { TAPE, { { "tape_model", 5.0f }, { "tape_amt", 2.0f }, { "tape_drive", 18.0f }, { "tape_sag", 1.0f }, { "tape_ride", 1.0f }, { "tape_grit", 1.0f }, { "tape_erase", 1.0f } } },
    { LIMITER, { { "glue_amt", 1.0f } } },
    { FINISHER, { { "fin_drive", 30.0f }, { "fin_knee", 0.0f }, { "fin_trim", 6.0f } } },
};

// The module's parameter prefix, used to form its "_on" switch id.
juce::String prefixOf (int type) { return juce::String (moduleIdPrefixes[(size_t) type].data()); }

std::unique_ptr<DrevelProcessor> engineWith (const ModuleSetup& setup, double rate, int blockSize)
{
    // The engine holds only this module's bit, with models 0.
    auto engine = std::make_unique<DrevelProcessor> ((int) moduleBit (setup.type), 0);
    setParameter (*engine, prefixOf (setup.type) + "_on", 1.0f);
    for (const auto& [id, value] : setup.parameters)
        setParameter (*engine, id, value);
    engine->prepareToPlay (rate, blockSize);
    return engine;
}

} // namespace

TEST (EngineSaturators, SmallSignalGainThroughTheModuleFrame)
{
    struct Case
    {
        ModuleSetup setup;
        double expectedGain;
    };
    // Evaluates to 0.5 + 0.5 × 1.3 / 0.8617, about 1.254.
    const double finisherSlope = 0.5 + 0.5 * 1.3 / std::tanh (1.3);
    // The limiter's input trim of -6 dB and output trim of +6 dB are expected to cancel, leaving
    // the same gain. A finisher mix of 0.5 expects half dry and half shaped. The tape gain sums
    // three dB terms to 9.38 dB.
    const Case cases[] {
        { { HARMONICS, { { "harm_odd", 0.0f }, { "harm_even", 0.0f }, { "harm_soft", 2.0f }, { "harm_drive", -7.0f } } }, 2.0 / std::tanh (2.0) },
        { { LIMITER, { { "glue_amt", 1.0f } } }, 3.0 / std::tanh (3.0) },
        { { LIMITER, { { "glue_amt", 1.0f }, { "glue_in", -6.0f }, { "glue_out", 6.0f } } }, 3.0 / std::tanh (3.0) },
        { { FINISHER, { { "fin_drive", 6.0f }, { "fin_knee", 0.5f }, { "fin_trim", -3.0f } } }, std::pow (10.0, 3.0 / 20.0) * finisherSlope },
        { { FINISHER, { { "fin_drive", 6.0f }, { "fin_knee", 0.5f }, { "fin_trim", -3.0f }, { "fin_mix", 0.5f } } }, 0.5 + 0.5 * std::pow (10.0, 3.0 / 20.0) * finisherSlope },
        { { TAPE, { { "tape_amt", 2.0f }, { "tape_model", 3.0f }, { "tape_drive", 12.0f }, { "tape_sag", 0.0f } } }, std::pow (10.0, (4.66 + 5.35 - 0.63) / 20.0) },
    };

    const double rate = 48000.0, amplitude = 1e-3;
    // 19200 samples is 0.4 s at 48 kHz; the measured half, 9600 samples, holds exactly 200 cycles
    // of 48 samples.
    const int n = 19200;
    const auto tone = sine (n, 1000.0, rate, amplitude);
    for (const auto& c : cases)
    {
        auto engine = engineWith (c.setup, rate, 512);
        const auto out = runEngine (*engine, tone, tone, 512);
        // Only the left channel is measured; both channels carry the same tone.
        const double gain = toneAmplitude (out[0], (size_t) n / 2, (size_t) n, 1000.0, rate) / amplitude;
        // 1 % leaves room for TAPE's record high-pass, which its 1 kHz normaliser leaves out.
        EXPECT_NEAR (gain, c.expectedGain, 1e-2 * c.expectedGain) << c.setup.type;
    }
}
