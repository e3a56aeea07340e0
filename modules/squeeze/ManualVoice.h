#pragma once

#include <array>
#include <cstddef>

namespace drevelry
{

// SQUEEZE's "DMG" voice: a plain feed-forward compressor with every control exposed (threshold,
// ratio, attack, release, soft knee, side-chain high-pass and an optional RMS detector). The amount
// scales its gain reduction in dB. It works on the block SQUEEZE has already delayed and adds no
// latency of its own.
class ManualCompVoice
{
public:
    // The "sq_" values of this voice as they stand.
    struct Parameters
    {
        float thresholdDb = 0.0f, ratio = 1.0f, attackMs = 0.0f, releaseMs = 0.0f;
        float kneeDb = 0.0f, hpfHz = 0.0f, rmsMs = 0.0f;

        bool operator== (const Parameters&) const = default;
    };

    void prepare (double sampleRate) noexcept;
    // Detector states of both channels back to rest.
    void reset() noexcept;

    // Recomputes the gain computer, time constants and side-chain filter when a value differs from
    // the last applied one (or after preparation).
    void update (const Parameters&) noexcept;

    // In place; right may be null. amount ("sq_amt" x block-start intensity) scales the reduction in
    // dB; at or below 0 the block is left as it is while the detectors still run.
    void process (float* left, float* right, int n, float amount) noexcept;

    // Reduction in dB for a level overDb above the threshold: none below the knee, a quadratic across
    // it, then the ratio's slope.
    float gainReductionDb (float overDb) const noexcept;

    float slope() const noexcept { return slopeValue; }
    float kneeWidthDb() const noexcept { return kneeWidth; }
    float attackCoefficient() const noexcept { return attackCoef; }
    float releaseCoefficient() const noexcept { return releaseCoef; }
    bool sideChainFiltered() const noexcept { return useHpf; }
    bool rmsDetector() const noexcept { return useRms; }
    float heldDb (int channel) const noexcept { return channels[(std::size_t) channel].heldDb; }
    float smoothedDb (int channel) const noexcept { return channels[(std::size_t) channel].smoothedDb; }

private:
    struct ChannelState
    {
        float smoothedDb = 0.0f, heldDb = 0.0f, meanSquare = 0.0f, s1 = 0.0f, s2 = 0.0f;
    };

    void processChannel (float* x, int n, float amount, ChannelState&) noexcept;

    float rate = 44100.0f;
    Parameters applied;
    bool dirty = true;
    bool useRms = false, useHpf = false;
    float slopeValue = 0.0f, kneeWidth = 0.0f;
    float attackCoef = 0.0f, releaseCoef = 0.0f, rmsCoef = 0.0f;
    float b0 = 1.0f, b1 = 0.0f, b2 = 0.0f, a1 = 0.0f, a2 = 0.0f;
    std::array<ChannelState, 2> channels {};
};

} // namespace drevelry
