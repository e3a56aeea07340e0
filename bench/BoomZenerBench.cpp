#include "BlockBench.h"

#include "modules/boom/BoomModule.h"
#include "modules/drive/ZenerVoice.h"

#include <algorithm>
#include <array>
#include <vector>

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

// BOOM with its own block as the source and the air on. Argument: "boom_type".
void BM_Boom (benchmark::State& state)
{
    BoomModule boom;
    boom.prepare (rate, blockbench::blockLength, 1);
    BoomModule::Parameters parameters;
    parameters.type = (int) state.range (0);
    parameters.amount = 0.8f;
    parameters.air = 0.5f;
    const std::vector<float> intensity ((size_t) blockbench::blockLength, 1.0f);
    std::array<std::vector<float>, 2> source { std::vector<float> ((size_t) blockbench::blockLength),
                                               std::vector<float> ((size_t) blockbench::blockLength) };
    runBlocks (state, [&] (float* l, float* r) {
        boom.update (parameters, 1.0f);
        std::copy_n (l, blockbench::blockLength, source[0].data());
        std::copy_n (r, blockbench::blockLength, source[1].data());
        boom.setSource (source[0].data(), source[1].data());
        boom.process (l, r, blockbench::blockLength, intensity.data());
    });
}
BENCHMARK (BM_Boom)->DenseRange (boomVog, boomRBassHp);

} // namespace
