#include "BlockBench.h"

#include <memory>

#include "engine/DrevelProcessor.h"

using namespace drevelry;

namespace
{

using blockbench::blockLength;
using blockbench::rate;
using blockbench::runBlocks;

// Argument: "sq_type" of an optional voice, 7 ("DMG", the manual voice) or 9 ("CLA-76 Blue", the FET 76
// voice), at its default settings and full amount: the main voice only delays, the voice runs, then
// the default punch stage follows.
void BM_SqueezeManualAndFet76Voices (benchmark::State& state)
{
    auto engine = std::make_unique<DrevelProcessor> ((int) moduleBit (SQUEEZE), (int) (modelDmg | modelCla76Blue));
    engine->prepareToPlay (rate, blockLength);
    auto& squeeze = engine->module<SqueezeModule>();
    auto parameters = engine->moduleParameterValues().read<SqueezeModule>();
    parameters.type = (float) state.range (0);
    parameters.amount = 1.0f;
    runBlocks (state, [&] (float* l, float* r) {
        squeeze.update (parameters, 1.0f);
        squeeze.process (l, r, blockLength);
    });
}
BENCHMARK (BM_SqueezeManualAndFet76Voices)->Arg (7)->Arg (9);

} // namespace
