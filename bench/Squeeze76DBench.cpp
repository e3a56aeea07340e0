#include "BlockBench.h"

#include "engine/DrevelProcessor.h"

using namespace drevelry;

namespace
{

using blockbench::blockLength;
using blockbench::rate;
using blockbench::runBlocks;

// Argument: the amount in percent; below 100 the voice runs on copies and blends them with the input.
void BM_SqueezeVoice76D (benchmark::State& state)
{
    DrevelProcessor engine ((int) moduleBit (SQUEEZE), (int) model76D);
    engine.prepareToPlay (rate, blockLength);
    Voice76D voice;
    voice.prepare (rate, blockLength);
    const auto parameters = engine.moduleParameterValues().read<SqueezeModule>().voice76D;
    const float amount = (float) state.range (0) / 100.0f;
    runBlocks (state, [&] (float* l, float* r) {
        voice.update (parameters, amount);
        voice.process (l, r, blockLength);
    });
}
BENCHMARK (BM_SqueezeVoice76D)->Arg (100)->Arg (50);

} // namespace
