#include <gtest/gtest.h>

#include "HostedPlugin.h"

// A host that sends a block longer than it announced when preparing: both bundles must take it
// without touching memory they do not own (the sanitised build runs these too), and sound exactly as
// the same audio sent in blocks of the announced length.
namespace
{
using namespace quorler::test;

constexpr double rate = 48000.0;
constexpr int announcedBlock = 64;
const Layout stereo { "stereo_to_stereo", 2, 2 };

struct BlockLengthCase
{
    const char* bundle;
    int timesAnnounced;
};

class HostBlockLength : public ::testing::TestWithParam<BlockLengthCase>
{
};

TEST_P (HostBlockLength, ALongerBlockSoundsAsTheSameAudioInAnnouncedBlocks)
{
    const auto& param = GetParam();
    const int longBlock = announcedBlock * param.timesAnnounced;
    // Two long blocks and an odd remainder, so that a piece ends inside the last one.
    const auto in = noiseChannels (2, 2 * longBlock + 37, 9, 0.5f);

    auto played = [&] (int block)
    {
        HostedPlugin plugin (param.bundle, stereo, rate, announcedBlock);
        EXPECT_TRUE (plugin.loaded());
        if (! plugin.loaded())
            return Channels {};
        plugin.prepare (rate, announcedBlock);
        return plugin.play (in, { block });
    };

    const auto inPieces = played (announcedBlock);
    const auto whole = played (longBlock);
    ASSERT_EQ (whole.size(), inPieces.size());
    for (size_t c = 0; c < whole.size(); ++c)
    {
        EXPECT_TRUE (allFinite (whole[c]));
        EXPECT_EQ (whole[c], inPieces[c]) << "channel " << c;
    }
}

// A host that announces no block length at all still sends blocks, of any length: they play
// without touching memory the bundle does not own, the same audio whichever way it is cut.
TEST_P (HostBlockLength, BlocksAfterAnAnnouncedLengthOfNothingPlayTheSameAudio)
{
    const auto& param = GetParam();
    // Longer than either bundle's latency, so that the audio is heard; cut at any length.
    const auto in = noiseChannels (2, 4096 + 37, 11, 0.5f);
    auto played = [&] (int block)
    {
        HostedPlugin plugin (param.bundle, stereo, rate, 0);
        EXPECT_TRUE (plugin.loaded());
        if (! plugin.loaded())
            return Channels {};
        plugin.prepare (rate, 0);
        return plugin.play (in, { block });
    };

    const auto small = played (announcedBlock);
    const auto large = played (announcedBlock * param.timesAnnounced);
    ASSERT_EQ (small.size(), large.size());
    for (size_t c = 0; c < small.size(); ++c)
    {
        EXPECT_TRUE (allFinite (large[c]));
        EXPECT_GT (rms (large[c], 0, large[c].size()), 0.01) << "channel " << c;
        EXPECT_EQ (large[c], small[c]) << "channel " << c;
    }
}

INSTANTIATE_TEST_SUITE_P (BothBundles, HostBlockLength,
                          ::testing::Values (BlockLengthCase { QUORLER_VST3_PATH, 2 }, BlockLengthCase { QUORLER_VST3_PATH, 8 },
                                             BlockLengthCase { QUORLER_VST3_PATH, 128 },
                                             BlockLengthCase { DREVELRY_VST3_PATH, 2 }, BlockLengthCase { DREVELRY_VST3_PATH, 8 },
                                             BlockLengthCase { DREVELRY_VST3_PATH, 128 }),
                          [] (const auto& testInfo)
                          {
                              return juce::String (testInfo.param.bundle).contains ("Drevelry")
                                         ? "drevelry_x" + std::to_string (testInfo.param.timesAnnounced)
                                         : "quorler_x" + std::to_string (testInfo.param.timesAnnounced);
                          });

} // namespace
