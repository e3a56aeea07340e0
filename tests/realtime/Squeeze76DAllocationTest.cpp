#include <gtest/gtest.h>

#include "engine/EngineTestUtils.h"
#include "realtime/AllocationTrap.h"

using namespace quorler::test;

// The 76D voice is built only in engines that are plug-ins of their own, so the product's run does
// not reach it: an engine that builds it runs the voice while every knob moves between blocks, at
// full and blended amounts (the blend runs through the work buffers), in blocks up to the prepared size.
TEST (AudioThread, Squeeze76DVoiceNeverTouchesTheHeap)
{
    using drevelry::test::setParameter;
    constexpr int preparedBlock = 512;
    drevelry::DrevelProcessor engine ((int) drevelry::moduleBit (drevelry::SQUEEZE), (int) drevelry::model76D);
    setParameter (engine, "sq_on", 1.0f);
    setParameter (engine, "sq_type", 10.0f);
    engine.prepareToPlay (48000.0, preparedBlock);

    juce::AudioBuffer<float> buffer (2, preparedBlock);
    juce::MidiBuffer midi;
    const auto input = noise (preparedBlock, 17, 0.9f);
    const int sizes[] { preparedBlock, 1, 173, 511, 64 };
    long operations = 0;
    std::string firstStack;
    for (int block = 0; block < 60; ++block)
    {
        const float phase = (float) (block % 7) / 6.0f;
        setParameter (engine, "sq_amt", block % 3 == 0 ? 1.0f : 0.5f * phase);
        setParameter (engine, "sq_76_thr", -38.0789f + 20.0f * phase);
        setParameter (engine, "sq_76_ratio", (float) (block % 4));
        setParameter (engine, "sq_76_atk", phase);
        setParameter (engine, "sq_76_rel", 1.0f - phase);
        setParameter (engine, "sq_76_mkp", 40.0f * phase);
        setParameter (engine, "sq_76_q", -5.0f * phase);
        if (block == 30)
            setParameter (engine, "sq_type", 4.0f);
        if (block == 31)
            setParameter (engine, "sq_type", 10.0f);

        const int size = sizes[block % 5];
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
