#include <gtest/gtest.h>

#include "engine/DrevelProcessor.h"
#include "engine/EngineTestUtils.h"
#include "realtime/AllocationTrap.h"

using namespace quorler::test;

// The product carries no Decap voice, so an engine that does is played here on its own: drive and
// tone move, and the type leaves and comes back, resetting the voice, between blocks of odd sizes.
TEST (AudioThread, DecapVoiceNeverTouchesTheHeapAfterPreparation)
{
    using namespace drevelry;
    constexpr int preparedBlock = 512;
    DrevelProcessor engine ((int) moduleBit (DRIVE), (int) modelDecapE);
    test::setParameter (engine, "drv_on", 1.0f);
    engine.prepareToPlay (48000.0, preparedBlock);

    const int sizes[] { preparedBlock, 1, 173, 511, 256, 37 };
    const auto input = noise (preparedBlock, 11, 0.7f);
    juce::AudioBuffer<float> buffer (2, preparedBlock);
    juce::MidiBuffer midi;
    long operations = 0;
    std::string firstStack;
    for (int block = 0; block < 240; ++block)
    {
        test::setParameter (engine, "drv_type", block % 40 == 39 ? (float) driveTape : (float) driveDecapE);
        test::setParameter (engine, "drv_amt", (float) (block % 17) / 16.0f);
        test::setParameter (engine, "drv_tone", (float) (block % 11) / 10.0f);
        const int size = sizes[block % (int) std::size (sizes)];
        for (int c = 0; c < 2; ++c)
            buffer.copyFrom (c, 0, input.data(), size);
        juce::AudioBuffer<float> hostBlock (buffer.getArrayOfWritePointers(), 2, size);

        clearAllocationTrap();
        {
            const ScopedAllocationTrap trap;
            engine.processBlock (hostBlock, midi);
        }
        if (trappedHeapOperations() > 0 && operations == 0)
            firstStack = firstTrappedStack();
        operations += trappedHeapOperations();
    }
    EXPECT_EQ (operations, 0) << "first from:\n" << firstStack;
}
