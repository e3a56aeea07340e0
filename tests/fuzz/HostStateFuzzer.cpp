// The state a host hands back to the product: whatever the bytes, the parameters stay finite and
// the next block of audio comes out finite.
#include "FuzzSupport.h"
#include "plugin/PresetFiles.h"
#include "plugin/QuorlerProcessor.h"

#include <cmath>

namespace
{
constexpr int block = 64;
QuorlerProcessor* processor = nullptr;
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    quorler::fuzz::initialiseFramework();
    // No music folder: the instance never reads the user's default preset.
    redirectMusicFolder (juce::File());
    // Prepared here, outside the time limit each input has; kept for the whole run.
    processor = new QuorlerProcessor();
    processor->prepareToPlay (48000.0, block);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    using quorler::fuzz::require;
    processor->setStateInformation (data, (int) size);
    for (auto* parameter : processor->getParameters())
        require (std::isfinite (parameter->getValue()));

    quorler::fuzz::requireFiniteBlock (*processor, block);
    return 0;
}
