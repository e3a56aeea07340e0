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
// The framework's wave reader trusts a file's header in ways a hostile file turns against the host:
// it loops forever on a frame wider than its scratch, casts the channels of an extensible file past a
// few hundred outside their enumeration, leaves the samples of a width it cannot decode unwritten,
// allocates whatever length a metadata chunk (cue, smpl, inst, bext) claims and hands the text of
// iXML and axml chunks to an XML reader that hostile text sends into an endless loop. A tank needs
// only its format and its samples: every other top-level chunk is renamed JUNK, which the reader
// passes over, and a format the reader cannot decode safely refuses the file. One pass over the
// chunks, each header read once. RF64, which no file within the size cap needs, is refused with
// everything that is no RIFF wave.
bool screenWave (juce::MemoryBlock& bytes) noexcept
{
    auto* data = static_cast<char*> (bytes.getData());
    const size_t size = bytes.getSize();
    if (size < 12 || std::memcmp (data, "RIFF", 4) != 0 || std::memcmp (data + 8, "WAVE", 4) != 0)
        return false;

    bool hasFormat = false;
    for (size_t at = 12; at + 8 <= size;)
    {
        char* id = data + at;
        const auto length = (size_t) juce::ByteOrder::littleEndianInt (id + 4);
        if (std::memcmp (id, "fmt ", 4) == 0)
        {
            if (length < 16 || length > size - at - 8)
                return false;
            const int channels = juce::ByteOrder::littleEndianShort (id + 10);
            const int bits = juce::ByteOrder::littleEndianShort (id + 22);
            if (channels < 1 || channels > largestTankFileChannels || (bits != 8 && bits != 16 && bits != 24 && bits != 32))
                return false;
            hasFormat = true;
        }
        else if (std::memcmp (id, "data", 4) != 0)
            std::memcpy (id, "JUNK", 4);
        // Chunks are padded to an even length.
        const size_t next = at + 8 + length + (length & 1);
        if (next <= at || next > size)
            break;
        at = next;
    }
    return hasFormat;
}
} // namespace

std::optional<TankImpulse> readTankFile (const juce::File& file)
{
    // Read whole under the cap first, so that the audio readers never touch the file itself.
    auto read = readRegularFile (file, largestTankFileBytes);
    if (! read.wasRead())
        return std::nullopt;
    if (! screenWave (read.bytes))
        return std::nullopt;

    // Read as the framework reads a file named .wav: with the wave reader alone, whatever the bytes
    // might pass for in another format (the AIFF reader, for one, loops and divides by zero on
    // hostile headers just as readily).
    juce::WavAudioFormat wave;
    const std::unique_ptr<juce::AudioFormatReader> reader (
        wave.createReaderFor (new juce::MemoryInputStream (read.bytes, false), true));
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
