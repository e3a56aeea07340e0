#pragma once

#include "engine/DrevelProcessor.h"
#include "modules/ChainTestSignals.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

// The table of every module and voice the engine builds, with settings that push each one hard, and
// the engine that runs one row: shared by the suites that check every module the same way.
namespace drevelry::test
{
using Settings = std::vector<std::pair<const char*, float>>;

// The properties a row checks besides finite output and a preparation that makes it new again, which
// every module owes; a module that cannot meet one by design leaves it out and says why. A row without
// oversampledPreparation is prepared again only at host rates.
enum Check : unsigned
{
    resetLikeFresh = 1, neutralPass = 2, blockSizeFree = 4, silentForSilence = 8, oversampledPreparation = 16,
    allChecks = resetLikeFresh | neutralPass | blockSizeFree | silentForSilence | oversampledPreparation
};

struct ContractRow
{
    std::string name;
    ModuleType type;
    uint32_t models = 0;
    // Every control pushed towards its harshest end.
    Settings harsh;
    // Settings under which the module passes its input untouched, at its latency.
    Settings neutral;
    unsigned checks = allChecks;
};

inline void PrintTo (const ContractRow& row, std::ostream* out) { *out << row.name; }

// One row per value of a choice, for modules whose types are different processors.
inline std::vector<ContractRow> eachOf (const ContractRow& row, const char* choiceId, std::initializer_list<int> values)
{
    std::vector<ContractRow> rows;
    for (int value : values)
    {
        auto variant = row;
        variant.name.append ("_").append (std::to_string (value));
        variant.harsh.emplace_back (choiceId, (float) value);
        variant.neutral.emplace_back (choiceId, (float) value);
        rows.push_back (std::move (variant));
    }
    return rows;
}

// Every module and voice, with its types and variants as rows of their own.
std::vector<ContractRow> contractRows();

struct Rate
{
    double hz;
    int factor;
};

constexpr int preparedBlock = 512;

inline std::string describe (const Rate& rate) { return std::to_string ((int) rate.hz) + " Hz x" + std::to_string (rate.factor); }

inline std::unique_ptr<DrevelProcessor> engineFor (const ContractRow& row, const Settings& settings, const Rate& rate,
                                                   int blockSize = preparedBlock)
{
    auto engine = std::make_unique<DrevelProcessor> ((int) moduleBit (row.type), (int) row.models);
    setParameter (*engine, juce::String (moduleIdPrefixes[(size_t) row.type].data()) + "_on", 1.0f);
    for (const auto& [id, value] : settings)
        setParameter (*engine, id, value);
    engine->setOversamplingFactor (rate.factor);
    engine->prepareToPlay (rate.hz, blockSize);
    return engine;
}

} // namespace drevelry::test
