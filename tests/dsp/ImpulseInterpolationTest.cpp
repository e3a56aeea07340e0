#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "modules/dsp/ImpulseResampler.h"

using namespace drevelry;

namespace
{
constexpr double pi = 3.141592653589793;

double windowedSinc (double d, int halfWidth)
{
    if (std::abs (d) >= halfWidth)
        return 0.0;
    const double sinc = d == 0.0 ? 1.0 : std::sin (pi * d) / (pi * d);
    return sinc * 0.5 * (1.0 + std::cos (pi * d / halfWidth));
}
} // namespace

TEST (InterpolateImpulseTable, ASingleTapBecomesTheWindowedSincAtTheNewSpacing)
{
    struct Case { double ratio; int halfWidth; size_t length; };
    const Case cases[] { { 0.5, 16, 128 }, { 32000.0 / 44100.0, 16, 186 }, { 0.6, 8, 154 } };
    for (const auto& c : cases)
    {
        std::vector<float> table (256, 0.0f);
        table[100] = 1.0f;
        const auto out = interpolateImpulseTable (table.data(), (int) table.size(), c.ratio, c.halfWidth);
        ASSERT_EQ (out.size(), c.length) << c.ratio;
        for (size_t q = 0; q < out.size(); ++q)
            ASSERT_NEAR (out[q], windowedSinc ((double) q / c.ratio - 100.0, c.halfWidth) / c.ratio, 1e-6)
                << c.ratio << " tap " << q;
    }
}

TEST (InterpolateImpulseTable, ASmoothResponseKeepsItsShapeAndGain)
{
    // A slow Gaussian pulse, well inside the band of every spacing tried.
    std::vector<float> table (512);
    for (size_t i = 0; i < table.size(); ++i)
        table[i] = (float) std::exp (-0.5 * std::pow (((double) i - 256.0) / 20.0, 2.0));
    double tableSum = 0.0;
    for (float x : table)
        tableSum += x;

    for (double ratio : { 0.5, 0.7256, 0.9 })
    {
        const auto out = interpolateImpulseTable (table.data(), (int) table.size(), ratio, 16);
        double sum = 0.0;
        for (size_t q = 0; q < out.size(); ++q)
        {
            const double t = (double) q / ratio;
            ASSERT_NEAR (out[q], std::exp (-0.5 * std::pow ((t - 256.0) / 20.0, 2.0)) / ratio, 2e-4) << ratio << " tap " << q;
            sum += out[q];
        }
        EXPECT_NEAR (sum, tableSum, 1e-3 * tableSum) << ratio;
    }
}
