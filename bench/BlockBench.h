#pragma once

#include <benchmark/benchmark.h>
#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <random>
#include <vector>

namespace blockbench
{

constexpr double rate = 48000.0;
constexpr int blockLength = 512;

// One 48 kHz stereo block of noise per iteration through a module's per-block update and its
// processing. rtf is processing time over the audio time processed (below 1 is faster than real
// time). Denormals are flushed as in the engine.
template <typename BlockFunction>
void runBlocks (benchmark::State& state, BlockFunction&& processBlock)
{
    std::mt19937 rng (5);
    std::uniform_real_distribution<float> dist (-0.7f, 0.7f);
    std::array<std::vector<float>, 2> source, work;
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < blockLength; ++i)
            source[(size_t) ch].push_back (dist (rng));

    juce::ScopedNoDenormals noDenormals;
    for (auto _ : state)
    {
        work = source;
        processBlock (work[0].data(), work[1].data());
        benchmark::DoNotOptimize (work[0].data());
        benchmark::DoNotOptimize (work[1].data());
        benchmark::ClobberMemory();
    }
    state.counters["rtf"] = benchmark::Counter ((double) state.iterations() * blockLength / rate,
                                                benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.SetItemsProcessed (state.iterations() * blockLength);
}

} // namespace blockbench
