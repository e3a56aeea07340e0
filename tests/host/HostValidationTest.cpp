#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include "HostedPlugin.h"

#include <atomic>
#include <cmath>
#include <functional>
#include <limits>
#include <thread>

// Validates the built bundle as a DAW drives it: bus layouts, sample rates and block sizes, parameter
// and state changes during playback, the latency it reports, bypass and hostile audio.
namespace
{
using namespace quorler::test;

// The product's parameters by their place in the host's list.
enum HostParameter : int
{
    leverParameter = 0,
    inputParameter = 1,
    outputParameter = 2,
    flavorParameter = 3,
    extraParameter = 4,
    mixParameter = 5,
    oversamplingParameter = 6,
    bypassParameter = 7,
};

constexpr int numFlavors = 4;
constexpr int numOversamplingModes = 3;
constexpr double tailSeconds = 0.5;
// How long the bypass crossfade takes.
constexpr double bypassFadeSeconds = 0.01;

float choiceValue (int index, int numChoices)
{
    return (float) index / (float) (numChoices - 1);
}

const Layout layouts[] { { "mono_to_mono", 1, 1 }, { "stereo_to_stereo", 2, 2 }, { "mono_to_stereo", 1, 2 } };
const Layout& stereo = layouts[1];

struct HostedQuorler : HostedPlugin
{
    HostedQuorler (const Layout& layoutToUse, double rate, int maximumBlock)
        : HostedPlugin (QUORLER_VST3_PATH, layoutToUse, rate, maximumBlock)
    {
    }
};

// The input channel an output channel carries: a mono input feeds both outputs.
size_t sourceOf (int outputChannel, int inputs)
{
    return inputs == 1 ? 0 : (size_t) outputChannel;
}

// Equal as a delay line passes samples: NaN for NaN, and a subnormal may read as zero where the
// processor flushes denormals.
bool passedAsSent (float sent, float received)
{
    if (std::isnan (sent))
        return std::isnan (received);
    return received == sent || (std::fpclassify (sent) == FP_SUBNORMAL && received == 0.0f);
}

//==============================================================================
// Every sample rate meets every block size (and a block size that changes from block to block), in
// turn with every bus layout, flavour and oversampling mode. Each case plays noise through the
// processed path, then switches to bypass, after which the output must be the input delayed by the
// reported latency, sample for sample.
struct PlaybackCase
{
    double rate;
    int block; // 0: sizes that change from block to block
    int layout, flavor, os;
    bool extra;
};

const std::vector<int> varyingBlocks { 1, 17, 64, 512, 4096, 300, 2, 1000 };

std::vector<PlaybackCase> playbackCases()
{
    std::vector<PlaybackCase> cases;
    const double rates[] { 44100.0, 48000.0, 88200.0, 96000.0, 192000.0 };
    const int blocks[] { 1, 17, 64, 512, 4096, 0 };
    for (int r = 0; r < 5; ++r)
        for (int b = 0; b < 6; ++b)
        {
            const int i = (int) cases.size();
            cases.push_back ({ rates[r], blocks[b], (r + b) % 3, i % numFlavors, (i / numFlavors) % numOversamplingModes,
                               (i / 2) % 2 == 1 });
        }
    return cases;
}

std::string playbackCaseName (const PlaybackCase& c);

// Named in the test list by the case name rather than by its bytes.
void PrintTo (const PlaybackCase& c, std::ostream* out)
{
    *out << playbackCaseName (c);
}

class HostPlayback : public ::testing::TestWithParam<PlaybackCase>
{
};

TEST_P (HostPlayback, ProcessesThenBypassesToTheExactlyDelayedInput)
{
    const auto& c = GetParam();
    const std::vector<int> blocks = c.block == 0 ? varyingBlocks : std::vector<int> { c.block };
    const int maxBlock = *std::max_element (blocks.begin(), blocks.end());

    HostedQuorler host (layouts[c.layout], c.rate, maxBlock);
    ASSERT_TRUE (host.loaded());
    host.set (leverParameter, 1.0f);
    host.set (flavorParameter, choiceValue (c.flavor, numFlavors));
    host.set (extraParameter, c.extra ? 1.0f : 0.0f);
    host.set (oversamplingParameter, choiceValue (c.os, numOversamplingModes));
    const int latency = host.prepare (c.rate, maxBlock);
    ASSERT_GT (latency, 0);

    const int processed = std::max ((int) (0.03 * c.rate), 2 * maxBlock) + latency;
    // The crossfade's steps add up in single precision: a little margin past its nominal end.
    const int fade = (int) std::ceil (bypassFadeSeconds * c.rate * 1.01) + 2;
    const int length = processed + fade + std::max ((int) (0.02 * c.rate), 2 * maxBlock);
    const auto in = noiseChannels (host.layout.inputs, length, 5);

    int bypassedFrom = -1;
    const auto out = host.play (in, blocks, [&] (int position) {
        if (bypassedFrom < 0 && position >= processed)
        {
            host.set (bypassParameter, 1.0f);
            bypassedFrom = position;
        }
    });
    ASSERT_GE (bypassedFrom, 0);

    for (int ch = 0; ch < host.layout.outputs; ++ch)
    {
        const auto& y = out[(size_t) ch];
        const auto& x = in[sourceOf (ch, host.layout.inputs)];
        for (int k = 0; k < bypassedFrom; ++k)
            ASSERT_TRUE (std::isfinite (y[(size_t) k])) << "channel " << ch << " sample " << k;
        EXPECT_GT (rms (y, (size_t) latency, (size_t) bypassedFrom), 0.01 * rms (x, 0, (size_t) bypassedFrom)) << "channel " << ch;
        for (int k = bypassedFrom + fade; k < length; ++k)
            ASSERT_EQ (y[(size_t) k], x[(size_t) (k - latency)]) << "channel " << ch << " sample " << k;
    }
}

std::string playbackCaseName (const PlaybackCase& c)
{
    return std::to_string ((int) c.rate) + "Hz_" + (c.block == 0 ? std::string ("varying") : std::to_string (c.block))
           + "_" + layouts[c.layout].label + "_flavor" + std::to_string (c.flavor) + (c.extra ? "extra" : "") + "_os"
           + std::to_string (c.os);
}

INSTANTIATE_TEST_SUITE_P (RatesAndBlocks, HostPlayback, ::testing::ValuesIn (playbackCases()),
                          [] (const ::testing::TestParamInfo<PlaybackCase>& testInfo) { return playbackCaseName (testInfo.param); });

//==============================================================================
// Hostile input on each path the output can take: the processed path at full mix, the dry path at
// zero mix, and bypass. NaNs, infinities, denormals, a full-scale square and full-scale DC each
// arrive between stretches of clean audio long enough for the tail to pass.
enum class OutputPath
{
    processed,
    dry,
    bypassed
};

struct HostileSignal
{
    const char* label;
    std::function<float (int sample, int channel, float clean)> value;
};

const std::vector<HostileSignal> hostileSignals {
    { "NaN", [] (int k, int c, float x) { return (k + c) % 3 == 0 ? std::numeric_limits<float>::quiet_NaN() : x; } },
    { "infinities", [] (int k, int c, float x) {
          const float inf = std::numeric_limits<float>::infinity();
          return (k + c) % 4 == 0 ? inf : (k + c) % 4 == 2 ? -inf : x;
      } },
    { "denormals", [] (int k, int, float) {
          return (k % 2 == 0 ? 1.0f : -1.0f) * std::numeric_limits<float>::denorm_min() * (float) (1 + k % 1000);
      } },
    { "full-scale square", [] (int k, int, float) { return (k / 240) % 2 == 0 ? 1.0f : -1.0f; } },
    { "full-scale DC", [] (int, int, float) { return 1.0f; } },
};

struct HostileCase
{
    OutputPath path;
    int os;
};

std::string hostileCaseName (const HostileCase& c)
{
    const char* const paths[] { "processed", "dry", "bypassed" };
    return std::string (paths[(int) c.path]) + "_os" + std::to_string (c.os);
}

void PrintTo (const HostileCase& c, std::ostream* out)
{
    *out << hostileCaseName (c);
}

class HostHostileAudio : public ::testing::TestWithParam<HostileCase>
{
};

TEST_P (HostHostileAudio, StaysFiniteOrPassesItAsSentAndRecovers)
{
    constexpr double rate = 48000.0;
    constexpr int block = 512;
    const auto [path, os] = GetParam();

    HostedQuorler host (stereo, rate, block);
    ASSERT_TRUE (host.loaded());
    host.set (leverParameter, 1.0f);
    host.set (oversamplingParameter, choiceValue (os, numOversamplingModes));
    host.set (mixParameter, path == OutputPath::dry ? 0.0f : 1.0f);
    host.set (bypassParameter, path == OutputPath::bypassed ? 1.0f : 0.0f);

    // Every flavour's modules meet the hostile audio on the processed path; the dry and bypass paths
    // do not depend on the flavour, so one each (a different one per mode) does.
    std::vector<int> flavors { os };
    if (path == OutputPath::processed)
        flavors = { 0, 1, 2, 3 };

    for (const int flavor : flavors)
    {
        SCOPED_TRACE ("flavour " + std::to_string (flavor));
        host.set (flavorParameter, choiceValue (flavor, numFlavors));
        const int latency = host.prepare (rate, block);
        ASSERT_GT (latency, 0);

        // Hostile stretches of 50 ms with short clean gaps, then the tail and the latency in clean audio.
        const int lead = (int) (0.1 * rate);
        const int hostileLength = (int) (0.05 * rate);
        const int period = hostileLength + (int) (0.02 * rate);
        const int clean = lead + period * (int) hostileSignals.size() + (int) (tailSeconds * rate) + latency;
        const int length = clean + (int) (0.05 * rate);
        auto in = noiseChannels (2, length, 17);
        for (size_t s = 0; s < hostileSignals.size(); ++s)
            for (int c = 0; c < 2; ++c)
                for (int k = 0; k < hostileLength; ++k)
                {
                    auto& x = in[(size_t) c][(size_t) (lead + (int) s * period + k)];
                    x = hostileSignals[s].value (k, c, x);
                }

        const auto out = host.play (in, { block });

        for (int c = 0; c < 2; ++c)
        {
            SCOPED_TRACE ("channel " + std::to_string (c));
            const auto& x = in[(size_t) c];
            const auto& y = out[(size_t) c];
            for (int k = latency; k < length; ++k)
            {
                const float sent = x[(size_t) (k - latency)];
                const float received = y[(size_t) k];
                if (path == OutputPath::processed || k >= clean)
                {
                    ASSERT_TRUE (std::isfinite (received)) << "sample " << k;
                }
                // Without oversampling the dry signal passes a plain delay line, and bypass always
                // does; with oversampling the dry signal is filtered, and what is not finite stays so.
                else if (path == OutputPath::bypassed || os == 0)
                {
                    ASSERT_TRUE (passedAsSent (sent, received)) << "sample " << k << ": " << sent << " -> " << received;
                }
                else if (! std::isfinite (sent))
                {
                    ASSERT_FALSE (std::isfinite (received)) << "sample " << k;
                }
            }
            // Recovered, not silenced for good.
            EXPECT_GT (rms (y, (size_t) clean, (size_t) length), 0.01 * rms (x, (size_t) (clean - latency), (size_t) (length - latency)));
        }
    }
}

std::vector<HostileCase> hostileCases()
{
    std::vector<HostileCase> cases;
    for (const auto path : { OutputPath::processed, OutputPath::dry, OutputPath::bypassed })
        for (int os = 0; os < numOversamplingModes; ++os)
            cases.push_back ({ path, os });
    return cases;
}

INSTANTIATE_TEST_SUITE_P (PathsAndModes, HostHostileAudio, ::testing::ValuesIn (hostileCases()),
                          [] (const ::testing::TestParamInfo<HostileCase>& testInfo) { return hostileCaseName (testInfo.param); });

//==============================================================================
// After a burst at the lever's end, silence in gives silence out (below -120 dBFS) once the tail has
// passed, for every flavour and variant (the oversampling mode taking turns).
class HostSilence : public ::testing::TestWithParam<int>
{
};

TEST_P (HostSilence, EndsBelowMinus120dBOnceTheTailHasPassed)
{
    constexpr double rate = 48000.0;
    constexpr int block = 512;
    const int flavor = GetParam();

    HostedQuorler host (stereo, rate, block);
    ASSERT_TRUE (host.loaded());
    host.set (leverParameter, 1.0f);
    host.set (flavorParameter, choiceValue (flavor, numFlavors));

    for (const bool extra : { false, true })
    {
        const int os = (2 * flavor + (extra ? 1 : 0)) % numOversamplingModes;
        SCOPED_TRACE (std::string (extra ? "extra" : "normal") + ", os " + std::to_string (os));
        host.set (extraParameter, extra ? 1.0f : 0.0f);
        host.set (oversamplingParameter, choiceValue (os, numOversamplingModes));
        const int latency = host.prepare (rate, block);

        const int burst = (int) (0.2 * rate);
        const int quietFrom = burst + latency + (int) (tailSeconds * rate);
        auto in = noiseChannels (2, quietFrom + (int) (0.1 * rate), 23, 0.7f);
        for (auto& channel : in)
            std::fill (channel.begin() + burst, channel.end(), 0.0f);

        const auto out = host.play (in, { block });
        for (const auto& channel : out)
        {
            float peak = 0.0f;
            for (size_t k = (size_t) quietFrom; k < channel.size(); ++k)
                peak = std::max (peak, std::abs (channel[k]));
            EXPECT_LT (peak, 1e-6f);
        }
    }
}

INSTANTIATE_TEST_SUITE_P (Flavors, HostSilence, ::testing::Range (0, numFlavors),
                          [] (const ::testing::TestParamInfo<int>& testInfo) { return "flavor" + std::to_string (testInfo.param); });

//==============================================================================
TEST (HostValidation, ReportedLatencyIsTheMeasuredOneInEveryFlavourAndMode)
{
    constexpr double rate = 48000.0;
    constexpr int block = 512;
    HostedQuorler host (stereo, rate, block);
    ASSERT_TRUE (host.loaded());
    // At lever 0 the modules do the least, so the path's delay shows plainly in the correlation.
    host.set (leverParameter, 0.0f);
    const int latency = host.prepare (rate, block);
    ASSERT_GT (latency, 0);

    auto in = noiseChannels (2, 16384, 31);
    for (auto& channel : in)
        std::fill (channel.begin() + 4096, channel.end(), 0.0f);
    const Channels silence (2, std::vector<float> (4096, 0.0f));

    for (int os = 0; os < numOversamplingModes; ++os)
        for (int flavor = 0; flavor < numFlavors; ++flavor)
        {
            // Switched while bypassed, the change applies at once; then the processed path is heard.
            host.set (bypassParameter, 1.0f);
            host.set (flavorParameter, choiceValue (flavor, numFlavors));
            host.set (oversamplingParameter, choiceValue (os, numOversamplingModes));
            host.play (silence, { block });
            host.set (bypassParameter, 0.0f);
            host.play (silence, { block });

            const auto out = host.play (in, { block });
            EXPECT_EQ (host.instance->getLatencySamples(), latency);
            EXPECT_EQ (bestLag (in[0], out[0], latency + 64), latency) << "flavour " << flavor << " os " << os;
            EXPECT_EQ (bestLag (in[1], out[1], latency + 64), latency) << "flavour " << flavor << " os " << os;
        }
}

// Continuous audio on a real audio thread while the message thread moves every parameter, switches
// flavours and modes, saves the state and later restores it.
class HostDuringPlayback : public ::testing::Test
{
protected:
    static constexpr double rate = 48000.0;
    static constexpr int block = 256;

    void SetUp() override
    {
        ASSERT_TRUE (host.loaded());
        ASSERT_GT (host.prepare (rate, block), 0);
        audio = std::thread ([this] {
            const auto in = noiseChannels (2, block * 64, 41, 0.5f);
            juce::AudioBuffer<float> buffer (2, block);
            juce::MidiBuffer midi;
            for (int b = 0; running; ++b)
            {
                for (int c = 0; c < 2; ++c)
                    buffer.copyFrom (c, 0, in[(size_t) c].data() + (b % 64) * block, block);
                host.instance->processBlock (buffer, midi);
                for (int c = 0; c < 2; ++c)
                    for (int k = 0; k < block; ++k)
                        if (! std::isfinite (buffer.getSample (c, k)))
                            nonFinite = true;
                lastPeak = std::max (buffer.getMagnitude (0, 0, block), buffer.getMagnitude (1, 0, block));
                ++blocksPlayed;
            }
        });
    }

    void TearDown() override
    {
        running = false;
        if (audio.joinable())
            audio.join();
    }

    // Lets the audio thread play at least this many blocks while the message loop runs.
    void playFor (int blocks)
    {
        const int target = blocksPlayed + blocks;
        while (blocksPlayed < target)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
    }

    std::vector<float> values() const
    {
        std::vector<float> v;
        for (auto* parameter : host.instance->getParameters())
            v.push_back (parameter->getValue());
        return v;
    }

    HostedQuorler host { stereo, rate, block };
    std::thread audio;
    std::atomic<bool> running { true }, nonFinite { false };
    std::atomic<int> blocksPlayed { 0 };
    std::atomic<float> lastPeak { 0.0f };
};

TEST_F (HostDuringPlayback, ParameterChangesFromTheMessageThreadKeepTheAudioSound)
{
    juce::Random random (7);
    auto& parameters = host.instance->getParameters();
    for (int change = 0; change < 300; ++change)
    {
        auto* parameter = parameters[random.nextInt (parameters.size())];
        parameter->beginChangeGesture();
        parameter->setValueNotifyingHost (random.nextFloat());
        parameter->endChangeGesture();
        if (change % 10 == 0)
            playFor (1);
    }

    // Back to a plain setting: after the switch fades the audio is there again.
    host.set (bypassParameter, 0.0f);
    host.set (mixParameter, 1.0f);
    host.set (inputParameter, 0.5f);
    host.set (outputParameter, 0.5f);
    playFor (40);
    EXPECT_FALSE (nonFinite);
    EXPECT_GT (lastPeak.load(), 0.01f);
}

TEST_F (HostDuringPlayback, StateSavedAndRestoredDuringPlaybackBringsBackEveryValue)
{
    host.set (leverParameter, 0.8f);
    host.set (flavorParameter, choiceValue (2, numFlavors));
    host.set (extraParameter, 1.0f);
    host.set (mixParameter, 0.7f);
    host.set (oversamplingParameter, choiceValue (1, numOversamplingModes));
    playFor (20);
    const auto saved = values();
    juce::MemoryBlock state;
    host.instance->getStateInformation (state);

    host.set (leverParameter, 0.1f);
    host.set (flavorParameter, choiceValue (3, numFlavors));
    host.set (extraParameter, 0.0f);
    host.set (mixParameter, 0.2f);
    host.set (oversamplingParameter, choiceValue (2, numOversamplingModes));
    playFor (20);
    EXPECT_NE (values(), saved);

    host.instance->setStateInformation (state.getData(), (int) state.getSize());
    playFor (40);
    const auto restored = values();
    ASSERT_EQ (restored.size(), saved.size());
    for (size_t i = 0; i < saved.size(); ++i)
        EXPECT_NEAR (restored[i], saved[i], 1e-6f) << "parameter " << i;

    juce::MemoryBlock again;
    host.instance->getStateInformation (again);
    EXPECT_EQ (again, state);
    EXPECT_FALSE (nonFinite);
    EXPECT_GT (lastPeak.load(), 0.01f);
}

// The plug-in client ends a state with a private section: its length in eight bytes, then a marker.
// A state from elsewhere can end in the marker after a length longer than the whole state: both
// bundles then keep their settings and play on, and read no byte beyond the state.
TEST (HostValidation, AStateWhoseTrailerClaimsMoreThanItHoldsChangesNothing)
{
    std::string hostile ("\x56\x43\x32\x21\x00\x00\xfe\x7f", 8); // binary XML, 2 GB of text announced
    hostile += std::string (165, 'a');
    hostile += "\x41\x41\x41\xc3\xa9\x41\x41\x41"; // the private section's length
    hostile += "JUCEPrivateData";
    ASSERT_EQ (hostile.size(), 196u);

    for (const char* bundle : { QUORLER_VST3_PATH, DREVELRY_VST3_PATH })
    {
        HostedPlugin plugin (bundle, stereo, 48000.0, 512);
        ASSERT_TRUE (plugin.loaded()) << bundle;
        plugin.set (0, 0.3f);
        juce::MemoryBlock state;
        plugin.instance->getStateInformation (state);
        const auto host = juce::AudioProcessor::getXmlFromBinary (state.getData(), (int) state.getSize());
        ASSERT_TRUE (host != nullptr && host->getChildByName ("IComponent") != nullptr) << bundle;
        host->getChildByName ("IComponent")->deleteAllTextElements();
        host->getChildByName ("IComponent")->addTextElement (juce::MemoryBlock (hostile.data(), hostile.size()).toBase64Encoding());
        juce::MemoryBlock wrapped;
        juce::AudioProcessor::copyXmlToBinary (*host, wrapped);

        plugin.instance->setStateInformation (wrapped.getData(), (int) wrapped.getSize());
        EXPECT_NEAR (plugin.instance->getParameters()[0]->getValue(), 0.3f, 1e-6f) << bundle;
        plugin.prepare (48000.0, 512);
        const auto out = plugin.play (noiseChannels (2, 8192, 3, 0.5f), { 512 });
        EXPECT_TRUE (allFinite (out[0]) && allFinite (out[1])) << bundle;
    }
}

// A host keeps the normalised value it gives a parameter and reads it back after reopening a
// project. Every parameter of both bundles, switches, choices and numbers that move in steps among
// them, is given a value off its steps on either side of a half; the state is saved, then restored
// into the same instance after scrambling its parameters and into a new one: each parameter reads
// back what it read before.
TEST (HostValidation, EveryParameterReadsBackTheHostsValueAfterItsStateIsRestored)
{
    const auto changedValues = [] (const HostedPlugin& plugin, const std::vector<float>& before)
    {
        juce::StringArray changed;
        const auto& parameters = plugin.instance->getParameters();
        for (int i = 0; i < parameters.size(); ++i)
            if (std::abs (parameters[i]->getValue() - before[(size_t) i]) > 1e-6f)
                changed.add (parameters[i]->getName (64) + " " + juce::String (before[(size_t) i]) + " -> "
                             + juce::String (parameters[i]->getValue()));
        return changed;
    };

    for (const char* bundle : { QUORLER_VST3_PATH, DREVELRY_VST3_PATH })
        for (const float given : { 0.18f, 0.49f, 0.51f, 0.82f })
        {
            HostedPlugin plugin (bundle, stereo, 48000.0, 512);
            ASSERT_TRUE (plugin.loaded()) << bundle;
            const auto& parameters = plugin.instance->getParameters();
            std::vector<float> before;
            for (auto* parameter : parameters)
            {
                parameter->setValueNotifyingHost (given);
                before.push_back (parameter->getValue());
            }
            juce::MemoryBlock state;
            plugin.instance->getStateInformation (state);

            juce::Random scramble (7);
            for (auto* parameter : parameters)
                parameter->setValueNotifyingHost (scramble.nextFloat());
            plugin.instance->setStateInformation (state.getData(), (int) state.getSize());
            const auto changed = changedValues (plugin, before);
            EXPECT_TRUE (changed.isEmpty()) << bundle << " given " << given << ", scrambled and restored: "
                                            << changed.joinIntoString (", ");

            HostedPlugin reopened (bundle, stereo, 48000.0, 512);
            ASSERT_TRUE (reopened.loaded()) << bundle;
            reopened.instance->setStateInformation (state.getData(), (int) state.getSize());
            const auto changedOnReopening = changedValues (reopened, before);
            EXPECT_TRUE (changedOnReopening.isEmpty()) << bundle << " given " << given << ", reopened: "
                                                       << changedOnReopening.joinIntoString (", ");
        }
}

// A sample rate no host runs at is held within what the bundles are built for (8 to 768 kHz, and
// 44.1 kHz when it is no rate at all), so that nothing is sized from it: both play on.
TEST (HostValidation, RatesNoHostRunsAtAreHeldWithinTheBuiltRange)
{
    for (const char* bundle : { QUORLER_VST3_PATH, DREVELRY_VST3_PATH })
        for (const double hostileRate : { std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                                          -48000.0, 0.0, 1.5e6, 1.0e12 })
        {
            HostedPlugin plugin (bundle, stereo, 48000.0, 512);
            ASSERT_TRUE (plugin.loaded()) << bundle;
            plugin.prepare (hostileRate, 512);
            const auto out = plugin.play (noiseChannels (2, 32768, 4, 0.5f), { 512 });
            EXPECT_TRUE (allFinite (out[0]) && allFinite (out[1])) << bundle << " at " << hostileRate;
            EXPECT_GT (rms (out[0], 16384, out[0].size()), 0.01) << bundle << " at " << hostileRate;
        }
}
} // namespace
