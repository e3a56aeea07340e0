/*
 * Checks the Decap data tables against their measured values and shapes: the impulse's head, peak
 * and decay, the symmetric curve abscissae, the rising curves, the tone FIRs and the parameter
 * rows. Each table is read straight from the header, so these tests only look at the data, not at
 * the voice that uses it. Spectral checks go through gainAt, which takes the magnitude of a tap
 * set's discrete-time Fourier transform at one frequency.
 */
#include <gtest/gtest.h>

#include "modules/drive/DecapTables.h"

#include <cmath>
#include <complex>

using namespace drevelry;

namespace
{
constexpr double curveEnd = 112.21775047080042;
// Index of the zero abscissa. The symmetry and strict rise checked below leave only one zero, so
// this must be the middle index, (decapCurvePoints - 1) / 2.
constexpr int centre = 3200;

// Sums taps[n] * e^(-i 2 pi f n) over the taps and takes the magnitude. At f = 0 this is the plain
// sum of the taps, the DC gain, and a lone unit tap gives 1 at every f.
double gainAt (const double* taps, int count, double cyclesPerSample)
{
    std::complex<double> sum;
    for (int n = 0; n < count; ++n)
        sum += taps[n] * std::polar (1.0, -6.283185307179586 * cyclesPerSample * n);
    return std::abs (sum);
}
} // namespace

TEST (DecapTables, ImpulseHasItsMeasuredHeadItsPeakAtTapTwoAndDecays)
{
    const double head[] { -0.0315038, 0.159871, 1.24074, -0.559609, 0.273957, -0.163228, 0.104914, -0.0602708 };
    for (int n = 0; n < 8; ++n)
        EXPECT_EQ (decapImpulse[n], head[n]) << n;
    for (int n = 0; n < decapImpulseLength; ++n)
    {
        ASSERT_TRUE (std::isfinite (decapImpulse[n])) << n;
        if (n != 2)
        {
            // The peak is strict: no other tap, of either sign, may reach the magnitude of tap
            // two.
            ASSERT_LT (std::abs (decapImpulse[n]), decapImpulse[2]) << n;
        }
        if (n >= 2000)
        {
            ASSERT_LT (std::abs (decapImpulse[n]), 0.0003) << n;
        }
    }
    // A smooth spectrum: no octave band from 50 Hz to 20 kHz (at 44.1 kHz) moves more than 3 dB from
    // the next.
    double previousDb = 0.0;
    // Doubling from 50 Hz visits 50, 100, ... 12800 Hz, because 25600 exceeds the bound. That
    // gives nine points and eight neighbour comparisons.
    for (double hz = 50.0; hz <= 20000.0; hz *= 2.0)
    {
        // hz / 44100 turns the frequency into cycles per sample, so 12800 Hz becomes about 0.29.
        const double db = 20.0 * std::log10 (gainAt (decapImpulse, decapImpulseLength, hz / 44100.0));
        if (hz > 50.0)
        {
            EXPECT_LT (std::abs (db - previousDb), 3.0) << hz;
        }
        previousDb = db;
    }
}

TEST (DecapTables, CurveAbscissaeAreSymmetricStrictlyRisingFineNearZeroAndCoarseAtTheEnds)
{
    EXPECT_EQ (decapCurveX[0], -curveEnd);
    EXPECT_EQ (decapCurveX[decapCurvePoints - 1], curveEnd);
    EXPECT_EQ (decapCurveX[centre], 0.0);
    for (int k = 0; k < decapCurvePoints; ++k)
    {
        // Exact negation, checked for every pair, so the table has to be built mirrored and not
        // computed separately for each half.
        ASSERT_EQ (decapCurveX[k], -decapCurveX[decapCurvePoints - 1 - k]) << k;
        if (k > 0)
        {
            ASSERT_GT (decapCurveX[k], decapCurveX[k - 1]) << k;
        }
    }
    // The spacing grows about ten thousandfold from the centre, about 0.000108, to the last step,
    // about 1.055.
    EXPECT_NEAR (decapCurveX[centre + 1] - decapCurveX[centre], 0.000108, 0.000001);
    EXPECT_NEAR (decapCurveX[decapCurvePoints - 1] - decapCurveX[decapCurvePoints - 2], 1.055, 0.001);
}

TEST (DecapTables, CurvesPassZeroRiseStrictlyAndEndAtTheirMeasuredValues)
{
    const double ends[decapCurveCount][2] { { -0.3893, 0.6119 }, { -0.2486, 0.3873 }, { -0.2002, 0.2632 }, { -0.1997, 0.1573 } };
    for (int c = 0; c < decapCurveCount; ++c)
    {
        // Every curve maps abscissa zero exactly to zero, and the strict rise below makes each
        // curve one-to-one.
        EXPECT_EQ (decapCurves[c][centre], 0.0) << c;
        EXPECT_EQ (decapCurves[c][0], ends[c][0]) << c;
        EXPECT_EQ (decapCurves[c][decapCurvePoints - 1], ends[c][1]) << c;
        for (int k = 1; k < decapCurvePoints; ++k)
            ASSERT_GT (decapCurves[c][k], decapCurves[c][k - 1]) << c << ", " << k;
    }
}

TEST (DecapTables, ToneImpulsesKeepDcAndDarkenBelowTheMiddleAndBrightenAbove)
{
    // The middle tone, index 2, is the unit impulse, so that setting leaves the signal unfiltered.
    EXPECT_EQ (decapToneFirs[2][0], 1.0);
    for (int n = 1; n < decapToneTaps; ++n)
        ASSERT_EQ (decapToneFirs[2][n], 0.0) << n;
    const double darkest[] { 0.14462, 0.06224, 0.05775 }, brightest[] { 1.61097, -0.22476, -0.18906 };
    for (int n = 0; n < 3; ++n)
    {
        EXPECT_EQ (decapToneFirs[0][n], darkest[n]);
        EXPECT_EQ (decapToneFirs[4][n], brightest[n]);
    }
    // Each tone's taps sum to 1 within 1e-6, so no tone setting changes the DC level.
    for (int t = 0; t < decapToneCount; ++t)
        EXPECT_NEAR (gainAt (decapToneFirs[t], decapToneTaps, 0.0), 1.0, 1e-6) << t;
    // Above DC every step of the control brightens, at every frequency.
    for (double cycles = 0.01; cycles <= 0.5; cycles += 0.01)
        for (int t = 1; t < decapToneCount; ++t)
            EXPECT_GT (gainAt (decapToneFirs[t], decapToneTaps, cycles), gainAt (decapToneFirs[t - 1], decapToneTaps, cycles))
                << "tone " << t << " at " << cycles;
}

TEST (DecapTables, ParameterRowsHoldTheMeasuredValuesAndTheUnreachableRowsAreFinite)
{
    const double drive[2][decapParameterCount] {
        { 5, 1e-12, 0.522726, 0.00635013, -4.07331, 0.149138, 1.09861, 0.786307, 2.40081, 0.0519076, -3.80588, -4.08305,
          -3.36186, -3.36921, 10.0158, 0.54957 },
        { 0.00492763, 8.08059e-05, 0.445043, 0.00502576, -3.83664, 0.0786656, -0.101492, 0.496401, 1.60316, 0.158909,
          -3.24605, -4.17444, -3.19467, -3.60737, 10.0455, 0.932863 },
    };
    const double tone[decapToneCount][decapParameterCount] {
        { -0.00492756, 0.000266957, -0.0780429, 0.00439408, -0.375757, -0.0160371, -4.17476, 0.525187, 3.1261, -0.115429,
          0.635146, 0.113559, -0.039702, 0.352071, -0.0300065, 2.57485 },
        { -0.00492763, 4.91486e-05, -0.0418556, 0.00126904, -0.250507, -0.0786655, 1.2001, 0.128189, 0.345922, -0.0695675,
          0.211321, 0.100611, -0.0259639, 0.236553, -0.0311707, 0.0246448 },
        {},
        { -0.00492763, 6.3477e-05, 0.0540471, 0.00272778, -0.249302, -0.0786656, 1.2001, 0.0153542, -0.0691971, -0.0617796,
          0.0410754, 0.0235202, -0.167394, 0.449516, 0.0498049, -0.155695 },
        { -0.00202211, 0.000369886, 0.0274124, 0.0101898, -0.735326, 0.0711739, -4.5017, 0.152244, 0.456933, -0.0950166,
          0.142923, 0.121343, -0.216313, 0.539409, -0.0895916, -0.522149 },
    };
    for (int n = 0; n < decapParameterCount; ++n)
    {
        // Only the first two drive rows are compared value for value. The remaining rows up to
        // decapCurveCount are only required to be finite.
        for (int r = 0; r < 2; ++r)
            EXPECT_EQ (decapDriveParams[r][n], drive[r][n]) << r << ", " << n;
        for (int r = 2; r < decapCurveCount; ++r)
            EXPECT_TRUE (std::isfinite (decapDriveParams[r][n])) << r << ", " << n;
        // The middle tone row is all zeros, so the middle tone adds nothing to the drive
        // parameters.
        for (int r = 0; r < decapToneCount; ++r)
            EXPECT_EQ (decapToneParams[r][n], tone[r][n]) << r << ", " << n;
    }
}
