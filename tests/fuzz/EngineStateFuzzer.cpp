// The state a host hands back to the engine: whatever the bytes, every parameter stays finite and
// legal, and the next block of audio comes out finite.
#include "FuzzSupport.h"
#include "engine/DrevelProcessor.h"

#include <cmath>

namespace
{
constexpr int block = 64;
drevelry::DrevelProcessor* engine = nullptr;
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    quorler::fuzz::initialiseFramework();
    // The engine's spring would read the user's spring files; a fuzz run reads none.
    static const drevelry::ScopedApplicationDataFolder noUserFiles { juce::File() };
    // Prepared here, outside the time limit each input has; kept for the whole run.
    engine = new drevelry::DrevelProcessor();
    engine->prepareToPlay (48000.0, block);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    using quorler::fuzz::require;
    engine->setStateInformation (data, (int) size);
    for (auto* parameter : engine->getParameters())
    {
        const float value = parameter->getValue();
        require (std::isfinite (value) && value >= 0.0f && value <= 1.0f);
    }

    quorler::fuzz::requireFiniteBlock (*engine, block);
    return 0;
}
