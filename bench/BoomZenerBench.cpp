#include "BlockBench.h"

#include "modules/ZenerVoice.h"

using namespace drevelry;

namespace
{

using blockbench::rate;
using blockbench::runBlocks;

// DRIVE's Zener voice at full mix. Argument: the calibration in hundredths (a morph between two
// curves); it is built once, since it does not move.
void BM_ZenerVoice (benchmark::State& state)
{
    ZenerVoice voice;
    voice.prepare (rate);
    const auto calibration = (float) state.range (0) / 100.0f;
    runBlocks (state, [&] (float* l, float* r) {
        voice.update (0.5f, calibration);
        voice.process (l, r, blockbench::blockLength, 1.0f);
    });
}
BENCHMARK (BM_ZenerVoice)->Arg (0)->Arg (130);

} // namespace
