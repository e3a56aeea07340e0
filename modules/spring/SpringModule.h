#pragma once

#include <juce_dsp/juce_dsp.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "modules/dsp/PartitionedConvolver.h"
#include "modules/dsp/SpringFiles.h"

namespace drevelry
{

enum class SpringTank : int
{
    BX20 = 0,
    Fisher,
    Furman,
    Model636
};

// The snare detector of SPRING: eight band signals in, their gated sum and the global gate out. A
// band triggers on a sharp rise of its fast envelope over its slow one and holds its gate open for
// 130 ms; the global gate opens only while two or more of the snare bands (2 to 5) trigger in the same
// sample, and holds for 130 ms after the last such sample, so a single ringing band never keys the
// spring.
class SnareDetector
{
public:
    static constexpr int numBands = 8;
    static constexpr int firstSnareBand = 2, lastSnareBand = 5;

    void prepare (double sampleRate) noexcept;
    void reset() noexcept;

    // One sample of the band signals; returns the sum of each band weighted by its own gate.
    float process (const std::array<float, numBands>& bands) noexcept;

    // Smoothed global gate, 0 closed to 1 open.
    float globalGate() const noexcept { return gate; }
    // Whether the global hold kept the gate's target open in the last sample.
    bool globalHoldOpen() const noexcept { return open; }
    // Snare bands that triggered in the last sample.
    int snareTriggers() const noexcept { return triggers; }
    int holdSamples() const noexcept { return hold; }

private:
    std::array<float, numBands> fast {}, slow {}, bandGate {};
    std::array<int32_t, numBands> bandHold {};
    int32_t globalHold = 0;
    float gate = 0.0f;
    bool open = false;
    int triggers = 0;

    float attackFast = 0, attackSlow = 0, release = 0, gateOpen = 0, gateClose = 0;
    int32_t hold = 0;
};

// A tank's impulse ready to convolve with, built whole off the audio thread, which only swaps it in.
struct SpringTankConvolution
{
    PartitionedConvolver convolver;
    int length = 0;
};

// Engine module 16: a snare-keyed spring reverb. Eight band-pass filters listen to the mid signal; the
// gated bands, shaped and soft-limited, excite a spring-tank impulse through the shared partitioned
// convolver, and the reverb is added to both channels. The impulse comes from an optional file
// "tank<N>.wav" or is synthesised from per-tank constants, the decay, tone, body and drip controls and
// the optional shape file. No latency.
class SpringModule
{
public:
    static constexpr int numTanks = 4;

    struct Parameters
    {
        int tank = 0;
        float amount = 1.0f;
        float decay = 1.0f;
        float tone = 0.0f;
        float body = 1.0f;
        float drip = 1.0f;
    };

    // One tank's row of the shape file: multipliers of decay, body and drip and an offset of tone.
    struct ShapeRow
    {
        float decay = 1.0f;
        float tone = 0.0f;
        float body = 1.0f;
        float drip = 1.0f;

        bool operator== (const ShapeRow&) const = default;
    };

    // The limits of a shape row the file may set; a line outside them is ignored as a whole.
    static constexpr float smallestMultiplier = 0.25f, largestMultiplier = 4.0f, largestToneOffset = 2.0f;
    // A larger shape file is not read at all. Its four rows take under 700 bytes even with every
    // number written to full precision; the rest leaves room for notes and rows kept for later.
    static constexpr juce::int64 largestShapeFileBytes = 4096;

    // Amount (scaled by the block-start intensity) and tank of the block.
    void update (const Parameters&, float blockStartIntensity) noexcept;

    // Sizes the scratch for the largest block, prepares the band filters and clears the detector. Drops
    // the impulses in use and waiting: a tank is built for the rate (buildTankImpulse).
    void prepare (double sampleRate, int maximumBlockSize, int oversamplingFactor);
    void reset() noexcept;
    int latencySamples() const noexcept { return 0; }

    // Serves a waiting impulse, then adds the reverb of the block to both channels in place.
    void process (float* left, float* right, int count) noexcept;

    // Reads the shape rows from a text file: every row returns to its default first, then each line
    // that parseShapeLine accepts sets its tank's row. An empty or missing file leaves the defaults, as
    // does anything but a regular file of at most largestShapeFileBytes (see readRegularFile).
    void readShapeFile (const juce::File&);
    // A line applies only when it holds exactly five numbers separated by blanks: a tank number 0 to 3
    // written as a whole number, then decay, tone, body and drip, all finite, the multipliers within
    // [smallestMultiplier, largestMultiplier] and the tone offset within +-largestToneOffset.
    static std::optional<std::pair<int, ShapeRow>> parseShapeLine (const juce::String& line);
    const ShapeRow& shapeRow (int tank) const noexcept;

    // "tank:decay:tone:body:drip" with the shape row applied, three decimals each.
    juce::String makeImpulseKey (int tank, float decay, float tone, float body, float drip) const;

    // The synthesised tank at the rate, before scaling: the same arguments always give the same samples.
    juce::AudioBuffer<float> synthesiseTank (double sampleRate, int tank, const Parameters&) const;

    // Makes the impulse of the tank: from its file when that reads as a tank (see readTankFile), else
    // synthesised, then its taps (tankTaps) and their convolution. Without queue it is in use when
    // this returns (preparation); with queue it waits in the pending slot for the next processed
    // block (the timer), which cross-fades to it from the impulse before over 50 ms.
    void buildTankImpulse (double sampleRate, int tank, const Parameters&, const juce::File& tankFile, bool queue);

    const juce::String& impulseKey() const noexcept { return key; }
    juce::int64 tankFileTime() const noexcept { return fileTime; }
    bool tankFileInUse() const noexcept { return fileInUse; }
    bool loadPending() const noexcept { return pendingLoad.load (std::memory_order_acquire) != 0; }
    // Length of the impulse the convolution runs now, 0 before the first one.
    int impulseLength() const noexcept { return currentLength.load (std::memory_order_relaxed); }
    const SnareDetector& detector() const noexcept { return snare; }

private:
    std::unique_ptr<SpringTankConvolution> makeConvolution (const TankImpulse&) const;
    void processChunk (float* left, float* right, int count) noexcept;

    std::array<ShapeRow, numTanks> shapeRows {};
    juce::String key;
    juce::int64 fileTime = 0;
    bool fileInUse = false;

    // The impulse in use and, for 50 ms after a switch, the one before it, fading out as the framework's
    // convolution faded its engines.
    std::unique_ptr<SpringTankConvolution> current, previous;
    juce::LinearSmoothedValue<float> previousGain;
    std::atomic<int> currentLength { 0 };
    std::vector<float> excitation;
    std::vector<double> currentOutput, previousOutput;
    std::array<juce::dsp::StateVariableTPTFilter<float>, SnareDetector::numBands> snareBands;
    SnareDetector snare;
    float smoothed = 0.0f, tankEnvelope = 0.0f, tankLow = 0.0f;
    float c6 = 0.0f, envelopeAttack = 0.0f, envelopeRelease = 0.0f, c2500 = 0.0f;

    // The hand-over from the timer to the audio thread: the timer fills the slot only while the flag
    // is 0 and sets it last (release); the audio thread swaps the slot in, leaving in it the impulse
    // that faded out before, for the timer to free, and clears the flag after (acquire before).
    std::unique_ptr<SpringTankConvolution> pending;
    std::atomic<int32_t> pendingLoad { 0 };

    double rate = 44100.0;
    float amount = 0.0f;
    int tank = 0;
};

} // namespace drevelry
