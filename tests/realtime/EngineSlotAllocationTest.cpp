/*
 * Runs the engine on a thread of its own as the audio thread, feeding it noise in blocks of
 * several sizes, while the main thread toggles Loud Match, requests and stores compare slots,
 * moves the output gain and polls for the slot switch. Around each processBlock the allocation
 * trap is cleared and scoped, and the count it reports afterwards is added to a shared atomic
 * total. The stack of the first trapped operation is kept for the failure message. The main thread
 * clears the running flag and joins before the total is checked.
 */
#include <gtest/gtest.h>

#include "engine/DrevelProcessor.h"
#include "realtime/AllocationTrap.h"

#include <atomic>
#include <thread>

using namespace quorler::test;

// The engine as a plug-in of its own: compare-slot switches, stores and "Loud Match" from the message
// thread while the audio thread meters, level-matches and fades.
TEST (AudioThread, EngineSlotSwitchingNeverTouchesTheHeap)
{
    constexpr int block = 256;
    drevelry::DrevelProcessor engine;
    engine.prepareToPlay (48000.0, block);

    std::atomic<bool> running { true };
    std::atomic<long> operations { 0 };
    std::string firstStack;
    // The buffer, MIDI and random source are built inside the thread before any trap is set, so
    // their allocations are never counted.
    std::thread audio ([&] {
        juce::AudioBuffer<float> buffer (2, block);
        juce::MidiBuffer midi;
        juce::Random random (7);
        // Block sizes up to the prepared one; the engine splits nothing itself.
        const int sizes[] { block, 1, 97, block, 200 };
        for (int k = 0; running.load(); ++k)
        {
            // The sizes cycle every five blocks: k = 2 gives 97 samples, and none exceeds the 256
            // passed to prepareToPlay.
            const int n = sizes[k % 5];
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < n; ++i)
                    buffer.setSample (c, i, random.nextFloat() - 0.5f);
            juce::AudioBuffer<float> hostBlock (buffer.getArrayOfWritePointers(), 2, n);

            clearAllocationTrap();
            {
                const ScopedAllocationTrap trap;
                engine.processBlock (hostBlock, midi);
            }
            // A total that is still zero means this is the first block that trapped anything, so
            // only that block's stack is kept.
            if (trappedHeapOperations() > 0 && operations.load() == 0)
                firstStack = firstTrappedStack();
            operations += trappedHeapOperations();
            std::this_thread::sleep_for (std::chrono::microseconds (300));
        }
    });

    for (int k = 0; k < 60; ++k)
    {
        engine.setLoudMatch (k % 3 != 0);
        // Cycles through every slot in turn; every fifth pass stores into the slot two ahead, so k
        // = 2 stores into slot 4 modulo the slot count.
        engine.requestSlot (k % drevelry::numCompareSlots);
        if (k % 5 == 2)
            engine.storeCurrentInSlot ((k + 2) % drevelry::numCompareSlots);
        auto* outGain = engine.parameter ("out_gain");
        // The gain steps through 0 to -6 and is converted to the parameter's normalised range; k =
        // 9 asks for -2.
        outGain->setValueNotifyingHost (outGain->convertTo0to1 ((float) -(k % 7)));
        for (int poll = 0; poll < 2; ++poll)
        {
            std::this_thread::sleep_for (std::chrono::milliseconds (5));
            // Two polls 5 ms apart give the audio thread blocks in between to act on the requested
            // switch.
            engine.pollSlotSwitch();
        }
    }
    running.store (false);
    // The join has to come before the check, because firstStack is written only by the audio
    // thread.
    audio.join();

    EXPECT_EQ (operations.load(), 0) << "first from:\n" << firstStack;
}
