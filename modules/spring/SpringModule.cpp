#include "modules/spring/SpringModule.h"

#include "modules/dsp/GuardedFiles.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <string>
#include <vector>

namespace drevelry
{

namespace
{
constexpr double twoPi = 6.283185307179586;

// Decay times in seconds, frequencies in Hz.
struct TankConstants
{
    double t0, t1, t2;          // decays of the low, middle and high bands
    double lowMidHz, midHighHz; // band splits
    double highPassHz, outHz;   // output high-pass, final low-pass
    double bodyGain;            // noise level
    double burstHz;             // burst low-pass
    double lengthFactor;        // impulse length per unit of decay, in seconds
    double echoFeedback;        // burst-to-burst gain
    double dripGain;            // burst level
};

constexpr std::array<TankConstants, SpringModule::numTanks> tankTable { {
    { 3.4, 2.6, 1.2, 400, 2500, 70, 5500, 1.0, 4200, 3.0, 0.82, 0.4 },
    { 1.6, 1.9, 0.8, 350, 1800, 220, 3000, 0.2, 2600, 2.4, 0.86, 1.3 },
    { 2.0, 1.4, 0.7, 300, 2500, 55, 7000, 0.5, 4500, 2.2, 0.82, 0.8 },
    { 1.8, 2.1, 1.0, 300, 2200, 100, 6000, 0.78, 3500, 2.6, 0.84, 0.7 },
} };

// The spring's echoes: the first at firstMs, then every intervalMs plus up to +-extraMs of jitter,
// each dispersed by more allpass passes than the one before.
struct BurstSeries
{
    double firstMs, intervalMs, extraMs;
    int count, passes, extraPasses;
    double gainFactor, lowPassFactor;
};

struct TankBursts
{
    std::array<BurstSeries, 3> series;
    int numSeries;
};

constexpr std::array<TankBursts, SpringModule::numTanks> burstTable { {
    { { { { 12, 45, 25, 16, 60, 30, 1, 1 } } }, 1 },
    { { { { 31, 33, 6, 24, 50, 10, 1, 1 } } }, 1 },
    { { { { 33, 33, 0, 9, 30, 6, 1, 1 }, { 37, 37, 0, 8, 30, 6, 0.9, 0.9 }, { 41, 41, 0, 7, 30, 6, 0.8, 0.8 } } }, 3 },
    { { { { 29, 58, 3, 10, 100, 25, 1, 1 }, { 37, 74, 3, 8, 120, 25, 0.85, 0.85 } } }, 2 },
} };

constexpr juce::int64 synthesisSeed = 19740214;

// The convolver's block: its direct head, and the uniform partitions after it, run at every size of
// host block alike.
constexpr int convolutionBlock = 64;

// Coefficient of a one-pole low-pass at hz.
double onePoleAt (double hz, double rate) noexcept { return 1.0 - std::exp (-twoPi * hz / rate); }

// Coefficient of an envelope with time constant seconds.
float envelopeCoefficient (double seconds, double rate) noexcept
{
    return (float) (1.0 - std::exp (-1.0 / (rate * seconds)));
}

float follow (float& state, float target, float rising, float falling) noexcept
{
    state += (target - state) * (target > state ? rising : falling);
    return state;
}

// A draw of the framework's generator mapped to [-1, 1).
double draw (juce::Random& random) noexcept { return 2.0 * (double) random.nextFloat() - 1.0; }

// Runs Passes first-order allpass passes over the signal in one sweep, pass k a sample behind pass
// k - 1, so that the passes of one step work on different samples and wait on nothing of each other's
// in that step: each pass's recursion waits only on its own previous output. Taken sample by sample
// through all passes, every step waited on the whole chain of passes before it (a quarter of the
// preparation of a 768 kHz engine). Every pass sees the same values in the same order as when it runs
// over the whole signal alone.
template <int Passes>
void allpassSweep (std::vector<double>& signal) noexcept
{
    std::array<double, (size_t) Passes> previousIn {}, previousOut {};
    const auto step = [&] (size_t k, double s) {
        const double y = previousIn[k] - 0.6 * s + 0.6 * previousOut[k];
        previousIn[k] = s;
        previousOut[k] = y;
    };
    // Pass k takes sample i - k at step i, from pass k - 1's output of the step before: the last pass
    // first, before its input moves on.
    const auto sweepStep = [&] (int i, int n) {
        for (int k = Passes - 1; k >= 0; --k)
        {
            const int sample = i - k;
            if (sample < 0 || sample >= n)
                continue;
            step ((size_t) k, k == 0 ? signal[(size_t) sample] : previousOut[(size_t) k - 1]);
            if (k == Passes - 1)
                signal[(size_t) sample] = previousOut[(size_t) k];
        }
    };

    const int n = (int) signal.size();
    const int steadyFrom = std::min (Passes - 1, n), steadyTo = std::max (steadyFrom, n);
    for (int i = 0; i < steadyFrom; ++i)
        sweepStep (i, n);
    for (int i = steadyFrom; i < steadyTo; ++i)
    {
        for (int k = Passes - 1; k > 0; --k)
            step ((size_t) k, previousOut[(size_t) k - 1]);
        step (0, signal[(size_t) i]);
        signal[(size_t) (i - (Passes - 1))] = previousOut[(size_t) Passes - 1];
    }
    for (int i = steadyTo; i < n + Passes - 1; ++i)
        sweepStep (i, n);
}

// Six passes to a sweep: their twelve states and the sample in flight fit the sixteen registers of
// baseline x86-64, where eight spilled to the stack and every step waited on the reloads. Kept out of
// the synthesis, whose own values would take registers from the sweeps again.
__attribute__ ((noinline)) void disperse (std::vector<double>& signal, int passes) noexcept
{
    for (; passes >= 6; passes -= 6)
        allpassSweep<6> (signal);
    // The passes left over in one sweep too: one at a time, each waited on its own chain.
    switch (passes)
    {
        case 4: allpassSweep<4> (signal); break;
        case 3: allpassSweep<3> (signal); break;
        case 2: allpassSweep<2> (signal); break;
        case 1: allpassSweep<1> (signal); break;
        default: break;
    }
}

int tankIndex (int tank) noexcept { return tank >= 0 && tank < SpringModule::numTanks ? tank : 0; }

bool parseNumber (const std::string& token, double& value)
{
    const char* end = token.data() + token.size();
    const auto [next, error] = std::from_chars (token.data(), end, value);
    return error == std::errc() && next == end && std::isfinite (value);
}
} // namespace

void SnareDetector::prepare (double sampleRate) noexcept
{
    attackFast = envelopeCoefficient (0.0005, sampleRate);
    attackSlow = envelopeCoefficient (0.03, sampleRate);
    release = envelopeCoefficient (0.06, sampleRate);
    gateOpen = envelopeCoefficient (0.001, sampleRate);
    gateClose = envelopeCoefficient (0.07, sampleRate);
    hold = (int32_t) (0.13 * sampleRate);
    reset();
}

void SnareDetector::reset() noexcept
{
    fast.fill (0.0f);
    slow.fill (0.0f);
    bandGate.fill (0.0f);
    bandHold.fill (0);
    globalHold = 0;
    gate = 0.0f;
    open = false;
    triggers = 0;
}

float SnareDetector::process (const std::array<float, numBands>& bands) noexcept
{
    float sum = 0.0f;
    triggers = 0;
    for (size_t k = 0; k < (size_t) numBands; ++k)
    {
        const float y = bands[k];
        const float e = std::abs (y);
        follow (fast[k], e, attackFast, release);
        follow (slow[k], e, attackSlow, release);
        if (1.8f * slow[k] < fast[k] && fast[k] > 0.006f)
        {
            bandHold[k] = hold;
            if (k >= (size_t) firstSnareBand && k <= (size_t) lastSnareBand)
                ++triggers;
        }
        float target = 0.0f;
        if (bandHold[k] > 0)
        {
            target = 1.0f;
            --bandHold[k];
        }
        follow (bandGate[k], target, gateOpen, gateClose);
        sum += bandGate[k] * y;
    }

    if (triggers > 1)
        globalHold = hold;
    open = globalHold > 0;
    if (open)
        --globalHold;
    follow (gate, open ? 1.0f : 0.0f, gateOpen, gateClose);
    return sum;
}

void SpringModule::update (const Parameters& parameters, float blockStartIntensity) noexcept
{
    amount = parameters.amount * blockStartIntensity;
    tank = parameters.tank;
}

void SpringModule::prepare (double sampleRate, int maximumBlockSize, int)
{
    pendingLoad.store (0, std::memory_order_release);
    pending.reset();
    current.reset();
    previous.reset();
    currentLength.store (0, std::memory_order_relaxed);
    rate = sampleRate;
    const auto largestBlock = (size_t) std::max (1, maximumBlockSize);
    excitation.assign (largestBlock, 0.0f);
    currentOutput.assign (largestBlock, 0.0);
    previousOutput.assign (largestBlock, 0.0);
    previousGain.reset (sampleRate, 0.05);
    previousGain.setCurrentAndTargetValue (0.0f);

    const juce::dsp::ProcessSpec bandSpec { sampleRate, (juce::uint32) largestBlock, 1 };
    for (size_t k = 0; k < snareBands.size(); ++k)
    {
        auto& band = snareBands[k];
        band.prepare (bandSpec);
        band.setType (juce::dsp::StateVariableTPTFilterType::bandpass);
        band.setCutoffFrequency ((float) (200.0 * std::pow (16.0, (double) k / 7.0)));
        band.setResonance (2.2f);
        band.reset();
    }
    snare.prepare (sampleRate);
    c6 = (float) onePoleAt (6000.0, sampleRate);
    envelopeAttack = envelopeCoefficient (0.015, sampleRate);
    envelopeRelease = envelopeCoefficient (0.35, sampleRate);
    c2500 = (float) onePoleAt (2500.0, sampleRate);
    reset();
}

void SpringModule::reset() noexcept
{
    for (auto& band : snareBands)
        band.reset();
    snare.reset();
    smoothed = tankEnvelope = tankLow = 0.0f;
}

void SpringModule::process (float* left, float* right, int count) noexcept
{
    if (pendingLoad.load (std::memory_order_acquire) != 0)
    {
        // Swapped, never allocated or freed here: the waiting impulse comes into use, the one in use
        // starts fading out, and the one that faded out before goes to the slot for the timer to free.
        auto incoming = std::move (pending);
        pending = std::move (previous);
        previous = std::move (current);
        current = std::move (incoming);
        currentLength.store (current != nullptr ? current->length : 0, std::memory_order_relaxed);
        previousGain.setCurrentAndTargetValue (previous != nullptr ? 1.0f : 0.0f);
        previousGain.setTargetValue (0.0f);
        pendingLoad.store (0, std::memory_order_release);
    }

    if (amount <= 0.001f || current == nullptr)
        return;

    // Blocks longer than prepared run in prepared-size pieces through the scratch sized for them.
    const int chunk = (int) excitation.size();
    for (int start = 0; start < count; start += chunk)
        processChunk (left + start, right + start, std::min (chunk, count - start));
}

void SpringModule::processChunk (float* left, float* right, int count) noexcept
{
    const float drive = 0.32f * amount + 0.6f;
    std::array<float, SnareDetector::numBands> bands;
    for (int i = 0; i < count; ++i)
    {
        const float x = 0.5f * left[i] + 0.5f * right[i];
        for (size_t k = 0; k < bands.size(); ++k)
            bands[k] = snareBands[k].processSample (0, x);
        const float sum = snare.process (bands);

        smoothed += (drive * snare.globalGate() * sum - smoothed) * c6;
        float s = smoothed * 1.6f;
        float out;
        if (tank == (int) SpringTank::Model636)
        {
            // The 636 compresses its drive and lets the highs of loud hits through harder.
            const float e = follow (tankEnvelope, std::abs (s), envelopeAttack, envelopeRelease);
            const float f = e / 0.3f;
            if (f > 1.0f)
                s *= std::pow (f, -0.667f);
            tankLow += (s - tankLow) * c2500;
            out = std::tanh ((std::max (f - 3.16f, 0.0f) * 0.8f + 1.1f) * ((s - tankLow) * std::min (3.0f * e, 1.0f) * 0.78f + s));
        }
        else
        {
            out = std::tanh (s);
        }
        excitation[(size_t) i] = 0.7f * out;
    }

    double* currentOutputs[] { currentOutput.data() };
    current->convolver.process (0, excitation.data(), count, currentOutputs);
    if (previousGain.isSmoothing() && previous != nullptr)
    {
        // The framework's cross-fade, in its float steps: the impulse before at the falling gain, this
        // one at one minus it.
        double* previousOutputs[] { previousOutput.data() };
        previous->convolver.process (0, excitation.data(), count, previousOutputs);
        for (int i = 0; i < count; ++i)
        {
            const float gain = previousGain.getNextValue();
            excitation[(size_t) i] = (float) currentOutput[(size_t) i] * (-gain + 1.0f) + (float) previousOutput[(size_t) i] * gain;
        }
    }
    else
    {
        for (int i = 0; i < count; ++i)
            excitation[(size_t) i] = (float) currentOutput[(size_t) i];
    }

    const float w = 1.3f * 0.32f * amount;
    for (int i = 0; i < count; ++i)
    {
        left[i] += w * excitation[(size_t) i];
        right[i] += w * excitation[(size_t) i];
    }
}

std::optional<std::pair<int, SpringModule::ShapeRow>> SpringModule::parseShapeLine (const juce::String& line)
{
    juce::StringArray tokens;
    tokens.addTokens (line, " \t\r", {});
    tokens.removeEmptyStrings();
    if (tokens.size() != 5)
        return std::nullopt;

    const auto tankText = tokens[0].toStdString();
    if (tankText.empty() || ! std::all_of (tankText.begin(), tankText.end(), [] (char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    double tankNumber = 0, decay = 0, tone = 0, body = 0, drip = 0;
    if (! parseNumber (tankText, tankNumber) || tankNumber >= numTanks)
        return std::nullopt;

    if (! parseNumber (tokens[1].toStdString(), decay) || ! parseNumber (tokens[2].toStdString(), tone)
        || ! parseNumber (tokens[3].toStdString(), body) || ! parseNumber (tokens[4].toStdString(), drip))
        return std::nullopt;

    const auto saneMultiplier = [] (double m) { return m >= smallestMultiplier && m <= largestMultiplier; };
    if (! saneMultiplier (decay) || ! saneMultiplier (body) || ! saneMultiplier (drip) || std::abs (tone) > largestToneOffset)
        return std::nullopt;

    return std::pair { (int) tankNumber, ShapeRow { (float) decay, (float) tone, (float) body, (float) drip } };
}

void SpringModule::readShapeFile (const juce::File& file)
{
    shapeRows.fill (ShapeRow {});
    const auto read = readRegularFile (file, largestShapeFileBytes);
    if (! read.wasRead())
        return;

    juce::StringArray lines;
    lines.addLines (read.text());
    for (const auto& line : lines)
        if (const auto row = parseShapeLine (line))
            shapeRows[(size_t) row->first] = row->second;
}

const SpringModule::ShapeRow& SpringModule::shapeRow (int tankNumber) const noexcept
{
    return shapeRows[(size_t) tankIndex (tankNumber)];
}

juce::String SpringModule::makeImpulseKey (int tankNumber, float decay, float tone, float body, float drip) const
{
    const auto& row = shapeRow (tankNumber);
    return juce::String (tankNumber) + ":" + juce::String (decay * row.decay, 3) + ":" + juce::String (tone + row.tone, 3)
           + ":" + juce::String (body * row.body, 3) + ":" + juce::String (drip * row.drip, 3);
}

juce::AudioBuffer<float> SpringModule::synthesiseTank (double sampleRate, int tankNumber, const Parameters& p) const
{
    const auto& c = tankTable[(size_t) tankIndex (tankNumber)];
    const auto& row = shapeRow (tankNumber);
    const double De = (double) p.decay * row.decay;
    const double Te = (double) p.tone + row.tone;
    const double Be = (double) p.body * row.body;
    const double Dr = (double) p.drip * row.drip;

    const double T0 = c.t0 * De, T1 = c.t1 * De, T2 = std::pow (2.0, Te / 2.0) * De * c.t2;
    const int length = (int) (std::clamp (De, 0.6, 2.0) * c.lengthFactor * sampleRate);
    const double g = std::pow (std::clamp (c.echoFeedback, 0.05, 0.98), 1.0 / std::max (De, 0.3));
    const double finalHz = std::clamp (std::pow (2.0, 1.5 * Te) * c.outHz, 800.0, 16000.0);
    const double burstHz = std::clamp (std::pow (2.0, Te) * c.burstHz, 500.0, 12000.0);
    const double highPassHz = std::clamp (std::pow (2.0, 0.8 * Te) * c.highPassHz, 40.0, 1200.0);
    const double lowMidHz = std::clamp (std::pow (2.0, Te) * c.lowMidHz, 100.0, 1500.0);
    const double midHighHz = std::clamp (std::pow (2.0, Te) * c.midHighHz, 600.0, 9000.0);
    const double noiseGain = c.bodyGain * Be;
    const double burstGain = c.dripGain * Dr * Dr;

    juce::AudioBuffer<float> impulse (1, std::max (length, 1));
    impulse.clear();
    float* out = impulse.getWritePointer (0);
    juce::Random random (synthesisSeed);

    // The tank's noise: three bands decaying at their own rates, high-passed.
    {
        const int start = (int) (sampleRate * 0.004);
        const double cn = onePoleAt (std::clamp (7000.0 * std::pow (2.0, Te), 2500.0, 15000.0), sampleRate);
        const double cm = onePoleAt (midHighHz, sampleRate), cl = onePoleAt (lowMidHz, sampleRate);
        const double ch = onePoleAt (highPassHz, sampleRate);
        const double tau0 = T0 / 6.91 * sampleRate, tau1 = T1 / 6.91 * sampleRate, tau2 = T2 / 6.91 * sampleRate;
        double n = 0, m = 0, l = 0, h = 0;
        for (int i = start; i < length; ++i)
        {
            const double r = draw (random);
            n += (r - n) * cn;
            m += (r - m) * cm;
            l += (r - l) * cl;
            const auto k = (double) (start - i);
            const double v = (std::exp (k / tau1) * (m - l) * 0.9 + std::exp (k / tau0) * l
                              + std::exp (k / tau2) * (n - m) * 0.55)
                             * noiseGain;
            h += (v - h) * ch;
            out[i] = (float) (v - h);
        }
    }

    // The drips: dispersed bursts, each series dying away by g per echo.
    const auto& bursts = burstTable[(size_t) tankIndex (tankNumber)];
    // Each burst of a series is the one before it dispersed by extraPasses more passes, so the
    // dispersed click is carried from burst to burst and only the new passes run.
    const auto burstLength = (size_t) std::max (1, (int) (sampleRate * 0.35));
    std::vector<double> dispersed (burstLength), scratch (burstLength);
    for (int s = 0; s < bursts.numSeries; ++s)
    {
        const auto& series = bursts.series[(size_t) s];
        double gain = burstGain * series.gainFactor;
        const double cutoffHz = burstHz * series.lowPassFactor;
        int position = (int) (series.firstMs * 0.001 * sampleRate);
        std::fill (dispersed.begin(), dispersed.end(), 0.0);
        dispersed[0] = 1.0;
        for (int i = 0; position < length && i < series.count; ++i)
        {
            disperse (dispersed, i == 0 ? series.passes : series.extraPasses);
            scratch = dispersed;
            const double cb = onePoleAt (cutoffHz / (1.0 + 0.12 * i), sampleRate);
            double lp = 0.0;
            for (auto& x : scratch)
                x = lp += (x - lp) * cb;

            const int end = std::min (length, position + (int) scratch.size());
            for (int j = position; j < end; ++j)
                out[j] += (float) (gain * scratch[(size_t) (j - position)]);

            const double t = draw (random);
            position += (int) ((t * series.extraMs + series.intervalMs) * 0.001 * sampleRate);
            gain *= g;
        }
    }

    double lp = 0.0;
    const double cf = onePoleAt (finalHz, sampleRate);
    for (int i = 0; i < length; ++i)
        out[i] = (float) (lp += ((double) out[i] - lp) * cf);
    return impulse;
}

void SpringModule::buildTankImpulse (double sampleRate, int tankNumber, const Parameters& p, const juce::File& tankFile,
                                     bool queue)
{
    key = makeImpulseKey (tankNumber, p.decay, p.tone, p.body, p.drip);
    // The file's time is kept even when the file is refused, so that the timer rebuilds only once it
    // changes again.
    fileTime = fileTimeMs (tankFile);
    auto impulse = fileTime != 0 ? readTankFile (tankFile) : std::nullopt;
    fileInUse = impulse.has_value();
    if (! fileInUse)
    {
        impulse = TankImpulse { synthesiseTank (sampleRate, tankNumber, p), sampleRate };
        scaleToUnitPeak (impulse->samples);
    }

    auto convolution = makeConvolution (*impulse);
    if (queue)
    {
        // The flag is 0, so the slot is this thread's: what the audio thread left in it is freed here.
        pending = std::move (convolution);
        pendingLoad.store (1, std::memory_order_release);
    }
    else
    {
        current = std::move (convolution);
        previous.reset();
        previousGain.setCurrentAndTargetValue (0.0f);
        currentLength.store (current->length, std::memory_order_relaxed);
    }
}

std::unique_ptr<SpringTankConvolution> SpringModule::makeConvolution (const TankImpulse& impulse) const
{
    const auto taps = tankTaps (impulse, rate);
    auto convolution = std::make_unique<SpringTankConvolution>();
    convolution->length = (int) taps.size();
    convolution->convolver.prepare (convolutionBlock, 1, convolution->length, 1);
    convolution->convolver.loadImpulse (taps.data(), convolution->length);
    return convolution;
}

} // namespace drevelry
