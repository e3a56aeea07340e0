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
// rates in turn, as when a project changes its rate), and the plug-in's message thread (this one)
// switches and copies compare slots, runs both timers' work, saves and loads host states and handles
// the workbench's documents. Everything any two of them share must be handed over safely; the
// ThreadSanitizer run (scripts/tsan.sh) watches this test for that. Its bounded work, not a clock,
// ends it, and whatever the interleaving, the engine must come out playing finite audio and settle a
// last switch.
TEST (EngineThreads, PlayingPreparingSwitchingAndLoadingAtOnceLeaveTheEngineSound)
{
    constexpr int block = 256;
    constexpr int preparations = 12;
    constexpr int blocksBetweenPreparations = 24;
    const std::array<double, 2> rates { 44100.0, 48000.0 };

    const auto folder = quorler::test::createPrivateFolder ("drevelry-threads");
    ASSERT_NE (folder, juce::File());
    const auto document = folder.getChildFile ("Stored.drevel");

    // No modules: the threads meet in the engine's own state. (SPRING's preparation and poll beside each
    // other have a test of their own; its impulse loaded here would order the threads, as the
    // sanitizer sees them, through the framework's code, and hide what this test is there to show.)
    DrevelProcessor engine (0, 0);
    engine.setLoudMatch (true);
    engine.prepareToPlay (rates[0], block);

    // A host never plays and prepares at once: the audio thread holds this while it plays a block.
    std::mutex audioRunning;
    std::atomic<int> blocksPlayed { 0 };
    std::atomic<bool> hosting { true }, playing { true }, finite { true };
    // The steps of each preparation: the host wants to prepare, this thread has a switch waiting in
    // silence, the host has prepared, this thread has switched. Relaxed, so that they order the two
    // threads' steps without ordering their memory, as nothing does between a host's thread and the
    // plug-in's message thread.
    std::atomic<int> wanted { 0 }, waiting { 0 }, prepared { 0 }, switched { 0 };
    const auto awaitStep = [] (const std::atomic<int>& step, int i) {
        while (step.load (std::memory_order_relaxed) < i)
            std::this_thread::sleep_for (std::chrono::microseconds (200));
    };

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
            wanted.store (i, std::memory_order_relaxed);
            awaitStep (waiting, i);
            const std::scoped_lock stopped (audioRunning);
            engine.prepareToPlay (rates[(size_t) i % rates.size()], block);
            prepared.store (i, std::memory_order_relaxed);
            awaitStep (switched, i);
        }
        hosting.store (false);
    });

    juce::MemoryBlock state;
    // The workbench asks for a slot; the slot timer polls every 5 ms until the switch is done, which
    // with the audio stopped takes the 100 ms after its last block.
    const auto switchTo = [&] (int slot) {
        engine.requestSlot (slot);
        for (int poll = 0; poll < 60 && engine.getActiveSlot() != slot; ++poll)
        {
            std::this_thread::sleep_for (std::chrono::milliseconds (5));
            engine.pollSlotSwitch();
        }
    };
    for (int k = 0; hosting.load(); ++k)
    {
        if (const int i = wanted.load (std::memory_order_relaxed); i > switched.load (std::memory_order_relaxed))
        {
            // A switch whose fade-out has reached silence as the host stops the audio to prepare; the
            // slot timer's next tick applies it, and a state loaded then starts a fade-in too.
            engine.requestSlot ((engine.getActiveSlot() + 1) % numCompareSlots);
            for (int wait = 0; wait < 400 && engine.getSlotFadeState() == 1; ++wait)
                std::this_thread::sleep_for (std::chrono::microseconds (500));
            waiting.store (i, std::memory_order_relaxed);
            awaitStep (prepared, i);
            engine.pollSlotSwitch();
            engine.getStateInformation (state);
            engine.setStateInformation (state.getData(), (int) state.getSize());
            switched.store (i, std::memory_order_relaxed);
        }

        switchTo (k % numCompareSlots);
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
            EXPECT_TRUE (engine.saveDrevelFile (document).wasSaved());
            engine.pasteStateText ("spr_decay = " + juce::String (0.5 + 0.1 * (k % 9)));
            EXPECT_EQ (engine.loadDrevelFile (document), FileReadOutcome::read);
        }
        // The spring timer ticks every 2.5 s, far more rarely than the slot timer.
        if (k % 8 == 7)
            engine.pollSpringFiles();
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
