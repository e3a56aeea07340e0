#include "modules/PunchModule.h"

#include <algorithm>
#include <cmath>

namespace drevelry
{

void PunchModule::prepare (double sampleRate)
{
    rate = sampleRate;
    lead = (int32_t) std::clamp (std::round (sampleRate * 0.0027323999404907226), 1.0, 2047.0);
    lookahead.setSlots (lead + 1);
}

void PunchModule::reset()
{
    lookahead.clear();
}

void PunchModule::process (float* const* channels, int n, float, float, float)
{
    lookahead.processBlock (channels[0], channels[1], n, lead);
}

} // namespace drevelry
