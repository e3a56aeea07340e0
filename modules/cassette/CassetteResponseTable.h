#pragma once

namespace drevelry
{

inline constexpr int cassetteGridSize = 128;
inline constexpr int cassetteTapeTypes = 3;
inline constexpr int cassetteQualities = 4;
inline constexpr int cassetteAgeSteps = 11;
inline constexpr int cassetteResponseCount = cassetteTapeTypes * cassetteQualities * cassetteAgeSteps;

// 20 x 1000^(k / 127) Hz for k = 0..127, rounded to two decimals.
extern const float cassetteFreqGrid[cassetteGridSize];

// Tape responses in dB on cassetteFreqGrid, entry ((type - 1) x 4 + quality) x 11 + age step for tape
// types 1..3 (I, II, IV), qualities 0..3 (cheap to master) and ages 0.0, 0.1, ..., 1.0. Written by
// tools/generate_cassette_response.py.
extern const float cassetteResponseTable[cassetteResponseCount][cassetteGridSize];

} // namespace drevelry
