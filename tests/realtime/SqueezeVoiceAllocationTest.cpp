/*
 * Runs two optional SQUEEZE voices under the allocation trap at 48 kHz and again at 96 kHz, with a
 * new engine prepared for each rate. Nine steps each set the voice type and move one control.
 * After each step, five blocks from 1 to 512 samples are processed, each inside its own trap
 * scope. The trapped counts are summed per rate, and the report names the block index and size
 * where the first trapped operation occurred.
 */
#include <gtest/gtest.h>

#include "engine/EngineTestUtils.h"
#include "realtime/AllocationTrap.h"

#include <memory>

using namespace drevelry;
using namespace drevelry::test;
using namespace quorler::test;

// SQUEEZE's optional voices are absent from the product's engines, so an engine that builds them
// runs here on its own: the voices selected in turn, their controls moving between blocks, in blocks
// of the prepared size and odd sizes below it.
TEST (AudioThread, SqueezeManualAndFet76VoicesNeverTouchTheHeap)
{
    constexpr int preparedBlock = 512;
    const int blockSizes[] { preparedBlock, 1, 173, 511, 64 };
    struct Step { float type; const char* id; float value; };
    // The type alternates between 7 and 9 from step to step, so voice switches fall between
    // blocks, and the last step sets sq_cla_ratio back to 0.
    const Step steps[] { { 7.0f, "sq_ratio", 20.0f }, { 7.0f, "sq_rms", 300.0f }, { 7.0f, "sq_schpf", 900.0f },
                         { 7.0f, "sq_knee", 12.0f }, { 9.0f, "sq_cla_ratio", 1.0f }, { 9.0f, "sq_cla_in", 3.0f },
                         { 9.0f, "sq_cla_out", 55.0f }, { 7.0f, "sq_atk", 30.0f }, { 9.0f, "sq_cla_ratio", 0.0f } };

    for (double rate : { 48000.0, 96000.0 })
    {
        // A fresh engine for each rate means preparation at 96 kHz does not start from the state
        // left by the 48 kHz run.
        auto engine = std::make_unique<DrevelProcessor> ((int) moduleBit (SQUEEZE), (int) (modelDmg | modelCla76Blue));
        setParameter (*engine, "sq_on", 1.0f);
        setParameter (*engine, "sq_amt", 1.0f);
        engine->prepareToPlay (rate, preparedBlock);

        const auto input = noise (preparedBlock, 71, 0.9f);
        juce::AudioBuffer<float> buffer (2, preparedBlock);
        juce::MidiBuffer midi;
        long operations = 0;
        std::string firstStack;
        // There are 9 steps × 5 sizes = 45 blocks per rate, numbered here only for the report.
        int block = 0;
        for (const auto& step : steps)
        {
            setParameter (*engine, "sq_type", step.type);
            setParameter (*engine, step.id, step.value);
            for (int size : blockSizes)
            {
                for (int c = 0; c < 2; ++c)
                    buffer.copyFrom (c, 0, input.data(), size);
                juce::AudioBuffer<float> hostBlock (buffer.getArrayOfWritePointers(), 2, size);
                clearAllocationTrap();
                {
                    const ScopedAllocationTrap trap;
                    engine->processBlock (hostBlock, midi);
                }
                // The label has text once it is set, so an empty label means no block before this
                // one trapped anything.
                if (trappedHeapOperations() > 0 && firstStack.empty())
                    firstStack = "block " + std::to_string (block) + " of " + std::to_string (size) + ":\n" + firstTrappedStack();
                operations += trappedHeapOperations();
                ++block;
            }
        }
        EXPECT_EQ (operations, 0) << rate << " Hz, first at " << firstStack;
    }
}
