#pragma once


#include "modules/dsp/TanhKnee.h"

namespace drevelry
{

// Engine module 9: drive into a blend of a hard clip at +-1 and a normalised tanh, then a trim. The
// intensity scales the drive and trim in dB and the knee's distance from a hard clip, so at
// intensity 0 the module is a unity-gain safety clip.
class FinisherModule
{
public:
    struct Parameters
    {
        bool on = false;
        float driveDb = 0.0f, knee = 0.0f, trimDb = 0.0f;
    };

    // Memoryless: nothing to prepare or clear.
    void prepare (double, int, int) noexcept {}
    void reset() noexcept {}

    // Once per block: drive, knee and trim.
    void update (const Parameters& p, float) noexcept { design (p.on, p.driveDb, p.knee, p.trimDb); }
    void design (bool isOn, float driveDbIn, float kneeIn, float trimDbIn) noexcept;
    int latencySamples() const noexcept { return 0; }

    // intensity[i] is the smoothed intensity of sample i.
    void process (float* left, float* right, int count, const float* intensity) const noexcept;
    void processSample (float& left, float& right, float u) const noexcept;

    bool on = false;
    float driveDb = 12.0f, driveGain = 1.0f;
    float trimDb = -9.0f, trimGain = 1.0f;
    float knee = 0.35f;
};

} // namespace drevelry
