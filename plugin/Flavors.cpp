#include "plugin/PresetFiles.h"
#include "plugin/QuorlerProcessor.h"

#include <QuorlerResources.h>

#include <algorithm>
#include <cmath>

using drevelry::DrevelProcessor;
using drevelry::moduleBit;
using drevelry::moduleIdPrefixes;
using drevelry::numModules;

namespace
{
// Each flavour's two engine settings and the level offsets that even out their loudness.
struct FlavorDefinition
{
    const char* normalText;
    float normalOffsetDb;
    const char* extraText;
    float extraOffsetDb;
};

const std::array<FlavorDefinition, QuorlerProcessor::numFlavors> flavorDefinitions { {
    { "butter_normal_txt", 0.00f, "butter_extra_txt", -0.19f },
    { "honey_normal_txt", -0.49f, "honey_extra_txt", -4.02f },
    { "jam_normal_txt", 0.61f, "jam_extra_txt", 0.45f },
    { "charred_normal_txt", -0.96f, "charred_extra_txt", -0.80f },
} };

juce::String embeddedText (const char* resourceName)
{
    int size = 0;
    const char* data = QuorlerResources::getNamedResource (resourceName, size);
    jassert (data != nullptr);
    return data != nullptr ? juce::String::fromUTF8 (data, size) : juce::String();
}

juce::String modulePrefix (int type)
{
    const auto prefix = moduleIdPrefixes[(size_t) type];
    return juce::String (prefix.data(), prefix.size());
}

int parameterIndex (const DrevelProcessor& engine, const juce::String& id)
{
    const auto& list = engine.parameterList();
    for (int i = 0; i < list.size(); ++i)
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (list[i]))
            if (ranged->getParameterID() == id)
                return i;
    return -1;
}
} // namespace

void QuorlerProcessor::buildFlavorSnapshots()
{
    const int outGainIndex = parameterIndex (mainEngine, "out_gain");
    const auto raw = [this] (const juce::String& id) { return mainEngine.rawValue (id)->load(); };

    for (int f = 0; f < numFlavors; ++f)
    {
        for (int e = 0; e < 2; ++e)
        {
            const auto& definition = flavorDefinitions[(size_t) f];
            mainEngine.resetAndApplyStateText (embeddedText (e == 0 ? definition.normalText : definition.extraText));

            for (int m = 0; m < numModules; ++m)
                if (raw (modulePrefix (m) + "_on") > 0.5f)
                    onMasks[(size_t) f] |= moduleBit (m);

            if (e == 0)
            {
                auto& order = chainOrders[(size_t) f];
                for (int m = 0; m < numModules; ++m)
                    order[(size_t) m] = m;
                std::stable_sort (order.begin(), order.end(), [&raw] (int a, int b) {
                    return raw (modulePrefix (a) + "_pos") < raw (modulePrefix (b) + "_pos");
                });
            }

            if (raw ("tex_crush") > 0.0f)
                crushingFlavors[(size_t) f] = true;

            auto& snapshot = snapshots[(size_t) f][(size_t) e];
            snapshot.clear();
            for (auto* value : engineValues[0])
                snapshot.push_back (value != nullptr ? value->load() : 0.0f);
            const float offsetDb = e == 0 ? definition.normalOffsetDb : definition.extraOffsetDb;
            snapshot[(size_t) outGainIndex] = juce::jlimit (-24.0f, 24.0f, snapshot[(size_t) outGainIndex] + offsetDb);
        }
    }
}

void QuorlerProcessor::chooseLookaheadMode()
{
    const int lookIndex = parameterIndex (mainEngine, "sq_look");
    const int onIndex = parameterIndex (mainEngine, "sq_on");
    int mode = -1;
    for (const auto& variants : snapshots)
        for (const auto& snapshot : variants)
            if (snapshot[(size_t) lookIndex] >= 0.0f && snapshot[(size_t) onIndex] > 0.5f)
                mode = std::max (mode, (int) std::lround (snapshot[(size_t) lookIndex]));

    // The shortest look-ahead any flavour asks for keeps the product's latency as low as it can be.
    if (mode >= 0)
        for (auto* engine : engines)
            engine->lookaheadMode = std::min (mode, 2);
}

void QuorlerProcessor::splitChain (int flavor)
{
    enum Category { off = -1, fullRate = 0, polyphase = 1, followsNeighbour = 2 };

    uint32_t saturating = saturationModuleMask();
    uint32_t candidates = polyphaseCandidateMask();
    if (crushingFlavors[(size_t) flavor])
    {
        saturating &= ~moduleBit (drevelry::TEXTURE);
        candidates &= ~moduleBit (drevelry::TEXTURE);
    }

    const auto& order = chainOrders[(size_t) flavor];
    std::array<int, numModules> category {};
    for (int p = 0; p < numModules; ++p)
    {
        const uint32_t bit = moduleBit (order[(size_t) p]);
        category[(size_t) p] = (onMasks[(size_t) flavor] & bit) == 0 ? off
                             : (saturating & bit) != 0               ? polyphase
                             : (candidates & bit) != 0               ? followsNeighbour
                                                                     : fullRate;
    }

    // A module that may run either way follows its nearest decided neighbour, preferring the one before.
    int remembered = off;
    for (auto& c : category)
    {
        if (c == fullRate || c == polyphase)
            remembered = c;
        else if (c == followsNeighbour && remembered != off)
            c = remembered;
    }
    remembered = fullRate;
    for (auto c = category.rbegin(); c != category.rend(); ++c)
    {
        if (*c == fullRate || *c == polyphase)
            remembered = *c;
        else if (*c == followsNeighbour)
            *c = remembered;
    }

    auto& list = segments[(size_t) flavor];
    list.clear();
    int start = 0;
    int previous = off;
    for (int p = 0; p < numModules; ++p)
    {
        const int c = category[(size_t) p];
        if (c == off)
            continue;
        (c == polyphase ? polyphaseMasks : fullRateMasks)[(size_t) flavor] |= moduleBit (order[(size_t) p]);
        if (previous != off && c != previous)
        {
            list.push_back ({ start, p, previous == polyphase });
            start = p;
        }
        previous = c;
    }
    list.push_back ({ start, numModules, previous == polyphase });
    list.front().first = 0;
}

void QuorlerProcessor::applyFlavor (int flavor, bool extra)
{
    const int f = juce::jlimit (0, numFlavors - 1, flavor);
    const int e = extra ? 1 : 0;
    const auto& snapshot = snapshots[(size_t) f][(size_t) e];

    for (size_t i = 0; i < engines.size(); ++i)
    {
        const auto& values = engineValues[i];
        for (size_t j = 0; j < values.size(); ++j)
            if (values[j] != nullptr && values[j] != intensityValues[i] && values[j] != globalBypassValues[i])
                values[j]->store (snapshot[j]);
        intMatchValues[i]->store (0.0f);
    }

    if (onMasks[(size_t) f] != currentOnMask || fullRateMasks[(size_t) f] != currentFullRateMask
        || polyphaseMasks[(size_t) f] != currentPolyphaseMask)
    {
        currentOnMask = onMasks[(size_t) f];
        currentFullRateMask = fullRateMasks[(size_t) f];
        currentPolyphaseMask = polyphaseMasks[(size_t) f];
        for (size_t i = 0; i < engines.size(); ++i)
            engines[i]->setActiveModules (engineRoles[i] == EngineRole::main       ? currentOnMask
                                          : engineRoles[i] == EngineRole::fullRate ? currentFullRateMask
                                                                                   : currentPolyphaseMask);
        padDelay.clear();
        finalDelay.clear();
    }

    currentFlavor = f;
    currentExtra = e;
}

void QuorlerProcessor::applyDefaultPreset()
{
    PresetData preset;
    if (! preset.loadDefault())
        return;

    const auto set = [this] (const char* id, float plainValue) {
        auto* parameter = parameters.getParameter (id);
        const auto& range = parameter->getNormalisableRange();
        parameter->setValueNotifyingHost (range.convertTo0to1 (range.snapToLegalValue (plainValue)));
    };
    set ("flavor", (float) preset.flavor);
    set ("quorl", preset.lever);
    set ("extra", preset.extra ? 1.0f : 0.0f);
    set ("input", preset.input);
    set ("output", preset.output);
    set ("mix", preset.mix);
    set ("os", (float) preset.os);
    defaultApplied = true;
}
