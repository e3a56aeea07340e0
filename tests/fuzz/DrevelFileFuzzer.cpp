// The engine's .drevel file reader, from the file on disk: whatever its bytes, every parameter stays
// at a finite, legal value.
#include "FuzzSupport.h"
#include "PrivateFolder.h"
#include "engine/DrevelProcessor.h"

#include <cmath>

namespace
{
drevelry::DrevelProcessor* engine = nullptr;
juce::File drevelFile;
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    quorler::fuzz::initialiseFramework();
    static const drevelry::ScopedApplicationDataFolder noUserFiles { juce::File() };
    engine = new drevelry::DrevelProcessor();
    // A folder of the run's own, so that no user file is ever read or replaced.
    drevelFile = quorler::test::createPrivateFolder ("quorler-fuzz-drevel").getChildFile ("Fuzzed.drevel");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    using quorler::fuzz::require;
    require (drevelFile.replaceWithData (data, size));
    engine->loadDrevelFile (drevelFile);
    for (auto* parameter : engine->getParameters())
    {
        const float value = parameter->getValue();
        require (std::isfinite (value) && value >= 0.0f && value <= 1.0f);
    }
    return 0;
}
