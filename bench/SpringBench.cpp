#include <benchmark/benchmark.h>

#include "BlockBench.h"
#include "modules/spring/SpringModule.h"

#include <algorithm>

using namespace drevelry;

// SPRING: the real-time factor of its detector and convolution at 48 kHz stereo in 512-sample blocks
// (argument: tank); the same for the longest tank, the BX20 at the longest decay (six seconds of
// impulse with its 16 bursts), in host blocks of 1 to 512 samples (argument: block), as seconds of
// audio per second of processing; and the time the message thread takes to synthesise that tank.
namespace
{
void BM_SpringRealtime (benchmark::State& state)
{
    SpringModule spring;
    SpringModule::Parameters parameters;
    parameters.tank = (int) state.range (0);
    spring.prepare (blockbench::rate, blockbench::blockLength, 1);
    spring.buildTankImpulse (blockbench::rate, parameters.tank, parameters, juce::File(), false);
    spring.update (parameters, 1.0f);
    blockbench::runBlocks (state, [&] (float* left, float* right) { spring.process (left, right, blockbench::blockLength); });
}

void BM_SpringLongestTankInBlocks (benchmark::State& state)
{
    const int block = (int) state.range (0);
    SpringModule spring;
    SpringModule::Parameters parameters;
    parameters.decay = 2.2f;
    spring.prepare (blockbench::rate, block, 1);
    spring.buildTankImpulse (blockbench::rate, parameters.tank, parameters, juce::File(), false);
    spring.update (parameters, 1.0f);
    blockbench::runBlocks (state, [&] (float* left, float* right) {
        for (int start = 0; start < blockbench::blockLength; start += block)
            spring.process (left + start, right + start, std::min (block, blockbench::blockLength - start));
    });
    state.counters["realtime"] = benchmark::Counter ((double) state.iterations() * blockbench::blockLength / blockbench::rate,
                                                     benchmark::Counter::kIsRate);
}

void BM_SpringSynthesiseLongestTank (benchmark::State& state)
{
    SpringModule spring;
    SpringModule::Parameters parameters;
    parameters.decay = 2.2f;
    for (auto _ : state)
    {
        auto impulse = spring.synthesiseTank (48000.0, (int) SpringTank::BX20, parameters);
        benchmark::DoNotOptimize (impulse.getReadPointer (0));
    }
}
} // namespace

BENCHMARK (BM_SpringRealtime)->Arg (0)->Arg (1)->Arg (2)->Arg (3);
BENCHMARK (BM_SpringLongestTankInBlocks)->Arg (1)->Arg (16)->Arg (32)->Arg (512);
BENCHMARK (BM_SpringSynthesiseLongestTank)->Unit (benchmark::kMillisecond);
