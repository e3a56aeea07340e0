#include "modules/dsp/ImpulseResampler.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <utility>

#include "modules/dsp/FirKernels.h"
#include "modules/dsp/KeptDesigns.h"
#include "modules/dsp/RadixTwoFft.h"

namespace drevelry
{

namespace
{
constexpr double twoPi = 6.283185307179586;

// Solves the symmetric Toeplitz system sum_j r[|l - j|] h[j] = rhs[l] by the Levinson recursion, in
// buffers of n doubles (`reversed` holds r back to front, so that the sums read forwards). Its two
// sums over the last step's vectors wait on every add before the next, so that the recursion costs
// some n^2 add latencies at least (a few hundred milliseconds for the longest resamplings, at the
// highest rates). Each step is one pass in their shadow: it forms the new forward vector into the
// second buffer, both of a pair's elements where the solution needs the one and the sum the other,
// updates the solution and forms the next step's sums. Every value is made by the same operations, in
// the same order, as when the steps ran element by element in place.
__attribute__ ((always_inline)) inline void levinson (const double* r, const double* reversed, const double* rhs,
                                                      double* forward, double* next, double* h, int n) noexcept
{
    forward[0] = 1.0 / r[0];
    h[0] = rhs[0] / r[0];
    double s = 0.0, t = 0.0;
    if (n > 1)
    {
        s += r[1] * forward[0];
        t += r[1] * h[0];
    }

    for (int m = 1; m < n; ++m)
    {
        const double denominator = 1.0 - s * s;
        const double correction = rhs[m] - t;
        forward[m] = 0.0;
        if (m + 1 == n)
        {
            for (int j = 0; j <= m; ++j)
                h[j] += correction * ((forward[m - j] - forward[j] * s) / denominator);
            break;
        }
        // ahead[j] = r[m + 1 - j]
        const double* const ahead = reversed + (n - 2 - m);
        double nextS = 0.0, nextT = 0.0;
        for (int j = 0; j <= m; ++j)
        {
            const double updated = (forward[j] - forward[m - j] * s) / denominator;
            const double mirrored = (forward[m - j] - forward[j] * s) / denominator;
            next[j] = updated;
            const double updatedH = h[j] + correction * mirrored;
            h[j] = updatedH;
            nextS += ahead[j] * updated;
            nextT += ahead[j] * updatedH;
        }
        s = nextS;
        t = nextT;
        std::swap (forward, next);
    }
}

using LevinsonBuild = void (*) (const double*, const double*, const double*, double*, double*, double*, int) noexcept;

void levinsonPortable (const double* r, const double* reversed, const double* rhs, double* forward, double* next,
                       double* h, int n) noexcept
{
    levinson (r, reversed, rhs, forward, next, h, n);
}

#if defined(__x86_64__) || defined(__i386__)
// The same steps in AVX's encoding: the pair's divisions go to the divider side by side, so that the
// step no longer waits on them (a division rounds alike at any width).
__attribute__ ((target ("avx"))) void levinsonAvx (const double* r, const double* reversed, const double* rhs,
                                                   double* forward, double* next, double* h, int n) noexcept
{
    levinson (r, reversed, rhs, forward, next, h, n);
}
#endif

std::vector<double> solveToeplitz (const std::vector<double>& r, const std::vector<double>& rhs)
{
    const int n = (int) r.size();
    std::vector<double> forward ((size_t) n, 0.0), next ((size_t) n, 0.0), h ((size_t) n, 0.0);
    if (n == 0)
        return h;
    const std::vector<double> reversed (r.rbegin(), r.rend());

    LevinsonBuild build = levinsonPortable;
#if defined(__x86_64__) || defined(__i386__)
    if (availablePath (SimdPath::avx) != SimdPath::portable)
        build = levinsonAvx;
#endif
    build (r.data(), reversed.data(), rhs.data(), forward.data(), next.data(), h.data(), n);
    return h;
}

} // namespace

std::vector<double> solveDenseSystem (std::vector<double> matrix, std::vector<double> rhs)
{
    const int n = (int) rhs.size();
    const auto at = [&matrix, n] (int row, int col) -> double& { return matrix[(size_t) row * (size_t) n + (size_t) col]; };
    for (int col = 0; col < n; ++col)
    {
        int pivot = col;
        for (int row = col + 1; row < n; ++row)
            if (std::abs (at (row, col)) > std::abs (at (pivot, col)))
                pivot = row;
        std::swap_ranges (&at (col, 0), &at (col, 0) + n, &at (pivot, 0));
        std::swap (rhs[(size_t) col], rhs[(size_t) pivot]);

        for (int row = col + 1; row < n; ++row)
        {
            const double factor = at (row, col) / at (col, col);
            for (int k = col; k < n; ++k)
                at (row, k) -= factor * at (col, k);
            rhs[(size_t) row] -= factor * rhs[(size_t) col];
        }
    }

    std::vector<double> x ((size_t) n, 0.0);
    for (int row = n - 1; row >= 0; --row)
    {
        double sum = rhs[(size_t) row];
        for (int k = row + 1; k < n; ++k)
            sum -= at (row, k) * x[(size_t) k];
        x[(size_t) row] = sum / at (row, row);
    }
    return x;
}

std::vector<float> resampleImpulseTable (const float* taps, int count, double sourceRate, double targetRate)
{
    if (count <= 0 || ! (sourceRate > 0.0) || ! (targetRate > 0.0))
        return {};

    const double x = sourceRate, a = targetRate;
    const int n = (int) std::ceil (count * a / x) + 16;

    // Weight 0.1 up to the shared band fm and 0.9 up to fe; above the source's band (up-sampling) a
    // small regulariser pulls the response towards zero and keeps the system well conditioned.
    const double fm = std::min (a / 2, x / 2);
    const double fe = std::min (0.45 * a, 20000.0);
    const double c = a / 2 > fm ? (a / 2 < 30000.0 ? 1e-4 : 1e-6) : 0.0;
    const double w = 0.1 - c;

    std::vector<double> r ((size_t) n);
    r[0] = w * fm + 0.9 * fe + c * a / 2;
    for (int i = 1; i < n; ++i)
        r[(size_t) i] = (w * std::sin (twoPi * fm * i / a) + 0.9 * std::sin (twoPi * fe * i / a)) / (twoPi * i / a);

    std::vector<double> sinFmTarget ((size_t) n), cosFmTarget ((size_t) n), sinFeTarget ((size_t) n), cosFeTarget ((size_t) n);
    for (int l = 0; l < n; ++l)
    {
        sinFmTarget[(size_t) l] = std::sin (twoPi * fm * l / a);
        cosFmTarget[(size_t) l] = std::cos (twoPi * fm * l / a);
        sinFeTarget[(size_t) l] = std::sin (twoPi * fe * l / a);
        cosFeTarget[(size_t) l] = std::cos (twoPi * fe * l / a);
    }
    std::vector<double> sinFmSource ((size_t) count), cosFmSource ((size_t) count), sinFeSource ((size_t) count),
        cosFeSource ((size_t) count);
    for (int m = 0; m < count; ++m)
    {
        sinFmSource[(size_t) m] = std::sin (twoPi * fm * m / x);
        cosFmSource[(size_t) m] = std::cos (twoPi * fm * m / x);
        sinFeSource[(size_t) m] = std::sin (twoPi * fe * m / x);
        cosFeSource[(size_t) m] = std::cos (twoPi * fe * m / x);
    }

    const double kernelAtZero = 0.1 * fm + 0.9 * fe;
    std::vector<double> rhs ((size_t) n);
    for (int l = 0; l < n; ++l)
    {
        double sum = 0.0;
        for (int m = 0; m < count; ++m)
        {
            const double tau = l / a - m / x;
            double kernel = kernelAtZero;
            if (std::abs (tau) >= 1e-12)
            {
                const double sinFm = sinFmTarget[(size_t) l] * cosFmSource[(size_t) m] - cosFmTarget[(size_t) l] * sinFmSource[(size_t) m];
                const double sinFe = sinFeTarget[(size_t) l] * cosFeSource[(size_t) m] - cosFeTarget[(size_t) l] * sinFeSource[(size_t) m];
                kernel = (0.1 * sinFm + 0.9 * sinFe) / (twoPi * tau);
            }
            sum += (double) taps[m] * kernel;
        }
        rhs[(size_t) l] = sum;
    }

    const std::vector<double> h = solveToeplitz (r, rhs);
    return std::vector<float> (h.begin(), h.end());
}

std::vector<float> resampleImpulseTable (std::span<const StoredImpulse> stored, const float* taps, int count,
                                         double sourceRate, double targetRate)
{
    for (const auto& held : stored)
        if (held.rate == targetRate)
            return { held.taps, held.taps + held.count };
    return resampleImpulseTable (taps, count, sourceRate, targetRate);
}

std::vector<float> interpolateImpulseTable (const float* taps, int count, double ratio, int halfWidth)
{
    if (count <= 0 || ! (ratio > 0.0) || halfWidth < 1)
        return {};

    constexpr double pi = twoPi / 2;
    constexpr int refitIterations = 128;
    const int length = (int) std::ceil (count * ratio);

    // At least twice the span of the response with its ringing on both sides: a frequency grid fine
    // enough for the refit to hold the response between its points too.
    RadixTwoFft fft;
    fft.prepare (2 * (length + 2 * halfWidth));
    const int size = fft.size();

    // Ringing ahead of the first tap wraps to the end of the buffer, so that the spectrum below is that
    // of the whole band-limited response.
    std::vector<double> re ((size_t) size, 0.0), im ((size_t) size, 0.0);
    for (int s = 0; s < count; ++s)
    {
        const double centre = ratio * s;
        for (int q = (int) std::floor (centre) - halfWidth + 1; q <= (int) std::ceil (centre) + halfWidth - 1; ++q)
        {
            const double d = q - centre;
            if (std::abs (d) >= halfWidth)
                continue;
            const double sinc = d == 0.0 ? 1.0 : std::sin (pi * d) / (pi * d);
            re[(size_t) ((q + size) % size)] += (double) taps[s] * sinc * 0.5 * (1.0 + std::cos (pi * d / halfWidth));
        }
    }

    std::vector<double> fitted (re.begin(), re.begin() + length);
    fft.forward (re.data(), im.data());
    std::vector<double> magnitude ((size_t) size);
    for (size_t k = 0; k < magnitude.size(); ++k)
        magnitude[k] = std::hypot (re[k], im[k]);

    // A FIR without delay cannot hold what rings ahead of the first tap, and cutting it off bends the top
    // of the band, by over 2 dB for a table whose second tap is nearly as large as its first. Alternating
    // between the band-limited magnitude and the taps from the first on moves that error into the phase
    // of the top octave instead.
    for (int iteration = 0; iteration < refitIterations; ++iteration)
    {
        std::fill (re.begin(), re.end(), 0.0);
        std::fill (im.begin(), im.end(), 0.0);
        std::copy (fitted.begin(), fitted.end(), re.begin());
        fft.forward (re.data(), im.data());
        for (size_t k = 0; k < magnitude.size(); ++k)
        {
            const double current = std::hypot (re[k], im[k]);
            if (current > 0.0)
            {
                re[k] *= magnitude[k] / current;
                im[k] *= magnitude[k] / current;
            }
            else
                re[k] = magnitude[k];
        }
        fft.inverse (re.data(), im.data());
        std::copy_n (re.begin(), length, fitted.begin());
    }
    return std::vector<float> (fitted.begin(), fitted.end());
}

namespace
{
std::array<double, 5> fitRateMatchedFilter (double cornerHz, double targetRate, double referenceRate)
{
    using Complex = std::complex<double>;
    constexpr int gridSize = 400;
    constexpr int iterations = 10;

    const double pole = std::exp (-twoPi * cornerHz / referenceRate);

    // At the reference rate the one-pole is its own answer, and the biquad's second pole and zero have
    // nothing left to model: they cancel each other anywhere, the normal equations turn singular and the
    // fit gives NaN or a pole outside the unit circle. Close to that rate it stays nearly singular (such
    // poles up to about 1 Hz above 44.1 kHz), while within a thousandth of it the one-pole itself stays
    // within 0.02 dB of its target.
    if (std::abs (targetRate / referenceRate - 1.0) < 1e-3)
        return { 1.0 - pole, 0.0, 0.0, -pole, 0.0 };

    const double top = std::min (0.45 * targetRate, 20000.0);

    struct GridPoint
    {
        Complex target, z1, z2;
    };
    std::array<GridPoint, gridSize> grid;
    for (int k = 0; k < gridSize; ++k)
    {
        const double f = 1.0 + (top - 1.0) * k / (gridSize - 1);
        auto& g = grid[(size_t) k];
        g.target = (1.0 - pole) / (1.0 - pole * std::polar (1.0, -twoPi * f / referenceRate));
        g.z1 = std::polar (1.0, -twoPi * f / targetRate);
        g.z2 = g.z1 * g.z1;
    }

    // Equation error B(z) - T A(z), reweighted by the previous denominator (1 at first) so that it
    // approaches the output error T - B / A.
    std::array<double, 5> coefficients { 1.0, 0.0, 0.0, 0.0, 0.0 };
    for (int iteration = 0; iteration < iterations; ++iteration)
    {
        std::vector<double> normal (25, 0.0), rhs (5, 0.0);
        for (const auto& g : grid)
        {
            const double weight = 1.0 / std::norm (1.0 + coefficients[3] * g.z1 + coefficients[4] * g.z2);
            const Complex basis[5] = { 1.0, g.z1, g.z2, -g.target * g.z1, -g.target * g.z2 };
            for (int i = 0; i < 5; ++i)
            {
                for (int j = 0; j < 5; ++j)
                    normal[(size_t) (5 * i + j)] += weight * (basis[i].real() * basis[j].real() + basis[i].imag() * basis[j].imag());
                rhs[(size_t) i] += weight * (basis[i].real() * g.target.real() + basis[i].imag() * g.target.imag());
            }
        }

        const auto solution = solveDenseSystem (std::move (normal), std::move (rhs));
        std::copy (solution.begin(), solution.end(), coefficients.begin());
    }
    return coefficients;
}
} // namespace

// Every engine of every instance asks for the same few corners at the same rates.
std::array<double, 5> designRateMatchedFilter (double cornerHz, double targetRate, double referenceRate)
{
    static KeptDesigns<std::array<double, 3>, std::array<double, 5>, 64> fits;
    return fits.get ({ cornerHz, targetRate, referenceRate },
                     [&] { return fitRateMatchedFilter (cornerHz, targetRate, referenceRate); });
}

} // namespace drevelry
