#include <gtest/gtest.h>

#include "modules/dsp/DesignMemo.h"

#include <limits>

using drevelry::DesignMemo;

TEST (DesignMemo, DesignsAgainExactlyWhenAnInputChangesBitForBit)
{
    // Every slot matters, including a sign of zero (which a design may keep) and an int among doubles.
    struct Case { int slot; double value; };
    const Case cases[] { { 0, 48001.0 }, { 1, 0.5000001 }, { 2, -0.0 }, { 3, 4.0 } };
    for (const auto& c : cases)
    {
        DesignMemo<4> memo;
        EXPECT_TRUE (memo.changed (48000.0, 0.5, 0.0, 3));
        EXPECT_FALSE (memo.changed (48000.0, 0.5, 0.0, 3));

        double inputs[] { 48000.0, 0.5, 0.0, 3.0 };
        inputs[c.slot] = c.value;
        EXPECT_TRUE (memo.changed (inputs[0], inputs[1], inputs[2], inputs[3])) << c.slot;
        EXPECT_FALSE (memo.changed (inputs[0], inputs[1], inputs[2], inputs[3])) << c.slot;
    }
}

TEST (DesignMemo, TheSameNaNIsTheSameInput)
{
    // A design made from a NaN is as deterministic as any other, so it stands while the NaN does.
    DesignMemo<2> memo;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    EXPECT_TRUE (memo.changed (nan, 2.0f));
    EXPECT_FALSE (memo.changed (nan, 2.0f));
    EXPECT_TRUE (memo.changed (1.0f, 2.0f));
}
