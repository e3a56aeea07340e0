#include "EditorTestSupport.h"

#include <cmath>

namespace
{
using namespace quorler::editortest;

TEST_F (EditorFixture, StartsSlowWithPointersAtTheParameters)
{
    EXPECT_EQ (editor->getTimerInterval(), 33);
    EXPECT_FALSE (editor->animating);

    setPlain (processor, "input", -6.0f);
    setPlain (processor, "output", 12.0f);
    setPlain (processor, "mix", 0.3f);
    QuorlerEditor reopened (processor);
    EXPECT_FLOAT_EQ (reopened.displayInput, 0.25f);
    EXPECT_FLOAT_EQ (reopened.displayOutput, 1.0f);
    EXPECT_FLOAT_EQ (reopened.displayMix, 0.3f);
}

TEST_F (EditorFixture, ClockStepsAreBounded)
{
    struct Tick
    {
        double now, expectedTime;
    };
    const Tick ticks[] {
        { 50.0, 1.0 / 30.0 },          // the first tick counts as one thirtieth of a second
        { 50.02, 1.0 / 30.0 + 0.02 },
        { 50.52, 1.0 / 30.0 + 0.12 },  // half a second late counts as 0.1 s
        { 50.40, 1.0 / 30.0 + 0.12 },  // a clock going backwards counts as 0
        { 50.43, 1.0 / 30.0 + 0.15 },
    };
    for (const auto& tick : ticks)
    {
        editor->advanceAnimation (tick.now);
        EXPECT_NEAR (editor->animationTime, tick.expectedTime, 1e-9) << tick.now;
    }
}

TEST_F (EditorFixture, PointersGlideAndTheTimerSpeedsUpWhileTheyMove)
{
    // Automation moves input from 0 dB to +12 dB: the target jumps from 0.5 to 1.
    setPlain (processor, "input", 12.0f);
    editor->advanceAnimation (10.0);
    const auto firstStep = 1.0 - std::exp (-(1.0 / 30.0) / 0.018); // 0.843 of the distance
    EXPECT_NEAR (editor->displayInput, 0.5 + 0.5 * firstStep, 1e-5);
    EXPECT_TRUE (editor->animating);
    EXPECT_EQ (editor->getTimerInterval(), 16);

    auto previousGap = 1.0f - editor->displayInput;
    double now = 10.0;
    while (editor->displayInput != 1.0f)
    {
        now += 0.016;
        editor->advanceAnimation (now);
        const auto gap = 1.0f - editor->displayInput;
        if (gap > 0.0f)
        {
            EXPECT_NEAR (gap / previousGap, std::exp (-0.016 / 0.018), 1e-3);
            EXPECT_EQ (editor->getTimerInterval(), 16);
        }
        previousGap = gap;
        ASSERT_LT (now, 11.0);
    }
    // Within 0.002 the pointer snaps onto its target and the timer slows down again.
    EXPECT_FALSE (editor->animating);
    EXPECT_EQ (editor->getTimerInterval(), 33);
    EXPECT_FLOAT_EQ (editor->displayOutput, 0.5f);
    EXPECT_FLOAT_EQ (editor->displayMix, 1.0f);
}

TEST_F (EditorFixture, MeterTakesEachPeakOnceAndDecays)
{
    processor.raiseTransientPeak (0.6f);
    double now = 5.0;
    editor->advanceAnimation (now);
    EXPECT_FLOAT_EQ (editor->meterLevel, 0.6f);
    EXPECT_EQ (processor.getTransientPeak(), 0.0f) << "taken and cleared";

    for (int tick = 1; tick <= 30; ++tick)
    {
        now += 1.0 / 30.0;
        editor->advanceAnimation (now);
        if (tick == 12)
        {
            EXPECT_GT (editor->meterLevel, 0.04f);
        }
        if (tick == 13)
        {
            EXPECT_LT (editor->meterLevel, 0.04f) << "below the bar's glow threshold after 13 ticks";
        }
    }
    EXPECT_NEAR (editor->meterLevel, 0.6 * std::pow (0.8, 30.0), 1e-5);

    // A smaller peak does not pull the level down; a larger one replaces it.
    editor->meterLevel = 0.5f;
    processor.raiseTransientPeak (0.2f);
    editor->advanceAnimation (now);
    EXPECT_FLOAT_EQ (editor->meterLevel, 0.5f) << "no time passed";
    processor.raiseTransientPeak (0.9f);
    editor->advanceAnimation (now + 1.0 / 30.0);
    EXPECT_FLOAT_EQ (editor->meterLevel, 0.9f);
}
} // namespace
