#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

#include "engine/DrevelProcessor.h"

// One plain value per engine parameter, in engine parameter order (choices as index, bools 0/1).
using FlavorSnapshot = std::vector<float>;

// Chain positions [first, last) that one engine role processes.
struct ChainSegment
{
    int first = 0;
    int last = drevelry::numModules;
    bool polyphase = false;
};

// The four flavours in their normal and extra variants: the engine values each writes, the modules
// each switches on, its chain order, and how its chain splits between the engine that runs at the
// oversampled rate and the ones that run its phases at the base rate. Fixed once built.
class FlavorTable
{
public:
    static constexpr int numFlavors = 4;

    // Module sets by the engines' module bits.
    static uint32_t productModuleMask();
    static uint32_t polyphaseCandidateMask();
    static uint32_t saturationModuleMask();

    // Loads every flavour's texts into `engine`, whose raw values `values` point to in parameter
    // order, and splits each flavour's chain.
    void build (drevelry::DrevelProcessor& engine, const std::vector<std::atomic<float>*>& values);

    // The look-ahead mode every engine runs with, or -1 when no flavour's SQUEEZE asks for one.
    int lookaheadMode (const drevelry::DrevelProcessor& engine) const;

    const FlavorSnapshot& getSnapshot (int flavor, int extra) const noexcept
    {
        return snapshots[(size_t) flavor][(size_t) extra];
    }
    const std::vector<ChainSegment>& getSegments (int flavor) const noexcept { return segments[(size_t) flavor]; }
    uint32_t getOnMask (int flavor) const noexcept { return onMasks[(size_t) flavor]; }
    uint32_t getFullRateMask (int flavor) const noexcept { return fullRateMasks[(size_t) flavor]; }
    uint32_t getPolyphaseMask (int flavor) const noexcept { return polyphaseMasks[(size_t) flavor]; }
    const std::array<int, drevelry::numModules>& getChainOrder (int flavor) const noexcept
    {
        return chainOrders[(size_t) flavor];
    }
    bool isCrushing (int flavor) const noexcept { return crushingFlavors[(size_t) flavor]; }

private:
    void buildSnapshots (drevelry::DrevelProcessor& engine, const std::vector<std::atomic<float>*>& values);
    void splitChain (int flavor);

    std::array<std::array<FlavorSnapshot, 2>, numFlavors> snapshots;
    std::array<std::vector<ChainSegment>, numFlavors> segments;
    std::array<uint32_t, numFlavors> fullRateMasks {}, polyphaseMasks {};
    std::array<uint32_t, numFlavors> onMasks {};
    // Module indices of each flavour in chain order, and whether a flavour crushes (TEXTURE's
    // sample-rate reduction, which must run at the rate it was designed for).
    std::array<std::array<int, drevelry::numModules>, numFlavors> chainOrders {};
    std::array<bool, numFlavors> crushingFlavors {};
};
