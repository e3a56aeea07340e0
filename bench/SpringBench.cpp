#include <benchmark/benchmark.h>

#include "BlockBench.h"
#include "modules/spring/SpringModule.h"

using namespace drevelry;

// SPRING: the real-time factor of its detector and convolution at 48 kHz stereo in 512-sample blocks
// (argument: tank), and the time the message thread takes to synthesise the longest tank, the BX20 at
// the longest decay (six seconds of impulse with its 16 bursts), at 48 kHz.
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
BENCHMARK (BM_SpringSynthesiseLongestTank)->Unit (benchmark::kMillisecond);
