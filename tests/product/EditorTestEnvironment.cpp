#include <gtest/gtest.h>

#include "editor/QuorlerEditor.h"

namespace
{
// Every editor opened by the product tests keeps its window sizes in a folder of its own, never in
// the user's settings.
class EditorSettingsFolder : public ::testing::Environment
{
public:
    void SetUp() override
    {
        folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                     .getNonexistentChildFile ("quorler-tests-settings", {}, false);
        folder.createDirectory();
        redirectEditorSettingsFolder (folder);
    }

    void TearDown() override
    {
        redirectEditorSettingsFolder (std::nullopt);
        folder.deleteRecursively();
    }

private:
    juce::File folder;
};

[[maybe_unused]] const auto* const environment = ::testing::AddGlobalTestEnvironment (new EditorSettingsFolder);
} // namespace
