/*
 * Describes the six tape machines as one compile-time table of aggregates, looked up by index. For
 * most settings a machine gives an amount-1 value and an X value, and some also give 12 dB and 24
 * dB drive targets. Every model names its fields with designated initializers, which must follow
 * the declaration order. A field added to the struct but left out of a model starts at zero there.
 * Fields a machine does not use, such as the frequencies of a disabled top cut, are written out as
 * 0.
 */
#pragma once

#include <array>

namespace drevelry
{

// One tape machine for TAPE. Plain fields are the machine at amount 1; fields ending in X are reached
// at amount 2, those ending in 12 and 24 at 12 dB and 24 dB of drive. Frequencies in Hz, gains in dB.
struct TapeModel
{
    // Record stage: high-pass (a second section blends in when an order is 2), the one-pole low cut
    // subtracted from the signal, a 400 Hz low shelf and a head-bump peak.
    double hpHz, hpQ, hpHzX, hpQX;
    // Only model 2 has order 2 at both amounts. Model 5 reaches order 2 only at amount 2, and
    // every other model keeps order 1.
    int hpOrder, hpOrderX;
    // lowCutHz has no X field, so each machine's low cut is the same at both amounts; the values
    // run from 3 to 37.67 Hz.
    double lowCutHz, ls400Db, ls400DbX;
    // Only the peak's gain has an X value; its frequency and Q are fixed per machine. Model 0's
    // peak is 0 dB at both amounts, so it is flat.
    double peakHz, peakDb, peakDbX, peakQ;

    // Playback equalisation and the steep top cuts of the cassette machines.
    double hs1Hz, hs1Db, hs1DbX, hs2Hz, hs2Db, hs2DbX;
    // Only models 3 and 5 set topCutA, and only model 5 sets topCutB. There is no plain topBHz, so
    // model 5's second cut has a frequency only for amount 2.
    bool topCutA, topCutB;
    double topAHz, topAHzX, topBHzX;

    // Output level and the power-law clipper's threshold and exponent.
    double levelDb, levelDbX, clipT, clipN, clipTX, clipNX;

    // Sag compressor: threshold (dB), amount and knee.
    double sagTh, sagAmt, sagKnee, sagThX, sagAmtX, sagKneeX;

    // Erase expander slopes above and below its -40 dB pivot (dB per dB).
    double eraseSlope, eraseUpX, eraseLoX;

    // Pre-emphasis low shelves, undone after the clipper.
    double emphDb, emphHz;
    // Models 4 and 5 use one shelf of 0 dB at amount 1 and two shelves at amount 2. Model 5 keeps
    // 0 dB of emphasis even then.
    int emphCount;
    double emphDbX, emphHzX;
    int emphCountX;

    // Drive targets.
    double levelDb12, clipT12, clipN12, sagTh12, sagAmt12, sagKnee12;
    // Example: model 0 raises its level from 0.3 dB at amount 1 to 4.65 dB at 12 dB and 8.99 dB at
    // 24 dB of drive, while its clip threshold falls 1.71, 0.63, 0.26. Models 0 to 3 have no sag
    // at amount 1 (amount 0, threshold 20 dB) but sag amount 1.2 at both drive targets.
    double levelDb24, clipT24, clipN24, sagTh24, sagAmt24, sagKnee24;

    // These have no X or drive variants. Model 5 alone departs from gritK 1, 6 ms attack and 70 ms
    // release, with 2.53, 1.5 ms and 38 ms.
    double gritK, attackMs, releaseMs;
    // 1 for models 2 and 4, 0 for the rest.
    int detFilter;
};

// Must match the number of models below. With fewer, std::array zero-initializes the machines left
// out; with more, compilation fails.
inline constexpr int numTapeModels = 6;

// Indexed by "tape_model".
inline constexpr std::array<TapeModel, numTapeModels> tapeModels {
    // 0: 2TrkHi
    TapeModel {
        .hpHz = 26.1, .hpQ = 1.14, .hpHzX = 32.4, .hpQX = 1.32, .hpOrder = 1, .hpOrderX = 1,
        .lowCutHz = 25.5, .ls400Db = 0.8, .ls400DbX = 3.2,
        .peakHz = 100, .peakDb = 0, .peakDbX = 0, .peakQ = 0.9,
        .hs1Hz = 8000, .hs1Db = -2.4, .hs1DbX = -6.79, .hs2Hz = 16000, .hs2Db = -3, .hs2DbX = -8.49,
        .topCutA = false, .topCutB = false, .topAHz = 0, .topAHzX = 0, .topBHzX = 0,
        .levelDb = 0.3, .levelDbX = 2.69, .clipT = 1.71, .clipN = 2.21, .clipTX = 0.56, .clipNX = 2.85,
        .sagTh = 20, .sagAmt = 0, .sagKnee = 1, .sagThX = -15.1, .sagAmtX = 0.15, .sagKneeX = 1,
        .eraseSlope = 0, .eraseUpX = 0, .eraseLoX = 0,
        .emphDb = 5, .emphHz = 55, .emphCount = 2, .emphDbX = 4, .emphHzX = 56, .emphCountX = 2,
        .levelDb12 = 4.65, .clipT12 = 0.63, .clipN12 = 2.39, .sagTh12 = 5, .sagAmt12 = 1.2, .sagKnee12 = 1,
        .levelDb24 = 8.99, .clipT24 = 0.26, .clipN24 = 2.48, .sagTh24 = -3.7, .sagAmt24 = 1.2, .sagKnee24 = 1,
        .gritK = 1, .attackMs = 6, .releaseMs = 70, .detFilter = 0
    },
    // 1: 2TrkLo
    TapeModel {
        .hpHz = 18.2, .hpQ = 0.56, .hpHzX = 33, .hpQX = 0.62, .hpOrder = 1, .hpOrderX = 1,
        .lowCutHz = 12, .ls400Db = 0, .ls400DbX = 0.33,
        .peakHz = 100, .peakDb = 1, .peakDbX = 2, .peakQ = 0.9,
        .hs1Hz = 3000, .hs1Db = -1.6, .hs1DbX = -4.53, .hs2Hz = 12000, .hs2Db = -6, .hs2DbX = -16.97,
        .topCutA = false, .topCutB = false, .topAHz = 0, .topAHzX = 0, .topBHzX = 0,
        .levelDb = 0.6, .levelDbX = 6.34, .clipT = 1.68, .clipN = 1.9, .clipTX = 0.55, .clipNX = 2.54,
        .sagTh = 20, .sagAmt = 0, .sagKnee = 1, .sagThX = 0.8, .sagAmtX = 1.2, .sagKneeX = 4.6,
        .eraseSlope = 0, .eraseUpX = 0, .eraseLoX = 0,
        .emphDb = 15.8, .emphHz = 20, .emphCount = 2, .emphDbX = 5.9, .emphHzX = 40, .emphCountX = 2,
        .levelDb12 = 6.02, .clipT12 = 0.65, .clipN12 = 2.19, .sagTh12 = 1.4, .sagAmt12 = 1.2, .sagKnee12 = 1.6,
        .levelDb24 = 11.42, .clipT24 = 0.32, .clipN24 = 2.18, .sagTh24 = -5.9, .sagAmt24 = 1.2, .sagKnee24 = 1,
        .gritK = 1, .attackMs = 6, .releaseMs = 70, .detFilter = 0
    },
    // 2: C90Hi
    TapeModel {
        .hpHz = 22.19, .hpQ = 0.72, .hpHzX = 27.85, .hpQX = 0.72, .hpOrder = 2, .hpOrderX = 2,
        .lowCutHz = 3, .ls400Db = -1.33, .ls400DbX = -3.09,
        .peakHz = 221.86, .peakDb = 1.92, .peakDbX = 3.84, .peakQ = 0.68,
        .hs1Hz = 3447.5, .hs1Db = -1.8, .hs1DbX = -5.09, .hs2Hz = 16992.7, .hs2Db = -4.76, .hs2DbX = -13.46,
        .topCutA = false, .topCutB = false, .topAHz = 0, .topAHzX = 0, .topBHzX = 0,
        .levelDb = 1.4, .levelDbX = 5.12, .clipT = 1.98, .clipN = 2.11, .clipTX = 0.58, .clipNX = 2.78,
        .sagTh = 20, .sagAmt = 0, .sagKnee = 1, .sagThX = 4.2, .sagAmtX = 1.2, .sagKneeX = 6,
        .eraseSlope = 0, .eraseUpX = 0, .eraseLoX = 0,
        .emphDb = 12.2, .emphHz = 100, .emphCount = 2, .emphDbX = 10, .emphHzX = 137, .emphCountX = 2,
        .levelDb12 = 5.29, .clipT12 = 0.63, .clipN12 = 2.49, .sagTh12 = 2.8, .sagAmt12 = 1.2, .sagKnee12 = 1,
        .levelDb24 = 9.16, .clipT24 = 0.24, .clipN24 = 2.65, .sagTh24 = -6.1, .sagAmt24 = 1.2, .sagKnee24 = 1,
        .gritK = 1, .attackMs = 6, .releaseMs = 70, .detFilter = 1
    },
    // 3: C90Lo
    TapeModel {
        .hpHz = 29.3, .hpQ = 0.5, .hpHzX = 70.9, .hpQX = 0.63, .hpOrder = 1, .hpOrderX = 1,
        .lowCutHz = 12, .ls400Db = 0.08, .ls400DbX = 0.42,
        .peakHz = 300, .peakDb = 0.5, .peakDbX = 1, .peakQ = 0.7,
        .hs1Hz = 5000, .hs1Db = -1.5, .hs1DbX = -4.24, .hs2Hz = 9000, .hs2Db = -3, .hs2DbX = -8.49,
        .topCutA = true, .topCutB = false, .topAHz = 11500, .topAHzX = 9000, .topBHzX = 0,
        .levelDb = 0.63, .levelDbX = 4.66, .clipT = 1.68, .clipN = 2, .clipTX = 0.56, .clipNX = 2.53,
        .sagTh = 20, .sagAmt = 0, .sagKnee = 1, .sagThX = 3.8, .sagAmtX = 1.2, .sagKneeX = 5.6,
        .eraseSlope = 0, .eraseUpX = 0, .eraseLoX = 0,
        .emphDb = 16.1, .emphHz = 33, .emphCount = 2, .emphDbX = 15.5, .emphHzX = 35, .emphCountX = 2,
        .levelDb12 = 5.35, .clipT12 = 0.66, .clipN12 = 2.13, .sagTh12 = 3, .sagAmt12 = 1.2, .sagKnee12 = 1,
        .levelDb24 = 10.04, .clipT24 = 0.28, .clipN24 = 2.14, .sagTh24 = -5, .sagAmt24 = 1.2, .sagKnee24 = 1,
        .gritK = 1, .attackMs = 6, .releaseMs = 70, .detFilter = 0
    },
    // 4: FE90Hi
    TapeModel {
        .hpHz = 11.14, .hpQ = 0.4, .hpHzX = 48.86, .hpQX = 0.4, .hpOrder = 1, .hpOrderX = 1,
        .lowCutHz = 37.67, .ls400Db = -1.3, .ls400DbX = -1.25,
        .peakHz = 246.71, .peakDb = 3.22, .peakDbX = 6.44, .peakQ = 0.5,
        .hs1Hz = 2178.6, .hs1Db = -3.01, .hs1DbX = -8.51, .hs2Hz = 14200.6, .hs2Db = -7.49, .hs2DbX = -21.19,
        .topCutA = false, .topCutB = false, .topAHz = 0, .topAHzX = 0, .topBHzX = 0,
        .levelDb = 1.42, .levelDbX = 5.48, .clipT = 1.49, .clipN = 2.21, .clipTX = 0.44, .clipNX = 2.22,
        .sagTh = -17.9, .sagAmt = 0.24, .sagKnee = 1, .sagThX = -5, .sagAmtX = 0.79, .sagKneeX = 5.4,
        .eraseSlope = 0.07, .eraseUpX = 0.135, .eraseLoX = 0.147,
        .emphDb = 0, .emphHz = 140, .emphCount = 1, .emphDbX = 9, .emphHzX = 145, .emphCountX = 2,
        .levelDb12 = 6.73, .clipT12 = 0.53, .clipN12 = 2.57, .sagTh12 = -23.8, .sagAmt12 = 0.24, .sagKnee12 = 6,
        .levelDb24 = 11.49, .clipT24 = 0.21, .clipN24 = 2.95, .sagTh24 = -19.5, .sagAmt24 = 0.47, .sagKnee24 = 6,
        .gritK = 1, .attackMs = 6, .releaseMs = 70, .detFilter = 1
    },
    // 5: FE90Lo
    TapeModel {
        .hpHz = 24.29, .hpQ = 0.4, .hpHzX = 23.39, .hpQX = 0.4, .hpOrder = 1, .hpOrderX = 2,
        .lowCutHz = 3, .ls400Db = -1.4, .ls400DbX = -6.56,
        .peakHz = 148.71, .peakDb = 4.95, .peakDbX = 16, .peakQ = 0.37,
        .hs1Hz = 6015.1, .hs1Db = -3.72, .hs1DbX = -16, .hs2Hz = 7348.7, .hs2Db = -4.92, .hs2DbX = 3.11,
        .topCutA = true, .topCutB = true, .topAHz = 11360.6, .topAHzX = 9167, .topBHzX = 9174.1,
        .levelDb = 0.55, .levelDbX = 3.73, .clipT = 1.62, .clipN = 1.82, .clipTX = 0.3, .clipNX = 5.67,
        .sagTh = -16.1, .sagAmt = 0.38, .sagKnee = 1, .sagThX = 0.6, .sagAmtX = 1.48, .sagKneeX = 3.7,
        .eraseSlope = 0.105, .eraseUpX = 0.054, .eraseLoX = 0.069,
        .emphDb = 0, .emphHz = 140, .emphCount = 1, .emphDbX = 0, .emphHzX = 141, .emphCountX = 2,
        .levelDb12 = 7.09, .clipT12 = 0.58, .clipN12 = 2.2, .sagTh12 = -23.7, .sagAmt12 = 0.34, .sagKnee12 = 1,
        .levelDb24 = 13.04, .clipT24 = 0.24, .clipN24 = 2.39, .sagTh24 = -24.5, .sagAmt24 = 0.44, .sagKnee24 = 6,
        .gritK = 2.53, .attackMs = 1.5, .releaseMs = 38, .detFilter = 0
    }
};

} // namespace drevelry
