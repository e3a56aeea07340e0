/*
 * Tests the vulf module's settings table, its character impulse and its processing. The table
 * holds tuned anchor rows with rule-bound rows between them. setCompression copies the row nearest
 * to compression × 100 into settings. The processed signal is delayed by a look-ahead that
 * latencySamples reports. Standalone tests call prepare, then setCompression, then process in
 * blocks through the local helper. Engine tests check the reported latency, the level across host
 * rates and when the engine pushes settings to the module.
 */
#include <gtest/gtest.h>

#include "engine/DrevelProcessor.h"
#include "modules/ChainTestSignals.h"
#include "modules/vulf/VulfModule.h"
#include "modules/vulf/VulfTables.h"

#include <algorithm>
#include <cmath>
#include <complex>

using namespace drevelry;
using namespace drevelry::test;

namespace
{
// The tuned voicings the table is built around.
struct AnchorRow
{
    // Index of an anchor row in vulfSettingsTable.
    int row;
    // Expected value of every column of that row, compared exactly.
    float values[vulfSettingsColumns];
};

// These are exact literals: the table must hold these values unchanged, not merely close to them.
const AnchorRow anchorRows[] {
    { 0, { 0.912345f, 0.0297565f, 0.754483f, 3.13521f, 0.962596f, 1.62716f, 0.0507f, 0.420172f, 0.3829f, 1e6f,
           4.736f, 0.0f, 2.997f, 9.725f } },
    { 32, { 0.58999f, 0.0490141f, 0.811311f, 7.00384f, 0.962596f, 1.62716f, 0.0507f, 0.420172f, 0.3829f, 1e6f,
            4.736f, 0.0f, 2.997f, 9.725f } },
    { 50, { 0.6035f, 0.0933044f, 0.816283f, 13.122f, 0.965888f, 1.88595f, 0.982f, 0.608677f, 0.5797f, 1.452f,
            4.999f, 0.0f, 1.052e-5f, 1.414f } },
    { 90, { 0.00503804f, 0.273252f, 0.836686f, 32.2882f, 0.968291f, 2.19102f, 0.9961f, 0.586606f, 0.7609f, 0.2834f,
            0.3368f, 0.3044f, 0.406f, 1.015f } },
    { 100, { 0.00532998f, 0.272453f, 0.83629f, 32.306f, 0.975359f, 1.91691f, 0.994225f, 0.743589f, 1.8028f,
             0.32621f, 0.230333f, 0.0629791f, 0.228108f, 0.373879f } },
};

// Column 9, which rows 0 to 32 hold at 1e6 and later rows keep between 0.21 and 3.75.
constexpr int fastThreshold = 9;

// |H(f)| of an impulse at its rate.
double magnitudeAt (const std::vector<float>& taps, double frequency, double sampleRate)
{
    std::complex<double> sum;
    // Sums taps[k] · e^(−i2πfk/fs), which is the filter's frequency response at f.
    for (size_t k = 0; k < taps.size(); ++k)
        sum += (double) taps[k] * std::polar (1.0, -twoPi * frequency * (double) k / sampleRate);
    return std::abs (sum);
}

void process (VulfModule& vulf, std::vector<float>& left, std::vector<float>* right, int blockSize)
{
    for (size_t start = 0; start < left.size(); start += (size_t) blockSize)
    {
        const int n = (int) std::min (left.size() - start, (size_t) blockSize);
        // A null right runs the module in mono; the last block is shorter when the length is not a
        // multiple of blockSize.
        vulf.process (left.data() + start, right != nullptr ? right->data() + start : nullptr, n);
    }
}
} // namespace

TEST (VulfTables, AnchorRowsAreTheTunedVoicings)
{
    for (const auto& anchor : anchorRows)
        for (int c = 0; c < vulfSettingsColumns; ++c)
            EXPECT_EQ (vulfSettingsTable[anchor.row][c], anchor.values[c]) << "row " << anchor.row << " s" << c;
}

TEST (VulfTables, RowsFollowTheStatedRules)
{
    // Rows 0 to 32 share every column from 4 on with row 0, so only columns 0 to 3 vary in that
    // stretch.
    for (int r = 0; r <= 32; ++r)
        for (int c = 4; c < vulfSettingsColumns; ++c)
            EXPECT_EQ (vulfSettingsTable[r][c], vulfSettingsTable[0][c]) << "row " << r << " s" << c;
    for (int r = 33; r < vulfSettingsRows; ++r)
    {
        EXPECT_GE (vulfSettingsTable[r][fastThreshold], 0.21f) << r;
        EXPECT_LE (vulfSettingsTable[r][fastThreshold], 3.75f) << r;
    }
    // Column 0 falls from above 0.9 at row 0 to below 0.006 at row 100.
    EXPECT_GT (vulfSettingsTable[0][0], 0.9f);
    EXPECT_LT (vulfSettingsTable[100][0], 0.006f);
    for (int r = 0; r < vulfSettingsRows; ++r)
    {
        // Column 3 stays within 3.1 to 32.31, just covering its values at rows 0 and 100.
        EXPECT_GE (vulfSettingsTable[r][3], 3.1f) << r;
        EXPECT_LE (vulfSettingsTable[r][3], 32.31f) << r;
        for (int c : { 10, 12, 13 })
            EXPECT_GT (vulfSettingsTable[r][c], 0.0f) << "row " << r << " s" << c;
        EXPECT_GE (vulfSettingsTable[r][11], 0.0f) << r;
    }
}

// Between two tuned rows every column moves one way, stays inside the two values and never steps
// by more than three times the average step of that stretch: neighbouring settings stay close.
TEST (VulfTables, ColumnsAreMonotoneAndSmoothBetweenTunedRows)
{
    for (int c = 0; c < vulfSettingsColumns; ++c)
    {
        std::vector<int> knots { 0, 32, 50, 90, 100 };
        // Column 9 jumps from 1e6 at row 32 to a small value at row 33, so its first stretch
        // starts at 33.
        if (c == fastThreshold)
            knots = { 33, 50, 90, 100 };
        for (size_t k = 0; k + 1 < knots.size(); ++k)
        {
            const int a = knots[k], b = knots[k + 1];
            const double ya = vulfSettingsTable[a][c], yb = vulfSettingsTable[b][c];
            const double lo = std::min (ya, yb), hi = std::max (ya, yb);
            // A slack of 1e-6 relative to the larger end absorbs float rounding in the table
            // values.
            const double slack = 1e-6 * std::max (1.0, hi);
            const double averageStep = std::abs (yb - ya) / (b - a);
            for (int r = a; r < b; ++r)
            {
                const double y0 = vulfSettingsTable[r][c], y1 = vulfSettingsTable[r + 1][c];
                EXPECT_GE (y1, lo - slack) << "row " << r + 1 << " s" << c;
                EXPECT_LE (y1, hi + slack) << "row " << r + 1 << " s" << c;
                // A negative product means a step against the overall direction from ya to yb.
                EXPECT_GE ((y1 - y0) * (yb - ya), -slack) << "row " << r + 1 << " s" << c;
                // For example, column 3 goes from 3.13521 to 7.00384 over rows 0 to 32. That is an
                // average step of about 0.121, so no single step may exceed about 0.363.
                EXPECT_LE (std::abs (y1 - y0), 3.0 * averageStep + slack) << "row " << r + 1 << " s" << c;
            }
        }
    }
}

TEST (VulfTables, ImpulseHasItsHeadSumEnergyAndQuietEnd)
{
    const float head[] { 0.597987f, 0.509605f, -0.12171f, -0.000632899f, 0.0213347f, -0.00963238f };
    // The first six taps are compared exactly.
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ (vulfImpulse[i], head[i]) << i;

    double sum = 0.0, energy = 0.0;
    for (float tap : vulfImpulse)
    {
        sum += tap;
        energy += (double) tap * tap;
    }
    // The sum is the filter's gain at DC and the energy is the sum of squared taps; both must
    // match to 5e-5.
    EXPECT_NEAR (sum, -0.2364, 5e-5);
    EXPECT_NEAR (energy, 0.6354, 5e-5);
    // The last eight taps are small but nonzero, between 1e-6 and 1e-4 in magnitude.
    for (int i = vulfImpulseLength - 8; i < vulfImpulseLength; ++i)
    {
        EXPECT_LT (std::abs (vulfImpulse[i]), 1e-4f) << i;
        EXPECT_GT (std::abs (vulfImpulse[i]), 1e-6f) << i;
    }
}

TEST (VulfModule, LookAheadIsTheLatency)
{
    struct Case { double rate; int factor; int latency; };
    // The third field is the expected latency for each rate and oversampling factor: 16 samples at
    // 44.1 kHz, 17 at 48 kHz and 32 at 88.2 kHz with factor 2.
    const Case cases[] { { 22050.0, 1, 8 }, { 32000.0, 1, 12 }, { 44100.0, 1, 16 }, { 48000.0, 1, 17 },
                         { 88200.0, 2, 32 }, { 96000.0, 1, 35 }, { 192000.0, 4, 70 } };
    for (const auto& c : cases)
    {
        VulfModule vulf;
        vulf.prepare (c.rate, 512, c.factor);
        EXPECT_EQ (vulf.latencySamples(), c.latency) << c.rate;
    }

    // The 44.1, 48 and 96 kHz cases are repeated through the engine, which must report the same
    // latency.
    for (const auto& c : { cases[2], cases[3], cases[5] })
    {
        DrevelProcessor engine ((int) moduleBit (VULF), 0);
        setParameter (engine, "vulf_on", 1.0f);
        // With mix 0 and the module on, the output must be exactly the input delayed by the
        // latency, so the engine adds no other delay.
        setParameter (engine, "vulf_mix", 0.0f);
        engine.prepareToPlay (c.rate, 128);
        EXPECT_EQ (engine.getLatencySamples(), c.latency) << c.rate;
        std::vector<float> impulse (400, 0.0f);
        // A click at sample 7, well inside the first 128-sample block.
        impulse[7] = 0.5f;
        EXPECT_EQ (runEngine (engine, impulse, impulse, 128)[0], delayed (impulse, c.latency)) << c.rate;
    }
}

// The envelope's level-dependent times run from the table's shortest base time to the longest time;
// what matters is 1 - retention, the share of the distance covered per sample, so that is compared.
TEST (VulfModule, LevelTimesKeepWhatTheirExponentialsKeep)
{
    for (const double rate : { 8000.0, 22050.0, 48000.0, 192000.0 })
    {
        VulfModule vulf;
        vulf.prepare (rate, 512, 1);
        const double msPerSample = 1000.0 / rate;
        // Times grow by 7% per step from 0.0507 ms, the table's shortest time, to under 646 ms.
        for (double timeMs = 0.0507; timeMs < 646.0; timeMs *= 1.07)
        {
            // The lanes at times far apart, as a loud and a quiet channel are.
            const double times[] { timeMs, std::min (700.0 / timeMs, 645.38) };
            const DoublePair kept = vulf.lawRetention (DoublePair { times[0], times[1] });
            for (int lane = 0; lane < 2; ++lane)
            {
                // expm1 keeps precision when msPerSample / time is tiny: at 48 kHz and 645 ms the
                // ratio is about 3.2e-5. At 0.0507 ms the covered share is 1 − e^−0.411 ≈ 0.337.
                const double covered = -std::expm1 (-msPerSample / times[lane]);
                // The tolerance is 1e-9 relative to the covered share.
                EXPECT_NEAR (1.0 - kept[lane], covered, 1e-9 * covered) << rate << " Hz, " << times[lane] << " ms";
            }
        }
    }
}

TEST (VulfModule, CompressionSelectsTheNearestRow)
{
    struct Case { float compression; int row; };
    // 0.324 lies nearest to row 32; 2.0 and −1.0 lie outside the range and clamp to rows 100 and
    // 0.
    const Case cases[] { { 0.0f, 0 }, { 0.32f, 32 }, { 0.324f, 32 }, { 0.5f, 50 }, { 1.0f, 100 },
                         { 2.0f, 100 }, { -1.0f, 0 } };
    VulfModule vulf;
    vulf.prepare (48000.0, 512, 1);
    for (const auto& c : cases)
    {
        vulf.setCompression (c.compression);
        for (int col = 0; col < vulfSettingsColumns; ++col)
            EXPECT_EQ (vulf.settings[(size_t) col], vulfSettingsTable[c.row][col]) << c.compression << " s" << col;
    }
}

// After silence the gain sits at the row's ceiling plus its parallel gain, so a tiny click comes out
// look-ahead samples late, scaled by that gain and by the first tap of the character filter.
TEST (VulfModule, SilenceLeavesTheGainAtTheRowsCeiling)
{
    for (int row : { 0, 32, 100 })
    {
        VulfModule vulf;
        vulf.prepare (44100.0, 512, 1);
        vulf.setCompression ((float) row / 100.0f);
        std::vector<float> left (3000, 0.0f);
        left[2000] = 1e-6f;
        auto right = left;
        process (vulf, left, &right, 512);
        // For row 0 the expected gain is 3.13521 + 0.912345 ≈ 4.048.
        const double gain = vulfSettingsTable[row][3] + vulfSettingsTable[row][0];
        // At 44.1 kHz the look-ahead is 16 samples, so the click arrives at sample 2016.
        EXPECT_NEAR (left[2000 + 16] / (1e-6 * gain * vulfImpulse[0]), 1.0, 1e-3) << row;
        // The sample before arrival must be exactly zero: nothing leaks ahead of the look-ahead
        // delay.
        EXPECT_EQ (left[2000 + 15], 0.0f) << row;
    }
}

TEST (VulfModule, MonoBlockUsesTheLeftChannelsOwnGain)
{
    const auto quiet = sine (8000, 200.0, 44100.0, 0.05);
    const auto loud = sine (8000, 300.0, 44100.0, 0.9);

    VulfModule mono, linked;
    mono.prepare (44100.0, 512, 1);
    linked.prepare (44100.0, 512, 1);
    auto monoLeft = quiet;
    // A null right makes this a mono run of the quiet sine.
    process (mono, monoLeft, nullptr, 256);

    auto linkedLeft = quiet, linkedRight = loud;
    process (linked, linkedLeft, &linkedRight, 256);

    auto twinLeft = quiet, twinRight = quiet;
    VulfModule twin;
    twin.prepare (44100.0, 512, 1);
    process (twin, twinLeft, &twinRight, 256);

    // Mono must match, bit for bit, a stereo run with the same quiet signal in both channels.
    EXPECT_EQ (monoLeft, twinLeft);
    // The loud right channel pulls the linked gain down.
    EXPECT_LT (rms (linkedLeft, 4000, 8000), 0.8 * rms (monoLeft, 4000, 8000));
}

// The character filter answers the same at every rate: above 44.1 kHz a least-squares refit, below it
// the table band-limited to the lower rate.
TEST (VulfModule, CharacterFilterResponseIsTheSameAtEveryRate)
{
    struct Case { double rate, toleranceDb; };
    // The reference is the table impulse at its own 44.1 kHz rate.
    const std::vector<float> table (vulfImpulse, vulfImpulse + vulfImpulseLength);
    for (const auto& c : { Case { 22050.0, 0.1 }, Case { 32000.0, 0.1 }, Case { 48000.0, 0.05 }, Case { 96000.0, 0.05 } })
    {
        VulfModule vulf;
        vulf.prepare (c.rate, 512, 1);
        for (double f : { 200.0, 1000.0 })
        {
            const double reference = magnitudeAt (table, f, 44100.0);
            // Each rate's impulse, measured at that rate, must match the table's magnitude at 200
            // Hz and 1 kHz. The tolerance is 0.1 dB below 44.1 kHz and 0.05 dB above.
            EXPECT_NEAR (20.0 * std::log10 (magnitudeAt (*vulf.impulse, f, c.rate) / reference), 0.0, c.toleranceDb)
                << c.rate << " Hz rate, " << f << " Hz";
        }
    }
}

TEST (VulfEngine, LevelIsTheSameAtEveryHostRate)
{
    std::vector<double> levels;
    for (double rate : { 32000.0, 44100.0, 48000.0 })
    {
        DrevelProcessor engine ((int) moduleBit (VULF), 0);
        setParameter (engine, "vulf_on", 1.0f);
        engine.prepareToPlay (rate, 512);
        // Two seconds of signal. The second half is one second, exactly 1000 cycles of 1 kHz, so
        // toneAmplitude's single DFT bin is exact.
        const int n = (int) rate * 2;
        const auto in = sine (n, 1000.0, rate, 0.25);
        const auto out = runEngine (engine, in, in, 512);
        levels.push_back (20.0 * std::log10 (toneAmplitude (out[0], (size_t) n / 2, (size_t) n, 1000.0, rate)));
    }
    // The 32 and 48 kHz levels must each stay within 0.25 dB of the 44.1 kHz level.
    EXPECT_NEAR (levels[0], levels[1], 0.25);
    EXPECT_NEAR (levels[2], levels[1], 0.25);
}

// Oversampled, each interleaved phase runs through its own stream at the base rate: a click stays on
// its phase and rings with the base-rate impulse, across blocks of any length.
TEST (VulfModule, OversampledPhasesAreFilteredSeparately)
{
    for (int factor : { 2, 4 })
    {
        VulfModule vulf;
        vulf.prepare (44100.0 * factor, 512, factor);
        // Oversampled, the impulse keeps its base-rate length of vulfImpulseLength taps.
        ASSERT_EQ ((int) vulf.impulse->size(), vulfImpulseLength);
        std::vector<float> left (9000, 0.0f);
        const size_t click = 1001;
        left[click] = 1e-6f;
        auto right = left;
        // Blocks of 37 samples put block edges at odd positions inside each oversampled frame.
        process (vulf, left, &right, 37);

        const size_t arrival = click + (size_t) vulf.lookahead;
        ASSERT_NE (left[arrival], 0.0f);
        for (size_t i = arrival; i < left.size(); ++i)
        {
            const size_t k = i - arrival;
            if (k % (size_t) factor != 0)
            {
                // Off-phase samples must be exactly zero: no tap leaks into a neighbouring phase.
                ASSERT_EQ (left[i], 0.0f) << factor << " at " << k;
            }
            else if (k / (size_t) factor < 200)
            {
                // Phase-aligned samples follow the base impulse, normalised by its first tap, for
                // the first 200 taps, to 1e-4.
                ASSERT_NEAR (left[i] / left[arrival], vulfImpulse[k / (size_t) factor] / vulfImpulse[0], 1e-4)
                    << factor << " at " << k;
            }
        }
    }
}

TEST (VulfEngine, SettingsArePushedOnlyWhileOnAndWhenChanged)
{
    DrevelProcessor engine ((int) moduleBit (VULF), 0);
    setParameter (engine, "vulf_on", 1.0f);
    setParameter (engine, "vulf_comp", 0.5f);
    setParameter (engine, "vulf_ref", 0.25f);
    engine.prepareToPlay (44100.0, 64);
    const std::vector<float> block (64, 0.0f);
    const auto rowIs = [&] (int row) {
        const auto& settings = engine.module<VulfModule>().settings;
        return std::equal (settings.begin(), settings.end(), vulfSettingsTable[row]);
    };

    runEngine (engine, block, block, 64);
    // vulf_comp 0.5 selects row 50 on the first block.
    EXPECT_TRUE (rowIs (50));
    EXPECT_FLOAT_EQ (engine.module<VulfModule>().reference, 0.25f);
    // The expected input gain is that dB sum converted to linear by 10^(dB/20).
    EXPECT_NEAR (engine.module<VulfModule>().inputGain, std::pow (10.0, (0.2943519949913025 + 18.0) / 20.0), 1e-9);

    setParameter (engine, "vulf_on", 0.0f);
    setParameter (engine, "vulf_comp", 1.0f);
    runEngine (engine, block, block, 64);
    // While the module is off, the changed compression is not pushed, so the module keeps row 50.
    EXPECT_TRUE (rowIs (50));

    setParameter (engine, "vulf_on", 1.0f);
    runEngine (engine, block, block, 64);
    // Switching on again pushes the pending 1.0, which selects row 100.
    EXPECT_TRUE (rowIs (100));

    // A reset forgets the pushed values, so the next block pushes them again.
    engine.module<VulfModule>().setCompression (0.0f);
    // setCompression(0) moves the module to row 0 directly, so only a fresh push after resetDsp
    // can bring row 100 back.
    engine.resetDsp();
    runEngine (engine, block, block, 64);
    EXPECT_TRUE (rowIs (100));
}
