/*
 * Renders a stereo tape machine. designSections turns one model's table row, the amount, the drive
 * and the other controls into filter coefficients, gains and envelope poles kept as members, and
 * processChunk runs each chunk of samples through them. design skips that work unless one of its
 * nine inputs changed, but while ride is on it redoes the 400 Hz shelf every block from the sag
 * envelope the previous block left. Each chunk goes through the record stage, equalisers and top
 * cuts, grit, the erase expander, emphasis with sag detection, the sag gain, the clipper and
 * de-emphasis. Filter states and envelopes carry over from chunk to chunk and from block to block.
 */
#include "modules/tape/TapeModule.h"
#include "modules/dsp/WideClone.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "modules/dsp/BranchFree.h"
#include "modules/dsp/GainLaw.h"
#include "modules/dsp/SectionPipeline.h"
#include "modules/dsp/SoftCeiling.h"
#include "modules/dsp/VectorMath.h"

namespace drevelry
{

namespace
{
// twoPi sets the one-pole and envelope poles. ln10 converts between natural logs and decibels: 10
// ln(x) / ln10 gives dB for a power, and ln10 / 20 turns a drive in dB into a log threshold shift.
constexpr double twoPi = 6.283185307179586;
constexpr double ln10 = 2.302585092994046;

// Where the playback top cut opens fully: at amount 0 the cassette cut leaves the audio band alone.
constexpr double openTopCutHz = 20000.0;

// Fourth-order Butterworth low-pass as two sections.
constexpr std::array<double, 2> topCutQ { 0.5412, 1.3066 };

// Grit works on the band below this corner, taken through two cascaded second-order low-passes at
// Q 0.7071.
constexpr double gritCornerHz = 250.0;
// The grit peak envelope decays with this time constant: at 48 kHz, gritDecay = exp(−1/2400) ≈
// 0.99958 per sample.
constexpr double gritEnvelopeSeconds = 0.05;
// The erase expander smooths its power envelope over 5 ms.
constexpr double eraseEnvelopeSeconds = 0.005;

// Checked at compile time: every model's plain and X emphasis counts fit the fixed emphasis and
// de-emphasis arrays each Channel holds.
static_assert (std::all_of (tapeModels.begin(), tapeModels.end(), [] (const TapeModel& m) {
    return m.emphCount <= TapeModule::maxEmphasisSections && m.emphCountX <= TapeModule::maxEmphasisSections;
}));

// Erase and grit belong to the two FE90 machines only.
bool hasEraseAndGrit (int model) noexcept { return model == 4 || model == 5; }
} // namespace

// Stores the rate that update passes to design and clears all filter and envelope state. The block
// size and oversampling factor are not used.
void TapeModule::prepare (double sampleRate, int, int) noexcept
{
    rate = sampleRate;
    reset();
}

void TapeModule::update (const Parameters& parameters, float blockStartIntensity) noexcept
{
    // on is copied before the early return, so process sees the switch in the same block.
    on = parameters.on;
    if (! on)
        return;
    design (parameters.controls, rate, blockStartIntensity);
}

void TapeModule::design (const Controls& controls, double fs, float blockStartIntensity) noexcept
{
    // design sets on as well, so a caller that uses design directly, without update, gets a
    // running module.
    on = true;
    // A full redesign happens only when a control, the rate or the intensity differs from the last
    // call. With steady settings, the only per-block cost is the ride step below.
    if (designInputs.changed (controls.model, controls.amount, controls.driveDb, controls.sag, controls.ride,
                              controls.grit, controls.erase, fs, blockStartIntensity))
        designSections (controls, fs, blockStartIntensity);

    // Bump ride: the louder the sag detector sits against the clip threshold, the more the 400 Hz
    // shelf dips. It follows the detector, so it is the one part a steady setting still redesigns.
    // The 1 kHz normaliser keeps the plain design.
    if (controls.ride > 0.0f)
    {
        // a is the intensity-scaled amount, the same value designSections starts from.
        const double a = controls.amount * (double) blockStartIntensity;
        // tapeSagEnvelope holds smoothed power from the previous block, so its square root is an
        // amplitude that can be compared with the clipper threshold.
        const double level = std::sqrt (tapeSagEnvelope);
        // c runs linearly in dB from 0 at 15 dB below the threshold to 1 at the threshold. A level
        // 7.5 dB under gives 0.5, which dips the shelf by 8 × 0.5 = 4 dB at amount, intensity and
        // ride 1. The 1e-4 floor keeps the logarithm finite on silence.
        const double c = std::clamp ((20.0 * std::log10 (std::max (1e-4, level / clipThreshold)) + 15.0) / 15.0, 0.0, 1.0);
        // This overwrites the shelf designSections built, so it must come after that call.
        for (auto& channel : channels)
            makeLowShelf (channel.lowShelf400, 400.0, -controls.ride * std::max (a, 0.0) * 8.0 * c, fs);
    }
}

void TapeModule::designSections (const Controls& controls, double fs, float blockStartIntensity) noexcept
{
    // Out-of-range model numbers are clamped into the table rather than rejected.
    const int model = std::clamp (controls.model, 0, numTapeModels - 1);
    const TapeModel& r = tapeModels[(size_t) model];
    const double u0 = blockStartIntensity;

    // Amount: fades the machine in up to 1 (K), then morphs towards the X columns (f).
    const double a = controls.amount * u0;
    // Worked numbers: a = 0.5 gives h = 0.5, k = 0.5, f = 0 and fading. a = 1.5 gives k = 1 and f
    // = 0.5, which puts the parameters halfway between the plain and X columns. A negative amount
    // acts as 0.
    const double h = std::max (a, 0.0);
    const double f = std::clamp (h - 1.0, 0.0, 1.0);
    const double k = std::min (h, 1.0);
    const bool fading = h < 1.0;
    // While fading, scaled multiplies the plain value by h and plainOrMorph keeps it unchanged.
    // Above amount 1, both interpolate towards the X column by f.
    const auto morph = [f] (double p, double pX) { return p + (pX - p) * f; };
    const auto scaled = [&] (double p, double pX) { return fading ? h * p : morph (p, pX); };
    const auto plainOrMorph = [&] (double p, double pX) { return fading ? p : morph (p, pX); };

    const double v = controls.driveDb * u0;
    // A negative drive alone does not bypass, because it still lifts the clip threshold and lowers
    // the sag amount.
    bypass = a <= 0.0 && v == 0.0;

    // Record stage.
    recordBlend = (float) k;
    // The second high-pass joins fully for second-order models, fades in with f when only the X
    // column is second-order, and otherwise stays at 0, which lets processChunk leave that stage
    // out.
    secondBlend = (float) (r.hpOrder == 2 ? 1.0 : r.hpOrderX == 2 ? f : 0.0);
    // This is a one-pole low-pass coefficient: a 20 Hz corner at 48 kHz gives 1 −
    // exp(−2π·20/48000) ≈ 0.0026. processChunk subtracts that low-passed signal, scaled by
    // recordBlend.
    lowCutCoefficient = (float) (1.0 - std::exp (-twoPi * r.lowCutHz / fs));
    // Corner and Q follow f only, so they hold their plain values through the fade-in, where the
    // blends do the fading.
    const double hpHz = morph (r.hpHz, r.hpHzX), hpQ = morph (r.hpQ, r.hpQX);
    for (auto& c : channels)
    {
        // Both high-passes share one design; when secondBlend is 1 they run in cascade.
        makeHighPass (c.firstHighPass, hpHz, fs, hpQ);
        makeHighPass (c.secondHighPass, hpHz, fs, hpQ);
        // The 400 Hz shelf scales with k; ride may overwrite it afterwards in design.
        makeLowShelf (c.lowShelf400, 400.0, morph (r.ls400Db, r.ls400DbX) * k, fs);
        makePeak (c.peak, r.peakHz, scaled (r.peakDb, r.peakDbX), r.peakQ, fs);
    }

    // Playback stage: below amount 1 the shelves fade in faster than linearly and the top cut
    // slides down from the top of the audio band.
    const double p = std::pow (std::max (0.01, h), 1.5);
    // p = h^1.5, so h = 0.25 gives 0.125 and the shelves sit at an eighth of their gain at a
    // quarter amount. The 0.01 floor leaves p at 0.001 when h = 0.
    const double hs1Db = fading ? p * r.hs1Db : morph (r.hs1Db, r.hs1DbX);
    const double hs2Db = fading ? p * r.hs2Db : morph (r.hs2Db, r.hs2DbX);
    topCutA = r.topCutA;
    // Cut B exists only together with cut A, so processChunk needs just three stage lists.
    topCutB = r.topCutA && r.topCutB;
    // At h = 0.5, cut A sits halfway between its table corner and 20 kHz. Cut B stays open at 20
    // kHz until the amount passes 1, then slides to its X corner with f.
    const double topAHz = fading ? r.topAHz + (openTopCutHz - r.topAHz) * (1.0 - h) : morph (r.topAHz, r.topAHzX);
    const double topBHz = openTopCutHz + (r.topBHzX - openTopCutHz) * f;
    for (auto& c : channels)
    {
        makeHighShelf (c.highShelf1, r.hs1Hz, hs1Db, fs);
        makeHighShelf (c.highShelf2, r.hs2Hz, hs2Db, fs);
        for (size_t i = 0; i < topCutQ.size(); ++i)
        {
            if (topCutA)
                makeLowPass (c.topCutASections[i], topAHz, fs, topCutQ[i]);
            if (topCutB)
                makeLowPass (c.topCutBSections[i], topBHz, fs, topCutQ[i]);
        }
    }

    // The equalisers' gain at 1 kHz is divided out, so the level below is the level at 1 kHz.
    const Channel& left = channels[0];
    // Only the left channel is measured, since both channels get the same designs. The high-passes
    // are left out of the product, while the enabled top cuts are included.
    double m1k = 1.0;
    for (const Biquad* section : { &left.lowShelf400, &left.peak, &left.highShelf1, &left.highShelf2 })
        m1k *= biquadMagnitudeAt (*section, 1000.0, fs);
    for (size_t i = 0; i < topCutQ.size(); ++i)
    {
        if (topCutA)
            m1k *= biquadMagnitudeAt (left.topCutASections[i], 1000.0, fs);
        if (topCutB)
            m1k *= biquadMagnitudeAt (left.topCutBSections[i], 1000.0, fs);
    }
    // The floor limits the correction to 60 dB, so a deep notch at 1 kHz cannot blow up
    // outputGain.
    m1k = std::max (m1k, 0.001);

    // Drive: the 12 dB columns are reached at 12 dB, then a morph towards the 24 dB columns.
    const double d = std::max (v, 0.0);
    // Drive example: d = 18 gives c1 = 1 and c2 = 0.5, so driveOffset returns the full 0-to-12
    // step plus half of the 12-to-24 step. d = 6 gives half the 0-to-12 step. Negative drives give
    // d = 0 and no offset.
    const double c1 = std::min (d / 12.0, 1.0);
    const double c2 = std::clamp ((d - 12.0) / 12.0, 0.0, 1.0);
    const auto driveOffset = [&] (double p0, double p12, double p24) {
        return d <= 12.0 ? (p12 - p0) * c1 : (p12 - p0) + (p24 - p12) * c2;
    };
    // towardsDrive blends by c1 from the value already shaped by the amount towards the drive
    // target, so from 12 dB of drive up, the amount no longer shows.
    const auto towardsDrive = [&] (double from, double p12, double p24) {
        const double target = d <= 12.0 ? p12 : p12 + (p24 - p12) * c2;
        return from + (target - from) * c1;
    };

    // levelDb stays a member because the erase expander measures its envelope against it.
    levelDb = (h <= 1.0 ? h * r.levelDb : morph (r.levelDb, r.levelDbX)) + driveOffset (r.levelDb, r.levelDb12, r.levelDb24);
    outputGain = gainFromDb ((float) levelDb) / (float) m1k;

    // Clipper: the threshold morphs on a log scale; a negative drive raises it instead.
    double lnT = fading ? std::log (r.clipT / std::max (0.05, h))
                        : std::log (r.clipT) + (std::log (r.clipTX) - std::log (r.clipT)) * f;
    // While fading, the exponent keeps its plain value, and lnT divides clipT by h: h = 0.5
    // doubles the threshold, and the 0.05 floor caps it at 20 × clipT.
    double n = plainOrMorph (r.clipN, r.clipNX);
    if (d > 0.0)
    {
        // Drive offsets are added in the log domain, so the threshold columns combine as ratios.
        lnT += driveOffset (std::log (r.clipT), std::log (r.clipT12), std::log (r.clipT24));
        n += driveOffset (r.clipN, r.clipN12, r.clipN24);
    }
    // A negative drive v raises the threshold by −v dB: v = −6 multiplies it by 10^(6/20) ≈ 2. A
    // positive drive acts only through the columns above.
    clipThreshold = std::exp (lnT - ln10 * std::min (v, 0.0) / 20.0);
    // The exponent is floored at 1.2, and its inverse is stored so the clipper need not divide per
    // block.
    clipExponent = std::max (n, 1.2);
    clipInverseExponent = 1.0 / clipExponent;

    // Sag compressor.
    double th = plainOrMorph (r.sagTh, r.sagThX);
    double amt = scaled (r.sagAmt, r.sagAmtX);
    double knee = plainOrMorph (r.sagKnee, r.sagKneeX);
    if (d > 0.0)
    {
        th = towardsDrive (th, r.sagTh12, r.sagTh24);
        amt = towardsDrive (amt, r.sagAmt12, r.sagAmt24);
        knee = towardsDrive (knee, r.sagKnee12, r.sagKnee24);
    }
    // A negative drive fades the compression out: v = −6 halves it, and v ≤ −12 removes it.
    if (v < 0.0)
        amt *= std::max (v / 12.0 + 1.0, 0.0);
    // A sag control of 0.5 leaves amt as it is; 1 doubles it.
    sagAmount = amt * 2.0 * controls.sag;
    sagThreshold = th;
    // The knee is floored at 0.5 because processChunk divides by it.
    sagKnee = std::max (knee, 0.5);
    // These are per-sample one-pole poles: a 10 ms attack at 48 kHz gives exp(−1/480) ≈ 0.9979.
    attackPole = std::exp (-1.0 / (r.attackMs * 0.001 * fs));
    releasePole = std::exp (-1.0 / (r.releaseMs * 0.001 * fs));
    // The 600 Hz shelf below is designed for every model but feeds the detector only when
    // detFilter is 1.
    detectorFiltered = r.detFilter == 1;
    for (auto& c : channels)
        makeLowShelf (c.detector, 600.0, -6.0, fs);

    // Emphasis before the nonlinear stages, its exact inverse after them.
    const double gE = scaled (r.emphDb, r.emphDbX);
    const double fE = plainOrMorph (r.emphHz, r.emphHzX);
    // The gain is split evenly over the sections, so 6 dB over two sections is 3 dB each. Below
    // 0.05 dB no section runs, and the X count takes over once f reaches 0.5.
    emphasisCount = gE > 0.05 ? (f < 0.5 ? r.emphCount : r.emphCountX) : 0;
    for (auto& c : channels)
        for (int i = 0; i < emphasisCount; ++i)
        {
            makeLowShelf (c.emphasis[(size_t) i], fE, gE / emphasisCount, fs);
            // Each inverse is built from its matching section, so it must follow that section's
            // makeLowShelf.
            makeInverse (c.deEmphasis[(size_t) i], c.emphasis[(size_t) i]);
        }

    // These are cleared first so that models without erase and grit leave both stages off in
    // processChunk.
    eraseAmount = eraseUpperSlope = eraseLowerSlope = grit = 0.0;
    if (hasEraseAndGrit (model))
    {
        // An erase control of 0.5 gives 1, the factor applied to the expander's clamped dB gain.
        eraseAmount = controls.erase * 2.0;
        eraseUpperSlope = fading ? h * r.eraseSlope : r.eraseSlope + (r.eraseUpX - r.eraseSlope) * f;
        eraseLowerSlope = fading ? h * r.eraseSlope : r.eraseSlope + (r.eraseLoX - r.eraseSlope) * f;
        erasePole = std::exp (-1.0 / (eraseEnvelopeSeconds * fs));

        // At amount and intensity 1 with grit 0.5, this comes to gritK × 0.064.
        grit = r.gritK * 0.064 * std::max (a, 0.0) * 2.0 * controls.grit;
        for (auto& c : channels)
            for (auto& section : c.gritLowPass)
                makeLowPass (section, gritCornerHz, fs, 0.7071);
        gritDecay = std::exp (-1.0 / (gritEnvelopeSeconds * fs));
    }
}

void TapeModule::reset() noexcept
{
    for (auto& c : channels)
    {
        for (Biquad* section : { &c.firstHighPass, &c.secondHighPass, &c.lowShelf400, &c.peak, &c.highShelf1,
                                 &c.highShelf2, &c.detector })
            section->resetState();
        // The array-held sections are reset too, including top-cut, emphasis and grit sections the
        // current model does not run.
        for (auto* sections : { &c.topCutASections, &c.topCutBSections, &c.gritLowPass, &c.emphasis, &c.deEmphasis })
            for (auto& section : *sections)
                section.resetState();
        c.lowCutState = 0.0;
    }
    // The three envelopes restart at small positive values. tapeSagEnvelope also feeds the next
    // ride step in design.
    tapeGritEnvelope = 1e-6;
    tapeEraseEnvelope = 1e-10;
    tapeSagEnvelope = 1e-10;
}


// n is at most chunkLength. The chunk works on the copy x, and the caller's buffers are written
// only at the end.
void TapeModule::processChunk (float* left, float* right, int n) noexcept
{
    // side is scratch, first for the grit band and then for the sag detector's input. envelope is
    // filled by the erase stage and then refilled by the sag detector.
    StereoFrame x[chunkLength], side[chunkLength];
    double envelope[chunkLength], softplus[chunkLength];
    float gainDb[chunkLength];
    Channel& l = channels[0];
    Channel& r = channels[1];

    // Power envelope to dB: 10 log10 (e + 1e-12), the logarithms taken over the whole chunk.
    const auto powerDb = [n] (const double* power, double* db) __attribute__ ((always_inline)) {
        // 10 / ln10 turns the natural log into dB, so a power of 0.01 gives −20 dB. The 1e-12 term
        // puts silence at −120 dB.
        for (int i = 0; i < n; ++i)
            db[i] = power[i] + 1e-12;
        logArray (db, db, n);
        for (int i = 0; i < n; ++i)
            db[i] *= 10.0 / ln10;
    };
    // gainFromDb over the chunk, with its rounding of the dB value to float and its silence floor,
    // then applied to both channels.
    const auto applyGainsFromDb = [&]() __attribute__ ((always_inline)) {
        double nepers[chunkLength];
        for (int i = 0; i < n; ++i)
            nepers[i] = gainDb[i] * nepersPerDecibel;
        expArray (nepers, nepers, n);
        for (int i = 0; i < n; ++i)
        {
            // At or below −100 dB the gain is exactly 0, so a fully expanded or compressed sample
            // goes silent.
            const float g = gainDb[i] > -100.0f ? (float) nepers[i] : 0.0f;
            x[i] *= StereoFrame { g, g };
        }
    };

    // Record stage (the high-passes blend in, the low cut is subtracted), record and playback
    // equalisers, the top cuts and the output gain in one pipeline.
    {
        auto first = SectionPair::of (l.firstHighPass, r.firstHighPass);
        auto second = SectionPair::of (l.secondHighPass, r.secondHighPass);
        WideStereoFrame lowCutState { l.lowCutState, r.lowCutState };
        std::array<SectionPair, 4> equaliser { SectionPair::of (l.lowShelf400, r.lowShelf400), SectionPair::of (l.peak, r.peak),
                                               SectionPair::of (l.highShelf1, r.highShelf1),
                                               SectionPair::of (l.highShelf2, r.highShelf2) };
        std::array<SectionPair, 4> topCuts { SectionPair::of (l.topCutASections[0], r.topCutASections[0]),
                                             SectionPair::of (l.topCutASections[1], r.topCutASections[1]),
                                             SectionPair::of (l.topCutBSections[0], r.topCutBSections[0]),
                                             SectionPair::of (l.topCutBSections[1], r.topCutBSections[1]) };
        const StereoFrame blend { recordBlend, recordBlend }, secondStageBlend { secondBlend, secondBlend };
        const WideStereoFrame blendWide = widenFrame (blend);
        const double lowCut = lowCutCoefficient;
        const StereoFrame gain { outputGain, outputGain };

        const auto firstStage = [&] (int i) __attribute__ ((always_inline)) {
            const StereoFrame y { left[i], right[i] };
            // A recordBlend of 0.5 gives half the input plus half its high-passed version.
            x[i] = y + (first.tick (y) - y) * blend;
        };
        const auto secondStage = [&] (int i) __attribute__ ((always_inline)) {
            x[i] += (second.tick (x[i]) - x[i]) * secondStageBlend;
        };
        const auto lowCutStage = [&] (int i) __attribute__ ((always_inline)) {
            const WideStereoFrame y = widenFrame (x[i]);
            // The low cut runs as a one-pole low-pass in double. Subtracting blend times its
            // output removes the low band in proportion to the record blend.
            lowCutState += (y - lowCutState) * lowCut;
            x[i] = narrowFrame (y - blendWide * lowCutState);
        };
        const auto gainStage = [&] (int i) __attribute__ ((always_inline)) { x[i] *= gain; };
        const auto recordAndPlayback = [&] (auto... topCutStages) __attribute__ ((always_inline)) {
            // Without a second high-pass, the variant leaves that stage out, so its filter is not
            // ticked.
            if (secondBlend > 0.0f)
                runPipelined (n, firstStage, secondStage, lowCutStage, inPlace (equaliser[0], x), inPlace (equaliser[1], x),
                              inPlace (equaliser[2], x), inPlace (equaliser[3], x), topCutStages..., gainStage);
            else
                runPipelined (n, firstStage, lowCutStage, inPlace (equaliser[0], x), inPlace (equaliser[1], x),
                              inPlace (equaliser[2], x), inPlace (equaliser[3], x), topCutStages..., gainStage);
        };
        // The three stage lists are both cuts, cut A only, or none; topCutB never holds without
        // topCutA.
        if (topCutB)
            recordAndPlayback (inPlace (topCuts[0], x), inPlace (topCuts[1], x), inPlace (topCuts[2], x), inPlace (topCuts[3], x));
        else if (topCutA)
            recordAndPlayback (inPlace (topCuts[0], x), inPlace (topCuts[1], x));
        else
            recordAndPlayback();

        // storeState is called on every pair built above, including top-cut pairs whose stages did
        // not run.
        first.storeState();
        second.storeState();
        for (const auto* sections : { &equaliser, &topCuts })
            for (const auto& section : *sections)
                section.storeState();
        l.lowCutState = lowCutState[0];
        r.lowCutState = lowCutState[1];
    }

    if (grit > 0.0)
    {
        auto firstLowPass = SectionPair::of (l.gritLowPass[0], r.gritLowPass[0]);
        auto secondLowPass = SectionPair::of (l.gritLowPass[1], r.gritLowPass[1]);
        double envelopeNow = tapeGritEnvelope;
        const auto lowPassStage = [&] (int i) __attribute__ ((always_inline)) { side[i] = firstLowPass.tick (x[i]); };
        const auto gritStage = [&] (int i) __attribute__ ((always_inline)) {
            const double g[2] { side[i][0], side[i][1] };
            // The peak envelope jumps at once to the larger channel's absolute band level and
            // falls by gritDecay per sample.
            envelopeNow = std::max (envelopeNow * gritDecay, std::max (std::abs (g[0]), std::abs (g[1])));
            const double m = std::max (1e-5, envelopeNow);
            for (int ch = 0; ch < 2; ++ch)
            {
                // Because m is at least the current peak, |shape| ≤ 1. At the peak, the term adds
                // grit × g; at half the peak, shape³ × m = 0.125 m, a quarter of grit × g.
                const double shape = g[ch] / m;
                x[i][ch] += (float) (grit * shape * shape * shape * m);
            }
        };
        runPipelined (n, lowPassStage, inPlace (secondLowPass, side), gritStage);
        tapeGritEnvelope = envelopeNow;
        firstLowPass.storeState();
        secondLowPass.storeState();
    }

    // The expander is skipped when erase is off or the upper slope is not positive.
    if (eraseAmount > 0.0 && eraseUpperSlope > 0.0)
    {
        for (int i = 0; i < n; ++i)
        {
            const double d = std::max (std::abs (x[i][0]), std::abs (x[i][1]));
            // This smooths the louder channel's power with the 5 ms pole.
            tapeEraseEnvelope = d * d * (1.0 - erasePole) + erasePole * tapeEraseEnvelope;
            envelope[i] = tapeEraseEnvelope;
        }
        powerDb (envelope, envelope);
        for (int i = 0; i < n; ++i)
        {
            // c is the envelope relative to levelDb + 3 dB, and the gain is 0 dB at c = −40. With
            // c = −20 and slope 0.2, (−20 + 40) × 0.2 = 4 dB, times eraseAmount. The −90 floor and
            // the ±12 dB clamp bound the gain before that scaling.
            const double c = envelope[i] + 3.0 - levelDb;
            const double slope = c >= -40.0 ? eraseUpperSlope : eraseLowerSlope;
            gainDb[i] = (float) (std::clamp ((std::max (c, -90.0) + 40.0) * slope, -12.0, 12.0) * eraseAmount);
        }
        applyGainsFromDb();
    }

    // Emphasis, the sag detector's filter and its envelope in one pipeline. Both poles' steps are
    // taken and one kept, which costs less than a branch on a noisy detector.
    {
        std::array<SectionPair, maxEmphasisSections> emphasis { SectionPair::of (l.emphasis[0], r.emphasis[0]),
                                                                SectionPair::of (l.emphasis[1], r.emphasis[1]) };
        auto detector = SectionPair::of (l.detector, r.detector);
        double envelopeNow = tapeSagEnvelope;
        const auto envelopeStage = [&] (int i) __attribute__ ((always_inline)) {
            // side now holds the detector stage's output; grit's use of side finished earlier in
            // the chunk.
            const double d = std::max (std::abs (side[i][0]), std::abs (side[i][1]));
            const double power = d * d;
            const double attacked = power * (1.0 - attackPole) + envelopeNow * attackPole;
            const double released = power * (1.0 - releasePole) + envelopeNow * releasePole;
            // envelopeNow is a power; it becomes the sag gain's input below and ride's input in
            // the next design.
            envelopeNow = selectIfLess (envelopeNow, power, attacked, released);
            envelope[i] = envelopeNow;
        };
        const auto detectorStage = [&] (int i) __attribute__ ((always_inline)) {
            // Without the detector filter, the emphasised signal feeds the envelope directly and
            // the detector is not ticked.
            side[i] = detectorFiltered ? detector.tick (x[i]) : x[i];
        };
        const auto sagDetection = [&] (auto... emphasisStages) __attribute__ ((always_inline)) {
            runPipelined (n, emphasisStages..., detectorStage, envelopeStage);
        };
        // The detector and envelope run for every count, so tapeSagEnvelope stays current even
        // when sagAmount is 0.
        if (emphasisCount == 2)
            sagDetection (inPlace (emphasis[0], x), inPlace (emphasis[1], x));
        else if (emphasisCount == 1)
            sagDetection (inPlace (emphasis[0], x));
        else
            sagDetection();
        tapeSagEnvelope = envelopeNow;
        for (const auto& section : emphasis)
            section.storeState();
        detector.storeState();
    }

    if (sagAmount > 0.0)
    {
        // Softplus knee log (1 + e^over); above 20 it equals its argument to double precision. Forming
        // 1 + e^over before the logarithm costs at most one rounding of 1, far below float resolution.
        double* const over = envelope;
        powerDb (envelope, over);
        for (int i = 0; i < n; ++i)
        {
            // over is the dB excess above sagThreshold measured in knees: 6 dB over with a knee of
            // 6 gives 1.
            over[i] = (over[i] - sagThreshold) / sagKnee;
            softplus[i] = std::min (over[i], 20.0);
        }
        expArray (softplus, softplus, n);
        for (int i = 0; i < n; ++i)
            softplus[i] += 1.0;
        logArray (softplus, softplus, n);
        for (int i = 0; i < n; ++i)
            gainDb[i] = (float) (-sagAmount * sagKnee * (over[i] <= 20.0 ? softplus[i] : over[i]));
        applyGainsFromDb();
    }

    // The clipper over both channels at once, then de-emphasis.
    WideStereoFrame clipped[chunkLength];
    // The frames are widened to double and clipped as 2n consecutive values, so both channels go
    // through one call with the shared threshold.
    for (int i = 0; i < n; ++i)
        clipped[i] = widenFrame (x[i]);
    softCeilingBlock (reinterpret_cast<double*> (clipped), 2 * n, clipThreshold, clipExponent, clipInverseExponent);
    for (int i = 0; i < n; ++i)
        x[i] = narrowFrame (clipped[i]);
    {
        std::array<SectionPair, maxEmphasisSections> deEmphasis { SectionPair::of (l.deEmphasis[0], r.deEmphasis[0]),
                                                                  SectionPair::of (l.deEmphasis[1], r.deEmphasis[1]) };
        // The de-emphasis count matches the emphasis count of the same design, so each emphasis
        // section has its inverse.
        if (emphasisCount == 2)
            runPipelined (n, inPlace (deEmphasis[0], x), inPlace (deEmphasis[1], x));
        else if (emphasisCount == 1)
            runPipelined (n, inPlace (deEmphasis[0], x));
        for (const auto& section : deEmphasis)
            section.storeState();
    }

    // Bypassed, the machine keeps running on and lets the input through untouched.
    if (bypass)
        return;
    for (int i = 0; i < n; ++i)
    {
        left[i] = x[i][0];
        right[i] = x[i][1];
    }
}

// Every chunk's cascades keep their states in registers where AVX-512's 32 of them are there to hold them.
void TapeModule::process (float* left, float* right, int numSamples) noexcept
{
    // While off, the buffers stay untouched and no state advances.
    if (! on)
        return;
    runCloned (simdPath, [&] () DREVELRY_INLINE_BODY {
        // Example: 300 samples run as chunks of 128, 128 and 44.
        for (int start = 0; start < numSamples; start += chunkLength)
            processChunk (left + start, right + start, std::min (chunkLength, numSamples - start));
    });
}

} // namespace drevelry
