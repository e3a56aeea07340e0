/*
 * Checks that the spring module never touches the heap on the audio thread while its impulse keeps
 * changing. Tank files, which are mono 16-bit WAVs of noise, are written into a private
 * application-data folder. The audio thread loops a drum input through the engine in blocks of
 * several sizes under the allocation trap. Meanwhile twelve ticks on the main thread each write,
 * retune, delete or renumber a tank, poll for spring files, wait for the load to finish and give
 * the audio thread time to cross-fade. The engine lives inside the folder scope, and the folder is
 * deleted only after that scope has ended.
 */
#include <gtest/gtest.h>

#include <juce_audio_formats/juce_audio_formats.h>

#include "PrivateFolder.h"
#include "engine/DrevelProcessor.h"
#include "engine/EngineTestUtils.h"
#include "realtime/AllocationTrap.h"

#include <atomic>
#include <thread>

using namespace drevelry;
using namespace drevelry::test;

namespace
{
constexpr double rate = 48000.0;
constexpr int preparedBlock = 256;
// The sizes include 3 × 256 = 768, above the prepared block, so the audio thread's buffer is sized
// to hold that largest block.
const std::vector<int> blockSizes { preparedBlock, 3 * preparedBlock, 1, 97, 511, 255 };

// Writes a tank of seconds10ths tenths of a second: 5 gives 24000 samples at 48 kHz.
void writeTank (const juce::File& file, int seconds10ths)
{
    file.deleteFile();
    file.getParentDirectory().createDirectory();
    auto stream = file.createOutputStream();
    ASSERT_NE (stream, nullptr);
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), rate, 1, 16, {}, 0));
    ASSERT_NE (writer, nullptr);
    // Once createWriterFor has succeeded the writer owns the stream, so the unique_ptr has to give
    // it up; if the writer had failed, the unique_ptr would still free it.
    stream.release();
    // Each write has a different length, 3, 7 and then 11 tenths (14400, 33600 and 52800 samples),
    // so every rewrite gives a different file.
    const auto x = noise ((int) (rate * seconds10ths / 10), 3, 0.5f);
    const float* channels[] { x.data() };
    ASSERT_TRUE (writer->writeFromFloatArrays (channels, 1, (int) x.size()));
}
} // namespace

// The spring's impulses and their convolutions are built on the message thread and swapped in by the
// audio thread, which cross-fades from the one before: it allocates and frees nothing through all of
// it, whatever the block size.
TEST (AudioThread, SpringImpulseSwitchesNeverTouchTheHeap)
{
    const auto base = quorler::test::createPrivateFolder ("drevelry-spring-rt");
    ASSERT_NE (base, juce::File());
    {
        const ScopedApplicationDataFolder scope (base);
        DrevelProcessor engine ((int) moduleBit (SPRING), 0);
        setParameter (engine, "spr_on", 1.0f);
        engine.prepareToPlay (rate, preparedBlock);
        auto& spring = engine.module<SpringModule>();

        std::atomic<bool> running { true };
        std::atomic<long> operations { 0 };
        std::string firstStack;
        std::thread audio ([&] {
            juce::AudioBuffer<float> buffer (2, 3 * preparedBlock);
            juce::MidiBuffer midi;
            const auto input = quorler::test::drumLoop (rate, 2.0);
            size_t position = 0;
            for (int block = 0; running; ++block)
            {
                const int size = blockSizes[(size_t) block % blockSizes.size()];
                // Wraps to the start of the input when the next block would run past its end.
                if (position + (size_t) size > input[0].size())
                    position = 0;
                for (int c = 0; c < 2; ++c)
                    buffer.copyFrom (c, 0, input[(size_t) c].data() + position, size);
                position += (size_t) size;
                juce::AudioBuffer<float> hostBlock (buffer.getArrayOfWritePointers(), 2, size);
                quorler::test::clearAllocationTrap();
                {
                    const quorler::test::ScopedAllocationTrap trap;
                    engine.processBlock (hostBlock, midi);
                }
                if (quorler::test::trappedHeapOperations() > 0 && operations == 0)
                    firstStack = quorler::test::firstTrappedStack();
                operations += quorler::test::trappedHeapOperations();
            }
        });

        // The timer's ticks, each with something new: a tank file appears, changes or goes, the
        // tank or a control moves.
        int switches = 0, tank = 0;
        for (int tick = 0; tick < 12; ++tick)
        {
            // The ticks go write, decay, delete, tank step, so writes land on tanks 0, 1 and 2 as
            // the tank number rises at ticks 3, 7 and 11.
            switch (tick % 4)
            {
                case 0: writeTank (DrevelProcessor::getTankFile (tank), 3 + tick); break;
                // Ticks 1, 5 and 9 set the decay to 0.6, 1.0 and 1.4.
                case 1: setParameter (engine, "spr_decay", 0.5f + 0.1f * (float) tick); break;
                case 2: DrevelProcessor::getTankFile (tank).deleteFile(); break;
                default: setParameter (engine, "spr_tank", (float) ++tank); break;
            }
            // A new file time needs the clock to move on.
            std::this_thread::sleep_for (std::chrono::milliseconds (20));
            // Both the key and the file time go into the identity, so a file rewritten under the
            // same key still counts as a new impulse.
            const auto impulseOf = [&spring] { return spring.impulseKey() + " " + juce::String (spring.tankFileTime()); };
            const auto before = impulseOf();
            engine.pollSpringFiles();
            switches += impulseOf() != before ? 1 : 0;
            // Waits at most 400 × 5 ms = 2 s for the load started by the poll.
            for (int wait = 0; wait < 400 && spring.loadPending(); ++wait)
                std::this_thread::sleep_for (std::chrono::milliseconds (5));
            // Long enough for the audio thread to cross-fade to the impulse.
            std::this_thread::sleep_for (std::chrono::milliseconds (150));
        }
        running = false;
        audio.join();

        // Every one of the 12 ticks must have changed the impulse.
        EXPECT_EQ (switches, 12);
        EXPECT_EQ (operations.load(), 0) << "first from:\n" << firstStack;
    }
    base.deleteRecursively();
}
