#include <benchmark/benchmark.h>

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <random>
#include <vector>

#include "modules/color/ColorModule.h"
#include "modules/echobuss/EchoBussModule.h"
#include "modules/width/WidthModule.h"

using namespace drevelry;

// Real-time factor of ECHOBUSS, COLOR and WIDTH on 48 kHz stereo in 512-sample host blocks: the
// "realtime" counter is seconds of audio processed per second of processing.
namespace
{
constexpr double hostRate = 48000.0;
constexpr int hostBlock = 512;

// Fresh noise for every block, so that the modules never run on their own output.
struct StereoBlock
{
    std::vector<float> sourceLeft, sourceRight, left, right;

    explicit StereoBlock (int n) : sourceLeft ((size_t) n), sourceRight ((size_t) n), left ((size_t) n), right ((size_t) n)
    {
        std::mt19937 rng (7);
        std::uniform_real_distribution<float> dist (-0.5f, 0.5f);
        for (int i = 0; i < n; ++i)
        {
            sourceLeft[(size_t) i] = dist (rng);
            sourceRight[(size_t) i] = dist (rng);
        }
    }

    void refill() noexcept
    {
        std::copy (sourceLeft.begin(), sourceLeft.end(), left.begin());
        std::copy (sourceRight.begin(), sourceRight.end(), right.begin());
    }
};

void reportRealtime (benchmark::State& state)
{
    state.counters["realtime"] = benchmark::Counter ((double) state.iterations() * hostBlock / hostRate,
                                                     benchmark::Counter::kIsRate);
}

// Argument: oversampling factor; the module then runs factor x 512 samples per host block.
void BM_EchoBussRealtime (benchmark::State& state)
{
    const int factor = (int) state.range (0);
    EchoBussModule module;
    module.setControls (4.79f, 1.0f, 1.0f, 1.0f);
    module.prepare (hostRate * factor, hostBlock * factor, factor);
    StereoBlock block (hostBlock * factor);
    juce::ScopedNoDenormals noDenormals;
    for (auto _ : state)
    {
        block.refill();
        module.process (block.left.data(), block.right.data(), hostBlock * factor);
        benchmark::ClobberMemory();
    }
    reportRealtime (state);
}
BENCHMARK (BM_EchoBussRealtime)->Arg (1)->Arg (2)->Arg (4);

// Argument: ColorType.
void BM_ColorRealtime (benchmark::State& state)
{
    ColorModule::State colorState {};
    StereoBlock block (hostBlock);
    float* channels[2] { block.left.data(), block.right.data() };
    juce::ScopedNoDenormals noDenormals;
    for (auto _ : state)
    {
        block.refill();
        ColorModule::process (colorState, channels, hostBlock, (float) hostRate, (int) state.range (0), 1.0f);
        benchmark::ClobberMemory();
    }
    reportRealtime (state);
}
BENCHMARK (BM_ColorRealtime)->Arg (0)->Arg (1)->Arg (2);

// Argument: WidthMode, at the full amount so that the synthesised side runs.
void BM_WidthRealtime (benchmark::State& state)
{
    WidthModule module;
    module.prepare (hostRate, hostBlock, 1);
    StereoBlock block (hostBlock);
    juce::ScopedNoDenormals noDenormals;
    for (auto _ : state)
    {
        block.refill();
        module.process (block.left.data(), block.right.data(), hostBlock, hostRate, 2.0f, (int) state.range (0), 1.0f);
        benchmark::ClobberMemory();
    }
    reportRealtime (state);
}
BENCHMARK (BM_WidthRealtime)->Arg (0)->Arg (1);
} // namespace
