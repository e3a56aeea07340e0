#include "modules/SqueezeModule.h"

namespace drevelry
{

void SqueezeModule::prepare (int latencySamples)
{
    latency = latencySamples;
    lookahead.setSlots (latency + 1);
}

void SqueezeModule::resetMainVoice()
{
    lookahead.clear();
}

void SqueezeModule::process (float* left, float* right, int n)
{
    lookahead.processBlock (left, right, n, latency);
}

} // namespace drevelry
