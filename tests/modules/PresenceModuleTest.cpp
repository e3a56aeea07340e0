/*
 * Measures the presence band's level change at one frequency by running a steady sine through an
 * engine holding only that module, then comparing output and input levels once the filter has
 * settled.
 */
#include <gtest/gtest.h>

#include "engine/DrevelProcessor.h"
#include "engine/EngineTestUtils.h"

using namespace drevelry;
using namespace drevelry::test;

namespace
{
struct PresenceCase
{
    float frequencyHz, gainDb, q, intensity;
    double rate, hz, expectedDb, toleranceDb;
};

double presenceGainDb (const PresenceCase& c)
{
    DrevelProcessor engine ((int) moduleBit (PRESENCE), 0);
    setParameter (engine, "pres_on", 1.0f);
    setParameter (engine, "intensity", c.intensity);
    setParameter (engine, "pres_freq", c.frequencyHz);
    setParameter (engine, "pres_gain", c.gainDb);
    setParameter (engine, "pres_q", c.q);
    engine.prepareToPlay (c.rate, 512);

    // The first 0.3 s is skipped so the filter's start-up transient does not count; at 44100 Hz
    // that is 13230 samples.
    const int settle = (int) (c.rate * 0.3);
    // The window holds a whole number of cycles, floor(0.4 × hz) periods of rate/hz samples each,
    // so a partial cycle does not bias the level; 1800 Hz at 44100 Hz gives 720 cycles of 24.5
    // samples, 17640 samples.
    const int window = (int) std::lround (c.rate / c.hz * std::floor (0.4 * c.hz));
    const auto x = sine (settle + window, c.hz, c.rate, 0.25);
    const auto out = runEngine (engine, x, x, 512);
    // Both channels get the same signal, so the right output is read against that one input over
    // the same range.
    return rmsDb (out[1], (size_t) settle, x.size()) - rmsDb (x, (size_t) settle, x.size());
}
} // namespace

TEST (PresenceModule, GainsAtGivenFrequencies)
{
    const PresenceCase cases[] {
        { 1800.0f, 8.0f, 0.7f, 1.0f, 44100.0, 1800.0, 8.0, 0.02 },
        { 1800.0f, 8.0f, 0.7f, 0.5f, 44100.0, 1800.0, 4.0, 0.02 },   // the boost scales with intensity
        { 1800.0f, 8.0f, 0.7f, 0.0f, 44100.0, 1800.0, 0.0, 1e-4 },
        { 1800.0f, 0.0f, 0.7f, 1.0f, 44100.0, 1800.0, 0.0, 1e-4 },
        { 6000.0f, 5.0f, 2.0f, 1.0f, 96000.0, 6000.0, 5.0, 0.02 },
        { 500.0f, 8.0f, 2.0f, 1.0f, 48000.0, 8000.0, 0.0, 0.05 },   // far above a narrow band
    };
    for (const auto& c : cases)
        EXPECT_NEAR (presenceGainDb (c), c.expectedDb, c.toleranceDb) << c.frequencyHz << " Hz, " << c.gainDb
                                                                       << " dB at intensity " << c.intensity;
}
