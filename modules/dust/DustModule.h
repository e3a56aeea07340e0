#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "modules/dsp/Biquad.h"

namespace drevelry
{

// Engine module 17: cassette wear. Each channel gets a slow random wobble of its level, dropouts (a
// short dulled dip that dies away over about 55 ms, at random intervals that shorten as the amount
// grows) and a band-limited hiss that rises with the programme level. Above 44.1 kHz the one-pole
// low-passes give way to biquads fitted to them, so the colour stays that of 44.1 kHz.
class DustModule
{
public:
    struct Parameters
    {
        float amount = 0.1452f;
    };

    // The 48-bit linear congruential generator of the framework's Random, one float draw per value:
    // the same seed gives the same noise, wobble and dropouts after every preparation and reset.
    struct Generator
    {
        static constexpr int64_t seed = 230007070;
        int64_t state = seed;

        float next() noexcept
        {
            state = (int64_t) (((uint64_t) state * 0x5DEECE66Dull + 11) & 0xFFFFFFFFFFFFull);
            const auto draw = (float) (uint32_t) (state >> 16) / 4294967296.0f;
            // Rounding to float can reach 1; the draws stay below it.
            return draw == 1.0f ? 0.99999988f : draw;
        }
    };

    // Designs the fitted filters above 44.1 kHz (preparation-time work) and resets.
    void prepare (double sampleRate, int maximumBlockSize, int oversamplingFactor);
    // Every state back to its prepared value, the generator to its seed.
    void reset() noexcept;

    // The amount is "dust_amt" scaled by the block-start intensity.
    void update (const Parameters&, float blockStartIntensity) noexcept;
    int latencySamples() const noexcept { return 0; }

    // The left channel over the whole block, then the right, drawing from the one generator.
    void process (float* left, float* right, int count) noexcept;

    float getAmount() const noexcept { return amount; }
    int64_t generatorState() const noexcept { return random.state; }
    int samplesToNextDropout (int channel) const noexcept { return channels[(std::size_t) channel].dropCounter; }
    float dropoutDepth (int channel) const noexcept { return channels[(std::size_t) channel].dropDepth; }
    bool usesFittedFilters() const noexcept { return matchedRate > 0.0; }
    const Biquad& fitted1200() const noexcept { return lp1200; }
    const Biquad& fitted3200() const noexcept { return lp3200; }
    float getNoiseGain() const noexcept { return noiseGain; }

private:
    struct Channel
    {
        float levelEnv = 0.0f;
        float hiss1 = 0.0f, hiss2 = 0.0f, hiss3 = 0.0f;
        float wobble = 0.0f;
        float dropDepth = 0.0f;
        float dull = 0.0f;
        int32_t dropCounter = 0;
        // The fitted filters' states: the dropout low-pass and the three hiss stages.
        Tdf2State dullFit, hiss1Fit, hiss2Fit, hiss3Fit;
    };

    template <bool fitted>
    void processChannel (Channel&, float* samples, int count) noexcept;

    double rate = 44100.0;
    float amount = 0.0f;
    float noiseGain = 1.0f;
    double matchedRate = 0.0;
    Biquad lp1200, lp3200;
    Generator random;
    std::array<Channel, 2> channels;
};

} // namespace drevelry
