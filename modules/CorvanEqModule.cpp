#include "modules/CorvanEqModule.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <cmath>

#include "modules/dsp/GainLaw.h"
#include "modules/dsp/ImpulseResampler.h"
#include "modules/dsp/TanhDifference.h"

namespace drevelry
{

namespace
{
constexpr std::array<double, CorvanEqModule::numCorners> cornerHz { 200.0, 400.0, 2200.0, 4500.0, 8000.0 };

// 2 pi times each corner, for the one-pole coefficients 1 - exp(-2 pi f / fs).
constexpr std::array<double, CorvanEqModule::numCorners> cornerOmegas { 1256.6371, 2513.2742, 13823.008,
                                                                        28274.334, 50265.484 };

constexpr std::array<const char*, SpectreEq::numBands> bandKeys { "ls", "p1", "p2", "p3", "hs" };
} // namespace

void CorvanEqModule::bindParameters (juce::AudioProcessorValueTreeState& parameters)
{
    modelValue = parameters.getRawParameterValue ("ceq_model");
    voiceValue = parameters.getRawParameterValue ("ceq_voice");
    lowValue = parameters.getRawParameterValue ("ceq_low");
    midValue = parameters.getRawParameterValue ("ceq_mid");
    highValue = parameters.getRawParameterValue ("ceq_high");
    for (size_t b = 0; b < bandKeys.size(); ++b)
    {
        const juce::String prefix = juce::String ("ceq_sp_") + bandKeys[b];
        bandValues[b] = { parameters.getRawParameterValue (prefix + "_db"),
                          parameters.getRawParameterValue (prefix + "_hz"),
                          parameters.getRawParameterValue (prefix + "_q") };
    }
}

void CorvanEqModule::updateSettings (float blockStartIntensity, int& lastModel) noexcept
{
    const float u = blockStartIntensity;
    voice = (int) voiceValue->load();
    lowGainDb = lowValue->load() * u;
    midGainDb = midValue->load() * u;
    highGainDb = highValue->load() * u;

    model = (int) modelValue->load();
    if (model != lastModel && model == modelSpectreChoice && spectre.isPrepared())
        spectre.reset();
    lastModel = model;

    if (model != modelSpectreChoice)
        return;
    for (int b = 0; b < SpectreEq::numBands; ++b)
    {
        const auto& values = bandValues[(size_t) b];
        const int32_t type = b == 0 ? SpectreEq::lowShelf : b == SpectreEq::numBands - 1 ? SpectreEq::highShelf
                                                                                          : SpectreEq::peak;
        spectre.bandParams[(size_t) b] = { type, values.frequency->load(), values.gainDb->load() * u, values.q->load() };
    }
}

void CorvanEqModule::prepare (double sampleRate)
{
    resetThreeBand();
    fitRate = sampleRate > 44100.000001 ? sampleRate : 0.0;
    if (fitRate <= 0.0)
        return;

    for (int c = 0; c < numCorners; ++c)
    {
        const auto [b0, b1, b2, a1, a2] = designRateMatchedFilter (cornerHz[(size_t) c], sampleRate, 44100.0);
        // A fit outside the stability triangle would run away; the one-poles stay in charge then.
        if (! (std::abs (a2) < 1.0 && std::abs (a1) < a2 + 1.0))
        {
            fitRate = 0.0;
            return;
        }
        auto& fit = fits[(size_t) c];
        fit.b0 = b0;
        fit.b1 = b1;
        fit.b2 = b2;
        fit.a1 = a1;
        fit.a2 = a2;
    }
}

void CorvanEqModule::resetThreeBand() noexcept
{
    for (auto& channel : channels)
        channel = Channel();
}

void CorvanEqModule::processThreeBand (float* const* block, int n, double fs, int voiceIndex, float lowDb,
                                       float midDb, float highDb) noexcept
{
    if (std::abs (lowDb) <= 0.05f && std::abs (midDb) <= 0.05f && std::abs (highDb) <= 0.05f)
        return;

    const double lowFactor = gainFromDb (lowDb) - 1.0;
    const double midFactor = (gainFromDb (midDb) - 1.0) * 1.2;
    const double highFactor = gainFromDb (highDb) - 1.0;

    std::array<double, numCorners> c {};
    for (size_t k = 0; k < c.size(); ++k)
        c[k] = 1.0 - std::exp (-cornerOmegas[k] / fs);
    const bool fitted = fitRate > 0.0 && std::abs (fs - fitRate) < 1e-6;

    for (int ch = 0; ch < 2; ++ch)
    {
        auto& state = channels[(size_t) ch];
        float* data = block[ch];
        for (int i = 0; i < n; ++i)
        {
            const double x = data[i];
            double low, mid, high;
            if (fitted)
            {
                auto& s = state.fitStates;
                low = s[corner200].tick (fits[corner200], x);
                mid = s[corner2200].tick (fits[corner2200], x) - s[corner400].tick (fits[corner400], x);
                high = x - s[corner4500].tick (fits[corner4500], x);
            }
            else
            {
                state.lp200 += (x - state.lp200) * c[corner200];
                state.lp2200 += (x - state.lp2200) * c[corner2200];
                state.lp400 += (x - state.lp400) * c[corner400];
                state.lp4500 += (x - state.lp4500) * c[corner4500];
                low = state.lp200;
                mid = state.lp2200 - state.lp400;
                high = x - state.lp4500;
            }

            // Boosts gather in P for the saturator; cuts stay linear in N.
            double boost = 0.0, cut = 0.0;
            (lowFactor >= 0.0 ? boost : cut) += low * lowFactor;
            (midFactor >= 0.0 ? boost : cut) += mid * midFactor;
            (highFactor >= 0.0 ? boost : cut) += high * highFactor;

            double saturated = 0.0;
            if (boost != 0.0)
            {
                const double v = 2.5 * boost;
                switch (voiceIndex)
                {
                    case (int) CorvanVoice::Tube:
                        saturated = tanhDifference (v + 0.2, 0.2) * 0.41666666;
                        break;
                    case (int) CorvanVoice::Tape:
                    {
                        const double t = std::tanh (v) * 0.4;
                        if (fitted)
                            saturated = state.fitStates[corner8000].tick (fits[corner8000], t);
                        else
                            saturated = state.tape8k += (t - state.tape8k) * c[corner8000];
                        break;
                    }
                    default:
                    {
                        const double q = std::clamp (v, -1.0, 1.0);
                        saturated = (q - q * q * q / 3.0) * 0.6;
                        break;
                    }
                }
            }
            data[i] = (float) (cut + x + saturated);
        }
    }
}

} // namespace drevelry
