/*
 * Tests the cassette emulation in CassetteModule and the response table its tape stage filters
 * toward. A compander stage with a fixed FIR latency is followed by a tape stage. That stage
 * convolves with taps blended from table entries by type, quality and age, and across nine
 * strength slots by the per-sample strength. Helpers index the table, build a prepared module on
 * the heap, run a module in place over a stereo or mono signal with per-sample intensity and
 * strength, and read one frequency from an impulse response. Tests go from the table's numbers
 * through each stage, then to equivalence of block sizes, forms and reset, and finally the
 * engine's parameter pushing.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <memory>
#include <utility>
#include <vector>

#include "modules/cassette/CassetteModule.h"
#include "modules/cassette/CassetteResponseTable.h"
#include "tests/modules/ChainTestSignals.h"

using namespace drevelry;
using namespace drevelry::test;

namespace
{

// Table rows run type-major, then quality, then age step. Types start at 1, so type 1, quality 0,
// age step 0 is row 0, and each further quality skips cassetteAgeSteps rows.
int entryIndex (int type, int quality, int ageStep)
{
    return ((type - 1) * cassetteQualities + quality) * cassetteAgeSteps + ageStep;
}

const float* response (int type, int quality, int ageStep)
{
    // A row of cassetteGridSize dB values, one per frequency in cassetteFreqGrid.
    return cassetteResponseTable[entryIndex (type, quality, ageStep)];
}

// The module is large (its design tables and chunk scratch), so tests keep it on the heap.
std::unique_ptr<CassetteModule> preparedModule (double rate, int factor, int type = 1, float age = 0.0f,
                                                int quality = 2)
{
    auto module = std::make_unique<CassetteModule>();
    // Tape settings go in before prepare, so the first prepare already has a type, age and quality
    // to build for.
    module->setTapeType (type, age, quality);
    module->prepare (rate, 512, factor);
    return module;
}

struct Block
{
    std::vector<float> left, right;
};

// Runs the module over a stereo signal in blocks, with an intensity and a strength for each sample.
Block runModule (CassetteModule& module, Block in, const std::vector<float>& intensities,
                 const std::vector<float>& strengths, int blockSize)
{
    // Processes the copy in place, block by block. intensities and strengths are read at the same
    // offsets, so they must be at least as long as the signal.
    for (size_t start = 0; start < in.left.size(); start += (size_t) blockSize)
    {
        const int n = (int) std::min ((size_t) blockSize, in.left.size() - start);
        // An empty right channel is passed as null, which selects the mono form.
        module.processBlock (in.left.data() + start, in.right.empty() ? nullptr : in.right.data() + start, n,
                             intensities.data() + start, strengths.data() + start);
    }
    return in;
}

// The same with one intensity and one strength for every sample.
Block runModule (CassetteModule& module, Block in, float intensity, float strength, int blockSize = 512)
{
    const size_t n = in.left.size();
    return runModule (module, std::move (in), std::vector<float> (n, intensity), std::vector<float> (n, strength),
                      blockSize);
}

// One bin of an unnormalised DFT taken from start onward. For an impulse response beginning at
// start, this is its gain at hz in dB; a zero sum would give −infinity.
double magnitudeDb (const std::vector<float>& x, size_t start, double hz, double rate)
{
    std::complex<double> sum = 0.0;
    for (size_t n = start; n < x.size(); ++n)
        sum += (double) x[n] * std::polar (1.0, -6.283185307179586 * hz * (double) (n - start) / rate);
    return 20.0 * std::log10 (std::abs (sum));
}

} // namespace

//==============================================================================
// The response table

TEST (CassetteResponseTable, GridIsTwentyHertzTimesThousandToTheKOver127InTwoDecimals)
{
    // Each grid point is 20·1000^(k/127) rounded to two decimals: k = 60 gives 522.82 Hz and k =
    // 127 gives 20 kHz.
    for (int k = 0; k < cassetteGridSize; ++k)
    {
        const double exact = 20.0 * std::pow (1000.0, k / 127.0);
        EXPECT_EQ (cassetteFreqGrid[k], (float) (std::round (exact * 100.0) / 100.0)) << k;
    }
    const std::pair<int, float> examples[] { { 0, 20.0f }, { 1, 21.12f }, { 2, 22.3f }, { 3, 23.54f },
                                             { 60, 522.82f }, { 120, 13667.08f }, { 126, 18941.22f },
                                             { 127, 20000.0f } };
    for (const auto& [k, hz] : examples)
        EXPECT_EQ (cassetteFreqGrid[k], hz) << k;
}

TEST (CassetteResponseTable, ReferencePointsHoldExactly)
{
    struct Case { int type, quality, ageStep; float at20Hz, at523Hz, at13k7Hz, at20kHz; };
    const Case cases[] {
        { 1, 0, 0, 0.0f, -0.67f, -24.13f, -34.73f },
        { 1, 0, 10, 0.0f, -0.81f, -52.5f, -89.44f },
        { 2, 3, 0, 0.0f, 0.28f, 3.57f, -18.2f },
        { 3, 0, 0, -2.5f, -1.97f, 1.9f, -19.37f },
        { 3, 3, 5, 0.0f, 0.75f, -4.66f, -35.82f },
    };
    for (const auto& c : cases)
    {
        const float* r = response (c.type, c.quality, c.ageStep);
        SCOPED_TRACE (testing::Message() << "type " << c.type << " quality " << c.quality << " age " << c.ageStep);
        // Indices 0, 60, 120 and 127 are 20, 522.82, 13667.08 and 20000 Hz. Values are compared
        // exactly, so the table must hold these numbers as written.
        EXPECT_EQ (r[0], c.at20Hz);
        EXPECT_EQ (r[60], c.at523Hz);
        EXPECT_EQ (r[120], c.at13k7Hz);
        EXPECT_EQ (r[127], c.at20kHz);
    }
}

TEST (CassetteResponseTable, EveryValueIsFiniteAndPlausible)
{
    for (int e = 0; e < cassetteResponseCount; ++e)
        for (int k = 0; k < cassetteGridSize; ++k)
        {
            const float v = cassetteResponseTable[e][k];
            ASSERT_TRUE (std::isfinite (v)) << e << " " << k;
            // Every entry must stay between −100 and +10 dB.
            EXPECT_GE (v, -100.0f) << e << " " << k;
            EXPECT_LE (v, 10.0f) << e << " " << k;
        }
}

TEST (CassetteResponseTable, NoValueAboveEightKilohertzRisesWithAge)
{
    for (int type = 1; type <= 3; ++type)
        for (int quality = 0; quality < cassetteQualities; ++quality)
            for (int step = 0; step + 1 < cassetteAgeSteps; ++step)
                for (int k = 0; k < cassetteGridSize; ++k)
                {
                    // Only grid points above 8 kHz are held to this rule: each age step must sit
                    // at or below the one before.
                    if (cassetteFreqGrid[k] <= 8000.0f)
                        continue;
                    EXPECT_LE (response (type, quality, step + 1)[k], response (type, quality, step)[k])
                        << "type " << type << " quality " << quality << " step " << step << " at "
                        << cassetteFreqGrid[k] << " Hz";
                }
}

TEST (CassetteResponseTable, AgeStartsToMatterNearEachTypesOnsetFrequency)
{
    // The first grid point where a fully aged tape differs from a new one by more than 0.5 dB lies
    // within a third of an octave of the type's onset.
    const double onsetHz[] { 1000.0, 2500.0, 3500.0 };
    // 2^(1/3) ≈ 1.26, so type 1's first differing point must lie between about 794 and 1260 Hz.
    const double thirdOctave = std::pow (2.0, 1.0 / 3.0);
    for (int type = 1; type <= 3; ++type)
        for (int quality = 0; quality < cassetteQualities; ++quality)
        {
            const float* fresh = response (type, quality, 0);
            const float* aged = response (type, quality, 10);
            int k = 0;
            // k stops at the first point where the fully aged (step 10) and new (step 0) responses
            // differ by more than 0.5 dB.
            while (k < cassetteGridSize && std::abs (aged[k] - fresh[k]) <= 0.5f)
                ++k;
            // If no point differs, the test stops here instead of reading past the grid.
            ASSERT_LT (k, cassetteGridSize);
            const double expected = onsetHz[type - 1];
            EXPECT_GT (cassetteFreqGrid[k], expected / thirdOctave) << "type " << type << " quality " << quality;
            EXPECT_LT (cassetteFreqGrid[k], expected * thirdOctave) << "type " << type << " quality " << quality;
        }
}

//==============================================================================
// Compander

TEST (CassetteCompander, LatencyAndLengthsByRateAndFactor)
{
    struct Case { double rate; int factor; int compTaps, compCenter, latency, tapeTaps; };
    // compCenter is (compTaps − 1) / 2, and the latency is that centre times the factor. At 88200
    // Hz with factor 2, 255 taps are designed for the 44.1 kHz base rate, giving centre 127 and a
    // latency of 254 oversampled samples. Factor 0 acts as 1, and 88200 Hz at factor 1 gets its
    // own longer FIRs.
    const Case cases[] {
        { 44100.0, 1, 255, 127, 127, 257 },  { 48000.0, 1, 279, 139, 139, 281 },
        { 88200.0, 2, 255, 127, 254, 257 },  { 88200.0, 1, 511, 255, 255, 515 },
        { 96000.0, 1, 555, 277, 277, 559 },  { 96000.0, 2, 279, 139, 278, 281 },
        { 176400.0, 4, 255, 127, 508, 257 }, { 192000.0, 4, 279, 139, 556, 281 },
        { 352800.0, 8, 255, 127, 1016, 257 }, { 22050.0, 1, 129, 64, 64, 129 },
        { 44100.0, 0, 255, 127, 127, 257 },
    };
    for (const auto& c : cases)
    {
        // A fresh module per case, with tape type 1, age 0 and quality 2.
        const auto module = preparedModule (c.rate, c.factor);
        SCOPED_TRACE (testing::Message() << c.rate << " Hz, factor " << c.factor);
        EXPECT_EQ (module->compTaps, c.compTaps);
        EXPECT_EQ (module->compCenter, c.compCenter);
        EXPECT_EQ (module->latencySamples(), c.latency);
        EXPECT_EQ (module->tapeTaps, c.tapeTaps);
    }
}

TEST (CassetteCompander, IntensityZeroGivesTheInputDelayedByTheLatencyExactly)
{
    struct Case { double rate; int factor; };
    // Covers base rates and oversampled factors 2 and 4, with a nonzero type and age, so only
    // intensity and strength keep the stages idle.
    for (const auto& c : { Case { 44100.0, 1 }, Case { 48000.0, 1 }, Case { 88200.0, 2 }, Case { 176400.0, 4 } })
    {
        const auto module = preparedModule (c.rate, c.factor, 2, 0.3f, 1);
        const Block in { noise (3000, 11), noise (3000, 12) };
        // The engine's curve of intensity 0 is strength 0, so the tape stage rests too.
        const auto out = runModule (*module, in, 0.0f, 0.0f, 300);
        const int latency = module->latencySamples();
        // delayed shifts the input by the latency. The comparison is exact, so intensity 0 must
        // make the compander a pure delay.
        EXPECT_EQ (out.left, delayed (in.left, latency)) << c.rate;
        EXPECT_EQ (out.right, delayed (in.right, latency)) << c.rate;
    }
}

TEST (CassetteCompander, ControlLawFollowsAmountAndBrightness)
{
    struct Case { float amount, brightness; double ratio, offsetDb, hfOffsetDb, slowWeight, highReleaseMs; };
    const Case cases[] {
        { 1.0f, 0.5f, 0.4735f, 2.063f, 1.98f - 0.58f, 0.0, 90.0 },
        { 0.5f, 0.5f, 0.6652f, 0.233f, 1.98f, 0.05f, 80.0 },
        { 0.5f, 0.0f, 0.6652f, 0.233f, 1.98f - 2.45, 0.05f, 80.0 },
        { 0.5f, 1.0f, 0.6652f, 0.233f, 1.98f + 2.45, 0.05f, 80.0 },
        { 0.0f, 0.5f, 0.9084f, -1.809f, 1.98f, 0.1, 80.0 },
        { 0.125f, 0.5f, (0.9084 + 0.7927) / 2, (-1.809 + -0.915) / 2, 1.98f, 0.0875, 80.0 },
        { 0.75f, 0.5f, 0.5586f, 1.258f, 1.98f - 0.29f, 0.025, 85.0 },
    };
    const double rate = 48000.0;
    const auto module = preparedModule (rate, 1);
    // One-pole coefficient for a time in ms at 48 kHz, exp(−1/(rate·ms/1000)): 15 ms gives
    // exp(−1/720) ≈ 0.99861.
    const auto coefficient = [rate] (double ms) { return std::exp (-1.0 / (rate * ms * 0.001)); };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "amount " << c.amount << " brightness " << c.brightness);
        module->amount = c.amount;
        module->brightness = c.brightness;
        // setTone rederives every coefficient from amount and brightness, which the test sets
        // directly.
        module->setTone();
        EXPECT_NEAR (module->ratio, c.ratio, 1e-6);
        EXPECT_NEAR (module->offsetDb, c.offsetDb, 1e-6);
        EXPECT_NEAR (module->hfOffsetDb, c.hfOffsetDb, 1e-6);
        EXPECT_NEAR (module->slowWeight, c.slowWeight, 1e-7);
        EXPECT_DOUBLE_EQ (module->highRelease, coefficient (c.highReleaseMs));
        EXPECT_DOUBLE_EQ (module->lowRelease, coefficient (15.0));
        EXPECT_DOUBLE_EQ (module->slowRelease, coefficient (200.0));
        // The two power detectors store 1 − coefficient (7 ms low, 5 ms high), while the releases
        // store the coefficient itself.
        EXPECT_DOUBLE_EQ (module->lowPowerCoef, 1.0 - coefficient (7.0));
        EXPECT_DOUBLE_EQ (module->highPowerCoef, 1.0 - coefficient (5.0));
    }
}

TEST (CassetteCompander, AmountTablesClampOutsideZeroToOne)
{
    // Five points at amount steps of 0.25: 0.625 sits halfway between 4 (at 0.5) and 8 (at 0.75),
    // giving 6.
    const float table[] { 1.0f, 2.0f, 4.0f, 8.0f, 16.0f };
    EXPECT_EQ (CassetteModule::interpolateTable (table, -0.5f), 1.0);
    EXPECT_EQ (CassetteModule::interpolateTable (table, 0.0f), 1.0);
    // NaN clamps to the first point, like a value below 0.
    EXPECT_EQ (CassetteModule::interpolateTable (table, std::nanf ("")), 1.0);
    EXPECT_EQ (CassetteModule::interpolateTable (table, 1.0f), 16.0);
    EXPECT_EQ (CassetteModule::interpolateTable (table, 7.0f), 16.0);
    EXPECT_DOUBLE_EQ (CassetteModule::interpolateTable (table, 0.625f), 6.0);
}

TEST (CassetteCompander, SilenceStaysSilentThoughItsGainsAreLargeBoosts)
{
    const auto module = preparedModule (44100.0, 1);
    const Block in { std::vector<float> (2000, 0.0f), std::vector<float> (2000, 0.0f) };
    // Intensity and strength 1 put the gains at their largest, yet zero input must give exact
    // zeros and the low detector must stay under 1e-9.
    const auto out = runModule (*module, in, 1.0f, 1.0f);
    EXPECT_EQ (out.left, in.left);
    EXPECT_EQ (out.right, in.right);
    EXPECT_LT (module->lowLevel, 1e-9);
}

TEST (CassetteCompander, OversampledFormMatchesTheBaseRateOnASteadySine)
{
    // Each phase of the oversampled sine is the base-rate sine, so the three FIRs and the detectors
    // see the same levels: the steady output level must agree.
    const auto base = preparedModule (44100.0, 1, 2, 0.0f, 3);
    const auto oversampled = preparedModule (88200.0, 2, 2, 0.0f, 3);
    for (auto* m : { base.get(), oversampled.get() })
    {
        // Amount 1 is set directly, then setTone recomputes from it.
        m->amount = 1.0f;
        m->setTone();
    }
    for (double hz : { 300.0, 3000.0 })
    {
        const Block in1 { sine (22050, hz, 44100.0, 0.1), sine (22050, hz, 44100.0, 0.1) };
        const Block in2 { sine (44100, hz, 88200.0, 0.1), sine (44100, hz, 88200.0, 0.1) };
        // Strength 0 keeps the tape stage out, so only the compander shapes the level.
        const auto out1 = runModule (*base, in1, 1.0f, 0.0f);
        const auto out2 = runModule (*oversampled, in2, 1.0f, 0.0f);
        // Levels are read over the second half of each run, once the detectors have settled.
        const double level1 = rmsDb (out1.left, 11025, 22050);
        const double level2 = rmsDb (out2.left, 22050, 44100);
        EXPECT_NEAR (level2, level1, 0.1) << hz;
        // 0.1/√2 is the sine's own RMS, about −23 dB. The output must differ from it by more than
        // 0.5 dB, so matching levels cannot come from both runs merely passing the input.
        EXPECT_GT (std::abs (level1 - 20.0 * std::log10 (0.1 / std::sqrt (2.0))), 0.5) << "compander inactive";
    }
}

//==============================================================================
// Tape response

TEST (CassetteTape, MeasuredResponseAtFullStrengthFollowsTheTable)
{
    // Impulse response through the block form at intensity 0 (the compander is a pure delay) and
    // strength 1 (slot 8 alone). 257 taps cannot resolve the head bump: below 200 Hz the tolerance is
    // wider, and values below -40 dB sit under the window's leakage.
    struct Entry { int type, quality, ageStep; };
    const Entry entries[] { { 1, 0, 0 }, { 1, 0, 10 }, { 1, 3, 4 }, { 2, 3, 0 }, { 3, 0, 0 }, { 3, 3, 5 } };
    for (double rate : { 44100.0, 48000.0, 96000.0 })
        for (const auto& e : entries)
        {
            // The age value is the step divided by 10, so step 10 is age 1 and each entry lands
            // exactly on a table row.
            const auto module = preparedModule (rate, 1, e.type, (float) e.ageStep / 10.0f, e.quality);
            Block in { std::vector<float> (2048, 0.0f), std::vector<float> (2048, 0.0f) };
            // A unit impulse on the left; the output from the latency onward is the tape response.
            in.left[0] = 1.0f;
            const auto out = runModule (*module, in, 0.0f, 1.0f);
            const float* table = response (e.type, e.quality, e.ageStep);
            for (int k = 0; k < cassetteGridSize; ++k)
            {
                const double hz = cassetteFreqGrid[k];
                // Skips points above 0.45 of the rate, near Nyquist, and those below −40 dB.
                if (hz > 0.45 * rate || table[k] < -40.0f)
                    continue;
                const double measured = magnitudeDb (out.left, (size_t) module->latencySamples(), hz, rate);
                EXPECT_NEAR (measured, table[k], hz < 200.0 ? 1.0 : 0.25)
                    << rate << " Hz, type " << e.type << " quality " << e.quality << " age " << e.ageStep
                    << " at " << hz << " Hz";
            }
        }
}

TEST (CassetteTape, StrengthChoosesSlotAndFraction)
{
    struct Case { float strength; int slot; double fraction; };
    // Strength × 8 gives slot and fraction. 0.3 gives 2.4: slot 2 with 0.4 toward slot 3. 0.05
    // gives 0.4: slot 0 with 0.4 toward slot 1. 1.0 gives slot 8 alone.
    const Case cases[] { { 1.0f, 8, 0.0 }, { 0.5f, 4, 0.0 }, { 0.3f, 2, 0.4 }, { 0.05f, 0, 0.4 }, { 0.0f, 0, 0.0 } };
    for (const auto& c : cases)
    {
        const auto module = preparedModule (44100.0, 1, 3, 0.6f, 1);
        const Block in { noise (1500, 21), noise (1500, 22) };
        const auto out = runModule (*module, in, 0.0f, c.strength, 256);

        const int taps = module->tapeTaps;
        const auto x = delayed (in.left, module->latencySamples());
        // Reference filter: slot 0 is the delayed input itself. Other slots sum that slot's taps,
        // laid out slot after slot in tapeBlend, over whatever history exists at sample i.
        const auto fir = [&] (int slot, size_t i)
        {
            if (slot == 0)
                return (double) x[i];
            double sum = 0.0;
            for (int l = 0; l < taps && (size_t) l <= i; ++l)
                sum += module->tapeBlend[(size_t) (slot * taps + l)] * x[i - (size_t) l];
            return sum;
        };
        // Every seventh sample is checked, within 2e-6.
        for (size_t i = 0; i < x.size(); i += 7)
        {
            const double lower = fir (c.slot, i);
            const double expected = c.fraction == 0.0 ? lower : lower + (fir (c.slot + 1, i) - lower) * c.fraction;
            ASSERT_NEAR (out.left[i], expected, 2e-6) << "strength " << c.strength << " sample " << i;
        }
        EXPECT_EQ (module->tapeStrength, c.strength);
    }
}

TEST (CassetteTape, AgeBlendsTheNeighbouringAgeSteps)
{
    struct Case { float age; int from, to; double fraction; };
    // Age × 10 gives the two steps and the fraction: 0.73 gives 7.3, which is steps 7 and 8 at
    // 0.3, and 0.25 gives 2.5. Age 1 and anything above use step 10 alone; anything below 0 uses
    // step 0.
    const Case cases[] { { 1.0f, 10, 10, 0.0 }, { 0.25f, 2, 3, 0.5 }, { 0.0f, 0, 1, 0.0 }, { 0.73f, 7, 8, 0.3 },
                         { -0.5f, 0, 1, 0.0 }, { 3.0f, 10, 10, 0.0 } };
    const auto module = preparedModule (48000.0, 1);
    const int taps = module->tapeTaps;
    for (const auto& c : cases)
    {
        module->setTapeType (2, c.age, 1);
        const int from = entryIndex (2, 1, c.from), to = entryIndex (2, 1, c.to);
        // Slots 1 to strengthSlots are compared; slot 0 is left out.
        for (int slot = 1; slot <= CassetteModule::strengthSlots; ++slot)
        {
            // tapeResponses holds the designed taps of every table entry and slot; responseOffset
            // finds where one begins.
            const double* a = module->tapeResponses->data() + CassetteModule::responseOffset (from, slot, taps);
            const double* b = module->tapeResponses->data() + CassetteModule::responseOffset (to, slot, taps);
            for (size_t n = 0; n < (size_t) taps; n += 5)
            {
                const double expected = a[n] + (b[n] - a[n]) * c.fraction;
                // The tolerance scales with each tap's size, plus a tiny floor for taps near zero.
                ASSERT_NEAR (module->tapeBlend[(size_t) slot * (size_t) taps + n], expected, 1e-6 * std::abs (a[n]) + 1e-12)
                    << "age " << c.age << " slot " << slot << " tap " << n;
            }
        }
    }
}

TEST (CassetteTape, AgeChangesBelowATenThousandthKeepTheBlend)
{
    const auto module = preparedModule (44100.0, 1, 1, 0.5f, 2);
    const auto before = module->tapeBlend;

    // 0.50005 is 5e-5 from the applied 0.5. The request is stored in tapeAge, but the blend and
    // tapeAgeApplied stay as they were.
    module->setTapeType (1, 0.50005f, 2);
    EXPECT_EQ (module->tapeBlend, before);
    EXPECT_EQ (module->tapeAgeApplied, 0.5f);
    EXPECT_EQ (module->tapeAge, 0.50005f);

    // 0.5002 is 2e-4 away, so the blend is rebuilt and the applied age follows.
    module->setTapeType (1, 0.5002f, 2);
    EXPECT_NE (module->tapeBlend, before);
    EXPECT_EQ (module->tapeAgeApplied, 0.5002f);
}

TEST (CassetteTape, NewRateRebuildsTheBlendForTheSameSettings)
{
    const auto module = preparedModule (44100.0, 1, 3, 0.4f, 1);
    // Preparing at 96 kHz keeps type 3, quality 1 and age 0.4, and rebuilds 9 slots of 559 taps
    // for them.
    module->prepare (96000.0, 512, 1);
    EXPECT_EQ (module->tapeTaps, 559);
    ASSERT_EQ (module->tapeBlend.size(), (size_t) 9 * 559);
    EXPECT_EQ (module->tapeTypeApplied, 3);
    EXPECT_EQ (module->tapeQualityApplied, 1);
    EXPECT_EQ (module->tapeAgeApplied, 0.4f);

    const auto fresh = preparedModule (96000.0, 1, 3, 0.4f, 1);
    EXPECT_EQ (module->tapeBlend, fresh->tapeBlend);
}

TEST (CassetteTape, TypeZeroOrZeroStrengthLeavesTheCompanderOutputUntouched)
{
    struct Case { int type; float strength; };
    // Type 0 at two strengths and type 2 at strength 0; each must leave only the compander's
    // effect.
    for (const auto& c : { Case { 0, 1.0f }, Case { 0, 0.4f }, Case { 2, 0.0f } })
    {
        const auto module = preparedModule (44100.0, 1, c.type, 0.2f, 0);
        const auto compander = preparedModule (44100.0, 1, c.type, 0.2f, 0);
        Block in { noise (2000, 31), noise (2000, 32) };
        const auto out = runModule (*module, in, 0.8f, c.strength);

        const std::vector<float> intensity (2000, 0.8f);
        // Runs in place on in, so in becomes the compander-only output that out is compared
        // against.
        compander->processCompander (in.left.data(), in.right.data(), 2000, intensity.data());
        EXPECT_EQ (out.left, in.left) << "type " << c.type << " strength " << c.strength;
        EXPECT_EQ (out.right, in.right);
        EXPECT_EQ (module->tapeStrength, c.strength);
    }
}

TEST (CassetteTape, OversampledTapeSpreadsItsTapsByTheFactor)
{
    for (int factor : { 2, 4 })
    {
        const auto module = preparedModule (44100.0 * factor, factor, 2, 0.0f, 2);
        const int taps = module->tapeTaps;
        const int latency = module->latencySamples();
        // Long enough for the latency, the taps spread factor samples apart, and 64 trailing
        // samples.
        Block in { std::vector<float> ((size_t) (latency + factor * taps + 64), 0.0f), {} };
        in.right = in.left;
        in.left[0] = 1.0f;
        const auto out = runModule (*module, in, 0.0f, 1.0f, 100);
        for (size_t i = 0; i < out.left.size(); ++i)
        {
            const int offset = (int) i - latency;
            // Tap l of slot 8 must appear exactly at latency + l·factor, with zeros between. The
            // right channel, fed silence, must stay 0.
            const float expected = offset >= 0 && offset % factor == 0 && offset / factor < taps
                                       ? (float) module->tapeBlend[(size_t) (8 * taps + offset / factor)]
                                       : 0.0f;
            ASSERT_EQ (out.left[i], expected) << "factor " << factor << " sample " << i;
            ASSERT_EQ (out.right[i], 0.0f);
        }
    }
}

//==============================================================================
// Both stages

TEST (CassetteModuleForms, MonoBlockMatchesStereoWithEqualChannels)
{
    for (int factor : { 1, 2 })
    {
        const auto mono = preparedModule (44100.0 * factor, factor, 1, 0.35f, 0);
        const auto stereo = preparedModule (44100.0 * factor, factor, 1, 0.35f, 0);
        const auto x = noise (3000, 41);
        // Same settings and input; the mono run has an empty right channel, which runModule passes
        // as null.
        const auto monoOut = runModule (*mono, Block { x, {} }, 0.9f, 0.7f, 300);
        const auto stereoOut = runModule (*stereo, Block { x, x }, 0.9f, 0.7f, 300);
        // The mono output must equal the stereo left bit for bit, and mono leaves the right
        // channel empty.
        EXPECT_EQ (monoOut.left, stereoOut.left) << factor;
        EXPECT_TRUE (monoOut.right.empty());
    }
}

// A held strength filters through the blend of its two slots' taps, a changing one through both slots'
// FIRs; which a sample takes must follow from the strength stream alone, in every phase of an
// oversampled stream, so block sizes leave the output as it is.
TEST (CassetteModuleForms, BlockSizeLeavesTheOutputAsItIsWhileTheStrengthStepsAndGlides)
{
    for (int factor : { 1, 2, 4 })
    {
        const int n = 3000 * factor;
        const Block in { noise (n, 61), noise (n, 62) };
        std::vector<float> intensities ((size_t) n), strengths ((size_t) n);
        for (int i = 0; i < n; ++i)
        {
            // Plateaus between and on slots, a glide, and a plateau that blends slot 0 with slot 1.
            const int step = i / 301;
            // Intensity swings between 0.2 and 1.0 along the whole stream.
            intensities[(size_t) i] = 0.6f + 0.4f * (float) std::sin (0.01 * i);
            // Cycling every 301 samples: 0.85 (slot 6, fraction 0.8), 0.5 (slot 4 alone), a glide
            // from 0.3 up to 0.45, and 0.05 (slot 0 toward slot 1).
            strengths[(size_t) i] = step % 4 == 0   ? 0.85f
                                    : step % 4 == 1 ? 0.5f
                                    : step % 4 == 2 ? 0.3f + 0.0005f * (float) (i % 301)
                                                    : 0.05f;
        }

        std::vector<Block> outs;
        // Three runs, each with a fresh module: blocks of 512 base samples, an odd size of 37, and
        // single samples. All three must match exactly.
        for (int blockSize : { 512 * factor, 37, 1 })
        {
            const auto module = preparedModule (44100.0 * factor, factor, 3, 0.45f, 1);
            outs.push_back (runModule (*module, in, intensities, strengths, blockSize));
        }
        for (size_t k = 1; k < outs.size(); ++k)
        {
            EXPECT_EQ (outs[k].left, outs[0].left) << "factor " << factor << " run " << k;
            EXPECT_EQ (outs[k].right, outs[0].right) << "factor " << factor << " run " << k;
        }
    }
}

// Plateaus long enough for a strength to settle (a held blend, slot 8 alone, slot 0, a slot without a
// fraction), with new tape settings midway through one: once settled the tape is filtered through the
// convolver, within rounding of the direct sums of the one-sample form, and block sizes leave the
// output as it is.
TEST (CassetteModuleForms, SettledStrengthsMatchTheDirectSumsWhateverTheBlockSize)
{
    constexpr float plateaus[] { 0.85f, 1.0f, 1.0f, 0.0f, 0.5f, 0.85f };
    constexpr int plateauLength = 1024;
    // 2 × 1024 + 512 = 2560 base samples, halfway through the third plateau (strength 1.0).
    constexpr int retuneAt = 2 * plateauLength + 512;
    for (int factor : { 1, 2 })
    {
        // Six plateaus of 1024 base samples each, times the factor.
        const int n = (int) std::size (plateaus) * plateauLength * factor;
        const Block in { noise (n, 71), noise (n, 72) };
        std::vector<float> strengths ((size_t) n);
        for (int i = 0; i < n; ++i)
            strengths[(size_t) i] = plateaus[i / (plateauLength * factor)];
        const std::vector<float> intensities ((size_t) n, 0.8f);

        const auto run = [&] (int blockSize) {
            const auto module = preparedModule (44100.0 * factor, factor, 2, 0.3f, 1);
            // The cut is scaled by the factor, so the retune lands on the same base-rate moment at
            // every factor.
            const size_t cut = (size_t) (retuneAt * factor);
            const auto part = [&] (size_t from, size_t to) {
                const Block slice { { in.left.begin() + (long) from, in.left.begin() + (long) to },
                                    { in.right.begin() + (long) from, in.right.begin() + (long) to } };
                return runModule (*module, slice, { intensities.begin() + (long) from, intensities.begin() + (long) to },
                                  { strengths.begin() + (long) from, strengths.begin() + (long) to }, blockSize);
            };
            Block out = part (0, cut);
            // New tape settings go in between the two parts, at the cut.
            module->setTapeType (3, 0.65f, 2);
            const Block rest = part (cut, (size_t) n);
            out.left.insert (out.left.end(), rest.left.begin(), rest.left.end());
            out.right.insert (out.right.end(), rest.right.begin(), rest.right.end());
            return out;
        };

        const Block reference = run (512 * factor);
        for (int blockSize : { 37, 1 })
        {
            const Block out = run (blockSize);
            EXPECT_EQ (out.left, reference.left) << "factor " << factor << " block " << blockSize;
            EXPECT_EQ (out.right, reference.right) << "factor " << factor << " block " << blockSize;
        }
        // The comparison with the one-sample form's direct sums is made for factor 1 only.
        if (factor != 1)
            continue;

        const auto sampleModule = preparedModule (44100.0, 1, 2, 0.3f, 1);
        // The one-sample form takes the intensity as depth and the strength as tapeStrength, both
        // set by hand here.
        sampleModule->depth = intensities[0];
        for (int i = 0; i < n; ++i)
        {
            // Retunes at the same sample the block runs did.
            if (i == retuneAt)
                sampleModule->setTapeType (3, 0.65f, 2);
            sampleModule->tapeStrength = strengths[(size_t) i];
            float l = in.left[(size_t) i], r = in.right[(size_t) i];
            sampleModule->processSample (l, r);
            ASSERT_NEAR (l, reference.left[(size_t) i], 1e-6f) << i;
            ASSERT_NEAR (r, reference.right[(size_t) i], 1e-6f) << i;
        }
    }
}

TEST (CassetteModuleForms, SampleFormMatchesBlockForm)
{
    const auto blockModule = preparedModule (48000.0, 1, 3, 0.15f, 2);
    const auto sampleModule = preparedModule (48000.0, 1, 3, 0.15f, 2);
    const Block in { noise (1200, 51), noise (1200, 52) };
    const float intensity = 0.6f, strength = 0.77f;
    const auto out = runModule (*blockModule, in, intensity, strength, 128);

    sampleModule->depth = intensity;
    // Constant intensity 0.6 and strength 0.77 (slot 6, fraction 0.16), set by hand for the
    // one-sample form.
    sampleModule->tapeStrength = strength;
    for (size_t i = 0; i < in.left.size(); ++i)
    {
        float l = in.left[i], r = in.right[i];
        sampleModule->processSample (l, r);
        ASSERT_NEAR (l, out.left[i], 1e-6f) << i;
        ASSERT_NEAR (r, out.right[i], 1e-6f) << i;
    }
}

TEST (CassetteModuleForms, ResetReturnsToThePreparedState)
{
    for (int factor : { 1, 2 })
    {
        const auto module = preparedModule (44100.0 * factor, factor, 2, 0.5f, 2);
        const auto fresh = preparedModule (44100.0 * factor, factor, 2, 0.5f, 2);
        const Block in { noise (1000, 61), noise (1000, 62) };
        // 777 samples at full intensity and strength fill the filters and detectors before reset.
        runModule (*module, Block { noise (777, 63), noise (777, 64) }, 1.0f, 1.0f, 100);
        module->reset();
        // After reset, the output must match a freshly prepared module bit for bit.
        EXPECT_EQ (runModule (*module, in, 1.0f, 1.0f).left, runModule (*fresh, in, 1.0f, 1.0f).left) << factor;
    }
}

//==============================================================================
// Through the engine

TEST (CassetteEngine, SettingsArePushedOnlyWhileSwitchedOn)
{
    DrevelProcessor engine ((int) moduleBit (CASSETTE), 0);
    engine.prepareToPlay (44100.0, 256);
    const auto silence = std::vector<float> (256, 0.0f);

    // These settings change while cass_on is still off.
    setParameter (engine, "cass_type", 3.0f);
    setParameter (engine, "cass_quality", 0.0f);
    setParameter (engine, "cass_age", 0.7f);
    setParameter (engine, "cass_amt", 1.0f);
    runEngine (engine, silence, silence, 256);
    // Nothing was pushed, so the module keeps type 1, quality 2 and amount 0.5.
    EXPECT_EQ (engine.module<CassetteModule>().tapeType, 1);
    EXPECT_EQ (engine.module<CassetteModule>().tapeQuality, 2);
    EXPECT_EQ (engine.module<CassetteModule>().amount, 0.5f);

    setParameter (engine, "cass_on", 1.0f);
    runEngine (engine, silence, silence, 256);
    EXPECT_EQ (engine.module<CassetteModule>().tapeType, 3);
    EXPECT_EQ (engine.module<CassetteModule>().tapeQuality, 0);
    EXPECT_NEAR (engine.module<CassetteModule>().tapeAge, 0.7f, 1e-6f);
    EXPECT_EQ (engine.module<CassetteModule>().amount, 1.0f);
    // Amount 1 gives ratio 0.4735, as in the control-law table, so setTone ran on the pushed
    // amount.
    EXPECT_NEAR (engine.module<CassetteModule>().ratio, 0.4735, 1e-6);
}
