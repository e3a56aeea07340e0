#pragma once

#include <array>
#include <cstdint>

#include "modules/dsp/FirKernels.h"

namespace drevelry
{

// The value of "clip_type".
enum class ClipType : int
{
    VCME = 0, Gold, V72, Iron, Tape
};

// Engine module 19: a ceiling clipper with five flavours, each its own static curve, some with a
// little one-pole filtering around it. In an oversampled engine the one-pole corners are re-matched
// so that each filter answers as it does at the host rate.
class ClipModule
{
public:
    static constexpr int matchCacheSize = 8;

    struct Parameters
    {
        int type = 0;
        float depth = 0.0f;
    };

    // "clip_type" as is and "clip_depth" scaled by the block-start intensity.
    void update (const Parameters&, float blockStartIntensity) noexcept;

    // baseRate is the host rate of an oversampled engine (fs / factor for a factor of 2 or more);
    // the four corners are matched for it here so that blocks only read the cache.
    void prepare (double sampleRate, int maximumBlockSize, int oversamplingFactor);
    void reset() noexcept;
    int latencySamples() const noexcept { return 0; }

    // The clipper of the block's type at full depth; the engine blends the depth against its input.
    void process (float* left, float* right, int n) noexcept;
    void process (float* const* channels, int n, double sampleRate, int type) noexcept;

    // wet = dry + (wet - dry) x depth below full depth. Non-finite dry samples count as the silence
    // the clipper made of them, so the blend cannot bring them back.
    static void blendDepth (float* const* wet, const float* const* dry, int n, float depth) noexcept;

    // The corner whose one-pole at engineRate best matches the corner's one-pole at baseRate over
    // 200 Hz .. min(0.49 baseRate, 20 kHz); cached, computed when missing.
    float designFilters (float cornerHz, double baseRate, double engineRate) noexcept;

    // Weighted squared dB error of the candidate corner exp(logFrequency) at the engine rate.
    static double designFilter (double logFrequency, float cornerHz, double baseRate, double engineRate) noexcept;

    // The widest instructions its per-sample code may use (tests compare the paths).
    SimdPath simdPath = SimdPath::avx512;

    // Per-block values.
    int clipType = (int) ClipType::Gold;
    float depth = 1.0f;

    struct Channel
    {
        double vcmeLow = 0, vcmeTilt = 0, ironLow = 0, tapeOverload = 0, tapeLow = 0;
    };
    std::array<Channel, 2> channels;

    double baseRate = 0.0;

    struct MatchEntry
    {
        float cornerHz = 0.0f;
        double baseRate = 0.0, engineRate = 0.0;
        float matchedHz = 0.0f;
    };
    std::array<MatchEntry, matchCacheSize> matchCache {};
    int32_t matchCount = 0;

private:
    // The corner to use at the engine rate: matched in an oversampled engine, as given otherwise.
    float cornerAt (float cornerHz, double sampleRate) noexcept;

    double rate = 44100.0;
};

} // namespace drevelry
