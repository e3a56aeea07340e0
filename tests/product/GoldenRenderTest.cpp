#include <gtest/gtest.h>

#include "ReferenceRenders.h"
#include "modules/texture/TextureModule.h"
#include "modules/dsp/FirKernels.h"
#include "modules/dsp/VectorMath.h"
#include "product/ProductTestUtils.h"

#include <cmath>
#include <cstring>
#include <map>
#include <vector>

// Renders of a fixed drum loop through every flavour, variant and oversampling mode, compared bit for
// bit with hashes kept in tests/data/golden_renders.txt. A change that restructures code without
// meaning to change the sound must leave every hash as it is. On a mismatch the message gives the
// line that the file would need, for a change that does mean to alter the sound.
//
// A change that restructures or speeds up the code may move the sound by rounding, though: the same
// renders must then stay within -110 dBFS of the ones stored (every stride-th frame) in
// tests/data/golden_references, one file per case. In a flavour whose TEXTURE crushes, the crusher
// turns last-bit differences into whole quantiser steps, so there the crusher's input in every engine
// is compared instead of the output. QUORLER_WRITE_REFERENCES=1 writes these references from the code
// as it is (see ReferenceRenders.h).
namespace
{
using namespace quorler::test;

struct GoldenCase
{
    double sampleRate;
    int os;
    int flavor;
};

std::string caseKey (const GoldenCase& c, int extra, float lever)
{
    return juce::String::formatted ("rate%d os%d flavor%d extra%d lever%.1f", (int) c.sampleRate, c.os, c.flavor, extra,
                                     lever)
        .toStdString();
}

// FNV-1a over the bit patterns of both channels: any change of any sample changes it.
std::string hashOf (const std::array<std::vector<float>, 2>& out)
{
    uint64_t hash = 1469598103934665603ull;
    for (const auto& channel : out)
        for (float sample : channel)
        {
            uint32_t bits;
            std::memcpy (&bits, &sample, sizeof bits);
            for (int byte = 0; byte < 4; ++byte)
            {
                hash ^= (bits >> (8 * byte)) & 0xffu;
                hash *= 1099511628211ull;
            }
        }
    return juce::String::toHexString ((juce::int64) hash).paddedLeft ('0', 16).toStdString();
}

const std::map<std::string, std::string>& goldenHashes()
{
    static const auto hashes = [] {
        std::map<std::string, std::string> table;
        juce::StringArray lines;
        juce::File (QUORLER_TEST_DATA_DIR).getChildFile ("golden_renders.txt").readLines (lines);
        for (const auto& line : lines)
            if (line.isNotEmpty() && ! line.startsWith ("#"))
                table[line.upToLastOccurrenceOf (" ", false, false).toStdString()] =
                    line.fromLastOccurrenceOf (" ", false, false).toStdString();
        return table;
    }();
    return hashes;
}

class GoldenRender : public ::testing::TestWithParam<GoldenCase>
{
};

// What the crushers of a processor's engines receive, engine by engine in the chain's order.
class CrusherInputs
{
public:
    CrusherInputs (QuorlerProcessor& processorToTap, double hostRate, size_t hostFrames) : processor (processorToTap)
    {
        for (auto* engine : processor.getChain().getEngines())
        {
            const double factor = engine->getSampleRate() / hostRate;
            auto& buffer = buffers.emplace_back ((size_t) (2.0 * factor * (double) (hostFrames + 512)));
            taps.push_back ({ buffer.data(), buffer.size(), 0 });
            factors.push_back ((size_t) std::lround (factor));
        }
        for (size_t i = 0; i < taps.size(); ++i)
            processor.getChain().getEngines()[i]->module<drevelry::TextureModule>().setCrusherTap (&taps[i]);
    }

    ~CrusherInputs()
    {
        for (auto* engine : processor.getChain().getEngines())
            engine->module<drevelry::TextureModule>().setCrusherTap (nullptr);
    }

    // Every stride-th frame at the host rate: a faster engine's every (factor x stride)-th.
    std::vector<float> everyNthFrame (size_t stride) const
    {
        std::vector<float> all;
        for (size_t i = 0; i < taps.size(); ++i)
        {
            const auto frames = quorler::test::everyNthFrame (buffers[i].data(), taps[i].written / 2, stride * factors[i]);
            all.insert (all.end(), frames.begin(), frames.end());
        }
        return all;
    }

private:
    QuorlerProcessor& processor;
    std::vector<std::vector<float>> buffers;
    std::vector<drevelry::TextureModule::CrusherTap> taps;
    std::vector<size_t> factors;
};

// One render per case serves both checks: its hash must match bit for bit (a restructuring must not
// move a single bit), and its stored frames must stay within rounding (-110 dBFS), which holds the
// sound when a change of arithmetic is meant to move only the last bits and the hashes are taken
// again. Where TEXTURE crushes, last-bit differences upstream become whole quantiser steps, so there
// the crusher's input is compared with its stored frames instead of the output.
TEST_P (GoldenRender, MatchesTheStoredRenders)
{
    // The vector kernels and the scalar library differ in the last bits; the stored renders were made
    // with the vector kernels.
    if (! drevelry::cpuHasAvx2AndFma())
        GTEST_SKIP() << "stored renders were made on a processor with AVX2 and FMA";

    // The hashes were taken with the 512-bit kernels, whose vector functions differ from the 256-bit
    // ones in the last place; a processor with only the 256-bit ones checks the stored frames alone.
    const bool sameKernelsAsTheHashes = drevelry::cpuHasAvx512();
    const double tolerance = std::pow (10.0, -110.0 / 20.0);
    const auto& c = GetParam();
    // About 1,000 stored frames a second.
    const auto stride = (size_t) (c.sampleRate / 1000.0);
    const auto input = drumLoop (c.sampleRate, 2.0);
    for (int extra = 0; extra < 2; ++extra)
        for (float lever : { 0.3f, 1.0f })
        {
            QuorlerProcessor processor;
            setParameter (processor, "flavor", (float) c.flavor);
            setParameter (processor, "extra", (float) extra);
            setParameter (processor, "os", (float) c.os);
            setParameter (processor, "quorl", lever);
            processor.prepareToPlay (c.sampleRate, 512);
            const bool crushing = processor.getFlavorTable().isCrushing (c.flavor);
            const CrusherInputs crusherInputs (processor, c.sampleRate, input[0].size());
            const auto out = process (processor, input[0], input[1], 512);

            const auto key = caseKey (c, extra, lever);
            if (sameKernelsAsTheHashes)
            {
                const auto hash = hashOf (out);
                const auto stored = goldenHashes().find (key);
                if (stored == goldenHashes().end())
                    ADD_FAILURE() << "no stored render; the line would be: " << key << " " << hash;
                else
                    EXPECT_EQ (stored->second, hash) << "render differs; its line is now: " << key << " " << hash;
            }

            const auto file = juce::File (QUORLER_TEST_DATA_DIR)
                                  .getChildFile ("golden_references")
                                  .getChildFile (juce::String (key).replaceCharacter (' ', '_') + ".f32");
            const auto values = crushing ? crusherInputs.everyNthFrame (stride) : everyNthFrame (out, stride);
            EXPECT_EQ (compareWithReference (file, values, stride, tolerance), "")
                << key << (crushing ? ", the crusher's input" : "");
        }
}

std::vector<GoldenCase> goldenCases()
{
    std::vector<GoldenCase> cases;
    for (double rate : { 44100.0, 96000.0 })
        for (int os = 0; os < 3; ++os)
            for (int flavor = 0; flavor < 4; ++flavor)
                cases.push_back ({ rate, os, flavor });
    return cases;
}

INSTANTIATE_TEST_SUITE_P (AllFlavours, GoldenRender, ::testing::ValuesIn (goldenCases()),
                          [] (const auto& testInfo) {
                              const auto& c = testInfo.param;
                              return "rate" + std::to_string ((int) c.sampleRate) + "_os" + std::to_string (c.os) + "_flavor"
                                     + std::to_string (c.flavor);
                          });
} // namespace
