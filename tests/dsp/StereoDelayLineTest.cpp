#include <gtest/gtest.h>

#include "modules/dsp/StereoDelayLine.h"

#include <vector>

using drevelry::StereoDelayLine;

namespace
{
std::vector<float> ramp (int n, float start)
{
    std::vector<float> values ((size_t) n);
    for (int i = 0; i < n; ++i)
        values[(size_t) i] = start + (float) i;
    return values;
}
} // namespace

// The block path must give what the sample path gives, whatever the delay, block length and the index
// a previous (longer) delay left, including blocks longer than the ring and delays that change; a block
// only pushed in must leave the ring as the sample path does.
TEST (StereoDelayLine, BlocksDelayExactlyAsSampleBySample)
{
    struct Case
    {
        int slots;
        std::vector<int> delays; // one per block
        int blockLength;
    };
    const Case cases[] {
        { 65, { 64, 64, 64, 64, 64 }, 32 },   // blocks shorter than the ring
        { 20, { 19, 19, 19 }, 64 },           // blocks several rings long
        { 101, { 100, 17, 17, 60, 100 }, 45 }, // the delay shrinks below the index and grows again
        { 40, { 5, 39, 3, 39 }, 23 },         // short delays take the sample loop
        { 17, { 16, 16, 16 }, 1 },            // one sample at a time
        { 33, { 32, 0, 32 }, 16 },            // no delay passes the block unchanged
    };
    for (const auto& c : cases)
    {
        StereoDelayLine byBlock, bySample, byPush;
        byBlock.setSlots (c.slots);
        bySample.setSlots (c.slots);
        byPush.setSlots (c.slots);
        float start = 1.0f;
        for (const int delay : c.delays)
        {
            auto left = ramp (c.blockLength, start), right = ramp (c.blockLength, -start);
            auto expectedLeft = left, expectedRight = right;
            start += (float) c.blockLength;

            byPush.pushBlock (left.data(), right.data(), c.blockLength, delay);
            byBlock.processBlock (left.data(), right.data(), c.blockLength, delay);
            for (int i = 0; i < c.blockLength; ++i)
                bySample.process (expectedLeft[(size_t) i], expectedRight[(size_t) i], delay);

            EXPECT_EQ (left, expectedLeft) << "slots " << c.slots << ", delay " << delay;
            EXPECT_EQ (right, expectedRight) << "slots " << c.slots << ", delay " << delay;
            EXPECT_EQ (byBlock.writeIndex, bySample.writeIndex);
            EXPECT_EQ (byBlock.left, bySample.left);
            EXPECT_EQ (byPush.writeIndex, bySample.writeIndex);
            EXPECT_EQ (byPush.left, bySample.left);
            EXPECT_EQ (byPush.right, bySample.right);
        }
    }
}
