// Real-time factor of PUNCH, VULF, CORVAN EQ (both models) and CLIP at 48 kHz stereo in 512-sample
// blocks (VULF also in a 2x oversampled engine of a 48 kHz host, and in a voicing with transients).
// "xRealTime" is seconds of audio processed per second of CPU: its inverse is the share of one core
// the module needs in real time.

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "modules/clip/ClipModule.h"
#include "modules/corvaneq/CorvanEqModule.h"
#include "modules/punch/PunchModule.h"
#include "modules/vulf/VulfModule.h"

using namespace drevelry;

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;

// A stereo block of drum-bus-like noise that each iteration processes afresh.
struct StereoBlock
{
    std::vector<float> source[2], work[2];
    float* channels[2] {};

    StereoBlock()
    {
        std::mt19937 rng (7);
        std::uniform_real_distribution<float> dist (-0.8f, 0.8f);
        for (int c = 0; c < 2; ++c)
        {
            source[c].resize (blockSize);
            for (auto& x : source[c])
                x = dist (rng);
            work[c] = source[c];
            channels[c] = work[c].data();
        }
    }

    void refill() noexcept
    {
        for (int c = 0; c < 2; ++c)
            std::copy (source[c].begin(), source[c].end(), work[c].begin());
    }
};

// blockRate: the rate the module runs at, which fixes how much time a block of audio lasts.
template <typename Process>
void runBlocks (benchmark::State& state, Process&& process, double blockRate = sampleRate)
{
    StereoBlock block;
    for (auto _ : state)
    {
        block.refill();
        process (block.channels);
        benchmark::DoNotOptimize (block.work[0].data());
        benchmark::ClobberMemory();
    }
    state.counters["xRealTime"] = benchmark::Counter (blockSize / blockRate, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_Punch (benchmark::State& state)
{
    PunchModule punch;
    punch.prepare (sampleRate, blockSize, 1);
    runBlocks (state, [&] (float* const* channels) { punch.process (channels, blockSize, 0.9f, 0.7f, 1.0f); });
}

void runVulf (benchmark::State& state, int factor, float compression)
{
    VulfModule vulf;
    vulf.prepare (sampleRate * factor, blockSize * factor, factor);
    vulf.setCompression (compression);
    runBlocks (state, [&] (float* const* channels) { vulf.process (channels[0], channels[1], blockSize); },
               sampleRate * factor);
}

void BM_Vulf (benchmark::State& state)
{
    runVulf (state, (int) state.range (0), 0.32f);
}

// A voicing with the fast attack and the transient attenuation running.
void BM_VulfTransients (benchmark::State& state)
{
    runVulf (state, 1, 0.58f);
}

void BM_CorvanEqThreeBand (benchmark::State& state)
{
    CorvanEqModule eq;
    eq.prepareThreeBand (sampleRate);
    runBlocks (state, [&] (float* const* channels) {
        eq.processThreeBand (channels, blockSize, sampleRate, (int) CorvanVoice::Tape, 4.053f, 0.0f, 6.358f);
    });
}

void BM_CorvanEqSpectre (benchmark::State& state)
{
    SpectreEq eq;
    eq.prepare (sampleRate);
    const double hz[] { 200.0, 164.0, 632.0, 2460.0, 4500.0 };
    for (int b = 0; b < SpectreEq::numBands; ++b)
        eq.bandParams[(size_t) b] = { b == 0 ? SpectreEq::lowShelf : b == 4 ? SpectreEq::highShelf : SpectreEq::peak,
                                      hz[b], 4.0, 0.707 };
    runBlocks (state, [&] (float* const* channels) { eq.process (channels, blockSize); });
}

void BM_Clip (benchmark::State& state)
{
    const int type = (int) state.range (0);
    ClipModule clip;
    clip.prepare (sampleRate, blockSize, 1);
    runBlocks (state, [&] (float* const* channels) { clip.process (channels, blockSize, sampleRate, type); });
}
} // namespace

BENCHMARK (BM_Punch);
BENCHMARK (BM_Vulf)->Arg (1)->Arg (2);
BENCHMARK (BM_VulfTransients);
BENCHMARK (BM_CorvanEqThreeBand);
BENCHMARK (BM_CorvanEqSpectre);
BENCHMARK (BM_Clip)->DenseRange (0, 4);
