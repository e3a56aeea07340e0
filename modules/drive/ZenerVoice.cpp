#include "modules/drive/ZenerVoice.h"

#include <algorithm>

namespace drevelry
{

void ZenerVoice::prepare (double sampleRate) noexcept
{
    // A 3 Hz corner: 9.424778 is 3 pi.
    const float T = std::tan (9.424778f / (float) sampleRate);
    hpFeedback = (1.0f - T) / (1.0f + T);
    hpGain = 1.0f / (1.0f + T);
    resetState();
    calApplied = 1.0e9f;
}

void ZenerVoice::resetState() noexcept
{
    shapedPrevious = {};
    highPassPrevious = {};
}

void ZenerVoice::update (float amount, float calibration) noexcept
{
    zenerGain = std::pow (10.0f, (amount * -60.0f + 33.8f) / 20.0f);
    zenerInvGain = 1.0f / zenerGain;
    if (calibration == calApplied)
        return;

    calApplied = calibration;
    // Written so that a NaN lands on the first curve instead of reaching the integer conversion.
    const float cal = std::max (-2.0f, std::min (calibration, 5.0f));
    const float o = (cal + 2.0f) * 4.0f;
    const int n = std::min ((int) o, zenerCurveCount - 2);
    const float t = o - (float) n;
    const float* lower = zenerCurves[n];
    const float* upper = zenerCurves[n + 1];
    for (size_t k = 0; k < zenerTable.size(); ++k)
        zenerTable[k] = (1.0f - t) * lower[k] + t * upper[k];
    ++builds;
}

void ZenerVoice::process (float* left, float* right, int count, float mix) noexcept
{
    if (mix <= 0.0f)
        return;

    constexpr float lastSegment = (float) (zenerCurvePoints - 2);
    constexpr float lastPoint = (float) (zenerCurvePoints - 1);
    float* const channels[2] { left, right };
    for (size_t ch = 0; ch < 2; ++ch)
    {
        float* x = channels[ch];
        float shaped = shapedPrevious[ch], highPassed = highPassPrevious[ch];
        for (int i = 0; i < count; ++i)
        {
            // Beyond 48 times the threshold every input sits on the table's ends.
            const float u = std::asinh (std::min (std::max (x[i] * zenerInvGain, -48.0f), 48.0f) * 100.0f);
            const float m = (u * indexScale + 1.0f) * 0.5f * lastPoint;
            // Held within the table while still a float: a NaN fails both comparisons and lands on 0,
            // where converting it to an integer would be undefined.
            const float position = std::max (0.0f, std::min (m, lastPoint));
            const int index = (int) std::min (position, lastSegment);
            const float fraction = position - (float) index;
            const auto k = (size_t) index;
            const float d = (zenerTable[k] + (zenerTable[k + 1] - zenerTable[k]) * fraction) * zenerGain;

            highPassed = hpGain * (d - shaped) + hpFeedback * highPassed;
            shaped = d;
            x[i] = mix >= 1.0f ? highPassed : x[i] + (highPassed - x[i]) * mix;
        }
        shapedPrevious[ch] = shaped;
        highPassPrevious[ch] = highPassed;
    }
}

} // namespace drevelry
