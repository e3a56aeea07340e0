#include "modules/dsp/SpringFiles.h"

#include "modules/dsp/GuardedFiles.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <mutex>

namespace drevelry
{

namespace
{
std::mutex overrideLock;
std::optional<juce::File> folderOverride;

bool isUsableFolder (const juce::File& folder)
{
    return folder != juce::File() && folder.isDirectory() && folder.getParentDirectory() != folder;
}
} // namespace

juce::File userApplicationDataFolder()
{
    {
        const std::lock_guard<std::mutex> lock (overrideLock);
        if (folderOverride.has_value())
            return isUsableFolder (*folderOverride) ? *folderOverride : juce::File();
    }
    const auto folder = juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory);
    return isUsableFolder (folder) ? folder : juce::File();
}

ScopedApplicationDataFolder::ScopedApplicationDataFolder (const juce::File& folder)
{
    const std::lock_guard<std::mutex> lock (overrideLock);
    previous = folderOverride;
    folderOverride = folder;
}

ScopedApplicationDataFolder::~ScopedApplicationDataFolder()
{
    const std::lock_guard<std::mutex> lock (overrideLock);
    folderOverride = previous;
}

juce::File springFolder()
{
    const auto base = userApplicationDataFolder();
    if (base == juce::File())
        return {};
    return base.getChildFile ("Application Support").getChildFile ("Drevelry");
}

juce::int64 fileTimeMs (const juce::File& file)
{
    if (file == juce::File() || ! file.existsAsFile())
        return 0;
    return std::max<juce::int64> (0, file.getLastModificationTime().toMilliseconds());
}

bool scaleToUnitPeak (juce::AudioBuffer<float>& impulse) noexcept
{
    const float peak = impulse.getMagnitude (0, impulse.getNumSamples());
    if (! (peak > 0.0f))
        return false;
    // Divided rather than multiplied by the reciprocal, which overflows for a subnormal peak.
    for (int channel = 0; channel < impulse.getNumChannels(); ++channel)
    {
        float* samples = impulse.getWritePointer (channel);
        for (int i = 0; i < impulse.getNumSamples(); ++i)
            samples[i] /= peak;
    }
    return true;
}

namespace
{
// The framework's wave reader hands the text of a file's iXML and axml chunks to its XML reader,
// which hostile text can send into an endless loop. A tank needs none of that metadata: those chunks
// are renamed JUNK, which every wave reader passes over, before the reader sees the bytes. One pass
// over the top-level chunks, each header read once.
void hideXmlChunks (juce::MemoryBlock& bytes) noexcept
{
    auto* data = static_cast<char*> (bytes.getData());
    const size_t size = bytes.getSize();
    if (size < 12 || (std::memcmp (data, "RIFF", 4) != 0 && std::memcmp (data, "RF64", 4) != 0)
        || std::memcmp (data + 8, "WAVE", 4) != 0)
        return;

    for (size_t at = 12; at + 8 <= size;)
    {
        char* id = data + at;
        if (std::memcmp (id, "iXML", 4) == 0 || std::memcmp (id, "axml", 4) == 0)
            std::memcpy (id, "JUNK", 4);
        const auto length = (size_t) juce::ByteOrder::littleEndianInt (id + 4);
        // Chunks are padded to an even length.
        const size_t next = at + 8 + length + (length & 1);
        if (next <= at || next > size)
            break;
        at = next;
    }
}
} // namespace

std::optional<TankImpulse> readTankFile (const juce::File& file)
{
    // Read whole under the cap first, so that the audio readers never touch the file itself.
    auto read = readRegularFile (file, largestTankFileBytes);
    if (! read.wasRead())
        return std::nullopt;
    hideXmlChunks (read.bytes);

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    const std::unique_ptr<juce::AudioFormatReader> reader (
        formats.createReaderFor (std::make_unique<juce::MemoryInputStream> (read.bytes, false)));
    if (reader == nullptr || reader->numChannels < 1 || reader->lengthInSamples < 1)
        return std::nullopt;

    const double rate = reader->sampleRate;
    if (! (rate >= lowestTankFileRateHz && rate <= highestTankFileRateHz)
        || (double) reader->lengthInSamples > longestTankFileSeconds * rate)
        return std::nullopt;

    TankImpulse impulse { juce::AudioBuffer<float> (1, (int) reader->lengthInSamples), rate };
    if (! reader->read (&impulse.samples, 0, impulse.samples.getNumSamples(), 0, true, false))
        return std::nullopt;

    for (int i = 0; i < impulse.samples.getNumSamples(); ++i)
        if (! std::isfinite (impulse.samples.getSample (0, i)))
            return std::nullopt;
    if (! scaleToUnitPeak (impulse.samples))
        return std::nullopt;
    return impulse;
}

std::vector<float> tankTaps (const TankImpulse& impulse, double sampleRate)
{
    juce::AudioBuffer<float> trimmed (1, 1);
    trimmed.setSample (0, 0, 1.0f);
    const int available = impulse.samples.getNumChannels() > 0 ? impulse.samples.getNumSamples() : 0;
    if (available > 0)
    {
        const float* first = impulse.samples.getReadPointer (0);
        const float threshold = juce::Decibels::decibelsToGain (-80.0f);
        const auto audible = [threshold] (float sample) { return std::abs (sample) >= threshold; };
        const float* begin = std::find_if (first, first + available, audible);
        const float* end = std::find_if (std::make_reverse_iterator (first + available), std::make_reverse_iterator (begin),
                                         audible)
                               .base();
        if (begin == end)
            trimmed.clear();
        else
        {
            trimmed.setSize (1, (int) (end - begin));
            trimmed.copyFrom (0, 0, begin, trimmed.getNumSamples());
        }
    }

    if (impulse.sampleRate != sampleRate)
    {
        const double factorReading = impulse.sampleRate / sampleRate;
        juce::MemoryAudioSource memory (trimmed, false);
        juce::ResamplingAudioSource resampling (&memory, false, 1);
        const int finalSize = juce::roundToInt (std::max (1.0, trimmed.getNumSamples() / factorReading));
        resampling.setResamplingRatio (factorReading);
        resampling.prepareToPlay (finalSize, impulse.sampleRate);
        juce::AudioBuffer<float> resampled (1, finalSize);
        resampling.getNextAudioBlock ({ &resampled, 0, finalSize });
        trimmed = std::move (resampled);
    }

    std::vector<float> taps (trimmed.getReadPointer (0), trimmed.getReadPointer (0) + trimmed.getNumSamples());
    float energy = 0.0f;
    for (const float tap : taps)
        energy += tap * tap;
    const float scale = energy < 1e-8f ? 1.0f : 0.125f / std::sqrt (energy);
    for (auto& tap : taps)
        tap *= scale;
    return taps;
}

} // namespace drevelry
