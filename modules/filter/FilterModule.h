#pragma once


#include "modules/filter/FilterRecord.h"
#include "modules/dsp/DesignMemo.h"

namespace drevelry
{

// Engine module 20: a ladder low-pass (24 dB/octave). Its cutoff can follow TEXTURE's
// hold rate so that it removes the images the crusher creates, and above 44.1 kHz it is corrected to
// sound as it does at 44.1 kHz. Switching between filtering and passing crossfades over 10 ms.
class FilterModule
{
public:
    struct Parameters
    {
        float cutoffHz = 20000.0f;
        // The rate TEXTURE holds its samples at while FILTER follows it, else 44.1 kHz.
        double crushRateHz = 44100.0;
    };

    // cutoff = 20000 x ("flt_hz" / 20000)^intensity: intensity 0 leaves it at 20 kHz.
    void update (const Parameters&, float blockStartIntensity) noexcept;

    void prepare (double sampleRate, int maximumBlockSize, int oversamplingFactor);
    void reset() noexcept { reset (record); }
    int latencySamples() const noexcept { return 0; }
    void process (float* left, float* right, int count) { process (record, left, right, count, cutoffHz); }

    // Readies a record for the engine rate; an oversampled engine runs the filter as polyphase
    // streams at the base rate.
    static void prepareRecord (FilterRecord& record, double sampleRate, int blockSize, int factor);
    static void preparePhases (FilterRecord& record, int factor, double baseRate, int blockSize);
    static void reset (FilterRecord& record) noexcept;

    // Filters the block in place; the cap on the cutoff is 0.45 x the record's crush rate.
    static void process (FilterRecord& record, float* left, float* right, int count, double cutoffHz);

    // The design for a rate from the process-wide cache (designed and kept on first request). Takes
    // the cache's lock: preparation only, never while processing.
    static FilterDesign designForRate (double rate);
    static void designCurve (FilterDesign& design, double rate);

    // Small-signal magnitude of the ladder in dB, as the framework builds it at a resonance of
    // `resonance` and its default drive of 1.2.
    static double targetResponseDb (double frequency, double cutoffHz, double sampleRate, double resonance) noexcept;

    // The design interpolated at a requested cutoff (200 Hz to 20 kHz; outside, the end entries).
    static double fittedCutoffHz (const FilterDesign& design, double cutoffHz) noexcept;
    static FilterDesign::SectionParams sectionParamsAt (const FilterDesign& design, double cutoffHz) noexcept;

    // Runs the correction section of one stream pair (both channels) over a block, gliding its cutoff
    // over 50 ms at the design's rate.
    static void processSections (FilterSectionState& state, const FilterDesign& design, float* const* channels,
                                 int count, double cutoffHz) noexcept;

    float cutoffHz = 20000.0f;
    // The cutoff control and intensity cutoffHz was last worked out from.
    DesignMemo<2> cutoffInputs;
    FilterRecord record;
};

// The correction section's coefficients from its five parameters; both radii stay below 0.93.
void makeFilterSection (Biquad& biquad, const FilterDesign::SectionParams& params, double sampleRate) noexcept;

} // namespace drevelry
