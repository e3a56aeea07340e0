#include <gtest/gtest.h>

#include "PrivateFolder.h"
#include "engine/EngineTestUtils.h"

#include <atomic>
#include <cmath>
#include <mutex>
#include <thread>

namespace drevelry::test
{
namespace
{

// Where the engine is itself the plug-in on Linux, three threads meet in it: the host's audio thread
// plays blocks, the host's own thread prepares again whenever the audio is stopped (here at two
// rates in turn, as when a project changes its rate) and saves or loads the state, and the plug-in's
// message thread (this one) switches and copies compare slots, runs both timers' work and handles the
// workbench's documents. Everything any two of them share must be handed over safely; the
// ThreadSanitizer run (scripts/tsan.sh) watches this test for that. Its bounded work, not a clock,
// ends it, and whatever the interleaving, the engine must come out playing finite audio and settle a
// last switch.
TEST (EngineThreads, PlayingPreparingSwitchingAndLoadingAtOnceLeaveTheEngineSound)
{
    constexpr int block = 256;
    constexpr int preparations = 24;
    constexpr int blocksBetweenPreparations = 24;
    const std::array<double, 2> rates { 44100.0, 48000.0 };

    const auto folder = quorler::test::createPrivateFolder ("drevelry-threads");
    ASSERT_NE (folder, juce::File());
    const auto document = folder.getChildFile ("Stored.drevel");

    DrevelProcessor engine ((int) moduleBit (SPRING), 0);
    // Furman's tank, the quickest to synthesise, so that each preparation builds its impulse quickly.
    setParameter (engine, "spr_tank", 2.0f);
    setParameter (engine, "spr_on", 1.0f);
    engine.setLoudMatch (true);
    engine.prepareToPlay (rates[0], block);

    // A host never plays and prepares at once: the audio thread holds this while it plays a block.
    std::mutex audioRunning;
    std::atomic<int> blocksPlayed { 0 };
    std::atomic<bool> hosting { true }, playing { true }, finite { true };

    std::thread audio ([&] {
        juce::AudioBuffer<float> buffer (2, block);
        juce::MidiBuffer midi;
        const auto input = noise (block, 11, 0.5f);
        while (playing.load())
        {
            {
                const std::scoped_lock running (audioRunning);
                for (int c = 0; c < 2; ++c)
                    buffer.copyFrom (c, 0, input.data(), block);
                engine.processBlock (buffer, midi);
            }
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < block; ++i)
                    if (! std::isfinite (buffer.getSample (c, i)))
                        finite.store (false);
            blocksPlayed.fetch_add (1);
            std::this_thread::sleep_for (std::chrono::microseconds (200));
        }
    });

    std::thread host ([&] {
        for (int i = 1; i <= preparations; ++i)
        {
            const int until = blocksPlayed.load() + blocksBetweenPreparations;
            while (blocksPlayed.load() < until)
                std::this_thread::sleep_for (std::chrono::microseconds (200));
            const std::scoped_lock stopped (audioRunning);
            engine.prepareToPlay (rates[(size_t) i % rates.size()], block);
        }
        hosting.store (false);
    });

    juce::MemoryBlock state;
    for (int k = 0; hosting.load(); ++k)
    {
        engine.requestSlot (k % numCompareSlots);
        engine.pollSlotSwitch();
        if (k % 3 == 1)
            engine.storeCurrentInSlot ((k + 2) % numCompareSlots);
        if (k % 4 == 2)
        {
            engine.getStateInformation (state);
            setParameter (engine, "out_gain", (float) -(k % 7));
            engine.setStateInformation (state.getData(), (int) state.getSize());
        }
        if (k % 5 == 3)
        {
            EXPECT_TRUE (engine.saveDrevelFile (document).wasOk());
            engine.pasteStateText ("spr_decay = " + juce::String (0.5 + 0.1 * (k % 9)));
            EXPECT_TRUE (engine.loadDrevelFile (document).wasOk());
        }
        // The spring timer's period is five hundred times the slot timer's.
        if (k % 8 == 0)
            engine.pollSpringFiles();
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }
    host.join();

    // A last switch, with the audio still playing, ends faded back in on the slot asked for.
    engine.requestSlot (2);
    for (int poll = 0; poll < 400 && (engine.getActiveSlot() != 2 || engine.getSlotFadeState() != 0); ++poll)
    {
        std::this_thread::sleep_for (std::chrono::milliseconds (5));
        engine.pollSlotSwitch();
    }
    playing.store (false);
    audio.join();
    folder.deleteRecursively();

    EXPECT_TRUE (finite.load());
    EXPECT_EQ (engine.getActiveSlot(), 2);
    EXPECT_EQ (engine.getSlotFadeState(), 0);
}

} // namespace
} // namespace drevelry::test
