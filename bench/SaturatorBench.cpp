/*
 * Times the HARMONICS, TAPE, LIMITER and FINISHER modules through blockbench::runBlocks, which
 * calls each lambda with left and right pointers into one block of blockLength samples at
 * blockbench's rate. Each lambda calls the module's design before it processes, so every timed
 * block includes the design step as well as the audio.
 */
#include "BlockBench.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <random>
#include <vector>

#include "modules/finisher/FinisherModule.h"
#include "modules/harmonics/HarmonicsModule.h"
#include "modules/limiter/LimiterModule.h"
#include "modules/tape/TapeModule.h"

using namespace drevelry;

namespace
{

using blockbench::blockLength;
using blockbench::rate;
using blockbench::runBlocks;

// Argument: 0 one sample at a time, 1 the whole block at once.
void BM_Harmonics (benchmark::State& state)
{
    HarmonicsModule module;
    // Full intensity for every sample, so the whole-block path gets the same intensity as the
    // per-sample path's constant 1.0f and the two arguments can be compared.
    const std::vector<float> intensity (blockLength, 1.0f);
    const bool wholeBlock = state.range (0) != 0;
    runBlocks (state, [&] (float* l, float* r) {
        module.design (true, {}, rate);
        if (wholeBlock)
            module.process (l, r, blockLength, intensity.data());
        else
            for (int i = 0; i < blockLength; ++i)
                module.processSample (l[i], r[i], 1.0f);
    });
}
BENCHMARK (BM_Harmonics)->Arg (0)->Arg (1);

// Argument: the model. Amount 1.5 and 6 dB drive run every stage the model has.
void BM_Tape (benchmark::State& state)
{
    TapeModule module;
    // Model from the argument, then amount 1.5 and drive 6 dB as named above; the last four
    // controls sit at 0.5.
    const TapeModule::Controls controls { (int) state.range (0), 1.5f, 6.0f, 0.5f, 0.5f, 0.5f, 0.5f };
    runBlocks (state, [&] (float* l, float* r) {
        module.design (controls, rate, 1.0f);
        module.process (l, r, blockLength);
    });
}
// One run per model index, 0 through numTapeModels - 1.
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
    // Argument 100 gives u = 1.0 and argument 50 gives u = 0.5, the same for every sample of the
    // block.
    const float u = (float) state.range (0) / 100.0f;
    runBlocks (state, [&] (float* l, float* r) {
        module.design (true, 12.0f, 0.35f, -9.0f);
        for (int i = 0; i < blockLength; ++i)
            module.processSample (l[i], r[i], u);
    });
}
BENCHMARK (BM_Finisher)->Arg (100)->Arg (50);

} // namespace
