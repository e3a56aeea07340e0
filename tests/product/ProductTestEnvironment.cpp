#include <gtest/gtest.h>

#include "editor/QuorlerEditor.h"
#include "PrivateFolder.h"
#include "plugin/PresetFiles.h"
#include "product/ProductTestEnvironment.h"

namespace
{
juce::File processFolder;

// Every product test runs against an empty music folder and an editor settings folder of its own,
// never the user's presets or window sizes.
class PrivateUserFolders : public ::testing::Environment
{
public:
    void SetUp() override
    {
        processFolder = quorler::test::createPrivateFolder ("quorler-tests");
        ASSERT_TRUE (processFolder.isDirectory());
        processFolder.getChildFile ("Music").createDirectory();
        processFolder.getChildFile ("Settings").createDirectory();
        redirectMusicFolder (processFolder.getChildFile ("Music"));
        redirectEditorSettingsFolder (processFolder.getChildFile ("Settings"));
    }

    void TearDown() override
    {
        redirectMusicFolder (std::nullopt);
        redirectEditorSettingsFolder (std::nullopt);
        processFolder.deleteRecursively();
    }
};

[[maybe_unused]] const auto* const environment = ::testing::AddGlobalTestEnvironment (new PrivateUserFolders);
} // namespace

juce::File quorler::test::processMusicFolder() { return processFolder.getChildFile ("Music"); }
