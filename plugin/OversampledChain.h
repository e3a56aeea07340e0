#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/DrevelProcessor.h"
#include "modules/dsp/HalfBandOversampler.h"
#include "modules/dsp/StereoDelayLine.h"
#include "plugin/FlavorTable.h"
#include "plugin/OversamplingLatency.h"

// What an engine does in the product's chain; every per-engine loop runs in `engines` order.
enum class EngineRole : int
{
    main = 0,     // runs the whole chain when oversampling is off
    fullRate = 1, // runs full-rate segments at the oversampled rate
    polyphase = 2 // runs one phase of the polyphase segments at the base rate
};

// The nine engines and the paths they form: the main engine alone without oversampling; with 2x
// or 4x, an oversampler around a full-rate engine and one polyphase engine per phase, padded and
// delayed so that every flavour and mode comes out at the same latency. Also the shelf that gives
// the oversampled paths the brightness of the plain one.
class OversampledChain
{
public:
    static constexpr int numOversamplingModes = 3; // off, 2x, 4x
    static constexpr int numEngines = 9;

    OversampledChain();

    // Every engine gets this look-ahead; a negative mode leaves the engines' own.
    void setLookaheadMode (int mode);

    // Writes the snapshot of a flavour and variant into all nine engines and installs its module masks.
    void applyFlavor (const FlavorTable& flavors, int flavor, bool extra);
    void setOversamplingMode (int mode);
    // Every engine's "intensity" follows the lever; the product never bypasses an engine itself.
    void setLever (float lever) noexcept;

    // Prepares the engines and oversamplers and measures every flavour's and mode's latency.
    void prepare (double sampleRate, int blockSize, const FlavorTable& flavors);
    void reset (float lever);

    // Runs a block of at most `blockSize` samples through the current flavour and mode.
    void run (juce::AudioBuffer<float>& buffer, const FlavorTable& flavors, int blockSize);
    void applyBrightnessMatch (juce::AudioBuffer<float>& buffer, float lever, bool on, double sampleRate);

    drevelry::DrevelProcessor& getMainEngine() noexcept { return mainEngine; }
    const drevelry::DrevelProcessor& getMainEngine() const noexcept { return mainEngine; }
    const auto& getFullRateEngines() const noexcept { return fullRateEngines; }
    const auto& getPolyphaseEngines() const noexcept { return polyphaseEngines; }
    const std::vector<drevelry::DrevelProcessor*>& getEngines() const noexcept { return engines; }
    const std::vector<EngineRole>& getEngineRoles() const noexcept { return engineRoles; }
    const auto& getEngineValues() const noexcept { return engineValues; }
    const auto& getIntensityValues() const noexcept { return intensityValues; }
    const auto& getGlobalBypassValues() const noexcept { return globalBypassValues; }
    const auto& getIntMatchValues() const noexcept { return intMatchValues; }
    int getCurrentFlavor() const noexcept { return currentFlavor; }
    int getCurrentExtra() const noexcept { return currentExtra; }
    int getCurrentOs() const noexcept { return currentOs; }
    uint32_t getCurrentOnMask() const noexcept { return currentOnMask; }
    const auto& getLatencyTable() const noexcept { return latencyTable; }
    int getMaxLatency() const noexcept { return maxLatency; }
    drevelry::StereoDelayLine& getPadDelay() noexcept { return padDelay; }
    float getShelfGainDb() const noexcept { return shelfGainDb; }

private:
    drevelry::DrevelProcessor mainEngine;
    std::array<std::unique_ptr<drevelry::DrevelProcessor>, 2> fullRateEngines;
    // Row 0 (2x) uses phases 0-1, row 1 (4x) phases 0-3.
    std::array<std::array<std::unique_ptr<drevelry::DrevelProcessor>, 4>, 2> polyphaseEngines;
    std::vector<drevelry::DrevelProcessor*> engines;
    std::vector<EngineRole> engineRoles;
    // Per engine, the raw value of every engine parameter in layout order (null where not ranged).
    std::vector<std::vector<std::atomic<float>*>> engineValues;
    std::vector<std::atomic<float>*> intensityValues, globalBypassValues, intMatchValues;
    uint32_t currentFullRateMask = 0, currentPolyphaseMask = 0;
    juce::AudioBuffer<float> polyphaseScratch, silenceScratch;
    int currentFlavor = 0, currentExtra = 0, currentOs = 0;
    // All bits set so that the first flavour applied always installs its masks.
    uint32_t currentOnMask = 0xFFFFFFFFu;
    std::array<std::unique_ptr<drevelry::HalfBandOversampler>, 2> oversamplers;
    std::array<std::array<int, FlavorTable::numFlavors>, numOversamplingModes> latencyTable {};
    int maxLatency = 0;
    std::array<std::array<int, FlavorTable::numFlavors>, numOversamplingModes> padTable {};
    drevelry::StereoDelayLine padDelay, finalDelay;
    double shelfB0 = 1.0, shelfB1 = 0.0, shelfB2 = 0.0, shelfA1 = 0.0, shelfA2 = 0.0;
    std::array<double, 2> shelfZ1 {}, shelfZ2 {};
    float shelfGainDb = 0.0f;
    double shelfFrequency = 8000.0, shelfSlope = 1.0;
    juce::MidiBuffer noMidi;
};
