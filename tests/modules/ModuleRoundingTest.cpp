#include <gtest/gtest.h>

#include "ReferenceRenders.h"
#include "modules/ModuleRows.h"

#include <algorithm>
#include <string>
#include <vector>

// Every module and voice, pushed hard, renders a fixed drum loop within 1e-6 (full scale 1.0) of the
// render stored in tests/data/module_references: a change that only restructures or speeds up a
// module may move its output by rounding, never by more. Each row runs at 48 kHz, at 192 kHz (where
// the long impulses are longest) and at 192 kHz as the product's 4x engine. Every stride-th frame is
// stored (a change shows on every sample), one file per row and rate; QUORLER_WRITE_REFERENCES=1 writes
// them from the code as it is (see ReferenceRenders.h).
namespace
{
using namespace drevelry;
using namespace drevelry::test;

constexpr double tolerance = 1.0e-6;
constexpr double seconds = 0.3;

struct ReferenceRate
{
    Rate rate;
    const char* name;
};

constexpr ReferenceRate referenceRates[] { { { 48000.0, 1 }, "48k" }, { { 192000.0, 1 }, "192k" }, { { 192000.0, 4 }, "192k-x4" } };

// About 4,000 stored frames a second at any rate.
size_t strideAt (const Rate& rate) { return (size_t) (rate.hz / 4000.0); }

std::vector<ContractRow> roundingRows()
{
    auto rows = contractRows();
    // The crusher turns a rounding difference at its input into a whole quantiser step; the product
    // renders compare its input instead, so here TEXTURE runs its vintage network alone.
    for (auto& row : rows)
        if (row.type == TEXTURE)
            std::erase_if (row.harsh, [] (const auto& setting) { return std::string (setting.first) == "tex_crush"; });

    // Partial strengths blend two of CASSETTE's tape responses; gentler settings take VULF, ECHOBUSS and
    // FILTER through their ordinary paths.
    const std::vector<ContractRow> gentler {
        { "cassette_1_half", CASSETTE, 0, { { "cass_type", 1.0f }, { "cass_amt", 0.7f }, { "intensity", 0.5f } }, {} },
        { "cassette_2_third", CASSETTE, 0, { { "cass_type", 2.0f }, { "cass_age", 0.5f }, { "intensity", 0.3f } }, {} },
        { "cassette_2_most", CASSETTE, 0, { { "cass_type", 2.0f }, { "cass_quality", 3.0f }, { "intensity", 0.8f } }, {} },
        { "cassette_3_half", CASSETTE, 0, { { "cass_type", 3.0f }, { "cass_quality", 1.0f }, { "intensity", 0.5f } }, {} },
        { "vulf_default", VULF, 0, {}, {} },
        { "vulf_half", VULF, 0, { { "vulf_comp", 0.6f }, { "vulf_ref", 1.0f }, { "intensity", 0.5f } }, {} },
        { "echobuss_default", ECHOBUSS, 0, {}, {} },
        { "echobuss_half", ECHOBUSS, 0, { { "buss_width", 6.0f }, { "buss_tone", 0.5f }, { "intensity", 0.6f } }, {} },
        { "filter_half", FILTER, 0, { { "flt_hz", 4000.0f }, { "intensity", 0.6f } }, {} },
    };
    rows.insert (rows.end(), gentler.begin(), gentler.end());
    return rows;
}

// The drum loop a little louder than full scale, so that the saturators work, over a faint noise floor.
std::array<std::vector<float>, 2> drivenDrums (double sampleRate)
{
    auto in = quorler::test::drumLoop (sampleRate, seconds);
    const auto floorLeft = noise ((int) in[0].size(), 31, 0.01f), floorRight = noise ((int) in[1].size(), 32, 0.01f);
    for (size_t i = 0; i < in[0].size(); ++i)
    {
        in[0][i] = 1.4f * in[0][i] + floorLeft[i];
        in[1][i] = 1.4f * in[1][i] + floorRight[i];
    }
    return in;
}

class ModuleRounding : public ::testing::TestWithParam<ContractRow>
{
};

TEST_P (ModuleRounding, StaysWithinRoundingOfTheStoredRender)
{
    const auto& row = GetParam();
    for (const auto& [rate, rateName] : referenceRates)
    {
        const auto in = drivenDrums (rate.hz);
        auto engine = engineFor (row, row.harsh, rate);
        const auto out = runEngine (*engine, in[0], in[1], preparedBlock);
        const auto file = juce::File (QUORLER_TEST_DATA_DIR)
                              .getChildFile ("module_references")
                              .getChildFile (row.name + "." + rateName + ".f32");
        const auto stride = strideAt (rate);
        EXPECT_EQ (quorler::test::compareWithReference (file, quorler::test::everyNthFrame (out, stride), stride, tolerance), "")
            << row.name << " at " << describe (rate);
    }
}

INSTANTIATE_TEST_SUITE_P (EveryModule, ModuleRounding, ::testing::ValuesIn (roundingRows()),
                          [] (const ::testing::TestParamInfo<ContractRow>& testInfo) { return testInfo.param.name; });

} // namespace
