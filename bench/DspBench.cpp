#include <benchmark/benchmark.h>

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <random>
#include <vector>

#include "modules/dsp/FirKernels.h"
#include "modules/dsp/HalfBandOversampler.h"
#include "modules/dsp/PartitionedConvolver.h"
#include "modules/dsp/RadixTwoFft.h"
#include "modules/dsp/VectorMath.h"

using namespace drevelry;

namespace
{

constexpr int blockLength = 256;

std::vector<double> noise (int n, unsigned seed)
{
    std::mt19937 rng (seed);
    std::uniform_real_distribution<double> dist (-1.0, 1.0);
    std::vector<double> v ((size_t) n);
    for (auto& x : v)
        x = dist (rng);
    return v;
}

// One block of output per iteration; throughput in outputs per second.
void runDoubleKernel (benchmark::State& state, SimdPath path)
{
    if ((path == SimdPath::avx && ! cpuHasAvxAndFma()) || (path == SimdPath::avx512 && ! cpuHasAvx512()))
    {
        state.SkipWithError ("processor without the instruction set");
        return;
    }
    const int taps = (int) state.range (0);
    const auto kernel = firDoubleKernel (path);
    const auto coefficients = noise (taps, 1);
    const auto input = noise (taps - 1 + blockLength, 2);
    std::vector<double> output (blockLength);
    for (auto _ : state)
    {
        kernel (coefficients.data(), taps, input.data(), output.data(), blockLength);
        benchmark::DoNotOptimize (output.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed (state.iterations() * blockLength);
}

void BM_FirDoubleAvx512 (benchmark::State& state) { runDoubleKernel (state, SimdPath::avx512); }
void BM_FirDoubleAvxFma (benchmark::State& state) { runDoubleKernel (state, SimdPath::avx); }
void BM_FirDoublePortable (benchmark::State& state) { runDoubleKernel (state, SimdPath::portable); }
BENCHMARK (BM_FirDoubleAvx512)->Arg (15)->Arg (255)->Arg (559)->Arg (1024);
BENCHMARK (BM_FirDoubleAvxFma)->Arg (15)->Arg (255)->Arg (559)->Arg (1024);
BENCHMARK (BM_FirDoublePortable)->Arg (255)->Arg (559)->Arg (1024);

void BM_FirFloat (benchmark::State& state)
{
    const int taps = (int) state.range (0);
    const auto coefficients = noise (taps, 1);
    const auto input = noise (taps - 1 + blockLength, 2);
    const std::vector<float> floatCoefficients (coefficients.begin(), coefficients.end());
    const std::vector<float> floatInput (input.begin(), input.end());
    std::vector<float> output (blockLength);
    for (auto _ : state)
    {
        firConvolve (floatCoefficients.data(), taps, floatInput.data(), output.data(), blockLength);
        benchmark::DoNotOptimize (output.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed (state.iterations() * blockLength);
}
BENCHMARK (BM_FirFloat)->Arg (1008);

// A 1,024-tap impulse on one stream, fed in host-sized blocks: the partitioned convolver against the
// direct FIR through a history, both producing the same signal.
constexpr int longImpulse = 1024;

void BM_LongImpulseDirectFir (benchmark::State& state)
{
    const auto coefficients = noise (longImpulse, 3);
    const auto signal = noise (blockLength, 4);
    const std::vector<float> input (signal.begin(), signal.end());
    std::vector<double> output (blockLength);
    FirHistory history;
    history.prepare (longImpulse, 1024);
    for (auto _ : state)
    {
        const double* window = history.append (input.data(), blockLength);
        firConvolveDouble (coefficients.data(), longImpulse, window, output.data(), blockLength);
        benchmark::DoNotOptimize (output.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed (state.iterations() * blockLength);
}
BENCHMARK (BM_LongImpulseDirectFir);

void BM_LongImpulsePartitioned (benchmark::State& state)
{
    const int partition = (int) state.range (0);
    const auto coefficients = noise (longImpulse, 3);
    const auto signal = noise (blockLength, 4);
    const std::vector<float> input (signal.begin(), signal.end());
    std::vector<double> output (blockLength);
    double* outputs[1] = { output.data() };
    PartitionedConvolver convolver;
    convolver.prepare (partition, 1, longImpulse, 1);
    convolver.loadImpulseChannel (0, coefficients.data(), longImpulse);
    for (auto _ : state)
    {
        convolver.process (0, input.data(), blockLength, outputs);
        benchmark::DoNotOptimize (output.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed (state.iterations() * blockLength);
}
BENCHMARK (BM_LongImpulsePartitioned)->Arg (32)->Arg (64);

// The convolver in the shapes its users give it, one second of a stereo stream (two rows in step)
// per iteration in 256-sample chunks: (block, impulses, taps, rate) of the compander's FIRs, the character filter and
// the echo tone at 48 and 192 kHz, all in uniform partitions as their modules run them, and the decap
// impulse, whose far taps take the growing partitions (grow 1).
void BM_ConvolverShape (benchmark::State& state)
{
    const int partition = (int) state.range (0), impulses = (int) state.range (1), taps = (int) state.range (2);
    const int samples = (int) state.range (3);
    constexpr int chunk = 256;
    PartitionedConvolver convolver;
    if (state.range (4) == 0)
        convolver.uniformPartitions = PartitionedConvolver::allUniform;
    convolver.prepare (partition, impulses, taps, 2);
    for (int k = 0; k < impulses; ++k)
    {
        const auto coefficients = noise (taps, 10u + (unsigned) k);
        convolver.loadImpulseChannel (k, coefficients.data(), taps);
    }
    const auto signal = noise (chunk, 4);
    const std::vector<float> input (signal.begin(), signal.end());
    std::vector<std::vector<double>> outputs ((size_t) impulses, std::vector<double> (chunk));
    std::vector<double*> pointers;
    for (auto& output : outputs)
        pointers.push_back (output.data());
    for (auto _ : state)
    {
        for (int done = 0; done < samples; done += chunk)
            convolver.processPair ({ 0, input.data(), pointers.data() }, { 1, input.data(), pointers.data() }, chunk);
        benchmark::DoNotOptimize (outputs[0].data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed (state.iterations() * samples);
}
BENCHMARK (BM_ConvolverShape)
    ->ArgNames ({ "block", "impulses", "taps", "samples", "grow" })
    ->Args ({ 32, 3, 279, 48000, 0 })
    ->Args ({ 32, 3, 1111, 192000, 0 })
    ->Args ({ 64, 1, 1114, 48000, 0 })
    ->Args ({ 64, 1, 1131, 48000, 0 })
    ->Args ({ 64, 1, 4405, 192000, 0 })
    ->Args ({ 64, 1, 4475, 192000, 0 })
    ->Args ({ 256, 1, 13230, 48000, 1 })
    ->Unit (benchmark::kMicrosecond);

// The transform's stages from 8 up, inverse then forward, as the convolver runs them on a block of
// `size` points, through the portable (arg 1 = 0), 256-bit (1) or 512-bit (2) butterflies.
void BM_RadixTwoFftStages (benchmark::State& state)
{
    const int size = (int) state.range (0);
    const auto path = (SimdPath) state.range (1);
    RadixTwoFft fft;
    fft.prepare (size, path);
    const auto inputRe = noise (size, 1), inputIm = noise (size, 2);
    auto re = inputRe, im = inputIm;
    for (auto _ : state)
    {
        // Fresh input each time, so that values do not grow without bound.
        std::copy (inputRe.begin(), inputRe.end(), re.begin());
        std::copy (inputIm.begin(), inputIm.end(), im.begin());
        fft.inverseUnscaledBeforeQuads (re.data(), im.data());
        fft.forwardPermutedAfterQuads (re.data(), im.data());
        benchmark::DoNotOptimize (re.data());
        benchmark::DoNotOptimize (im.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK (BM_RadixTwoFftStages)->ArgsProduct ({ { 32, 64, 128, 256 }, { 0, 1, 2 } });

// One block of exponentials per iteration, through the scalar (arg 0), 256-bit (1) or 512-bit (2) path.
void BM_ExpArray (benchmark::State& state)
{
    const auto path = (SimdPath) state.range (0);
    if ((path == SimdPath::avx && ! cpuHasAvx2AndFma()) || (path == SimdPath::avx512 && ! cpuHasAvx512()))
    {
        state.SkipWithError ("processor without the instruction set");
        return;
    }
    const auto& kernels = vectorMathKernels (path);
    const auto input = noise (blockLength, 3);
    std::vector<double> output (blockLength);
    for (auto _ : state)
    {
        kernels.exp (input.data(), output.data(), blockLength);
        benchmark::DoNotOptimize (output.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed (state.iterations() * blockLength);
}
BENCHMARK (BM_ExpArray)->ArgName ("path")->Arg (0)->Arg (1)->Arg (2);

// A stereo host block of 512 samples up and back down per iteration; range(0) is the number of 2x
// stages. The framework's oversampler and ours run the same designs.
template <typename Oversampler>
void runOversampler (benchmark::State& state, Oversampler& oversampler)
{
    constexpr int hostBlock = 512;
    const auto left = noise (hostBlock, 5), right = noise (hostBlock, 6);
    juce::AudioBuffer<float> buffer (2, hostBlock);
    oversampler.initProcessing (hostBlock);
    for (auto _ : state)
    {
        for (int i = 0; i < hostBlock; ++i)
        {
            buffer.setSample (0, i, (float) left[(size_t) i]);
            buffer.setSample (1, i, (float) right[(size_t) i]);
        }
        juce::dsp::AudioBlock<float> block (buffer);
        auto up = oversampler.processSamplesUp (block);
        benchmark::DoNotOptimize (up.getChannelPointer (0));
        oversampler.processSamplesDown (block);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed (state.iterations() * hostBlock);
}

void BM_HalfBandOversampler (benchmark::State& state)
{
    HalfBandOversampler oversampler (2, (int) state.range (0));
    runOversampler (state, oversampler);
}

void BM_FrameworkOversampler (benchmark::State& state)
{
    juce::dsp::Oversampling<float> oversampler (2, (size_t) state.range (0),
                                                juce::dsp::Oversampling<float>::filterHalfBandFIREquiripple, true, false);
    runOversampler (state, oversampler);
}
BENCHMARK (BM_HalfBandOversampler)->ArgName ("stages")->Arg (1)->Arg (2);
BENCHMARK (BM_FrameworkOversampler)->ArgName ("stages")->Arg (1)->Arg (2);

} // namespace
