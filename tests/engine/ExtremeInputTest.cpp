#include <gtest/gtest.h>

#include "engine/DrevelProcessor.h"
#include "engine/EngineTestUtils.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <functional>
#include <memory>
#include <ostream>
#include <string>

// A burst of finite but absurd samples, up to the largest float, must not break anything until the
// host prepares again: the engine holds it to its input ceiling, and every module and every product
// flavour then comes back, once its tail has passed, to what a fresh instance gives for the same music.

using namespace drevelry;
using namespace drevelry::test;

namespace
{
constexpr double rate = 44100.0;
constexpr int blockSize = 512;
constexpr int burstLength = 64;
// Compared after the tail, over one more second.
constexpr double comparedSeconds = 1.0;

// How long a module takes to forget the burst. The slowest is SQUEEZE, whose program-dependent release
// grows with the level it has to fall from: about 3 s after a burst at the ceiling and 6.5 s after one
// pushed 48 dB further by the engine's and its own input gain. LEVELER's mean square, 150 ms per
// factor e, falls from the burst's level through some twenty decades before it meets the music's to
// the last bit (5 s); KNOCK's peak, 0.45 s per factor e, has to fall to the music's band (3 s).
// SPRING rings for its impulse's length, three seconds for the default tank, and its detector
// forgets a burst within one more.
double moduleTailSeconds (int type)
{
    switch (type)
    {
        case SQUEEZE: return 7.0;
        case LEVELER: return 6.0;
        case SPRING: return 4.5;
        case KNOCK: return 4.0;
        default: return 2.0;
    }
}

struct RecoveryCase
{
    std::string name;
    int builtModules;
    int factor;
    // Sample for sample once settled; otherwise only the level has to come back. WIDTH's decorrelator
    // adapts over tens of seconds, and PUNCH holds its largest transient measure for minutes, so a burst
    // leaves them a little elsewhere than the music alone would.
    bool exact;
    std::function<void (DrevelProcessor&)> setUp;
};

juce::String prefixOf (int type) { return juce::String (moduleIdPrefixes[(size_t) type].data()); }

std::vector<RecoveryCase> recoveryCases()
{
    std::vector<RecoveryCase> cases;
    for (int type = 0; type < numModules; ++type)
    {
        const auto prefix = prefixOf (type);
        const bool exact = type != WIDTH;
        const auto switchOn = [prefix] (DrevelProcessor& engine) { setParameter (engine, prefix + "_on", 1.0f); };
        // The hottest the module can be driven on its own: the engine's and its own input gain at +24 dB.
        const auto switchOnHot = [prefix] (DrevelProcessor& engine) {
            setParameter (engine, prefix + "_on", 1.0f);
            setParameter (engine, "in_gain", 24.0f);
            setParameter (engine, prefix + "_in", 24.0f);
        };
        const auto name = prefix.toStdString();
        cases.push_back ({ name, (int) moduleBit (type), 1, exact, switchOn });
        cases.push_back ({ name + "_hot", (int) moduleBit (type), 1, exact, switchOnHot });
        cases.push_back ({ name + "_oversampled", (int) moduleBit (type), 2, exact, switchOn });
    }

    for (const char* flavor : { "butter", "honey", "jam", "charred" })
        for (const char* variant : { "normal", "extra" })
        {
            const auto name = std::string (flavor) + "_" + variant;
            const auto text = juce::File (QUORLER_FLAVOR_DIR).getChildFile (name + ".txt").loadFileAsString();
            cases.push_back ({ name, (int) allModulesMask, 1, false,
                               [text] (DrevelProcessor& engine) { engine.resetAndApplyStateText (text); } });
        }
    return cases;
}

std::unique_ptr<DrevelProcessor> engineFor (const RecoveryCase& c)
{
    auto engine = std::make_unique<DrevelProcessor> (c.builtModules, (int) allModelsMask);
    c.setUp (*engine);
    return engine;
}

// The longest tail of the modules that the case switches on.
double tailSecondsOf (const RecoveryCase& c)
{
    const auto engine = engineFor (c);
    double tail = 0.0;
    for (int type = 0; type < numModules; ++type)
        if (engine->rawValue (prefixOf (type) + "_on")->load() > 0.5f)
            tail = std::max (tail, moduleTailSeconds (type));
    return tail;
}

// The music after a lead of burstLength samples, which hold a burst at `level` on the left channel
// (0: silence), through a freshly prepared engine.
std::array<std::vector<float>, 2> render (const RecoveryCase& c, double musicSeconds, float level)
{
    auto music = quorler::test::drumLoop (rate * c.factor, musicSeconds);
    for (auto& channel : music)
        channel.insert (channel.begin(), (size_t) burstLength, 0.0f);
    writeBurst (music[0], 0, (size_t) burstLength, level);

    const auto engine = engineFor (c);
    engine->setOversamplingFactor (c.factor);
    engine->prepareToPlay (rate * c.factor, blockSize);
    return runEngine (*engine, music[0], music[1], blockSize);
}

double levelDb (const std::array<std::vector<float>, 2>& x, size_t from)
{
    double sum = 0.0;
    for (const auto& channel : x)
        for (size_t i = from; i < channel.size(); ++i)
            sum += (double) channel[i] * channel[i];
    return 10.0 * std::log10 (sum);
}

class ExtremeInput : public ::testing::TestWithParam<RecoveryCase>
{
};

void PrintTo (const RecoveryCase& c, std::ostream* out) { *out << c.name; }
} // namespace

TEST_P (ExtremeInput, BurstAtAnyLevelLeavesOutputFiniteAndRecoversAfterTheTail)
{
    const auto& c = GetParam();
    const double tailSeconds = tailSecondsOf (c);
    const auto fresh = render (c, tailSeconds + comparedSeconds, 0.0f);
    const auto settled = (size_t) (tailSeconds * rate * c.factor) + burstLength;
    ASSERT_GT (levelDb (fresh, settled), -60.0);

    for (float level : extremeLevels())
    {
        const auto out = render (c, tailSeconds + comparedSeconds, level);
        ASSERT_TRUE (allFinite (out)) << level;
        EXPECT_NEAR (levelDb (out, settled), levelDb (fresh, settled), 1.0) << level;
        for (size_t ch = 0; ch < 2 && c.exact; ++ch)
        {
            const auto from = (std::ptrdiff_t) settled;
            EXPECT_TRUE (std::equal (out[ch].begin() + from, out[ch].end(), fresh[ch].begin() + from))
                << level << ", channel " << ch;
        }
    }
}

INSTANTIATE_TEST_SUITE_P (ModulesAndFlavors, ExtremeInput, ::testing::ValuesIn (recoveryCases()),
                          [] (const ::testing::TestParamInfo<RecoveryCase>& testInfo) { return testInfo.param.name; });
