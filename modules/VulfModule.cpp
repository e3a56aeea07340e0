#include "modules/VulfModule.h"

#include <algorithm>
#include <cmath>

namespace drevelry
{

void VulfModule::prepare (double sampleRate, int oversamplingFactor)
{
    rate = sampleRate;
    factor = std::max (1, oversamplingFactor);
    lookahead = std::max (1, (int32_t) std::lround (sampleRate / 44100.0 * 16.0));
    delayRing.setSlots (lookahead + 1);
}

void VulfModule::reset()
{
    delayRing.clear();
}

void VulfModule::process (float* left, float* right, int n)
{
    delayRing.processBlock (left, right, n, lookahead);
}

} // namespace drevelry
