// Both preset readers on the same file: the lenient one behind the preset list and the strict one
// behind the user's default preset. Whatever the bytes, what they hand on is finite and in range.
#include "FuzzSupport.h"
#include "PrivateFolder.h"
#include "plugin/PresetFiles.h"

#include <cmath>

namespace
{
using quorler::fuzz::require;

void requireUsable (const PresetData& preset)
{
    const auto within = [] (float value, float lowest, float highest) {
        return std::isfinite (value) && value >= lowest && value <= highest;
    };
    require (preset.flavor >= 0 && preset.flavor <= 3);
    require (preset.os >= 0 && preset.os <= 2);
    require (within (preset.lever, 0.0f, 1.0f));
    require (within (preset.input, -12.0f, 12.0f));
    require (within (preset.output, -12.0f, 12.0f));
    require (within (preset.mix, 0.0f, 1.0f));
}

juce::File presetFile;
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    quorler::fuzz::initialiseFramework();
    // A music folder of the run's own, so that no real preset is ever read or replaced.
    const auto music = quorler::test::createPrivateFolder ("quorler-fuzz-music");
    redirectMusicFolder (music);
    presetFile = getDefaultPresetFile();
    presetFile.getParentDirectory().createDirectory();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    require (presetFile.replaceWithData (data, size));

    PresetData listed;
    if (parsePresetFile (presetFile, listed))
        requireUsable (listed);

    PresetData fallback;
    if (fallback.loadDefault())
        requireUsable (fallback);
    return 0;
}
