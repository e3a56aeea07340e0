#include "BlockBench.h"

#include <vector>

#include "modules/dust/DustModule.h"
#include "modules/knock/KnockModule.h"
#include "modules/leveler/LevelerModule.h"

using namespace drevelry;

// LEVELER, KNOCK and DUST on 48 kHz stereo in 512-sample blocks, each block through the module's
// per-block update and its processing; rtf is processing time over the audio time processed.
namespace
{

using blockbench::blockLength;
using blockbench::rate;
using blockbench::runBlocks;

void BM_Leveler (benchmark::State& state)
{
    LevelerModule module;
    module.prepare (rate, blockLength, 1);
    const std::vector<float> intensity (blockLength, 1.0f);
    runBlocks (state, [&] (float* l, float* r) {
        module.update ({ true, {} }, 1.0f);
        module.process (l, r, blockLength, intensity.data());
    });
}
BENCHMARK (BM_Leveler);

void BM_Knock (benchmark::State& state)
{
    KnockModule module;
    module.prepare (rate, blockLength, 1);
    runBlocks (state, [&] (float* l, float* r) {
        module.update ({ true, {} }, 1.0f);
        module.process (l, r, blockLength);
    });
}
BENCHMARK (BM_Knock);

// At the full amount, with the fitted filters above 44.1 kHz.
void BM_Dust (benchmark::State& state)
{
    DustModule module;
    module.prepare (rate, blockLength, 1);
    runBlocks (state, [&] (float* l, float* r) {
        module.update ({ 1.0f }, 1.0f);
        module.process (l, r, blockLength);
    });
}
BENCHMARK (BM_Dust);

} // namespace
