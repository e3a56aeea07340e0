#include "engine/DrevelProcessor.h"
#include "modules/dsp/GainLaw.h"

#include <cmath>

namespace drevelry
{
namespace
{

bool isSlotIndex (int slot) noexcept
{
    return slot >= 0 && slot < numCompareSlots;
}

// No block for this long means the host is not playing: a switch then needs no fade.
constexpr double audioIdleMs = 100.0;
// However the audio thread fares, a requested switch happens within this time.
constexpr double longestSwitchWaitMs = 200.0;

// One step of a K-weighting section in direct form I; state holds x1, x2, y1, y2.
double kWeightTick (const KWeightCoefficients& c, std::array<double, 4>& state, double x) noexcept
{
    const double y = c.b0 * x + c.b1 * state[0] + c.b2 * state[1] - c.a1 * state[2] - c.a2 * state[3];
    state = { x, state[0], y, state[2] };
    return y;
}

} // namespace

void DrevelProcessor::requestSlot (int slot)
{
    if (! isSlotIndex (slot) || (slot == getActiveSlot() && pendingSlot.load() < 0))
        return;

    pendingSlot.store (slot);
    const double now = nowMs();
    if (now - lastProcessMs.load() > audioIdleMs)
    {
        applyPendingSlotSwitch();
        return;
    }
    switchRequestMs = now;
    slotFadeState.store (slotFadeOut);
    cmpTimer.startTimer (5);
}

void DrevelProcessor::pollSlotSwitch()
{
    const double now = nowMs();
    if (pendingSlot.load() < 0 || slotFadeState.load() == slotFadeSilent || now - switchRequestMs > longestSwitchWaitMs
        || now - lastProcessMs.load() > audioIdleMs)
        applyPendingSlotSwitch();
}

int DrevelProcessor::applyPendingSlotSwitch()
{
    const int target = pendingSlot.exchange (-1);
    cmpTimer.stopTimer();
    if (target < 0)
        return 0;

    {
        const juce::ScopedLock lock (documentLock);
        const int from = activeSlot;
        if (target != from)
        {
            storeLiveDocumentIn (slots[(size_t) from]);
            auto& to = slots[(size_t) target];
            if (to.empty)
            {
                to = slots[(size_t) from];
                copySlotLoudness (from, target);
            }
            activeSlot = target;
            documentName = to.name;
            documentFile = to.file;
            documentModified = to.modified;
            documentBaseline = to.baseline;
            applyNormalisedValues (to.values);
        }
        // Under the lock, so that a host state loaded meanwhile cannot leave the meters on another slot
        // than the one it made active.
        audioActiveSlot.store (target);
    }
    return startSlotFadeIn();
}

int DrevelProcessor::startSlotFadeIn() noexcept
{
    const int found = slotFadeState.load();
    if (found != slotFadeIdle)
    {
        // Ten milliseconds of silence hide the parameters' jump before the fade-in.
        slotSilentSamples.store ((int) (sampleRate.load() * 0.01));
        slotFadeState.store (slotFadeIn);
    }
    return found;
}

void DrevelProcessor::storeLiveDocumentIn (CompareSlot& slot)
{
    const juce::ScopedLock lock (documentLock);
    slot.values = captureNormalisedValues();
    slot.name = documentName;
    slot.file = documentFile;
    slot.modified = isDocumentModified();
    slot.baseline = documentBaseline;
    slot.empty = false;
}

void DrevelProcessor::copySlotLoudness (int from, int to) noexcept
{
    slotMeanSquare[(size_t) to].store (slotMeanSquare[(size_t) from].load());
    slotSeconds[(size_t) to].store (slotSeconds[(size_t) from].load());
}

void DrevelProcessor::storeCurrentInSlot (int slot)
{
    const juce::ScopedLock lock (documentLock);
    if (! isSlotIndex (slot) || slot == activeSlot)
        return;
    storeLiveDocumentIn (slots[(size_t) slot]);
    copySlotLoudness (activeSlot, slot);
}

bool DrevelProcessor::isSlotModified (int slot)
{
    const juce::ScopedLock lock (documentLock);
    if (! isSlotIndex (slot))
        return false;
    if (slot == activeSlot)
        return isDocumentModified();
    return ! slots[(size_t) slot].empty && slots[(size_t) slot].modified;
}

bool DrevelProcessor::isSlotEmpty (int slot) const
{
    const juce::ScopedLock lock (documentLock);
    // A slot that does not exist holds nothing.
    if (! isSlotIndex (slot))
        return true;
    return slot != activeSlot && slots[(size_t) slot].empty;
}

int DrevelProcessor::getActiveSlot() const
{
    const juce::ScopedLock lock (documentLock);
    return activeSlot;
}

void DrevelProcessor::applyNormalisedValues (const std::vector<float>& values)
{
    const auto& params = getParameters();
    const auto count = std::min ((size_t) params.size(), values.size());
    for (size_t i = 0; i < count; ++i)
    {
        auto* p = params[(int) i];
        // Written as "not equal" so that a NaN on either side also counts as a difference.
        if (p == globalBypassParameter || p->getValue() == values[i])
            continue;
        p->beginChangeGesture();
        p->setValueNotifyingHost (values[i]);
        p->endChangeGesture();
    }
}

float DrevelProcessor::getSlotLoudness (int slot) const noexcept
{
    if (! isSlotIndex (slot) || slotSeconds[(size_t) slot].load() < 1.0f)
        return -1000.0f;
    return 10.0f * std::log10 (std::max (slotMeanSquare[(size_t) slot].load(), 1e-12f)) - 0.691f;
}

float DrevelProcessor::getSlotLevelMatchDb (int slot) const noexcept
{
    const float own = getSlotLoudness (slot);
    if (own <= -999.0f)
        return 0.0f;

    float quietest = own;
    for (int i = 0; i < numCompareSlots; ++i)
    {
        const float loudness = getSlotLoudness (i);
        if (loudness > -999.0f)
            quietest = std::min (quietest, loudness);
    }
    return juce::jlimit (-24.0f, 0.0f, quietest - own);
}

// Loudness as broadcast meters take it: K-weighted mean square of both channels summed, averaged over
// about three seconds of what the active slot played.
void DrevelProcessor::meterSlotLoudness (const float* l, const float* r, int n)
{
    // Both channels side by side, so that their recursions overlap.
    auto& [leftShelf, leftHighPass] = kWeightState[0];
    auto& [rightShelf, rightHighPass] = kWeightState[1];
    double sumLeft = 0.0, sumRight = 0.0;
    for (int i = 0; i < n; ++i)
    {
        const double yLeft = kWeightTick (kWeightHighPass, leftHighPass, kWeightTick (kWeightShelf, leftShelf, l[i]));
        const double yRight = kWeightTick (kWeightHighPass, rightHighPass, kWeightTick (kWeightShelf, rightShelf, r[i]));
        sumLeft += yLeft * yLeft;
        sumRight += yRight * yRight;
    }
    const double sum = sumLeft + sumRight;

    const double ms = sum / n;
    // A meter that met an overflow starts again rather than reading nothing for ever after.
    if (! (ms <= (double) std::numeric_limits<float>::max()))
    {
        for (auto& channel : kWeightState)
            for (auto& stage : channel)
                stage.fill (0.0);
        return;
    }
    if (ms <= 1e-9)
        return;

    const auto slot = (size_t) audioActiveSlot.load();
    if (n != meterDecaySamples)
    {
        meterDecaySamples = n;
        meterDecay = std::exp (-n / (3.0 * sampleRate.load()));
    }
    const double c = meterDecay;
    float seconds = slotSeconds[slot].load();
    const double previous = slotMeanSquare[slot].load();
    const auto meanSquare = (float) (seconds > 0.0f ? c * previous + (1.0 - c) * ms : ms);
    // A reading cleared meanwhile (a file or a host state loaded) stays cleared: this block's part
    // is dropped rather than written back over it.
    if (slotSeconds[slot].compare_exchange_strong (seconds, seconds + (float) (n / sampleRate.load())))
        slotMeanSquare[slot].store (meanSquare);
}

// After the output mix: the slot meters, the slot level match and the switch fades.
void DrevelProcessor::runCompareSlotStage (float* l, float* r, int n)
{
    int fade = slotFadeState.load();
    if (fade == slotFadeIdle && slotMetering)
        meterSlotLoudness (l, r, n);

    const float target = loudMatch.load() ? gainFromDb (getSlotLevelMatchDb (audioActiveSlot.load())) : 1.0f;
    if (fade == slotFadeIdle && target == 1.0f && slotLevelGain == 1.0f)
    {
        slotFadeGain = 1.0f;
        return;
    }

    const double rate = sampleRate.load();
    const auto levelCoefficient = (float) (1.0 - std::exp (-1.0 / (0.1 * rate)));
    const auto step = (float) (1.0 / (0.005 * rate));
    const int silentAtStart = slotSilentSamples.load();
    int silent = silentAtStart;
    for (int i = 0; i < n; ++i)
    {
        onePoleStep (slotLevelGain, target, levelCoefficient);
        if (std::abs (target - slotLevelGain) <= 1e-6f)
            slotLevelGain = target;

        if (fade == slotFadeOut)
        {
            slotFadeGain -= step;
            if (slotFadeGain <= 0.0f)
            {
                slotFadeGain = 0.0f;
                int expected = slotFadeOut;
                if (slotFadeState.compare_exchange_strong (expected, slotFadeSilent))
                    fade = slotFadeSilent;
            }
        }
        else if (fade == slotFadeSilent)
        {
            slotFadeGain = 0.0f;
        }
        else if (fade == slotFadeIn)
        {
            if (silent > 0)
            {
                slotFadeGain = 0.0f;
                --silent;
            }
            else
            {
                slotFadeGain += step;
                if (slotFadeGain >= 1.0f)
                {
                    slotFadeGain = 1.0f;
                    int expected = slotFadeIn;
                    if (slotFadeState.compare_exchange_strong (expected, slotFadeIdle))
                        fade = slotFadeIdle;
                }
            }
        }
        else
        {
            slotFadeGain = 1.0f;
        }

        const float f = slotFadeGain >= 1.0f ? 1.0f
                                             : 0.5f - 0.5f * std::cos (juce::MathConstants<float>::pi * slotFadeGain);
        l[i] *= slotLevelGain * f;
        r[i] *= slotLevelGain * f;
    }
    // A fade-in started again meanwhile keeps its fresh silence.
    if (fade == slotFadeIn)
    {
        int expected = silentAtStart;
        slotSilentSamples.compare_exchange_strong (expected, silent);
    }
}

} // namespace drevelry
