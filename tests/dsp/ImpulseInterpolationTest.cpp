#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <span>
#include <vector>

#include "modules/echobuss/EchoBussImpulse.h"
#include "modules/echobuss/EchoBussModule.h"
#include "modules/vulf/VulfModule.h"
#include "modules/vulf/VulfTables.h"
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

double levelDb (const std::vector<double>& taps, double frequency, double rate)
{
    std::complex<double> sum = 0.0;
    for (size_t i = 0; i < taps.size(); ++i)
        sum += taps[i] * std::polar (1.0, -2.0 * pi * frequency * (double) i / rate);
    return 20.0 * std::log10 (std::abs (sum));
}
} // namespace

// A tap far enough from the first one rings on both sides within the lower rate's taps, at full height:
// the kernel's cutoff is the lower rate's Nyquist frequency.
TEST (InterpolateImpulseTable, ASingleTapBecomesAWindowedSincInTheLowerRatesSpacing)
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
            ASSERT_NEAR (out[q], windowedSinc ((double) q - 100.0 * c.ratio, c.halfWidth), 1e-6)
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

// Below 44.1 kHz both modules' 44.1 kHz impulses keep their response up to 0.45 x the running rate:
// ECHOBUSS's deep low cut under a first tap sixteen times its neighbours, and VULF's character filter,
// whose first two taps are of one size, so that its band-limited response rings ahead of its start.
TEST (InterpolateImpulseTable, ModuleImpulsesKeepTheirResponseBelowTheTableRate)
{
    struct Impulse
    {
        const char* name;
        std::vector<double> table;
        std::vector<double> (*atRate) (double rate);
    };
    const Impulse impulses[] {
        { "ECHOBUSS", { echoBussImpulse, echoBussImpulse + echoBussImpulseLength },
          [] (double rate)
          {
              EchoBussModule module;
              module.prepare (rate, 1, 1);
              return *module.toneImpulse;
          } },
        { "VULF", { vulfImpulse, vulfImpulse + vulfImpulseLength },
          [] (double rate)
          {
              VulfModule module;
              module.prepare (rate, 1, 1);
              return std::vector<double> (module.impulse->begin(), module.impulse->end());
          } },
    };
    const double fractionsOfRate[] { 0.1, 0.2, 0.3, 0.35, 0.4, 0.43, 0.45 };

    for (const auto& impulse : impulses)
    {
        for (double rate : { 22050.0, 32000.0 })
        {
            const auto taps = impulse.atRate (rate);
            std::vector<double> frequencies { 0.0, 20.0, 50.0, 100.0, 200.0, 500.0, 1000.0 };
            for (double fraction : fractionsOfRate)
                frequencies.push_back (fraction * rate);

            for (double f : frequencies)
                EXPECT_NEAR (levelDb (taps, f, rate), levelDb (impulse.table, f, 44100.0), 0.5)
                    << impulse.name << " at " << rate << " Hz, " << f << " Hz";
        }
    }
}

// The stored resamplings stand in for designs at the rates most hosts run at: they must be what the
// resampler gives there, bit for bit, and any other rate must still be designed.
TEST (ResampleImpulseTable, StoredResamplingsAreTheResamplersOwn)
{
    struct Case
    {
        const char* name;
        std::span<const StoredImpulse> stored;
        const float* taps;
        int count;
    };
    for (const auto& c : { Case { "VULF", storedVulfImpulses, vulfImpulse, vulfImpulseLength },
                           Case { "ECHOBUSS", storedEchoBussImpulses, echoBussImpulse, echoBussImpulseLength } })
    {
        for (const double rate : { 48000.0, 88200.0, 96000.0 })
            EXPECT_TRUE (std::any_of (c.stored.begin(), c.stored.end(), [rate] (const auto& s) { return s.rate == rate; }))
                << c.name << " " << rate;
        for (const auto& held : c.stored)
        {
            const auto designed = resampleImpulseTable (c.taps, c.count, 44100.0, held.rate);
            EXPECT_EQ (std::vector<float> (held.taps, held.taps + held.count), designed) << c.name << " " << held.rate;
            EXPECT_EQ (resampleImpulseTable (c.stored, c.taps, c.count, 44100.0, held.rate), designed) << c.name;
        }
        EXPECT_EQ (resampleImpulseTable (c.stored, c.taps, c.count, 44100.0, 50000.0),
                   resampleImpulseTable (c.taps, c.count, 44100.0, 50000.0))
            << c.name;
    }
}
