#include "modules/OmniVoice.h"

#include <algorithm>
#include <cmath>

namespace drevelry
{

void OmniVoice::prepare (double sampleRate)
{
    rate = sampleRate;
    decimation = std::max (1, (int32_t) std::lround (sampleRate / 44100.0 * 4.0));
    voiceLatency = std::max (0, (int32_t) std::lround (sampleRate / 44100.0 * 22.0));
}

} // namespace drevelry
