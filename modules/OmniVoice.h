#pragma once

#include <cstdint>

namespace drevelry
{

// SQUEEZE's Omni voice. The engine reads its own look-ahead when it caps SQUEEZE's latency.
class OmniVoice
{
public:
    void prepare (double sampleRate);

    double rate = 44100.0;
    int32_t decimation = 4;
    int32_t voiceLatency = 22;
};

} // namespace drevelry
