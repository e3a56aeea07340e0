/*
 * Tests the compare slots of DrevelProcessor, together with the K-weighting and loudness metering
 * that drive each slot's level match. Most cases use the SlotEngineTest fixture. Its helpers feed
 * signal through the engine, and its fakeNowMs clock lets idle and timeout rules be reached
 * without real waiting. A switch requested while audio runs is carried across later blocks and
 * finished by pollSlotSwitch, so several tests alternate processing with polling. The last case
 * instead runs processBlock on a second thread, while the test thread requests switches, stores
 * slots and changes parameters.
 */
#include <gtest/gtest.h>

#include "engine/SlotTestUtils.h"

#include <atomic>
#include <climits>
#include <thread>

namespace drevelry::test
{
namespace
{

TEST (KWeighting, CoefficientsMatchThePublishedValues)
{
    // ITU-R BS.1770 gives the 48 kHz sections; the 44.1 kHz ones are those of the EBU R 128
    // reference implementation (libebur128) at that rate.
    struct Case
    {
        double rate;
        // Each section holds b0, b1, b2, a1 and a2 as the engine reports them; the high-pass
        // numerators are exactly 1, -2, 1.
        KWeightCoefficients shelf, highPass;
    };
    const Case cases[] {
        { 48000.0,
          { 1.53512485958697, -2.69169618940638, 1.19839281085285, -1.69065929318241, 0.73248077421585 },
          { 1.0, -2.0, 1.0, -1.99004745483398, 0.99007225036621 } },
        { 44100.0,
          { 1.5308412300503478, -2.6509799951547297, 1.1690790799215869, -1.6636551132560204, 0.7125954280732254 },
          { 1.0, -2.0, 1.0, -1.9891696736297957, 0.9891990357870394 } },
    };

    for (const auto& c : cases)
    {
        // A fresh engine for each rate, so the coefficients read back are the ones prepareToPlay
        // computed for c.rate alone.
        DrevelProcessor engine (0, 0);
        engine.prepareToPlay (c.rate, 512);
        // A tolerance of 1e-12 requires agreement to double precision, not merely a filter that
        // sounds alike.
        const auto expectSection = [&] (const KWeightCoefficients& got, const KWeightCoefficients& want) {
            EXPECT_NEAR (got.b0, want.b0, 1e-12) << c.rate;
            EXPECT_NEAR (got.b1, want.b1, 1e-12) << c.rate;
            EXPECT_NEAR (got.b2, want.b2, 1e-12) << c.rate;
            EXPECT_NEAR (got.a1, want.a1, 1e-12) << c.rate;
            EXPECT_NEAR (got.a2, want.a2, 1e-12) << c.rate;
        };
        expectSection (engine.getKWeightShelf(), c.shelf);
        expectSection (engine.getKWeightHighPass(), c.highPass);
    }
}

TEST_F (SlotEngineTest, FullScaleStereoSineReadsZeroLufsAfterASecond)
{
    // After 0.9 s the meter still reads -1000, the value reported before a full second has been
    // measured, and no level match is offered.
    play (0.9, 1.0);
    EXPECT_EQ (engine.getSlotLoudness (0), -1000.0f);
    EXPECT_EQ (engine.getSlotLevelMatchDb (0), 0.0f);

    // Another 0.6 s makes 1.5 s in all. A full-scale sine on both channels must then read 0 LUFS
    // within 0.05, while slot B, never played, still reads -1000.
    play (0.6, 1.0);
    EXPECT_NEAR (engine.getSlotLoudness (0), 0.0f, 0.05f);
    EXPECT_EQ (engine.getSlotLoudness (1), -1000.0f);
}

// Each slot plays a sine through its own output gain, at 0, -10 and -30 LUFS; D is never measured.
TEST_F (SlotEngineTest, LevelMatchBringsEachSlotToTheQuietest)
{
    // A: 0 dB gain at amplitude 1 gives 0 LUFS. B: -10 dB gain gives -10 LUFS. C: -20 dB gain on a
    // sine at 10^-0.5, itself -10 dB, gives -30 LUFS.
    const float outGainDb[] { 0.0f, -10.0f, -20.0f };
    const double amplitude[] { 1.0, 1.0, std::pow (10.0, -0.5) };
    for (int slot = 0; slot < 3; ++slot)
    {
        // Going idle first lets the request switch at once instead of fading, so the assert on the
        // active slot holds straight after it.
        idle();
        engine.requestSlot (slot);
        ASSERT_EQ (engine.getActiveSlot(), slot);
        setParameter (engine, "out_gain", outGainDb[slot]);
        play (0.1, amplitude[slot]);
        // A new document starts the slot's measurement afresh instead of going on from the copy.
        engine.setDocumentInfo ("Slot", {}, true);
        // 1.2 s after the restart clears the one-second threshold.
        play (1.2, amplitude[slot]);
    }

    // clamp(quietest - own, -24, 0); below a second of measurement, no match.
    const float expected[] { -24.0f, -20.0f, 0.0f, 0.0f };
    // Worked through: the quietest is -30. A gets clamp(-30 - 0) = -24, clamped from -30. B gets
    // -30 - (-10) = -20. C is the quietest and gets 0, and D, never measured, reads 0.
    for (int slot = 0; slot < numCompareSlots; ++slot)
        EXPECT_NEAR (engine.getSlotLevelMatchDb (slot), expected[slot], 0.1f) << slot;

    // With Loud Match on, slot A comes down by 24 dB within half a second (a 100 ms glide).
    idle();
    engine.requestSlot (0);
    engine.setLoudMatch (true);
    // The last 4800 samples, 0.1 s, lie well past the glide. A full-scale sine has an RMS of -3.01
    // dB, so with A lowered by 24 dB it must read -27.01 dB.
    const auto out = play (1.0, 1.0);
    EXPECT_NEAR (rmsDb (out, out.size() - 4800, out.size()), -3.01 - 24.0, 0.1);
}

// A slot request with the host playing: 5 ms raised-cosine fade-out, 10 ms of silence once the switch
// is applied, 5 ms fade-in, all driven by the audio thread; the timer polls every 5 ms.
TEST_F (SlotEngineTest, FadeTimelineAt48k)
{
    const int step = 48; // 1 ms
    // 20 ms of steady signal first, so the request below arrives while audio is running and must
    // fade rather than jump.
    playSignal (std::vector<float> (20 * step, 1.0f), step);
    engine.requestSlot (1);
    // The request only starts the fade; the active slot stays put until blocks and polls carry the
    // switch on.
    EXPECT_EQ (engine.getSlotFadeState(), 1);

    std::vector<float> gain;
    size_t switchedAt = 0;
    // 40 blocks of 1 ms on a constant 1.0 input record the per-sample gain, with a poll after
    // every fifth block. switchedAt is the sample count at which slot 1 is first seen active.
    for (int k = 1; k <= 40; ++k)
    {
        const auto out = playSignal (std::vector<float> ((size_t) step, 1.0f), step).front();
        gain.insert (gain.end(), out.begin(), out.end());
        if (k % 5 == 0)
            engine.pollSlotSwitch();
        if (switchedAt == 0 && engine.getActiveSlot() == 1)
            switchedAt = gain.size();
    }
    EXPECT_EQ (engine.getSlotFadeState(), 0);
    ASSERT_GT (switchedAt, 0u);

    // Index of the first sample at or after from that satisfies predicate, or gain.size() if none
    // does.
    const auto firstFrom = [&] (size_t from, auto predicate) {
        return (size_t) (std::find_if (gain.begin() + (long) from, gain.end(), predicate) - gain.begin());
    };
    // Three boundaries: the first silent sample, the first non-silent sample after it, and the
    // first sample back at full gain.
    const size_t silentFrom = firstFrom (0, [] (float g) { return g == 0.0f; });
    const size_t silentTo = firstFrom (silentFrom, [] (float g) { return g > 0.0f; });
    const size_t fullFrom = firstFrom (silentTo, [] (float g) { return g == 1.0f; });

    // Out: 240 steps, the last of them silent; silence until the switch, then 480 samples more; in: 240
    // steps, the last at full gain.
    EXPECT_NEAR ((double) silentFrom + 1.0, 240.0, 1.0);
    EXPECT_LE (silentFrom, switchedAt);
    // Exactly 480 samples of silence, 10 ms at 48 kHz, must follow the switch before the fade-in
    // starts.
    EXPECT_EQ (silentTo - switchedAt, 480u);
    EXPECT_NEAR ((double) (fullFrom - silentTo) + 1.0, 240.0, 1.0);
    // Sample 119 lies halfway through a 240-sample raised-cosine fade, so the gain there is 0.5 on
    // both the way out and the way in.
    EXPECT_NEAR (gain[119], 0.5f, 0.01f);
    EXPECT_NEAR (gain[silentTo + 119], 0.5f, 0.01f);
    // Both ramps must be strictly monotone: each fade-out sample below the one before it, each
    // fade-in sample above it.
    for (size_t i = 1; i < silentFrom; ++i)
        EXPECT_LT (gain[i], gain[i - 1]) << i;
    for (size_t i = silentTo + 1; i < fullFrom; ++i)
        EXPECT_GT (gain[i], gain[i - 1]) << i;
    // Once the fade-in ends, every remaining sample must be exactly unity, with no overshoot or
    // leftover ramp.
    for (size_t i = fullFrom; i < gain.size(); ++i)
        ASSERT_EQ (gain[i], 1.0f) << i;
}

TEST_F (SlotEngineTest, SwitchesAtOnceWhenIdleAndWithin200MsWhilePlaying)
{
    play (0.1, 0.5);
    // 101 ms with no audio on the fake clock makes the engine idle, so the request switches by
    // itself and leaves no fade.
    fakeNowMs() += 101.0;
    engine.requestSlot (1);
    EXPECT_EQ (engine.getActiveSlot(), 1);
    EXPECT_EQ (engine.getSlotFadeState(), 0);

    // Blocks of one sample, 1 ms apart: the audio runs but would need 240 of them to fade out.
    play (0.1, 0.5);
    engine.requestSlot (2);
    const double requestedMs = fakeNowMs();
    std::vector<float> one { 0.5f };
    // Each pass plays one sample and advances the clock by 1 ms, so finishing the fade-out would
    // take 240 ms. The switch must still land on a poll before 201 ms have passed.
    while (engine.getActiveSlot() == 1)
    {
        ASSERT_LE (fakeNowMs() - requestedMs, 201.0);
        playSignal (one, 1);
        fakeNowMs() += 1.0;
        engine.pollSlotSwitch();
    }
    // The switch is forced only once more than 200 ms have passed, and the fade state must then
    // read 3 rather than 0.
    EXPECT_GT (fakeNowMs() - requestedMs, 200.0);
    EXPECT_EQ (engine.getSlotFadeState(), 3);
}

TEST_F (SlotEngineTest, EmptySlotTakesTheCurrentSettingAndSwitchingBackRestoresIt)
{
    // Counts the parameter change gestures the engine announces to its listeners.
    struct GestureCounter : juce::AudioProcessorListener
    {
        int gestures = 0;
        void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
        void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int) override { ++gestures; }
    } counter;
    engine.addListener (&counter);

    setParameter (engine, "out_gain", -3.0f);
    engine.setDocumentInfo ("Aye", "/tmp/Aye.drevel", false);
    play (1.2, 1.0);
    idle();
    // Switching while idle into empty slot B copies A's setting, document name and loudness
    // reading, and begins no gesture.
    engine.requestSlot (1);
    EXPECT_EQ (engine.getActiveSlot(), 1);
    EXPECT_FLOAT_EQ (plainValue ("out_gain"), -3.0f);
    EXPECT_EQ (engine.getDocumentName(), "Aye");
    EXPECT_EQ (engine.getSlotLoudness (1), engine.getSlotLoudness (0));
    EXPECT_GT (engine.getSlotLoudness (1), -10.0f);
    EXPECT_EQ (counter.gestures, 0);
    // Only A and B now hold a setting; C and D stay empty.
    for (int slot = 0; slot < numCompareSlots; ++slot)
        EXPECT_EQ (engine.isSlotEmpty (slot), slot >= 2) << slot;

    // Edit B to -9 dB under another name, then return to A. A's -3 dB, name and file come back
    // with exactly one gesture, and A reads as unmodified.
    setParameter (engine, "out_gain", -9.0f);
    engine.setDocumentInfo ("Bee", {}, false);
    engine.requestSlot (0);
    EXPECT_FLOAT_EQ (plainValue ("out_gain"), -3.0f);
    EXPECT_EQ (engine.getDocumentName(), "Aye");
    EXPECT_EQ (engine.getDocumentFile(), "/tmp/Aye.drevel");
    EXPECT_EQ (counter.gestures, 1);
    EXPECT_FALSE (engine.isSlotModified (0));

    // B kept the edit that was made while it was active.
    engine.requestSlot (1);
    EXPECT_FLOAT_EQ (plainValue ("out_gain"), -9.0f);
    EXPECT_EQ (engine.getDocumentName(), "Bee");
    engine.removeListener (&counter);
}

TEST_F (SlotEngineTest, StoringTheSettingIntoAnotherSlotKeepsItsModifiedMark)
{
    setParameter (engine, "out_gain", -6.0f);
    EXPECT_TRUE (engine.isSlotModified (0));
    // Storing into D copies the setting together with its modified mark, and does not switch to D.
    engine.storeCurrentInSlot (3);
    EXPECT_FALSE (engine.isSlotEmpty (3));
    EXPECT_TRUE (engine.isSlotModified (3));
    EXPECT_EQ (engine.getActiveSlot(), 0);

    // Storing into the active slot changes nothing.
    engine.storeCurrentInSlot (0);
    EXPECT_FALSE (engine.isSlotEmpty (0));
    EXPECT_TRUE (engine.isSlotEmpty (1));
}

TEST_F (SlotEngineTest, IndicesOutsideTheFourSlotsChangeAndReadNothing)
{
    // A is measured for 1.2 s first, so any readout leaking from A to a bad index would show a
    // real loudness rather than -1000.
    play (1.2, 1.0);
    // Negative, just past the end, far past it, and both int extremes: every request, store and
    // read must ignore all of them.
    for (const int slot : { -1, 4, 7, INT_MIN, INT_MAX })
    {
        engine.requestSlot (slot);
        engine.storeCurrentInSlot (slot);
        EXPECT_EQ (engine.getActiveSlot(), 0) << slot;
        EXPECT_EQ (engine.getSlotFadeState(), 0) << slot;
        EXPECT_FALSE (engine.isSlotModified (slot)) << slot;
        EXPECT_TRUE (engine.isSlotEmpty (slot)) << slot;
        EXPECT_EQ (engine.getSlotLoudness (slot), -1000.0f) << slot;
        EXPECT_EQ (engine.getSlotLevelMatchDb (slot), 0.0f) << slot;
    }
    // None of the ignored stores filled a real slot either.
    for (int slot = 1; slot < numCompareSlots; ++slot)
        EXPECT_TRUE (engine.isSlotEmpty (slot)) << slot;
}

// However a requested switch ends, the output comes back: a dropped switch must not leave the audio
// thread faded out.
TEST_F (SlotEngineTest, ADroppedSwitchFadesBackIn)
{
    // A second engine's saved state gives setStateInformation something to load in the middle of a
    // switch.
    DrevelProcessor other (0, 0);
    juce::MemoryBlock otherState;
    other.getStateInformation (otherState);

    struct Case
    {
        const char* label;
        int blocksBeforeDrop; // 10 ms blocks played between the request and the drop
        bool invalidRequest;
    };
    const Case cases[] { { "state loaded while fading out", 0, false },
                         { "state loaded while silent", 2, false },
                         { "request of a slot that does not exist", 2, true } };

    for (const auto& c : cases)
    {
        playSignal (std::vector<float> (4800, 1.0f), block);
        // After 0.1 s of audio, a switch is requested and later dropped: by a state load straight
        // away or two blocks in, or, for -1, by the request being refused.
        engine.requestSlot (c.invalidRequest ? -1 : 1);
        playSignal (std::vector<float> ((size_t) (c.blocksBeforeDrop * block), 1.0f), block);
        if (! c.invalidRequest)
            engine.setStateInformation (otherState.getData(), (int) otherState.getSize());
        // Five more blocks leave time for the fade-in. The final block must end at full gain, with
        // fade state 0 and A still active.
        playSignal (std::vector<float> ((size_t) (5 * block), 1.0f), block);
        const auto out = playSignal (std::vector<float> ((size_t) block, 1.0f), block).front();
        EXPECT_EQ (engine.getSlotFadeState(), 0) << c.label;
        EXPECT_EQ (out.back(), 1.0f) << c.label;
        EXPECT_EQ (engine.getActiveSlot(), 0) << c.label;
    }
}

// Switches requested on this thread while another plays, as a workbench and a host would.
TEST (CompareSlots, SwitchWhileAudioRunsOnAnotherThread)
{
    DrevelProcessor engine;
    engine.prepareToPlay (48000.0, 256);
    std::atomic<bool> running { true };
    std::atomic<bool> finite { true };
    // The audio thread replays the same noise block every 0.5 ms and clears finite if any output
    // sample is NaN or infinite.
    std::thread audio ([&] {
        juce::AudioBuffer<float> buffer (2, 256);
        juce::MidiBuffer midi;
        const auto input = noise (256, 3, 0.5f);
        while (running.load())
        {
            for (int c = 0; c < 2; ++c)
                buffer.copyFrom (c, 0, input.data(), 256);
            engine.processBlock (buffer, midi);
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < 256; ++i)
                    if (! std::isfinite (buffer.getSample (c, i)))
                        finite.store (false);
            std::this_thread::sleep_for (std::chrono::microseconds (500));
        }
    });

    engine.setLoudMatch (true);
    // 40 rounds cycle through every slot. Some rounds also store into the next slot, each round
    // changes out_gain, and each polls three times 5 ms apart.
    for (int k = 0; k < 40; ++k)
    {
        engine.requestSlot (k % numCompareSlots);
        if (k % 7 == 3)
            engine.storeCurrentInSlot ((k + 1) % numCompareSlots);
        setParameter (engine, "out_gain", (float) -(k % 5));
        for (int poll = 0; poll < 3; ++poll)
        {
            std::this_thread::sleep_for (std::chrono::milliseconds (5));
            engine.pollSlotSwitch();
        }
    }
    // A final request for C is polled for up to 300 ms until C is active. The test then waits up
    // to 2 s for the fade to end before stopping and joining the audio thread.
    engine.requestSlot (2);
    for (int poll = 0; poll < 60 && engine.getActiveSlot() != 2; ++poll)
    {
        std::this_thread::sleep_for (std::chrono::milliseconds (5));
        engine.pollSlotSwitch();
    }
    for (int wait = 0; wait < 400 && engine.getSlotFadeState() != 0; ++wait)
        std::this_thread::sleep_for (std::chrono::milliseconds (5));
    running.store (false);
    audio.join();

    EXPECT_TRUE (finite.load());
    EXPECT_EQ (engine.getActiveSlot(), 2);
    EXPECT_EQ (engine.getSlotFadeState(), 0);
}

} // namespace
} // namespace drevelry::test
