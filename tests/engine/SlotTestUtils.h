#pragma once

#include "engine/EngineTestUtils.h"

#include <gtest/gtest.h>

namespace drevelry::test
{

// The clock the slot tests drive by hand, in milliseconds.
inline double& fakeNowMs()
{
    static double now = 1000.0;
    return now;
}

inline double fakeClock()
{
    return fakeNowMs();
}

// An engine without modules, so its output is its input times "out_gain" and the slot stage's gains,
// at 48 kHz on a clock the test moves.
struct SlotRig
{
    static constexpr double rate = 48000.0;
    static constexpr int block = 480; // 10 ms

    SlotRig()
    {
        engine.setMillisecondClock (&fakeClock);
        engine.prepareToPlay (rate, block);
    }

    // Plays `seconds` of a stereo 997 Hz sine of the given amplitude in 10 ms blocks, the clock moving
    // with the audio; returns the left output. The sine runs on from call to call: a jump in its phase
    // would ring in the meters' high-pass.
    std::vector<float> play (double seconds, double amplitude)
    {
        std::vector<float> x ((size_t) (seconds * rate));
        for (auto& sample : x)
            sample = (float) (amplitude * std::sin (twoPi * 997.0 * (double) sinePosition++ / rate));
        return playSignal (x, block).front();
    }

    std::array<std::vector<float>, 2> playSignal (const std::vector<float>& x, int blockSize)
    {
        std::array<std::vector<float>, 2> out { x, x };
        juce::MidiBuffer midi;
        for (size_t start = 0; start < x.size(); start += (size_t) blockSize)
        {
            const int n = (int) std::min ((size_t) blockSize, x.size() - start);
            float* channels[] { out[0].data() + start, out[1].data() + start };
            juce::AudioBuffer<float> buffer (channels, 2, n);
            engine.processBlock (buffer, midi);
            fakeNowMs() += 1000.0 * n / rate;
        }
        return out;
    }

    // Lets the host stop for long enough that a slot request switches at once.
    void idle() { fakeNowMs() += 500.0; }

    float plainValue (const juce::String& id)
    {
        auto* p = engine.parameter (id);
        return p->convertFrom0to1 (p->getValue());
    }

    DrevelProcessor engine { 0, 0 };
    long sinePosition = 0;
};

class SlotEngineTest : public ::testing::Test, public SlotRig
{
protected:
    void SetUp() override { fakeNowMs() = 1000.0; }
};

} // namespace drevelry::test
