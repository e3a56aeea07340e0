/*
 * Builds everything the product knows about its four flavours, once, from the engine itself. Each
 * variant's embedded state text is loaded into one engine, and the values it leaves behind are
 * copied as a snapshot. The same pass records which modules the variant switches on, its chain
 * order and whether TEXTURE crushes. splitChain then decides, position by position in that order,
 * whether each active module runs at the oversampled rate or split into phases at the base rate.
 * It cuts the chain into segments wherever that choice changes. The static module masks feed that
 * decision and the engines' construction.
 */
#include "plugin/FlavorTable.h"

#include <QuorlerResources.h>

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <string_view>

using drevelry::DrevelProcessor;
using drevelry::moduleBit;
using drevelry::moduleIdPrefixes;
using drevelry::numModules;

namespace
{
// Unions the module bits of the given id prefixes. An unknown prefix trips the assertion in debug
// builds and is otherwise left out of the mask.
uint32_t moduleMaskOf (std::initializer_list<std::string_view> prefixes)
{
    uint32_t mask = 0;
    for (const auto prefix : prefixes)
    {
        const int index = drevelry::moduleIndexForPrefix (prefix);
        jassert (index >= 0);
        if (index >= 0)
            mask |= drevelry::moduleBit (index);
    }
    return mask;
}

// Each flavour's two engine settings and the level offsets that even out their loudness.
struct FlavorDefinition
{
    const char* normalText;
    float normalOffsetDb;
    const char* extraText;
    float extraOffsetDb;
};

// Indexed by flavour. The texts name embedded resources, and each offset is added to that
// variant's out_gain value in buildSnapshots.
const std::array<FlavorDefinition, FlavorTable::numFlavors> flavorDefinitions { {
    { "butter_normal_txt", 0.00f, "butter_extra_txt", -0.19f },
    { "honey_normal_txt", -0.49f, "honey_extra_txt", -4.02f },
    { "jam_normal_txt", 0.61f, "jam_extra_txt", 0.45f },
    { "charred_normal_txt", -0.96f, "charred_extra_txt", -0.80f },
} };

// Returns an embedded resource as UTF-8 text, or an empty string when no resource has that name.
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

// Finds the position of the parameter with this id in the engine's parameter list, which is also
// the order of snapshot values. Returns -1 when none matches. Entries that are not ranged
// parameters still count toward the index.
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

// The seventeen modules the product's engines build: every module but LEVELER, BOOM, KNOCK,
// FINISHER, SPRING and DUST.
uint32_t FlavorTable::productModuleMask()
{
    // Each mask is a function-local static, so it is built on the first call and later calls only
    // return it.
    static const uint32_t mask = moduleMaskOf ({ "cass", "harm", "pres", "tone", "tape", "glue", "buss",
                                                 "col", "drv", "tex", "sq", "wid", "ceq", "clip", "flt",
                                                 "pun", "vulf" });
    return mask;
}

// Modules that may run split into polyphase streams at the base rate.
uint32_t FlavorTable::polyphaseCandidateMask()
{
    static const uint32_t mask = moduleMaskOf ({ "lev", "harm", "knock", "pres", "tone", "tape", "glue",
                                                 "fin", "col", "drv", "tex", "wid", "ceq", "flt" });
    return mask;
}

// Saturating modules always run as polyphase streams: their harmonics then fold at the base rate
// exactly as they were voiced.
uint32_t FlavorTable::saturationModuleMask()
{
    static const uint32_t mask = moduleMaskOf ({ "drv", "col", "tape", "tex" });
    return mask;
}

void FlavorTable::build (DrevelProcessor& engine, const std::vector<std::atomic<float>*>& values)
{
    // Snapshots come first, because splitChain reads the on masks, chain orders and crushing flags
    // that they fill in.
    buildSnapshots (engine, values);
    for (int flavor = 0; flavor < numFlavors; ++flavor)
        splitChain (flavor);
}

void FlavorTable::buildSnapshots (DrevelProcessor& engine, const std::vector<std::atomic<float>*>& values)
{
    const int outGainIndex = parameterIndex (engine, "out_gain");
    const auto raw = [&engine] (const juce::String& id) { return engine.rawValue (id)->load(); };

    for (int f = 0; f < numFlavors; ++f)
    {
        for (int e = 0; e < 2; ++e)
        {
            const auto& definition = flavorDefinitions[(size_t) f];
            // Loads this variant's embedded state into the engine; every raw read below sees the
            // values this text leaves.
            engine.resetAndApplyStateText (embeddedText (e == 0 ? definition.normalText : definition.extraText));

            // The on mask is the union over both variants, so a module switched on in either one
            // counts as on for the flavour.
            for (int m = 0; m < numModules; ++m)
                if (raw (modulePrefix (m) + "_on") > 0.5f)
                    onMasks[(size_t) f] |= moduleBit (m);

            // Chain order comes from the normal variant only. Modules sort by their _pos value,
            // and stable_sort keeps modules with equal positions in module-index order.
            if (e == 0)
            {
                auto& order = chainOrders[(size_t) f];
                for (int m = 0; m < numModules; ++m)
                    order[(size_t) m] = m;
                std::stable_sort (order.begin(), order.end(), [&raw] (int a, int b) {
                    return raw (modulePrefix (a) + "_pos") < raw (modulePrefix (b) + "_pos");
                });
            }

            // If either variant crushes, the whole flavour is marked, which keeps TEXTURE out of
            // the phase-split engines in splitChain.
            if (raw ("tex_crush") > 0.0f)
                crushingFlavors[(size_t) f] = true;

            auto& snapshot = snapshots[(size_t) f][(size_t) e];
            snapshot.clear();
            // Holds one value per entry of values, in the same order. A null pointer records 0.
            for (auto* value : values)
                snapshot.push_back (value != nullptr ? value->load() : 0.0f);
            const float offsetDb = e == 0 ? definition.normalOffsetDb : definition.extraOffsetDb;
            // The level offset is added in dB and the result held within ±24. For example, a
            // stored 23.5 with an offset of 0.61 becomes 24.
            snapshot[(size_t) outGainIndex] = juce::jlimit (-24.0f, 24.0f, snapshot[(size_t) outGainIndex] + offsetDb);
        }
    }
}

int FlavorTable::lookaheadMode (const DrevelProcessor& engine) const
{
    const int lookIndex = parameterIndex (engine, "sq_look");
    const int onIndex = parameterIndex (engine, "sq_on");
    // Stays -1 unless some snapshot, of either variant, has SQUEEZE on with a non-negative look
    // value.
    int mode = -1;
    for (const auto& variants : snapshots)
        for (const auto& snapshot : variants)
            if (snapshot[(size_t) lookIndex] >= 0.0f && snapshot[(size_t) onIndex] > 0.5f)
                mode = std::max (mode, (int) std::lround (snapshot[(size_t) lookIndex]));

    // The shortest look-ahead any flavour asks for keeps the product's latency as low as it can be.
    return mode < 0 ? -1 : std::min (mode, 2);
}

void FlavorTable::splitChain (int flavor)
{
    enum Category { off = -1, fullRate = 0, polyphase = 1, followsNeighbour = 2 };

    uint32_t saturating = saturationModuleMask();
    uint32_t candidates = polyphaseCandidateMask();
    // In a crushing flavour TEXTURE is taken out of both masks, so if it is on its category falls
    // through to fullRate.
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
        // Checked in this order: inactive first, then saturating (always phase-split), then
        // candidates (either way). Anything else runs at the oversampled rate.
        category[(size_t) p] = (onMasks[(size_t) flavor] & bit) == 0 ? off
                             : (saturating & bit) != 0               ? polyphase
                             : (candidates & bit) != 0               ? followsNeighbour
                                                                     : fullRate;
    }

    // A module that may run either way follows its nearest decided neighbour, preferring the one before.
    int remembered = off;
    // The forward pass copies the last decided category into each flexible module after it.
    // Inactive modules neither change nor reset that memory. For example, full, off, flexible
    // gives full, off, full.
    for (auto& c : category)
    {
        if (c == fullRate || c == polyphase)
            remembered = c;
        else if (c == followsNeighbour && remembered != off)
            c = remembered;
    }
    // The backward pass resolves the flexible modules that had no decided module before them,
    // using the next decided one after. With none on either side they run at full rate. For
    // example, flexible, flexible, polyphase gives polyphase throughout.
    remembered = fullRate;
    for (auto c = category.rbegin(); c != category.rend(); ++c)
    {
        if (*c == fullRate || *c == polyphase)
            remembered = *c;
        else if (*c == followsNeighbour)
            *c = remembered;
    }

    // Segments are cut where the category changes between consecutive active modules. Inactive
    // positions are skipped and fall inside whichever segment spans them. The last segment always
    // ends at numModules, and when no module is on the list holds one full-rate segment over the
    // whole chain.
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
