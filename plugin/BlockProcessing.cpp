#include "plugin/QuorlerProcessor.h"

#include "modules/dsp/BranchFree.h"
#include "modules/dsp/GainLaw.h"

#include <array>
#include <cmath>
#include <limits>

namespace
{
using CompensationRow = std::array<float, 5>;

// dB of input-gain compensation per dB of input gain, at lever 0, 0.25, 0.5, 0.75 and 1: the chain
// compresses more of a louder input as the lever rises, so less of the gain needs taking back.
const std::array<std::array<CompensationRow, 2>, QuorlerProcessor::numFlavors> inputCompensationTable { {
    { { { 1.0f, 0.855f, 0.71f, 0.591f, 0.501f }, { 1.0f, 0.759f, 0.578f, 0.404f, 0.362f } } },
    { { { 1.0f, 0.853f, 0.746f, 0.668f, 0.576f }, { 1.0f, 0.796f, 0.663f, 0.549f, 0.433f } } },
    { { { 1.0f, 0.869f, 0.758f, 0.65f, 0.52f }, { 1.0f, 0.822f, 0.666f, 0.515f, 0.41f } } },
    { { { 1.0f, 0.596f, 0.426f, 0.334f, 0.251f }, { 1.0f, 0.503f, 0.352f, 0.27f, 0.186f } } },
} };

// The gain of a dB value, from the memo of the last one where the value has not moved.
float gainOfDb (drevelry::DesignMemo<1>& memo, float& gain, float gainDb) noexcept
{
    if (memo.changed (gainDb))
        gain = drevelry::gainFromDb (gainDb);
    return gain;
}

// Moves the block's gain linearly from the last target to the new one, so automation never clicks.
void applyGainRamp (juce::AudioBuffer<float>& buffer, int n, float& previous, float target)
{
    if ((target == 1.0f && previous == 1.0f) || buffer.hasBeenCleared())
    {
        previous = target;
        return;
    }
    const float step = (target - previous) / (float) n;
    for (int c = 0; c < 2; ++c)
    {
        float* samples = buffer.getWritePointer (c);
        for (int k = 0; k < n; ++k)
            samples[k] *= previous + (float) k * step;
    }
    previous = target;
}
} // namespace

void QuorlerProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;
    const int n = buffer.getNumSamples();
    const int channels = buffer.getNumChannels();
    if (n == 0 || channels == 0)
        return;

    if (channels >= 2)
    {
        if (getMainBusNumInputChannels() == 1)
            buffer.copyFrom (1, 0, buffer, 0, 0, n);
        if (n <= blockSize)
        {
            processStereo (buffer);
            return;
        }
        // Longer than prepared for (a host may send more than it announced, and an announced length
        // beyond the internal largest block is prepared as that block): pieces of the prepared size
        // keep every buffer at the size preparation gave it, and sound exactly as the same audio sent
        // in blocks of that size.
        float* const* stereo = buffer.getArrayOfWritePointers();
        for (int start = 0; start < n; start += blockSize)
        {
            juce::AudioBuffer<float> piece (stereo, 2, start, std::min (blockSize, n - start));
            processStereo (piece);
        }
        return;
    }

    if (monoScratch.getNumChannels() < 2 || monoScratch.getNumSamples() < 1)
        return;
    float* mono = buffer.getWritePointer (0);
    for (int start = 0; start < n; start += monoScratch.getNumSamples())
    {
        const int count = std::min (monoScratch.getNumSamples(), n - start);
        monoScratch.copyFrom (0, 0, mono + start, count);
        monoScratch.copyFrom (1, 0, mono + start, count);
        juce::AudioBuffer<float> view (monoScratch.getArrayOfWritePointers(), 2, count);
        processStereo (view);
        for (int k = 0; k < count; ++k)
            mono[start + k] = (view.getSample (0, k) + view.getSample (1, k)) * 0.5f;
    }
}

void QuorlerProcessor::processStereo (juce::AudioBuffer<float>& buffer)
{
    // Unprepared, there are no engines to run, whatever the parameters say.
    if (! dry.isPrepared())
        return;

    const int n = buffer.getNumSamples();
    jassert (n <= blockSize);
    processedSincePrepare = true;

    const int flavor = getFlavor();
    const bool extra = extraParameter.load() > 0.5f;
    const int os = truncatedIndex (osParameter.load(), numOversamplingModes - 1);
    const bool bypassed = bypassParameterValue.load() > 0.5f;
    const float lever = leverParameter.load();
    const float inputDb = inputParameter.load();
    const float outputDb = outputParameter.load();
    const float mix = mixParameter.load();

    if (flavor != chain.getCurrentFlavor() || (extra ? 1 : 0) != chain.getCurrentExtra() || os != chain.getCurrentOs())
    {
        if (bypassed)
        {
            applyFlavor (flavor, extra);
            if (os != chain.getCurrentOs())
            {
                chain.setOversamplingMode (os);
                dry.skipCrossfade (os);
            }
            switchFadeState = 0;
            switchGain = 1.0f;
        }
        else if (switchFadeState == 0 || switchFadeState == 3)
        {
            switchFadeState = 1;
        }
    }

    dry.capture (buffer, n);
    // The filtered dry history is fed on every block, so a mix lowered later never replays old audio.
    const bool mixing = dry.isMixing (mix);
    dry.filter (n, mixing, chain.getCurrentOs(), os);

    const float inputGainFrom = inputGainPrev;
    const float inputGainDb = bypassed ? 0.0f : inputDb;
    applyGainRamp (buffer, n, inputGainPrev, bypassed ? 1.0f : gainOfDb (inputDbMemo, inputGain, inputDb));
    recordInputGain (inputGainFrom, inputGainPrev, inputGainDb, n);
    updateTransientDetector (buffer.getReadPointer (0), n);

    chain.setLever (lever);
    chain.run (buffer, flavors, blockSize);
    chain.applyBrightnessMatch (buffer, lever, brightParameter.load() > 0.5f, sampleRate);

    if (switchFadeState != 0)
    {
        applySwitchFade (buffer, n);
        if (switchFadeState == 2)
        {
            applyFlavor (flavor, extra);
            switchFadeState = 3;
            if (os == chain.getCurrentOs())
                switchHoldSamples = (int) (sampleRate * 0.01);
            else
            {
                chain.setOversamplingMode (os);
                dry.startCrossfade();
                switchHoldSamples = (int) (sampleRate * 0.06);
            }
        }
    }

    applyInputCompensation (buffer, n, lever);

    dry.delay (n);
    dry.mixInto (buffer, n, mix, chain.getCurrentOs(), sampleRate);

    applyGainRamp (buffer, n, outputGainPrev, bypassed ? 1.0f : gainOfDb (outputDbMemo, outputGain, outputDb));
    dry.applyBypassCrossfade (buffer, n, bypassed, sampleRate);
}

void QuorlerProcessor::recordInputGain (float from, float to, float gainDb, int n) noexcept
{
    const int mask = (int) inputGainHistory.size() - 1;
    const bool steady = from == to;
    const float step = (to - from) / (float) n;
    for (int k = 0; k < n; ++k)
    {
        const int slot = (inputHistoryWrite + k) & mask;
        inputGainHistory[(size_t) slot] = steady ? to : from + (float) k * step;
        inputDbHistory[(size_t) slot] = steady ? gainDb : std::numeric_limits<float>::quiet_NaN();
    }
    inputHistoryWrite = (inputHistoryWrite + n) & mask;
}

// The chain gives out what came in its latency ago: the compensation follows the input gain of those
// samples, so that a step of the input knob reaches the output once, and the level never jumps by the
// whole compensation for the latency's length. While that gain holds still, the compensation is worked
// out from its dB value and ramped over the block as any gain; while it moves, sample by sample.
void QuorlerProcessor::applyInputCompensation (juce::AudioBuffer<float>& buffer, int n, float lever) noexcept
{
    const float t = juce::jlimit (0.0f, 1.0f, lever) * 4.0f;
    const int i = std::min ((int) std::floor (t), 3);
    const auto& q = inputCompensationTable[(size_t) chain.getCurrentFlavor()][(size_t) chain.getCurrentExtra()];
    const float perDb = q[(size_t) i] + (q[(size_t) i + 1] - q[(size_t) i]) * (t - (float) i);

    const int mask = (int) inputGainHistory.size() - 1;
    const int first = (inputHistoryWrite - n - compensationDelay) & mask;
    const float heldDb = inputDbHistory[(size_t) first];
    bool held = ! std::isnan (heldDb);
    for (int k = 1; k < n && held; ++k)
        held = inputDbHistory[(size_t) ((first + k) & mask)] == heldDb;
    if (held)
    {
        applyGainRamp (buffer, n, compensationPrev, gainOfDb (compensationDbMemo, compensationGain, -perDb * heldDb));
        return;
    }

    const auto compensationAt = [&] (int k)
    { return std::pow (inputGainHistory[(size_t) ((first + k) & mask)], -perDb); };
    const float last = compensationAt (n - 1);
    if (! buffer.hasBeenCleared())
    {
        // From where the last block left off: a lever that moved in this block eases in.
        const float startOffset = compensationPrev - compensationAt (0);
        for (int k = 0; k < n; ++k)
        {
            const float gain = compensationAt (k) + startOffset * (1.0f - (float) k / (float) n);
            for (int c = 0; c < 2; ++c)
                buffer.getWritePointer (c)[k] *= gain;
        }
    }
    compensationPrev = last;
}

void QuorlerProcessor::updateTransientDetector (const float* samples, int n)
{
    // The envelopes and the switch live in locals, which stay in registers where the members could
    // alias the samples. Whether the fast follower rises changes at random from one noisy sample to
    // the next, so a branch would guess wrong half the time: it takes both steps and keeps one, which
    // leaves the comparison beside its recursion instead of in it.
    const float rise = attackCoeff, fall = releaseCoeff;
    float slow = slowEnvelope, fast = fastEnvelope;
    bool armed = detectorArmed;
    float peak = 0.0f;
    for (int k = 0; k < n; ++k)
    {
        // A non-finite sample would stick in both envelopes for good.
        if (! std::isfinite (samples[k]))
            continue;
        const float x = std::abs (samples[k]);
        slow += (x - slow) * slowCoeff;
        const float towards = x - fast;
        const float risen = fast + towards * rise, fallen = fast + towards * fall;
        fast = drevelry::selectIfLess (fast, x, risen, fallen);
        if (armed && fast > 2.2f * slow + 0.015f)
        {
            armed = false;
            peak = std::max (peak, juce::jlimit (0.4f, 1.0f, 3.0f * fast));
        }
        else if (! armed && fast < 1.4f * slow + 0.01f)
        {
            armed = true;
        }
    }
    slowEnvelope = slow;
    fastEnvelope = fast;
    detectorArmed = armed;
    raiseTransientPeak (peak);
}

void QuorlerProcessor::raiseTransientPeak (float peak) noexcept
{
    if (peak > transientPeak.load())
        transientPeak.exchange (peak);
}

void QuorlerProcessor::applySwitchFade (juce::AudioBuffer<float>& buffer, int n)
{
    const auto step = (float) (1.0 / (sampleRate * 0.005));
    float* left = buffer.getWritePointer (0);
    float* right = buffer.getWritePointer (1);
    for (int k = 0; k < n; ++k)
    {
        if (switchFadeState == 1)
        {
            switchGain -= step;
            if (switchGain <= 0.0f)
            {
                switchGain = 0.0f;
                switchFadeState = 2;
            }
        }
        else if (switchFadeState == 2)
        {
            switchGain = 0.0f;
        }
        else if (switchFadeState == 3)
        {
            if (switchHoldSamples > 0)
            {
                switchGain = 0.0f;
                --switchHoldSamples;
            }
            else
            {
                switchGain += step;
                if (switchGain >= 1.0f)
                {
                    switchGain = 1.0f;
                    switchFadeState = 0;
                }
            }
        }
        const float g = switchGain >= 1.0f ? 1.0f : 0.5f - 0.5f * std::cos (juce::MathConstants<float>::pi * switchGain);
        left[k] *= g;
        right[k] *= g;
    }
}
