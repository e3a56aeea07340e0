#include <benchmark/benchmark.h>
#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <chrono>
#include <random>
#include <vector>

#include "modules/drive/DecapVoice.h"
#include "modules/drive/DriveModule.h"
#include "modules/filter/FilterModule.h"
#include "modules/texture/TextureModule.h"

using namespace drevelry;

namespace
{

constexpr double benchRate = 48000.0;
constexpr int benchBlock = 512;

// A fixed noise block and the working copy each iteration processes in place.
struct StereoBlock
{
    std::vector<float> sourceLeft, sourceRight, left, right;

    StereoBlock()
    {
        std::mt19937 rng (7);
        std::uniform_real_distribution<float> dist (-0.5f, 0.5f);
        for (int i = 0; i < benchBlock; ++i)
        {
            sourceLeft.push_back (dist (rng));
            sourceRight.push_back (dist (rng));
        }
        left = sourceLeft;
        right = sourceRight;
    }

    void refill() noexcept
    {
        std::copy (sourceLeft.begin(), sourceLeft.end(), left.begin());
        std::copy (sourceRight.begin(), sourceRight.end(), right.begin());
    }
};

// rtf: processing time over the audio time processed (below 1 is faster than real time), from the
// wall time of the whole measured loop.
void reportRealTimeFactor (benchmark::State& state, std::chrono::steady_clock::time_point loopStart)
{
    const double elapsed = std::chrono::duration<double> (std::chrono::steady_clock::now() - loopStart).count();
    const double audioSeconds = (double) state.iterations() * benchBlock / benchRate;
    state.counters["rtf"] = elapsed / audioSeconds;
    state.SetItemsProcessed (state.iterations() * benchBlock);
}

// One 48 kHz stereo block per iteration, the same noise each time; the engine flushes denormals, so
// the benchmarks do too.
void BM_DriveStamp (benchmark::State& state)
{
    StereoBlock block;
    DriveModule::StampState stamps {};
    const DriveModule::Tweaks tweaks { 1, 1, 1, 1, 1, 1 };
    const int type = (int) state.range (0);
    juce::ScopedNoDenormals noDenormals;
    const auto loopStart = std::chrono::steady_clock::now();
    for (auto _ : state)
    {
        block.refill();
        float* channels[] { block.left.data(), block.right.data() };
        DriveModule::processStamps (stamps, channels, benchBlock, (float) benchRate, type, 0.5f, tweaks);
        benchmark::DoNotOptimize (block.left.data());
        benchmark::ClobberMemory();
    }
    reportRealTimeFactor (state, loopStart);
}
BENCHMARK (BM_DriveStamp)->DenseRange (driveTape, driveInflate);

// The Decap voice at full drive; the argument is the tone in hundredths.
void BM_DecapVoice (benchmark::State& state)
{
    StereoBlock block;
    DecapVoice voice;
    voice.prepare (benchRate);
    voice.setTone (DecapVoice::maxDrive, (double) state.range (0) / 100.0);
    juce::ScopedNoDenormals noDenormals;
    const auto loopStart = std::chrono::steady_clock::now();
    for (auto _ : state)
    {
        block.refill();
        voice.process (block.left.data(), block.right.data(), benchBlock, 1.0f);
        benchmark::DoNotOptimize (block.left.data());
        benchmark::ClobberMemory();
    }
    reportRealTimeFactor (state, loopStart);
}
BENCHMARK (BM_DecapVoice)->Arg (0)->Arg (50)->Arg (100);

// Arguments: the crush and the vintage amount, both in thousandths.
void BM_Texture (benchmark::State& state)
{
    const float crush = (float) state.range (0) / 1000.0f, vintage = (float) state.range (1) / 1000.0f;
    StereoBlock block;
    TextureModule::State record;
    juce::ScopedNoDenormals noDenormals;
    const auto loopStart = std::chrono::steady_clock::now();
    for (auto _ : state)
    {
        block.refill();
        TextureModule::process (record, block.left.data(), block.right.data(), benchBlock, benchRate, crush, vintage);
        benchmark::DoNotOptimize (block.left.data());
        benchmark::ClobberMemory();
    }
    reportRealTimeFactor (state, loopStart);
}
BENCHMARK (BM_Texture)->Args ({ 600, 1867 })->Args ({ 0, 1271 })->Args ({ 651, 1000 });

// At 48 kHz the rate-matched correction runs: the ladder plus one section per channel.
void BM_Filter (benchmark::State& state)
{
    StereoBlock block;
    FilterRecord record;
    FilterModule::prepareRecord (record, benchRate, benchBlock, 1);
    juce::ScopedNoDenormals noDenormals;
    const auto loopStart = std::chrono::steady_clock::now();
    for (auto _ : state)
    {
        block.refill();
        FilterModule::process (record, block.left.data(), block.right.data(), benchBlock, 4000.0);
        benchmark::DoNotOptimize (block.left.data());
        benchmark::ClobberMemory();
    }
    reportRealTimeFactor (state, loopStart);
}
BENCHMARK (BM_Filter);

// An oversampled engine's polyphase ladders, with their correction at the 48 kHz base rate; one block
// of 512 samples at the engine rate (factor given) per iteration.
void BM_FilterPhases (benchmark::State& state)
{
    StereoBlock block;
    FilterRecord record;
    const int factor = (int) state.range (0);
    FilterModule::prepareRecord (record, benchRate * factor, benchBlock, factor);
    juce::ScopedNoDenormals noDenormals;
    for (auto _ : state)
    {
        block.refill();
        FilterModule::process (record, block.left.data(), block.right.data(), benchBlock, 4000.0);
        benchmark::DoNotOptimize (block.left.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK (BM_FilterPhases)->Arg (2)->Arg (4);

// A full rate-matched design, past the cache, at the rate given in Hz.
void BM_FilterDesign (benchmark::State& state)
{
    for (auto _ : state)
    {
        FilterDesign design;
        FilterModule::designCurve (design, (double) state.range (0));
        benchmark::DoNotOptimize (design.fittedLogCutoff.data());
    }
}
BENCHMARK (BM_FilterDesign)->Arg (48000)->Arg (96000)->Arg (192000)->Unit (benchmark::kMillisecond);

} // namespace
