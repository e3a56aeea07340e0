#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <vector>

#include "modules/cassette/CassetteModule.h"

using namespace drevelry;

namespace
{

constexpr int blockLength = 512;

// Real-time factor of CASSETTE at 48 kHz stereo in 512-sample blocks: the counter "realtime" is
// seconds of audio processed per second. range(0) is the strength in percent: 100 runs slot 8 alone,
// 85 blends two slots (two FIRs per sample), 0 skips the tape FIRs.
void BM_CassetteProcess48k (benchmark::State& state)
{
    const double rate = 48000.0;
    auto module = std::make_unique<CassetteModule>();
    module->setTapeType (2, 0.35f, 2);
    module->prepare (rate, blockLength, 1);

    std::mt19937 rng (7);
    std::uniform_real_distribution<float> dist (-0.5f, 0.5f);
    std::vector<float> left (blockLength), right (blockLength);
    const std::vector<float> intensity (blockLength, 1.0f);
    const std::vector<float> strength (blockLength, (float) state.range (0) / 100.0f);
    for (auto _ : state)
    {
        state.PauseTiming();
        for (int i = 0; i < blockLength; ++i)
        {
            left[(size_t) i] = dist (rng);
            right[(size_t) i] = dist (rng);
        }
        state.ResumeTiming();
        module->processBlock (left.data(), right.data(), blockLength, intensity.data(), strength.data());
        benchmark::DoNotOptimize (left.data());
        benchmark::ClobberMemory();
    }
    state.counters["realtime"] = benchmark::Counter ((double) state.iterations() * blockLength / rate,
                                                     benchmark::Counter::kIsRate);
}
BENCHMARK (BM_CassetteProcess48k)->Arg (100)->Arg (85)->Arg (0);

// Preparation: the compander's three FIRs and all 132 tape designs (ten 8,192-point transforms each).
// range(0) is the rate, range(1) the oversampling factor. A fresh module each time, whose designs nobody
// else holds, so that every iteration designs anew.
void BM_CassettePrepare (benchmark::State& state)
{
    for (auto _ : state)
    {
        auto module = std::make_unique<CassetteModule>();
        module->prepare ((double) state.range (0), blockLength, (int) state.range (1));
        benchmark::DoNotOptimize (module->tapeBlend.data());
    }
}
BENCHMARK (BM_CassettePrepare)->Args ({ 44100, 1 })->Args ({ 48000, 1 })->Args ({ 96000, 1 })->Args ({ 96000, 2 })
    ->Unit (benchmark::kMillisecond)->UseRealTime();

} // namespace
