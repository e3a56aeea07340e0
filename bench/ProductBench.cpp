#include <benchmark/benchmark.h>

#include "modules/dsp/SpringFiles.h"
#include "plugin/PresetFiles.h"
#include "tests/product/ProductTestUtils.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <malloc.h>
#include <memory>
#include <unistd.h>

using quorler::test::noise;
using quorler::test::setParameter;

namespace
{
constexpr double benchRate = 48000.0;
constexpr int benchSeconds = 1;

// An instance must not read the user's own default preset, nor an engine the user's spring files: they
// then start from the parameter defaults and the built-in spring.
void prepareFramework()
{
    static const bool withoutUserFiles = [] {
        redirectMusicFolder (juce::File());
        return true;
    }();
    static const drevelry::ScopedApplicationDataFolder withoutSpringFiles { juce::File() };
    (void) withoutUserFiles;
}

const char* const flavorNames[] { "Butter", "Honey", "Jam", "Charred" };
const char* const oversamplingNames[] { "off", "2x", "4x" };

// One instance at the lever's end, processing noise in host blocks at a host rate; the real-time factor
// is seconds of audio per second of processor time.
void realTimeFactor (benchmark::State& state)
{
    prepareFramework();
    const int flavor = (int) state.range (0);
    const bool extra = state.range (1) != 0;
    const int os = (int) state.range (2);
    const int block = (int) state.range (3);
    const double hostRate = (double) state.range (4);
    state.SetLabel (std::string (flavorNames[flavor]) + (extra ? " extra" : "") + ", oversampling "
                    + oversamplingNames[os] + ", block " + std::to_string (block) + ", "
                    + std::to_string (state.range (4) / 1000) + " kHz");

    QuorlerProcessor processor;
    setParameter (processor, "flavor", (float) flavor);
    setParameter (processor, "extra", extra ? 1.0f : 0.0f);
    setParameter (processor, "os", (float) os);
    setParameter (processor, "quorl", 1.0f);
    processor.prepareToPlay (hostRate, block);

    const int length = (int) hostRate * benchSeconds / block * block;
    const auto left = noise (length, 1, 0.3f), right = noise (length, 2, 0.3f);
    juce::AudioBuffer<float> buffer (2, block);
    juce::MidiBuffer midi;
    int position = 0;
    const auto next = [&] {
        buffer.copyFrom (0, 0, left.data() + position, block);
        buffer.copyFrom (1, 0, right.data() + position, block);
        processor.processBlock (buffer, midi);
        position = (position + block) % length;
    };

    // Past the smoothers' start, where the modules run as they will for the rest of the run.
    for (int k = 0; k < length / block / 4; ++k)
        next();
    for (auto _ : state)
    {
        next();
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }
    state.counters["realtime"] = benchmark::Counter ((double) state.iterations() * block / hostRate,
                                                     benchmark::Counter::kIsRate);
}

void realTimeFactorArguments (benchmark::internal::Benchmark* b)
{
    b->ArgNames ({ "flavor", "extra", "os", "block", "rate" });
    for (const int block : { 512, 32 })
        for (int os = 0; os < QuorlerProcessor::numOversamplingModes; ++os)
            for (int flavor = 0; flavor < QuorlerProcessor::numFlavors; ++flavor)
                for (const int extra : { 0, 1 })
                    b->Args ({ flavor, extra, os, block, (int) benchRate });
    // The plain chain at the highest host rate, where the long impulses are longest: its cost per
    // second of audio against the 48 kHz row's shows how the chain grows with the rate (4 would be
    // proportional).
    for (int flavor = 0; flavor < QuorlerProcessor::numFlavors; ++flavor)
        for (const int extra : { 0, 1 })
            b->Args ({ flavor, extra, 0, 512, 192000 });
}

BENCHMARK (realTimeFactor)->Apply (realTimeFactorArguments)->Unit (benchmark::kMicrosecond);

double secondsSince (std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
}

// Processor time of the whole process, every thread's: designs may run on worker threads.
double processSeconds()
{
    timespec now {};
    clock_gettime (CLOCK_PROCESS_CPUTIME_ID, &now);
    return (double) now.tv_sec + 1e-9 * (double) now.tv_nsec;
}

// The preparation a host makes right after creating the first instance of a session, a repeated one
// at the same rate (as after a transport restart or a block size announcement), and the first of an
// instance added beside a prepared one. The counter cpuMs is the preparation's processor time, worker
// threads included.
void preparation (benchmark::State& state)
{
    prepareFramework();
    const auto kind = state.range (0);
    state.SetLabel (kind == 0 ? "first instance" : kind == 1 ? "second, same rate" : "later instance");
    double cpuSeconds = 0.0;
    for (auto _ : state)
    {
        auto earlier = kind == 2 ? std::make_unique<QuorlerProcessor>() : nullptr;
        if (earlier != nullptr)
            earlier->prepareToPlay (benchRate, 512);
        auto processor = std::make_unique<QuorlerProcessor>();
        if (kind == 1)
            processor->prepareToPlay (benchRate, 512);
        const double cpuStart = processSeconds();
        const auto start = std::chrono::steady_clock::now();
        processor->prepareToPlay (benchRate, 512);
        state.SetIterationTime (secondsSince (start));
        cpuSeconds += processSeconds() - cpuStart;
    }
    state.counters["cpuMs"] = 1e3 * cpuSeconds / (double) state.iterations();
}

BENCHMARK (preparation)->ArgName ("kind")->Arg (0)->Arg (1)->Arg (2)->UseManualTime()->Iterations (5)
    ->Unit (benchmark::kMillisecond);

size_t heapInUse()
{
    const auto info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

// What one constructed and prepared instance holds on the heap, large mapped blocks included.
void instanceMemory (benchmark::State& state)
{
    prepareFramework();
    double bytes = 0.0;
    for (auto _ : state)
    {
        const size_t before = heapInUse();
        auto processor = std::make_unique<QuorlerProcessor>();
        processor->prepareToPlay (benchRate, 512);
        bytes = (double) (heapInUse() - before);
        benchmark::DoNotOptimize (processor.get());
    }
    state.counters["MiB"] = bytes / (1024.0 * 1024.0);
}

BENCHMARK (instanceMemory)->Iterations (1)->Unit (benchmark::kMillisecond);

// The process's resident memory.
double residentBytes()
{
    long pages = 0, resident = 0;
    if (FILE* statm = std::fopen ("/proc/self/statm", "r"))
    {
        if (std::fscanf (statm, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose (statm);
    }
    return (double) resident * (double) sysconf (_SC_PAGESIZE);
}

// The first preparation of a new instance of either plug-in (`engine:0` Quorler, `engine:1` Drevelry
// with every module and voice) at settings a host may announce: the highest rates, and a block length
// far beyond any it sends (some hosts announce one for offline bounces). cpuMs as in `preparation`;
// heapMiB and residentMiB what the preparation adds to the heap and to the process's resident memory.
// A process keeps some designs once made, so a first preparation is one in a process of its own:
// scripts/bench_summary.sh runs every case so.
void preparationAtSettings (benchmark::State& state)
{
    prepareFramework();
    const bool engine = state.range (0) != 0;
    const double rate = (double) state.range (1);
    const int block = (int) state.range (2);
    state.SetLabel (std::string (engine ? "Drevelry" : "Quorler") + ", " + std::to_string (state.range (1) / 1000)
                    + " kHz, block " + std::to_string (block));
    double cpuSeconds = 0.0, heapBytes = 0.0, resident = 0.0;
    for (auto _ : state)
    {
        std::unique_ptr<juce::AudioProcessor> processor;
        if (engine)
            processor = std::make_unique<drevelry::DrevelProcessor>();
        else
            processor = std::make_unique<QuorlerProcessor>();
        const size_t heapBefore = heapInUse();
        const double residentBefore = residentBytes();
        const double cpuStart = processSeconds();
        const auto start = std::chrono::steady_clock::now();
        processor->prepareToPlay (rate, block);
        state.SetIterationTime (secondsSince (start));
        cpuSeconds += processSeconds() - cpuStart;
        heapBytes += (double) heapInUse() - (double) heapBefore;
        resident += residentBytes() - residentBefore;
    }
    const double count = (double) state.iterations();
    state.counters["cpuMs"] = 1e3 * cpuSeconds / count;
    state.counters["heapMiB"] = heapBytes / count / (1024.0 * 1024.0);
    state.counters["residentMiB"] = resident / count / (1024.0 * 1024.0);
}

void preparationAtSettingsArguments (benchmark::internal::Benchmark* b)
{
    b->ArgNames ({ "engine", "rate", "block" });
    for (const int engine : { 0, 1 })
    {
        b->Args ({ engine, 192000, 512 });
        b->Args ({ engine, 768000, 512 });
        b->Args ({ engine, 48000, 65536 });
        b->Args ({ engine, 48000, 1 << 20 });
    }
}

BENCHMARK (preparationAtSettings)->Apply (preparationAtSettingsArguments)->UseManualTime()->Iterations (1)
    ->Unit (benchmark::kMillisecond);
} // namespace
