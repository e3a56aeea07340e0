#include "BlockBench.h"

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

using blockbench::blockLength;
using blockbench::rate;
using blockbench::runBlocks;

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
        module.processBlock (l, r, blockLength);
    });
}
BENCHMARK (BM_Tape)->DenseRange (0, numTapeModels - 1);

void BM_Limiter (benchmark::State& state)
{
    LimiterModule module;
    const std::vector<float> intensity (blockLength, 1.0f);
    runBlocks (state, [&] (float* l, float* r) {
        module.design (true, 0.2f);
        module.process (l, r, blockLength, intensity.data());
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
