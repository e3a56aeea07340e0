#include "modules/ToneModule.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace drevelry
{

namespace
{
// The two peaks have fixed widths: a broad low-mid bump and a broader mid scoop.
constexpr double peak1Q = 0.8;
constexpr double peak2Q = 0.6;

float tickChannel (ToneModule::Channel& c, float x) noexcept
{
    return c.highShelf.tick (c.peak2.tick (c.peak1.tick (c.lowShelf.tick (x))));
}
} // namespace

void ToneModule::bindParameters (juce::AudioProcessorValueTreeState& parameters)
{
    lowShelfHz = parameters.getRawParameterValue ("tone_ls_f");
    lowShelfDb = parameters.getRawParameterValue ("tone_ls_g");
    peak1Hz = parameters.getRawParameterValue ("tone_pk1_f");
    peak1Db = parameters.getRawParameterValue ("tone_pk1_g");
    peak2Hz = parameters.getRawParameterValue ("tone_pk2_f");
    peak2Db = parameters.getRawParameterValue ("tone_pk2_g");
    highShelfHz = parameters.getRawParameterValue ("tone_hs_f");
    highShelfDb = parameters.getRawParameterValue ("tone_hs_g");
}

void ToneModule::updateSettings (bool on, double sampleRate, float blockStartIntensity) noexcept
{
    enabled = on;
    const double u = blockStartIntensity;
    const float lsHz = lowShelfHz->load(), lsDb = lowShelfDb->load(), p1Hz = peak1Hz->load(),
                p1Db = peak1Db->load(), p2Hz = peak2Hz->load(), p2Db = peak2Db->load(),
                hsHz = highShelfHz->load(), hsDb = highShelfDb->load();
    if (! designInputs.changed (sampleRate, u, lsHz, lsDb, p1Hz, p1Db, p2Hz, p2Db, hsHz, hsDb))
        return;
    for (auto& c : channels)
    {
        makeLowShelf (c.lowShelf, lsHz, lsDb * u, sampleRate);
        makePeak (c.peak1, p1Hz, p1Db * u, peak1Q, sampleRate);
        makePeak (c.peak2, p2Hz, p2Db * u, peak2Q, sampleRate);
        makeHighShelf (c.highShelf, hsHz, hsDb * u, sampleRate);
    }
}

void ToneModule::processSample (float& left, float& right) noexcept
{
    if (! enabled)
        return;
    left = tickChannel (channels[0], left);
    right = tickChannel (channels[1], right);
}

void ToneModule::reset() noexcept
{
    for (auto& c : channels)
        for (auto* section : { &c.lowShelf, &c.peak1, &c.peak2, &c.highShelf })
            section->resetState();
}

} // namespace drevelry
