#pragma once

#include <array>

#include "modules/filter/FilterRecord.h"

namespace drevelry
{

// A design takes tens of milliseconds, and a product instance needs one for every oversampled rate of
// its host's rate. The designs for the rates that hosts at 44.1, 48, 88.2 and 96 kHz reach with two-
// and four-fold oversampling, and for the highest host rates (705.6 and 768 kHz, where a design takes
// longest), are worked out ahead (tools/FilterDesignGenerator.cpp) and stored in resources/engine, bit
// for bit as the design gives them; any other rate is designed when asked.
inline constexpr std::array<double, 9> storedFilterDesignRates { 48000.0,  88200.0,  96000.0,  176400.0, 192000.0,
                                                                 352800.0, 384000.0, 705600.0, 768000.0 };

extern const std::array<FilterDesign, storedFilterDesignRates.size()> storedFilterDesigns;

} // namespace drevelry
