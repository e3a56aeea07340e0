#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace drevelry
{

// Index of every engine module: its bit in the module masks and the tie-break of the chain order.
enum ModuleType : int
{
    CASSETTE = 0, LEVELER, BOOM, HARMONICS, KNOCK, PRESENCE, TONE, TAPE, LIMITER, FINISHER,
    ECHOBUSS, COLOR, DRIVE, TEXTURE, SQUEEZE, WIDTH, SPRING, DUST, CORVAN_EQ, CLIP, FILTER,
    PUNCH, VULF
};

inline constexpr int numModules = 23;
inline constexpr uint32_t allModulesMask = 0x7FFFFFu;
inline constexpr uint32_t allModelsMask = 0x7Fu;

inline constexpr uint32_t moduleBit (int type) noexcept { return 1u << (uint32_t) type; }

inline constexpr std::array<std::string_view, numModules> moduleIdPrefixes {
    "cass", "lev", "boom", "harm", "knock", "pres", "tone", "tape", "glue", "fin", "buss",
    "col", "drv", "tex", "sq", "wid", "spr", "dust", "ceq", "clip", "flt", "pun", "vulf"
};

// Optional voice models, one bit each in an engine's models mask.
enum EngineModel : uint32_t
{
    modelDmg = 1, modelOmnipressor = 2, modelCla76Blue = 4, model76D = 8,
    modelZenerThd = 16, modelDecapE = 32, modelSpectre = 64
};

// Exact, case-sensitive: 0 for any text that is not a model key.
int modelKeyToBit (std::string_view key) noexcept;

// Index of an exact prefix, -1 when none matches.
int moduleIndexForPrefix (std::string_view prefix) noexcept;

// Order of the six latent modules in the engine's latency table.
enum LatentSlot : int
{
    latentCassette = 0, latentSqueeze, latentPunch, latentVulf, latentDrive, latentCorvanEq,
    numLatentSlots
};

inline constexpr std::array<int, numLatentSlots> latentModuleTypes { CASSETTE, SQUEEZE, PUNCH,
                                                                     VULF, DRIVE, CORVAN_EQ };

} // namespace drevelry
