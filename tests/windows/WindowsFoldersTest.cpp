/*
 * Checks that the preset folder, the default preset file, the editor settings file and the
 * spring-file folder all resolve under the Music and roaming application-data folders that the
 * Windows shell reports. It compares full path names only and creates nothing.
 */
#include <gtest/gtest.h>

#include "editor/QuorlerEditor.h"
#include "modules/dsp/SpringFiles.h"
#include "plugin/PresetFiles.h"

#include <shlobj.h>

// Where the product keeps its files on Windows, against the folders the shell itself reports.
namespace
{
juce::File shellFolder (int csidl)
{
    WCHAR path[MAX_PATH] {};
    // On failure this returns an empty File, so the isDirectory assertions below stop the test
    // before any path is compared.
    if (! SHGetSpecialFolderPathW (nullptr, path, csidl, FALSE))
        return {};
    return juce::File (juce::String (path));
}

TEST (WindowsFolders, PresetsSettingsAndSpringFilesLiveInTheShellsFolders)
{
    const auto music = shellFolder (CSIDL_MYMUSIC);
    const auto appData = shellFolder (CSIDL_APPDATA);
    ASSERT_TRUE (music.isDirectory()) << music.getFullPathName();
    ASSERT_TRUE (appData.isDirectory()) << appData.getFullPathName();

    const auto quorlerFolder = music.getChildFile ("Norvane").getChildFile ("Quorler");
    EXPECT_EQ (getPresetFolder().getFullPathName(), quorlerFolder.getChildFile ("Presets").getFullPathName());
    EXPECT_EQ (getDefaultPresetFile().getFullPathName(), quorlerFolder.getChildFile ("Default.qrpreset").getFullPathName());
    EXPECT_EQ (editorSettingsFile().getFullPathName(),
               appData.getChildFile ("Norvane").getChildFile ("Quorler.settings").getFullPathName());
    // The spring files sit under an Application Support folder inside roaming app data, not beside
    // the editor settings.
    EXPECT_EQ (drevelry::springFolder().getFullPathName(),
               appData.getChildFile ("Application Support").getChildFile ("Drevelry").getFullPathName());
}
} // namespace
