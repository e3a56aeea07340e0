// The spring's tank file reader, from the file on disk, and the taps made from what it returns:
// whatever the bytes, either nothing or one finite channel of an allowed rate and length with a peak
// of 1, whose taps at the rates the plug-ins play at stay finite and within the length cap. The seeds
// are small valid files in each layout the reader meets (tools/generate_tank_seeds.py writes them) and
// the headers that once hung the framework's readers, crashed them or made them allocate without end.
#include "FuzzSupport.h"
#include "PrivateFolder.h"
#include "modules/dsp/SpringFiles.h"

#include <cmath>

namespace
{
juce::File tankFile;

void requireTapsWithinCap (const drevelry::TankImpulse& impulse, double sampleRate)
{
    using quorler::fuzz::require;
    const auto taps = drevelry::tankTaps (impulse, sampleRate);
    require (! taps.empty() && (double) taps.size() <= drevelry::longestTankFileSeconds * sampleRate);
    for (const float tap : taps)
        require (std::isfinite (tap));
}
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    quorler::fuzz::initialiseFramework();
    // A folder of the run's own: runs side by side never read each other's input.
    tankFile = quorler::test::createPrivateFolder ("quorler-fuzz-tank").getChildFile ("Fuzzed.wav");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    using quorler::fuzz::require;
    // No bytes at all delete the file instead, which the reader must take as well.
    require (tankFile.replaceWithData (data, size));
    const auto impulse = drevelry::readTankFile (tankFile);
    if (! impulse.has_value())
        return 0;

    const auto& samples = impulse->samples;
    const double rate = impulse->sampleRate;
    require (rate >= drevelry::lowestTankFileRateHz && rate <= drevelry::highestTankFileRateHz);
    require (samples.getNumChannels() == 1 && samples.getNumSamples() >= 1
             && (double) samples.getNumSamples() <= drevelry::longestTankFileSeconds * rate);
    for (int i = 0; i < samples.getNumSamples(); ++i)
        require (std::isfinite (samples.getSample (0, i)));
    require (samples.getMagnitude (0, 0, samples.getNumSamples()) == 1.0f);

    requireTapsWithinCap (*impulse, 44100.0);
    requireTapsWithinCap (*impulse, 192000.0);
    return 0;
}
