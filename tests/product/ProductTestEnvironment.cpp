#include <gtest/gtest.h>

#include "editor/QuorlerEditor.h"
#include "PrivateFolder.h"
#include "plugin/PresetFiles.h"

namespace
{
// Every product test runs against an empty music folder and an editor settings folder of its own,
// never the user's presets or window sizes.
class PrivateUserFolders : public ::testing::Environment
{
public:
    void SetUp() override
    {
        folder = quorler::test::createPrivateFolder ("quorler-tests");
        ASSERT_TRUE (folder.isDirectory());
        folder.getChildFile ("Music").createDirectory();
        folder.getChildFile ("Settings").createDirectory();
        redirectMusicFolder (folder.getChildFile ("Music"));
        redirectEditorSettingsFolder (folder.getChildFile ("Settings"));
    }

    void TearDown() override
    {
        redirectMusicFolder (std::nullopt);
        redirectEditorSettingsFolder (std::nullopt);
        folder.deleteRecursively();
    }

private:
    juce::File folder;
};

[[maybe_unused]] const auto* const environment = ::testing::AddGlobalTestEnvironment (new PrivateUserFolders);
} // namespace
