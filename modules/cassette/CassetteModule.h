#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "modules/dsp/DesignMemo.h"
#include "modules/dsp/FirKernels.h"
#include "modules/dsp/PartitionedConvolver.h"

namespace drevelry
{

// Engine module 0: a linked-stereo two-band compander in the manner of a cassette noise-reduction
// encoder, followed by a tape response (type, quality, age) applied through minimum-phase FIRs whose
// strength follows the engine intensity sample by sample. Its latency is the compander's centre delay.
class CassetteModule
{
public:
    struct Parameters
    {
        float amount = 0.0f, brightness = 0.0f, type = 0.0f, quality = 0.0f, age = 0.0f;
    };

    // "cass_amt", "cass_bright", "cass_type", "cass_age" and "cass_quality" into the compander and the
    // tape selection; the intensity reaches the module sample by sample instead. The engine calls it
    // once per block, only while the module is on.
    void update (const Parameters&, float blockStartIntensity) noexcept;

    void prepare (double sampleRate, int maximumBlockSize, int factor);
    void prepareConvolver (double sampleRate, int factor);
    void reset() noexcept;

    void setTone() noexcept;
    void setTapeType (int type, float age, int quality) noexcept;

    // In place, intensity[i] the smoothed intensity of sample i: it drives the compander depth, and its
    // curve the strength of the tape response.
    void process (float* left, float* right, int count, const float* intensity) noexcept;

    // In place; right may be null (one channel). intensity drives the compander depth, strength the
    // tape response; either may be null, and the stored depth or tapeStrength serves instead.
    void processBlock (float* left, float* right, int count, const float* intensity, const float* strength) noexcept;
    void processCompander (float* left, float* right, int count, const float* intensity) noexcept;

    // One stereo sample at the base rate (factor 1), with the stored depth and tapeStrength.
    void processSample (float& left, float& right) noexcept;
    void processSampleCore (float& left, float& right) noexcept;

    int latencySamples() const noexcept { return compFactor * compCenter; }

    static double interpolateTable (const float* table, float x) noexcept;

    static constexpr int maxChunk = 256;
    static constexpr int historyRoom = 2048;
    static constexpr int strengthSlots = 8;

    // Compander.
    double compRate = 44100.0;
    double compBaseRate = 44100.0;
    int32_t compTaps = 255;
    int32_t compCenter = 127;
    int32_t compFactor = 1;
    std::array<FirHistoryBank, 2> compPhases;
    PartitionedConvolver compConvolver;
    // The band splitter and the two detectors' FIRs, shared by every module at the base rate.
    struct CompanderFirs
    {
        std::vector<double> band, lowDetect, highDetect;
    };
    std::shared_ptr<const CompanderFirs> companderFirs;
    std::array<FirHistory, 2> compHistory;
    std::array<double, 2> lowPower {}, highPower {};
    double lowLevel = 0.0, highLevel = 0.0, highSlowLevel = 0.0;
    float amount = 0.5f;
    float brightness = 0.5f;
    float depth = 1.0f;
    double ratio = 1.0, offsetDb = 0.0, hfOffsetDb = 0.0, slowWeight = 0.0;
    double lowPowerCoef = 0.0, highPowerCoef = 0.0, lowRelease = 0.0, highRelease = 0.0, slowRelease = 0.0;
    // The amount, brightness and rate the compander's tone was set from: a block that moves none of
    // them keeps it.
    DesignMemo<3> toneInputs;

    // Tape response.
    double tapeRate = 44100.0;
    int32_t tapeTaps = 257;
    int32_t tapeFactor = 1;
    std::array<FirHistoryBank, 2> tapePhases;
    int32_t tapeType = 1, tapeTypeApplied = -1;
    int32_t tapeQuality = 2, tapeQualityApplied = -1;
    float tapeAge = 0.0f, tapeAgeApplied = -1.0f;
    // Every entry's taps at strength slots 1..8 in one block, shared by every module at the tape rate;
    // entry e's taps at slot s start at responseOffset (e, s, tapeTaps).
    using TapeResponses = std::vector<double>;
    static std::size_t responseOffset (int entry, int slot, int taps) noexcept
    {
        return ((std::size_t) entry * strengthSlots + (std::size_t) slot - 1) * (std::size_t) taps;
    }
    std::shared_ptr<const TapeResponses> tapeResponses;
    std::vector<double> tapeBlend;                  // slot s at s x tapeTaps; slot 0 a unit impulse
    float tapeStrength = 1.0f;
    std::array<FirHistory, 2> tapeHistory;
    // A strength that settles is filtered by this convolver instead, loaded with its blend of taps.
    PartitionedConvolver tapeConvolver;

private:
    // One channel's inputs of the compander's gain stage over a chunk.
    struct BandScratch
    {
        std::array<double, maxChunk> band {}, lowDetect {}, highDetect {}, delayed {};
    };

    static std::vector<double> designFir (double baseRate, int taps, const float* freqs, const float* gains, int count,
                                          bool inDb);
    static TapeResponses designResponses (double rate, int taps);
    void processTapeChunk (float* left, float* right, int count, const float* strength) noexcept;
    // partitioned (or null) holds the settled form's convolver output where usePartitioned is set.
    void filterTape (FirHistory& history, const float* input, const int8_t* slots, const float* fractions,
                     const bool* held, const double* partitioned, const bool* usePartitioned, int count,
                     float* output) noexcept;
    const double* blendedTaps (int slot, float fraction) noexcept;
    // Follows the slot and fraction of sample index; true where the convolver should take them on.
    bool settlesAt (int index) noexcept;
    void loadSettledForm (int slot, float fraction) noexcept;
    void clearSettledForm() noexcept;
    void filterTapeSegment (float* const* channels, int channelCount, int start, int end) noexcept;
    void compandChunk (int channels, float* const* outputs, int count, const float* intensity) noexcept;
    template <int channels>
    void followLevels (int count) noexcept;
    // Also flags whether the sample holds the slot and fraction of the one before it in its phase.
    void setStrength (int index, float strength, int phase) noexcept;

    // Scratch of one chunk: the compander's per-channel FIR outputs and its levels turned gains, and the
    // tape's slots, fractions, held flags, FIR outputs and one phase's gathered samples.
    std::array<BandScratch, 2> bandScratch {};
    std::array<double, maxChunk> lowGainScratch {}, highGainScratch {}, slowLevelScratch {};
    std::array<float, maxChunk> depthScratch {};
    std::array<int8_t, maxChunk> slotScratch {};
    std::array<float, maxChunk> fractionScratch {};
    std::array<bool, maxChunk> heldScratch {};
    std::array<double, maxChunk> lowerTapScratch {}, upperTapScratch {};
    std::array<std::array<double, maxChunk>, 2> phaseBand {}, phaseLow {}, phaseHigh {};
    std::array<std::array<float, maxChunk>, 2> phaseInputs {};
    std::array<float, maxChunk> phaseInput {}, phaseOutput {};
    std::array<int8_t, maxChunk> phaseSlots {};
    std::array<float, maxChunk> phaseFractions {};
    std::array<bool, maxChunk> phaseHeld {};
    std::array<float, maxChunk> strengthScratch {};
    std::array<double, maxChunk> partitionedScratch {};
    std::array<bool, maxChunk> usePartitionedScratch {};

    // Each tape phase's last slot and fraction (slot -1: none yet), and the taps of a held blend.
    std::array<int8_t, FirHistoryBank::maxPhases> previousSlots {};
    std::array<float, FirHistoryBank::maxPhases> previousFractions {};
    std::vector<double> heldTaps;

    // The form the convolver holds (slot -1: none), the form of the latest sample and how long it
    // has lasted (capped at settleSamples), and each convolver row's samples since the form was loaded:
    // a row's output is the settled form's only once every tap has seen input from after the load.
    int8_t settledSlot = -1, runSlot = -1;
    float settledFraction = 0.0f, runFraction = 0.0f;
    int32_t runLength = 0, settleSamples = 1;
    std::array<int32_t, 2 * FirHistoryBank::maxPhases> rowSamplesSinceLoad {};
};

} // namespace drevelry
