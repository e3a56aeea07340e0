#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "modules/filter/StereoLadder.h"
#include "modules/dsp/Biquad.h"

namespace drevelry
{

// How FILTER's ladder is corrected at one rate above 44.1 kHz so that it sounds as it does there: for
// each of 40 log-spaced design cutoffs (200 Hz to 20 kHz) the ladder cutoff to use and one two-pole,
// two-zero section that absorbs what the cutoff alone cannot match.
struct FilterDesign
{
    static constexpr int numCutoffs = 40;
    // Pole-radius logit, log pole frequency, zero-radius logit, log zero frequency, gain in dB.
    using SectionParams = std::array<double, 5>;

    bool ready = false; // the rate is above 44.1 kHz
    double rate = 44100.0;
    std::array<double, numCutoffs> fittedLogCutoff {};
    std::array<SectionParams, numCutoffs> sectionParams {};
};

// The correction section of one stream pair: its cutoff glides in the log domain so that a jump of the
// requested cutoff never steps the coefficients.
struct FilterSectionState
{
    double currentLogCutoff = 0.0, targetLogCutoff = 0.0, logStep = 0.0;
    int32_t updatesLeft = 0;
    bool initialised = false;
    std::array<Biquad, 2> channels {};

    void clear() noexcept
    {
        updatesLeft = 0;
        initialised = false;
        for (auto& channel : channels)
            channel.resetState();
    }
};

// FILTER's ladders, design and fade. Its cutoff can follow the rate at which TEXTURE holds its samples.
struct FilterRecord
{
    static constexpr int maxPhases = 8;

    StereoLadder ladder;
    double crushRate = 44100.0; // TEXTURE's hold rate; FILTER caps its cutoff at 0.45 times this
    FilterDesign design;
    bool designActive = false;
    FilterSectionState section;

    // Oversampled engines run FILTER as polyphase streams at the base rate, so that it sounds as it
    // does at that rate.
    int32_t phaseCount = 1;
    int32_t phaseCounter = 0;
    std::array<StereoLadder, maxPhases> phaseLadders;
    std::array<FilterSectionState, maxPhases> phaseSections {};
    std::array<std::vector<float>, 2> phaseScratch;
    double phaseRate = 44100.0;

    std::array<std::vector<float>, 2> wet;
    float fadeState = -1.0f; // below 0: not yet known, the next block starts without a fade
    float fadeStep = 1.0f / 441.0f;
};

} // namespace drevelry
