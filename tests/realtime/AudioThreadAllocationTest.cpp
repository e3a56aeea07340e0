#include <gtest/gtest.h>

#include "product/ProductTestUtils.h"
#include "realtime/AllocationTrap.h"

#include <functional>
#include <thread>

using namespace quorler::test;

namespace
{
constexpr double rate = 48000.0;
constexpr int preparedBlock = 512;
// Hosts also send blocks longer than they announced, and sizes that are no multiple of it.
const std::vector<int> blockSizes { preparedBlock, 2 * preparedBlock, 4 * preparedBlock, 1, 173, 777, 1031, 511 };
// Long enough at every switch, whatever the sizes, for the fade-out, the 60 ms hold of a mode change
// and the fade-in.
constexpr int blocksPerSetting = 12;

struct LayoutCase
{
    const char* label;
    juce::AudioChannelSet input, output;
};

struct Setting
{
    int flavor;
    bool extra;
    int os;
    bool bypassed;
};

// Every flavour, variant and oversampling mode, reached by switching while playing; some of the
// switches happen while bypassed, where they apply at once instead of through the switch fade.
std::vector<Setting> schedule()
{
    std::vector<Setting> settings;
    for (int os = 0; os < QuorlerProcessor::numOversamplingModes; ++os)
        for (int flavor = 0; flavor < QuorlerProcessor::numFlavors; ++flavor)
            for (const bool extra : { false, true })
                settings.push_back ({ flavor, extra, os, settings.size() % 5 == 4 });
    return settings;
}

// The audio thread of a host: it applies the flavour schedule between blocks, as automation
// arriving with each block would, sends blocks whose sizes cycle through `blockSizes`, and counts
// the heap operations made inside processing only.
struct AudioThreadRun
{
    long operations = 0;
    std::string firstStack, firstSetting;
};

AudioThreadRun runAudioThread (QuorlerProcessor& processor, int channels, std::atomic<bool>& running)
{
    AudioThreadRun run;
    juce::AudioBuffer<float> buffer (channels, 4 * preparedBlock);
    juce::MidiBuffer midi;
    const auto input = noise (preparedBlock * 12, 11, 0.7f);
    int block = 0;

    for (const auto& setting : schedule())
    {
        setParameter (processor, "flavor", (float) setting.flavor);
        setParameter (processor, "extra", setting.extra ? 1.0f : 0.0f);
        setParameter (processor, "os", (float) setting.os);
        setParameter (processor, "bypass", setting.bypassed ? 1.0f : 0.0f);

        for (int k = 0; k < blocksPerSetting; ++k, ++block)
        {
            const int size = blockSizes[(size_t) block % blockSizes.size()];
            for (int c = 0; c < channels; ++c)
                buffer.copyFrom (c, 0, input.data() + (block % 8) * preparedBlock, size);
            juce::AudioBuffer<float> hostBlock (buffer.getArrayOfWritePointers(), channels, size);

            clearAllocationTrap();
            {
                const ScopedAllocationTrap trap;
                processor.processBlock (hostBlock, midi);
            }
            if (trappedHeapOperations() > 0 && run.operations == 0)
            {
                run.firstStack = firstTrappedStack();
                run.firstSetting = "flavor " + std::to_string (setting.flavor) + (setting.extra ? " extra" : "")
                                   + ", os " + std::to_string (setting.os) + (setting.bypassed ? ", bypassed" : "")
                                   + ", block " + std::to_string (k) + " of " + std::to_string (size)
                                   + " samples";
            }
            run.operations += trappedHeapOperations();
        }
    }
    running = false;
    return run;
}

// Seen by the compiler as used elsewhere, so that it cannot drop an allocation paired with its free.
void* volatile escapedPointer = nullptr;

template <typename T>
T* escape (T* pointer)
{
    escapedPointer = pointer;
    return pointer;
}
} // namespace

TEST (AudioThread, NeverTouchesTheHeapAfterPreparation)
{
    using juce::AudioChannelSet;
    const std::vector<LayoutCase> layouts {
        { "stereo to stereo", AudioChannelSet::stereo(), AudioChannelSet::stereo() },
        { "mono to stereo", AudioChannelSet::mono(), AudioChannelSet::stereo() },
        { "mono to mono", AudioChannelSet::mono(), AudioChannelSet::mono() },
    };

    for (const auto& layout : layouts)
    {
        SCOPED_TRACE (layout.label);
        QuorlerProcessor processor;
        juce::AudioProcessor::BusesLayout buses;
        buses.inputBuses.add (layout.input);
        buses.outputBuses.add (layout.output);
        ASSERT_TRUE (processor.setBusesLayout (buses));
        processor.prepareToPlay (rate, preparedBlock);

        // The continuous controls move from another thread the whole time, as from a host's
        // automation lanes and the editor.
        std::atomic<bool> running { true };
        AudioThreadRun run;
        std::thread audio ([&] { run = runAudioThread (processor, layout.output.size(), running); });
        for (int step = 0; running; ++step)
        {
            const float phase = (float) (step % 64) / 63.0f;
            setParameter (processor, "quorl", phase);
            setParameter (processor, "mix", 1.0f - 0.5f * phase);
            setParameter (processor, "input", -12.0f + 24.0f * phase);
            setParameter (processor, "output", 6.0f - 12.0f * phase);
            setParameter (processor, "bright", (float) ((step / 16) % 2));
            std::this_thread::sleep_for (std::chrono::microseconds (200));
        }
        audio.join();

        EXPECT_EQ (run.operations, 0) << "first at " << run.firstSetting << ", from:\n" << run.firstStack;
    }
}

// Engine modules and voices that the product does not build, each in an engine of its own, with their
// types, sources and controls moving between blocks of every size, shorter and longer than the
// prepared one (an engine hosted as the plug-in runs a longer block in pieces).
TEST (AudioThread, EngineModulesOutsideTheProductNeverTouchTheHeap)
{
    using namespace drevelry;
    struct EngineCase
    {
        const char* label;
        uint32_t modules, models;
        std::function<void (DrevelProcessor&, int block)> move;
    };
    const auto set = [] (DrevelProcessor& engine, const char* id, float value) { drevelry::test::setParameter (engine, id, value); };
    const auto phaseOf = [] (int block) { return (float) (block % 16) / 15.0f; };
    const std::vector<EngineCase> cases {
        { "BOOM", moduleBit (BOOM) | moduleBit (DRIVE), 0,
          [&] (DrevelProcessor& engine, int block) {
              set (engine, "boom_on", 1.0f);
              set (engine, "drv_on", 1.0f);
              set (engine, "boom_type", (float) (block % 5));
              set (engine, "boom_src", (float) ((block / 5) % 2));
              set (engine, "boom_solo", (float) ((block / 10) % 2));
              set (engine, "boom_air", (float) (block % 3) * 0.4f);
              set (engine, "boom_amt", (float) (block % 7) / 6.0f);
              set (engine, "intensity", (float) (block % 4) / 3.0f);
          } },
        { "DRIVE's Zener voice", moduleBit (DRIVE), modelZenerThd,
          [&] (DrevelProcessor& engine, int block) {
              set (engine, "drv_on", 1.0f);
              set (engine, "drv_type", block % 6 == 5 ? 0.0f : (float) driveZenerThd);
              set (engine, "drv_cal", -6.0f + (float) block * 0.25f);
              set (engine, "drv_amt", (float) (block % 4) / 3.0f);
          } },
        { "LEVELER", moduleBit (LEVELER), 0,
          [&] (DrevelProcessor& engine, int block) {
              const float phase = phaseOf (block);
              set (engine, "lev_on", 1.0f);
              set (engine, "lev_xover", 80.0f + 720.0f * phase);
              set (engine, "lev_lag", 5.0f * phase);
              set (engine, "lev_attack", 0.5f + 99.5f * phase);
              set (engine, "intensity", 1.0f - phase);
          } },
        { "KNOCK", moduleBit (KNOCK), 0,
          [&] (DrevelProcessor& engine, int block) {
              const float phase = phaseOf (block);
              set (engine, "knock_on", 1.0f);
              set (engine, "knock_freq", 40.0f + 90.0f * phase);
              set (engine, "knock_mix", 3.0f * phase);
              set (engine, "intensity", 1.0f - phase);
          } },
        { "DUST", moduleBit (DUST), 0,
          [&] (DrevelProcessor& engine, int block) {
              const float phase = phaseOf (block);
              set (engine, "dust_on", 1.0f);
              set (engine, "dust_amt", phase);
              set (engine, "intensity", 1.0f - phase);
          } },
        { "DRIVE's Decap voice", moduleBit (DRIVE), modelDecapE,
          [&] (DrevelProcessor& engine, int block) {
              // The type leaves and comes back now and then, resetting the voice.
              set (engine, "drv_on", 1.0f);
              set (engine, "drv_type", block % 30 == 29 ? (float) driveTape : (float) driveDecapE);
              set (engine, "drv_amt", (float) (block % 17) / 16.0f);
              set (engine, "drv_tone", (float) (block % 11) / 10.0f);
          } },
        { "SQUEEZE's 76D voice", moduleBit (SQUEEZE), model76D,
          [&] (DrevelProcessor& engine, int block) {
              // Full and blended amounts: the blend runs through the voice's work buffers.
              const float phase = (float) (block % 7) / 6.0f;
              set (engine, "sq_on", 1.0f);
              set (engine, "sq_type", block == 30 ? 4.0f : 10.0f);
              set (engine, "sq_amt", block % 3 == 0 ? 1.0f : 0.5f * phase);
              set (engine, "sq_76_thr", -38.0789f + 20.0f * phase);
              set (engine, "sq_76_ratio", (float) (block % 4));
              set (engine, "sq_76_atk", phase);
              set (engine, "sq_76_rel", 1.0f - phase);
              set (engine, "sq_76_mkp", 40.0f * phase);
              set (engine, "sq_76_q", -5.0f * phase);
          } },
        { "SQUEEZE's manual and FET 76 voices", moduleBit (SQUEEZE), modelDmg | modelCla76Blue,
          [&] (DrevelProcessor& engine, int block) {
              struct Step { float type; const char* id; float value; };
              static constexpr Step steps[] { { 7.0f, "sq_ratio", 20.0f }, { 7.0f, "sq_rms", 300.0f },
                                              { 7.0f, "sq_schpf", 900.0f }, { 7.0f, "sq_knee", 12.0f },
                                              { 9.0f, "sq_cla_ratio", 1.0f }, { 9.0f, "sq_cla_in", 3.0f },
                                              { 9.0f, "sq_cla_out", 55.0f }, { 7.0f, "sq_atk", 30.0f },
                                              { 9.0f, "sq_cla_ratio", 0.0f } };
              const auto& step = steps[(size_t) (block / 6) % std::size (steps)];
              set (engine, "sq_on", 1.0f);
              set (engine, "sq_amt", 1.0f);
              set (engine, "sq_type", step.type);
              set (engine, step.id, step.value);
          } },
    };
    const int sizes[] { preparedBlock, 1, 173, 511, 64, 2 * preparedBlock + 17 };
    const int largest = 2 * preparedBlock + 17;
    for (const auto& c : cases)
        for (double engineRate : { rate, 96000.0 })
        {
            SCOPED_TRACE (juce::String (c.label) + " at " + juce::String (engineRate) + " Hz");
            DrevelProcessor engine ((int) c.modules, (int) c.models);
            engine.prepareToPlay (engineRate, preparedBlock);
            juce::AudioBuffer<float> buffer (2, largest);
            juce::MidiBuffer midi;
            const auto input = noise (largest, 12, 0.7f);
            long operations = 0;
            std::string firstStack;
            for (int block = 0; block < 90; ++block)
            {
                c.move (engine, block);
                const int size = sizes[(size_t) block % std::size (sizes)];
                for (int ch = 0; ch < 2; ++ch)
                    buffer.copyFrom (ch, 0, input.data(), size);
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
            EXPECT_EQ (operations, 0) << c.label << ", first from:\n" << firstStack;
        }
}

// A host that announces more than the internal largest block (some announce a million samples for
// offline bounces) gets buffers of that block only, and its longer blocks run in pieces of it: both
// plug-ins, the product in every oversampling mode, the engine with every module and voice on.
TEST (AudioThread, BlocksBeyondTheInternalLargestNeverTouchTheHeap)
{
    using drevelry::largestInternalBlock;
    const int sizes[] { 2 * largestInternalBlock + 17, largestInternalBlock + 1, largestInternalBlock, 3000 };
    const int largest = 2 * largestInternalBlock + 17;
    juce::AudioBuffer<float> buffer (2, largest);
    const auto input = noise (largest, 13, 0.7f);
    juce::MidiBuffer midi;
    const auto countOperations = [&] (juce::AudioProcessor& processor, int size) {
        for (int ch = 0; ch < 2; ++ch)
            buffer.copyFrom (ch, 0, input.data(), size);
        juce::AudioBuffer<float> hostBlock (buffer.getArrayOfWritePointers(), 2, size);
        clearAllocationTrap();
        {
            const ScopedAllocationTrap trap;
            processor.processBlock (hostBlock, midi);
        }
        return std::pair { trappedHeapOperations(), trappedHeapOperations() > 0 ? firstTrappedStack() : std::string() };
    };

    QuorlerProcessor product;
    setParameter (product, "mix", 0.7f);
    product.prepareToPlay (rate, 1 << 20);
    drevelry::DrevelProcessor engine;
    for (const auto& prefix : drevelry::moduleIdPrefixes)
        drevelry::test::setParameter (engine, juce::String (prefix.data(), prefix.size()) + "_on", 1.0f);
    engine.prepareToPlay (rate, 1 << 20);

    for (int os = 0; os < QuorlerProcessor::numOversamplingModes; ++os)
    {
        // Switched while bypassed, so that the mode applies at once.
        setParameter (product, "bypass", 1.0f);
        setParameter (product, "os", (float) os);
        countOperations (product, 1);
        setParameter (product, "bypass", 0.0f);
        for (int size : sizes)
        {
            const auto [operations, stack] = countOperations (product, size);
            EXPECT_EQ (operations, 0) << "product, os " << os << ", block of " << size << ", first from:\n" << stack;
        }
    }
    for (int size : sizes)
    {
        const auto [operations, stack] = countOperations (engine, size);
        EXPECT_EQ (operations, 0) << "engine, block of " << size << ", first from:\n" << stack;
    }
}

// The count above proves nothing unless every way of reaching the heap passes through the trap.
TEST (AudioThread, TrapCountsEveryWayOfReachingTheHeap)
{
    struct HeapCase
    {
        const char* label;
        std::function<void()> use;
    };
    const std::vector<HeapCase> cases {
        { "new and delete", [] { delete escape (new int (1)); } },
        { "array new and delete", [] { delete[] escape (new float[64]); } },
        { "nothrow new", [] { delete escape (new (std::nothrow) double (1.0)); } },
        { "over-aligned new", [] {
              struct alignas (64) Wide
              {
                  float lanes[16];
              };
              delete escape (new Wide());
          } },
        { "malloc and free", [] { std::free (escape (std::malloc (32))); } },
        { "calloc", [] { std::free (escape (std::calloc (4, 8))); } },
        { "realloc", [] { std::free (escape (std::realloc (nullptr, 16))); } },
        { "framework heap block", [] {
              juce::HeapBlock<float> block (128);
              escape (block.get());
          } },
        { "framework buffer", [] {
              juce::AudioBuffer<float> buffer (2, 256);
              escape (buffer.getWritePointer (0));
          } },
        { "vector growth", [] {
              std::vector<int> v;
              v.push_back (1);
              escape (v.data());
          } },
    };

    for (const auto& c : cases)
    {
        clearAllocationTrap();
        {
            const ScopedAllocationTrap trap;
            c.use();
        }
        EXPECT_GT (trappedHeapOperations(), 0) << c.label;
        EXPECT_FALSE (firstTrappedStack().empty()) << c.label;
    }

    // Another thread's heap use while this one is armed is not this thread's.
    std::atomic<int> stage { 0 };
    std::thread other ([&] {
        while (stage.load() == 0)
            std::this_thread::yield();
        delete new int (2);
        stage = 2;
    });
    clearAllocationTrap();
    {
        const ScopedAllocationTrap trap;
        stage = 1;
        while (stage.load() != 2)
            std::this_thread::yield();
    }
    other.join();
    EXPECT_EQ (trappedHeapOperations(), 0);
}
