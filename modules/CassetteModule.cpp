/*
 * Delays both channels by the compander's centre delay: prepare sizes it from the oversampling
 * factor and the base rate, reset clears it, and processBlock runs it one sample at a time.
 */
#include "modules/CassetteModule.h"

#include <algorithm>
#include <cmath>

namespace drevelry
{

void CassetteModule::prepare (double sampleRate, int factor)
{
    compFactor = std::max (1, factor);
    compRate = sampleRate;
    compBaseRate = sampleRate / compFactor;
    // Odd length keeps the splitter linear-phase with an integer centre delay.
    compTaps = (int32_t) std::lround (compBaseRate * 255.0 / 44100.0) | 1;
    // For example, at 48 kHz with factor 1, 277.6 rounds to 278, OR 1 gives 279 taps, and the
    // centre is 139.
    compCenter = (compTaps - 1) / 2;
    centreDelay.setSlots (latencySamples() + 1);
}

void CassetteModule::reset()
{
    centreDelay.clear();
}

void CassetteModule::processBlock (float* left, float* right, int count, const float*, const float*)
{
    for (int i = 0; i < count; ++i)
    {
        float unused = 0.0f;
        centreDelay.process (left[i], right != nullptr ? right[i] : unused);
    }
}

} // namespace drevelry
