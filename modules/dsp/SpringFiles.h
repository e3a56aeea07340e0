#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

#include <optional>
#include <vector>

namespace drevelry
{

// Where the spring reverb's optional files live, and how a tank file is read. Everything here runs on
// the message thread.

// The user's application-data folder as the system names it (~/.config on Linux). Empty when the
// system names none, or names something that is not an existing folder or is the filesystem root:
// then no spring path is formed at all, rather than one at the root or beside the working folder.
juce::File userApplicationDataFolder();

// Points the folder above somewhere else for the whole process while it lives; an empty File stands
// for a system without one. Tests use it so that they never touch the user's own folders.
class ScopedApplicationDataFolder
{
public:
    explicit ScopedApplicationDataFolder (const juce::File& folder);
    ~ScopedApplicationDataFolder();
    ScopedApplicationDataFolder (const ScopedApplicationDataFolder&) = delete;
    ScopedApplicationDataFolder& operator= (const ScopedApplicationDataFolder&) = delete;

private:
    std::optional<juce::File> previous;
};

// "Application Support/Drevelry" inside the application-data folder; empty when that is empty.
juce::File springFolder();

// Last-write time in milliseconds since 1970; 0 for an empty path, a folder, a missing file or a time
// that cannot be read.
juce::int64 fileTimeMs (const juce::File&);

// The longest tank file taken, in seconds of its own audio, and the sample rates it may have. The
// synthesised tanks last at most six seconds; a longer file would only cost convolution time and
// memory without a musical reason.
inline constexpr double longestTankFileSeconds = 8.0;
inline constexpr double lowestTankFileRateHz = 8000.0;
inline constexpr double highestTankFileRateHz = 384000.0;
// The largest tank file read at all: the longest stereo file at the highest rate in the widest
// sample format the wave reader takes (32 bits), with a mebibyte for the header and the chunks a
// sound editor adds. A file with more channels is taken as long as it fits, up to the most channels
// below, whose frames the wave reader decodes in one piece.
inline constexpr juce::int64 largestTankFileBytes =
    (juce::int64) (longestTankFileSeconds * highestTankFileRateHz) * 2 * 4 + (1 << 20);
inline constexpr int largestTankFileChannels = 64;

// A tank impulse ready to hand to the convolution: one channel at its own sample rate.
struct TankImpulse
{
    juce::AudioBuffer<float> samples;
    double sampleRate = 44100.0;
};

// Scales a finite impulse to a peak of 1, so that the convolution's own normalisation (by the square
// root of the energy, computed in float) neither overflows on a loud impulse nor leaves a faint one
// unscaled below its energy floor. False, and unchanged, when the impulse is silent.
bool scaleToUnitPeak (juce::AudioBuffer<float>&) noexcept;

// The first channel of a wave file, or nothing when the file is no regular file of at most
// largestTankFileBytes (see readRegularFile), is no RIFF wave of 1 to largestTankFileChannels
// channels of 8, 16, 24 or 32 bits, holds no sample, lasts longer than the cap, has a sample rate
// outside the range above, holds a non-finite sample or is silent throughout; its metadata is never
// read. What it returns is scaled to a peak of 1. Nothing it returns can make the convolution's
// impulse non-finite, unbounded or a bare unit impulse.
std::optional<TankImpulse> readTankFile (const juce::File&);

// The taps the spring convolves with for a tank at the running rate, made as the framework's
// convolution made them from an impulse it was given mono, trimmed and normalised: the first channel
// (a unit impulse when there is none), without the samples below -80 dB before the first and after
// the last one above, resampled by the framework's resampling source when the rates differ, then
// scaled to an energy of 1 / 64 (unless below 1e-8) with the energy summed in float.
std::vector<float> tankTaps (const TankImpulse&, double sampleRate);

} // namespace drevelry
