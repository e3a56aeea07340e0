#include <benchmark/benchmark.h>

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <random>
#include <vector>

#include "modules/FinisherModule.h"
#include "modules/HarmonicsModule.h"
#include "modules/LimiterModule.h"
#include "modules/TapeModule.h"

using namespace drevelry;

namespace
{

constexpr double rate = 48000.0;
constexpr int blockLength = 512;

// One 48 kHz stereo block of noise per iteration: the per-block design, then every sample through
// the module. rtf is processing time over the audio time processed (below 1 is faster than real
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

void BM_Harmonics (benchmark::State& state)
{
    HarmonicsModule module;
    runBlocks (state, [&] (float* l, float* r) {
        module.design (true, {}, rate);
        for (int i = 0; i < blockLength; ++i)
            module.processSample (l[i], r[i], 1.0f);
    });
}
BENCHMARK (BM_Harmonics);

// Argument: the model. Amount 1.5 and 6 dB drive run every stage the model has.
void BM_Tape (benchmark::State& state)
{
    TapeModule module;
    const TapeModule::Controls controls { (int) state.range (0), 1.5f, 6.0f, 0.5f, 0.5f, 0.5f, 0.5f };
    runBlocks (state, [&] (float* l, float* r) {
        module.design (controls, rate, 1.0f);
        for (int i = 0; i < blockLength; ++i)
            module.processSample (l[i], r[i]);
    });
}
BENCHMARK (BM_Tape)->DenseRange (0, numTapeModels - 1);

void BM_Limiter (benchmark::State& state)
{
    LimiterModule module;
    runBlocks (state, [&] (float* l, float* r) {
        module.design (true, 0.2f);
        for (int i = 0; i < blockLength; ++i)
            module.processSample (l[i], r[i], 1.0f);
    });
}
BENCHMARK (BM_Limiter);

// Argument: intensity in percent; below 100 the drive and trim are bent per sample.
void BM_Finisher (benchmark::State& state)
{
    FinisherModule module;
    const float u = (float) state.range (0) / 100.0f;
    runBlocks (state, [&] (float* l, float* r) {
        module.design (true, 12.0f, 0.35f, -9.0f);
        for (int i = 0; i < blockLength; ++i)
            module.processSample (l[i], r[i], u);
    });
}
BENCHMARK (BM_Finisher)->Arg (100)->Arg (50);

} // namespace
