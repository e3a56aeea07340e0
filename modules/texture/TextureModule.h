#pragma once


#include <array>
#include <cstddef>

#include "modules/dsp/FirKernels.h"

namespace drevelry
{

// Engine module 13: a sample-rate crusher (sample and hold at a lowered rate with coarser
// quantisation) and a vintage-cut network, either or both.
class TextureModule
{
public:
    struct Parameters
    {
        float crush = 0.0f;
        float vintage = 1.0f;
    };

    // The hold clock, the held sample and the vintage network's four one-poles per channel.
    struct State
    {
        std::array<double, 2> crushPhase {};
        std::array<float, 2> crushHeld {};
        std::array<std::array<float, 4>, 2> vintageState {};
    };

    void prepare (double sampleRate, int maximumBlockSize, int oversamplingFactor) noexcept;
    void reset() noexcept { state = {}; }

    // crush = "tex_crush" and the vintage amount above 1 scaled by the block-start intensity.
    void update (const Parameters&, float blockStartIntensity) noexcept;
    int latencySamples() const noexcept { return 0; }

    void process (float* left, float* right, int count) noexcept;

    // Where a caller collects the samples that reach the crusher, left and right interleaved, block after
    // block until its buffer is full: the crusher turns last-bit differences into whole quantiser steps,
    // so its input is what shows whether the chain before it still sounds the same. The caller owns the
    // buffer; nothing collects unless a tap is set.
    struct CrusherTap
    {
        float* samples = nullptr;
        size_t capacity = 0;
        size_t written = 0;
    };
    void setCrusherTap (CrusherTap* tap) noexcept { crusherTap = tap; }

    // The hold rate of a crush amount: 44.1 kHz at 0 down to 8 kHz at 1, evenly in the log domain.
    static double crushRateHz (float crush) noexcept;

    // widest is the widest path the per-sample code may take.
    static void process (State& state, float* left, float* right, int count, double sampleRate, float crush,
                         float vintage, SimdPath widest = SimdPath::avx512) noexcept;

    float crush = 0.0f;
    float vintage = 1.0f;
    State state;
    SimdPath simdPath = SimdPath::avx512;

private:
    double rate = 44100.0;
    CrusherTap* crusherTap = nullptr;
};

} // namespace drevelry
