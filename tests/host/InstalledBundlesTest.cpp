#include <gtest/gtest.h>

#include "HostedPlugin.h"

// The bundles as the install command leaves them (tests/install/installed-bundles.sh names their
// folder): each loads as a host finds it there and plays.
namespace
{
using namespace quorler::test;

TEST (InstalledBundles, EachLoadsFromWhereTheInstallPutItAndPlays)
{
    const auto folder = juce::SystemStats::getEnvironmentVariable ("QUORLER_INSTALLED_VST3_DIR", {});
    if (folder.isEmpty())
        GTEST_SKIP() << "run by tests/install/installed-bundles.sh, which installs the bundles first";

    const Layout stereo { "stereo_to_stereo", 2, 2 };
    for (const auto* name : { "Quorler.vst3", "Drevelry.vst3" })
    {
        HostedPlugin plugin (juce::File (folder).getChildFile (name).getFullPathName(), stereo, 48000.0, 256);
        ASSERT_TRUE (plugin.loaded()) << name;
        plugin.prepare (48000.0, 256);
        const auto out = plugin.play (noiseChannels (2, 4096, 3), { 256 });
        for (const auto& channel : out)
            EXPECT_TRUE (allFinite (channel)) << name;
    }
}

} // namespace
