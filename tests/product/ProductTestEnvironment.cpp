#include <gtest/gtest.h>

#include "plugin/PresetFiles.h"

namespace
{
// Every product test runs against an empty music folder of its own, never the user's presets.
class EmptyMusicFolder : public ::testing::Environment
{
public:
    void SetUp() override
    {
        folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                     .getNonexistentChildFile ("quorler-tests-music", {}, false);
        folder.createDirectory();
        redirectMusicFolder (folder);
    }

    void TearDown() override
    {
        redirectMusicFolder (std::nullopt);
        folder.deleteRecursively();
    }

private:
    juce::File folder;
};

[[maybe_unused]] const auto* const environment = ::testing::AddGlobalTestEnvironment (new EmptyMusicFolder);
} // namespace
