#include "modules/dsp/PartitionedConvolver.h"

#include <algorithm>
#include <cmath>

namespace drevelry
{

namespace
{
constexpr double twoPi = 6.283185307179586;
constexpr int historyCapacity = 1024;

template <typename T>
void zero (std::vector<T>& v) noexcept
{
    std::fill (v.begin(), v.end(), T (0));
}
} // namespace

void PartitionedConvolver::prepare (int newBlockSize, int newImpulseCount, int newImpulseLength, int newRowCount)
{
    blockSize = std::max (newBlockSize, 1);
    impulseCount = std::max (newImpulseCount, 1);
    impulseLength = std::max (newImpulseLength, 1);
    rowCount = std::max (newRowCount, 1);
    tailPartitions = std::max ((impulseLength - 1) / blockSize, 0);
    fftSize = 2 * blockSize;

    const int b = blockSize;
    const int p = tailPartitions;

    int bits = 0;
    while ((1 << bits) < b)
        ++bits;
    bitReverse.resize ((size_t) b);
    for (int i = 0; i < b; ++i)
    {
        int reversed = 0;
        for (int bit = 0; bit < bits; ++bit)
            if ((i >> bit) & 1)
                reversed |= 1 << (bits - 1 - bit);
        bitReverse[(size_t) i] = reversed;
    }

    twiddleRe.clear();
    twiddleIm.clear();
    for (int size = 2; size <= b; size *= 2)
        for (int j = 0; j < size / 2; ++j)
        {
            const double angle = -twoPi * j / size;
            twiddleRe.push_back (std::cos (angle));
            twiddleIm.push_back (std::sin (angle));
        }

    splitRe.resize ((size_t) b);
    splitIm.resize ((size_t) b);
    for (int k = 0; k < b; ++k)
    {
        const double angle = -twoPi * k / fftSize;
        splitRe[(size_t) k] = std::cos (angle);
        splitIm[(size_t) k] = std::sin (angle);
    }

    workRe.assign ((size_t) b, 0.0);
    workIm.assign ((size_t) b, 0.0);
    timeFrame.assign ((size_t) fftSize, 0.0f);
    accumRe.assign ((size_t) b, 0.0f);
    accumIm.assign ((size_t) b, 0.0f);

    headTaps.assign ((size_t) (impulseCount * b), 0.0);
    impulseSpectrumRe.assign ((size_t) (impulseCount * p * b), 0.0f);
    impulseSpectrumIm.assign ((size_t) (impulseCount * p * b), 0.0f);

    rows.resize ((size_t) rowCount);
    for (auto& row : rows)
    {
        // A block never exceeds the room, so the head always sees one contiguous window.
        row.history.prepare (b, std::max (historyCapacity, b));
        row.previousBlock.assign ((size_t) b, 0.0f);
        row.currentBlock.assign ((size_t) b, 0.0f);
        row.spectrumRe.assign ((size_t) (std::max (p, 1) * b), 0.0f);
        row.spectrumIm.assign ((size_t) (std::max (p, 1) * b), 0.0f);
        row.tailOutput.assign ((size_t) (impulseCount * b), 0.0f);
        row.fill = 0;
        row.ringIndex = 0;
    }
}

template <typename Sample>
void PartitionedConvolver::loadTaps (int impulse, const Sample* taps, int count) noexcept
{
    if (impulse < 0 || impulse >= impulseCount)
        return;

    const int b = blockSize;
    count = std::max (count, 0);

    double* head = headTaps.data() + impulse * b;
    for (int i = 0; i < b; ++i)
        head[i] = i < count ? (double) taps[i] : 0.0;

    for (int p = 0; p < tailPartitions; ++p)
    {
        const int first = (p + 1) * b;
        const int available = std::clamp (count - first, 0, b);
        const size_t offset = (size_t) (b * (p + impulse * tailPartitions));
        forwardTransform (taps + std::min (first, count), available, impulseSpectrumRe.data() + offset,
                          impulseSpectrumIm.data() + offset);
    }
}

void PartitionedConvolver::loadImpulseChannel (int impulse, const double* taps, int count) noexcept
{
    loadTaps (impulse, taps, count);
}

void PartitionedConvolver::loadImpulse (const float* taps, int count) noexcept
{
    loadTaps (0, taps, count);
}

void PartitionedConvolver::complexTransform (bool inverse) noexcept
{
    const int b = blockSize;
    const double sign = inverse ? -1.0 : 1.0;
    double* re = workRe.data();
    double* im = workIm.data();

    for (int size = 2, offset = 0; size <= b; offset += size / 2, size *= 2)
    {
        const int half = size / 2;
        for (int start = 0; start < b; start += size)
            for (int j = 0; j < half; ++j)
            {
                const double wr = twiddleRe[(size_t) (offset + j)];
                const double wi = sign * twiddleIm[(size_t) (offset + j)];
                const int a = start + j;
                const int c = a + half;
                const double tr = re[c] * wr - im[c] * wi;
                const double ti = re[c] * wi + im[c] * wr;
                re[c] = re[a] - tr;
                im[c] = im[a] - ti;
                re[a] += tr;
                im[a] += ti;
            }
    }
}

// Real transform of 2B samples (the first `available` taken from frame, the rest zero) through a
// B-point complex transform of sample pairs and the split step; stored packed, Nyquist beside DC.
template <typename Sample>
void PartitionedConvolver::forwardTransform (const Sample* frame, int available, float* spectrumRe, float* spectrumIm) noexcept
{
    const int b = blockSize;
    double* re = workRe.data();
    double* im = workIm.data();

    for (int i = 0; i < b; ++i)
    {
        const size_t slot = (size_t) bitReverse[(size_t) i];
        re[slot] = 2 * i < available ? (double) frame[2 * i] : 0.0;
        im[slot] = 2 * i + 1 < available ? (double) frame[2 * i + 1] : 0.0;
    }

    complexTransform (false);

    spectrumRe[0] = (float) (re[0] + im[0]);
    spectrumIm[0] = (float) (re[0] - im[0]);
    for (int k = 1; k < b; ++k)
    {
        // Even-sample spectrum E = (Z[k] + conj Z[B-k]) / 2, odd-sample spectrum O = (Z[k] - conj Z[B-k]) / 2j.
        const double zr = re[k], zi = im[k];
        const double cr = re[b - k], ci = -im[b - k];
        const double er = (zr + cr) * 0.5, ei = (zi + ci) * 0.5;
        const double orr = (zi - ci) * 0.5, oi = -(zr - cr) * 0.5;
        const double wr = splitRe[(size_t) k], wi = splitIm[(size_t) k];
        spectrumRe[k] = (float) (er + (wr * orr - wi * oi));
        spectrumIm[k] = (float) (ei + (wr * oi + wi * orr));
    }
}

// Undoes the split without its halving (the complex inverse then carries a factor 2B), writing the
// 2B time samples into timeFrame.
void PartitionedConvolver::inverseTransform (const float* spectrumRe, const float* spectrumIm) noexcept
{
    const int b = blockSize;
    double* re = workRe.data();
    double* im = workIm.data();

    {
        const double dc = spectrumRe[0], nyquist = spectrumIm[0];
        re[0] = dc + nyquist;
        im[0] = dc - nyquist;
    }
    for (int k = 1; k < b; ++k)
    {
        const double xr = spectrumRe[k], xi = spectrumIm[k];
        const double cr = spectrumRe[b - k], ci = -(double) spectrumIm[b - k];
        const double sr = xr + cr, si = xi + ci;
        const double dr = xr - cr, di = xi - ci;
        const double wr = splitRe[(size_t) k], wi = splitIm[(size_t) k];
        const double ur = dr * wr + di * wi; // (X[k] - conj X[B-k]) / W^k
        const double ui = di * wr - dr * wi;
        const size_t slot = (size_t) bitReverse[(size_t) k];
        re[slot] = sr - ui;
        im[slot] = si + ur;
    }

    complexTransform (true);

    const double scale = 1.0 / fftSize;
    for (int i = 0; i < b; ++i)
    {
        timeFrame[(size_t) (2 * i)] = (float) (re[i] * scale);
        timeFrame[(size_t) (2 * i + 1)] = (float) (im[i] * scale);
    }
}

void PartitionedConvolver::computeTail (ConvolverRow& row) noexcept
{
    const int b = blockSize;
    const int partitions = tailPartitions;

    std::copy (row.previousBlock.begin(), row.previousBlock.end(), timeFrame.begin());
    std::copy (row.currentBlock.begin(), row.currentBlock.end(), timeFrame.begin() + b);

    row.ringIndex = (row.ringIndex + partitions - 1) % partitions;
    const size_t newest = (size_t) (row.ringIndex * b);
    forwardTransform (timeFrame.data(), fftSize, row.spectrumRe.data() + newest, row.spectrumIm.data() + newest);

    for (int k = 0; k < impulseCount; ++k)
    {
        zero (accumRe);
        zero (accumIm);

        for (int p = 0; p < partitions; ++p)
        {
            const size_t impulseOffset = (size_t) (b * (p + k * partitions));
            const float* hr = impulseSpectrumRe.data() + impulseOffset;
            const float* hi = impulseSpectrumIm.data() + impulseOffset;
            const size_t frameOffset = (size_t) (((p + row.ringIndex) % partitions) * b);
            const float* xr = row.spectrumRe.data() + frameOffset;
            const float* xi = row.spectrumIm.data() + frameOffset;

            // Slot 0 packs two real bins, DC and Nyquist, that multiply separately.
            accumRe[0] += hr[0] * xr[0];
            accumIm[0] += hi[0] * xi[0];
            for (int j = 1; j < b; ++j)
            {
                accumRe[(size_t) j] += hr[j] * xr[j] - hi[j] * xi[j];
                accumIm[(size_t) j] += hr[j] * xi[j] + hi[j] * xr[j];
            }
        }

        inverseTransform (accumRe.data(), accumIm.data());
        std::copy (timeFrame.begin() + b, timeFrame.end(), row.tailOutput.begin() + k * b);
    }
}

void PartitionedConvolver::process (int rowIndex, const float* input, int count, double* const* outputs) noexcept
{
    if (rowIndex < 0 || rowIndex >= (int) rows.size())
        return;

    ConvolverRow& row = rows[(size_t) rowIndex];
    const int b = blockSize;

    for (int done = 0; done < count;)
    {
        const int m = std::min (b - row.fill, count - done);
        const double* window = row.history.append (input + done, m);
        std::copy (input + done, input + done + m, row.currentBlock.begin() + row.fill);

        for (int k = 0; k < impulseCount; ++k)
        {
            double* out = outputs[k] + done;
            firConvolveDouble (headTaps.data() + k * b, b, window, out, m);
            const float* tail = row.tailOutput.data() + k * b + row.fill;
            for (int i = 0; i < m; ++i)
                out[i] += tail[i];
        }

        row.fill += m;
        done += m;

        if (row.fill == b)
        {
            row.fill = 0;
            if (tailPartitions > 0)
                computeTail (row);
            row.previousBlock.swap (row.currentBlock);
        }
    }
}

void PartitionedConvolver::reset() noexcept
{
    for (auto& row : rows)
    {
        row.history.clear();
        zero (row.previousBlock);
        zero (row.currentBlock);
        zero (row.spectrumRe);
        zero (row.spectrumIm);
        zero (row.tailOutput);
        row.fill = 0;
        row.ringIndex = 0;
    }
}

} // namespace drevelry
