/*
 * Checks that every module recursion with an AVX-512 clone gives exactly the same output on the
 * AVX-512 path as on the portable path. Each case builds a fresh module, sets its path and feeds
 * it the same deterministic stereo hit-and-silence signal through runBlocks, so any difference can
 * only come from the path. The test runs every case twice, once per path, and compares all samples
 * of both channels. It also checks that the portable output differs from the untouched input, so a
 * case that passes audio through unchanged cannot pass.
 */
#include <gtest/gtest.h>

#include "modules/ChainTestSignals.h"
#include "modules/clip/ClipModule.h"
#include "modules/color/ColorModule.h"
#include "modules/corvaneq/CorvanEqModule.h"
#include "modules/echobuss/EchoBussModule.h"
#include "modules/harmonics/HarmonicsModule.h"
#include "modules/punch/PunchModule.h"
#include "modules/filter/StereoLadder.h"
#include "modules/texture/TextureModule.h"
#include "modules/tone/ToneModule.h"
#include "modules/vulf/VulfModule.h"
#include "modules/width/WidthModule.h"

#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

using namespace drevelry;
using namespace drevelry::test;

namespace
{
// Every case except the clip runs at this rate, and runBlocks uses it as the signal length, giving
// one second of samples.
constexpr double rate = 48000.0;

// Hits of decaying noise up to twice full scale, each followed by digital silence long enough to clear
// the detectors, so that every branch of the recursions runs.
std::vector<float> hitsAndSilence (int n, uint32_t seed)
{
    // The noise is reseeded for each call, so two calls with the same seed give the same signal;
    // the test's last check relies on this to rebuild the unprocessed left input.
    auto out = noise (n, seed);
    // One hit cycle is 48000 * 0.12 = 5760 samples, or 120 ms.
    const int period = (int) (rate * 0.12);
    for (int i = 0; i < n; ++i)
    {
        // Integer arithmetic gives 5760 * 3 / 4 = 4320 samples (90 ms) of decaying noise with an
        // exp(-t / 960) envelope, a 20 ms time constant, then 1440 samples (30 ms) of exact zeros.
        const int t = i % period;
        out[(size_t) i] = t < period * 3 / 4 ? (float) (out[(size_t) i] * 2.0 * std::exp (-t / (rate * 0.02))) : 0.0f;
    }
    return out;
}

struct Stereo
{
    std::vector<float> left, right;
    // The defaulted comparison compares both vectors sample by sample with float equality, so a
    // single differing sample fails the case.
    bool operator== (const Stereo&) const = default;
};

struct CloneCase
{
    // Passed to SCOPED_TRACE so a failure names the module and its setting.
    std::string name;
    // Runs the module over the test signal in blocks of 512 with its per-sample code on the given path.
    std::function<Stereo (SimdPath)> run;
};

// Calls the block callback in place on two channels, so the returned Stereo holds the processed
// audio, not the input.
template <typename Process>
Stereo runBlocks (Process&& process)
{
    // 48000 samples are 93 full blocks of 512 plus a last block of 48000 - 47616 = 384, so every
    // module also sees a block shorter than its prepared size.
    const int n = (int) rate;
    // Different seeds for the two channels give the modules a side signal as well as a mid.
    Stereo s { hitsAndSilence (n, 11), hitsAndSilence (n, 12) };
    for (int start = 0; start < n; start += 512)
        process (s.left.data() + start, s.right.data() + start, std::min (512, n - start));
    return s;
}

// Each lambda captures its setting by value and builds its module inside, so calling run twice
// starts both paths from the same freshly prepared state.
std::vector<CloneCase> cloneCases()
{
    std::vector<CloneCase> cases;
    struct PunchSetting
    {
        const char* name;
        float attack, sustain, clip;
    };
    // One setting with strong attack and full clip and one with strong sustain and no clip, so
    // both ends of the punch controls reach the clone.
    for (const auto& p : { PunchSetting { "PunchClipped", 0.9f, 0.2f, 1.0f }, PunchSetting { "PunchSustained", 0.1f, 0.9f, 0.0f } })
        cases.push_back ({ p.name, [p] (SimdPath path) {
                              PunchModule punch;
                              punch.prepare (rate, 512, 1);
                              punch.simdPath = path;
                              return runBlocks ([&] (float* l, float* r, int m) {
                                  float* channels[] { l, r };
                                  punch.process (channels, m, p.attack, p.sustain, p.clip);
                              });
                          } });
    // The loop walks the integer values from VCME through Tape, so it covers every type only while
    // those enumerators are contiguous; the case name carries the integer.
    for (int type = (int) ClipType::VCME; type <= (int) ClipType::Tape; ++type)
        cases.push_back ({ "Clip type " + std::to_string (type), [type] (SimdPath path) {
                              ClipModule clip;
                              // The clip is prepared for and told twice the base rate, while
                              // runBlocks still hands it blocks of at most 512 samples at that
                              // rate.
                              clip.prepare (2.0 * rate, 1024, 2);
                              clip.simdPath = path;
                              return runBlocks ([&] (float* l, float* r, int m) {
                                  float* channels[] { l, r };
                                  clip.process (channels, m, 2.0 * rate, type);
                              });
                          } });
    cases.push_back ({ "Tone", [] (SimdPath path) {
                          ToneModule tone;
                          tone.prepare (rate, 512, 1);
                          tone.simdPath = path;
                          // Parameters are applied once before any block is processed, so the
                          // whole run uses the same setting.
                          tone.update ({ true, 90.0f, 6.0f, 400.0f, -8.0f, 2500.0f, 5.0f, 9000.0f, -4.0f }, 1.0f);
                          return runBlocks ([&] (float* l, float* r, int m) { tone.process (l, r, m); });
                      } });
    cases.push_back ({ "Ladder", [] (SimdPath path) {
                          StereoLadder ladder;
                          ladder.prepare (rate);
                          ladder.setCutoffHz (900.0f);
                          // The ladder takes its path per call instead of through a simdPath
                          // member.
                          return runBlocks ([&] (float* l, float* r, int m) { ladder.process (l, r, m, path); });
                      } });
    // A voicing without and one with the transient attenuation.
    for (const float compression : { 0.32f, 0.58f })
        cases.push_back ({ "Vulf " + std::to_string (compression), [compression] (SimdPath path) {
                              VulfModule vulf;
                              vulf.prepare (rate, 512, 1);
                              vulf.simdPath = path;
                              vulf.update ({ compression, 0.75f }, 1.0f);
                              return runBlocks ([&] (float* l, float* r, int m) { vulf.process (l, r, m); });
                          } });
    for (const int phases : { 2, 4 })
        cases.push_back ({ "Ladder phases " + std::to_string (phases), [phases] (SimdPath path) {
                              // Four ladders are prepared with the same cutoff; processPhases
                              // receives the count of phases in use, 2 or 4.
                              std::array<StereoLadder, 4> ladders;
                              for (auto& ladder : ladders)
                              {
                                  ladder.prepare (rate);
                                  ladder.setCutoffHz (900.0f);
                              }
                              int phase = 0;
                              return runBlocks ([&] (float* l, float* r, int m) {
                                  StereoLadder::processPhases (ladders.data(), phases, phase, l, r, m, path);
                                  // The phase carries from block to block modulo the phase count;
                                  // with blocks of 512 and 384 samples, both multiples of 4, it
                                  // stays 0 throughout this run.
                                  phase = (phase + m) % phases;
                              });
                          } });
    cases.push_back ({ "Width Sixties", [] (SimdPath path) {
                          WidthModule width;
                          width.prepare (rate, 512, 1);
                          width.simdPath = path;
                          return runBlocks ([&] (float* l, float* r, int m) {
                              width.process (l, r, m, rate, 1.9f, (int) WidthMode::Sixties, 0.7f);
                          });
                      } });
    for (int type = (int) ColorType::Console; type <= (int) ColorType::Neve; ++type)
        cases.push_back ({ "Color type " + std::to_string (type), [type] (SimdPath path) {
                              // The colour processing is a static function over a
                              // value-initialised State, so the state is the only thing carried
                              // between blocks.
                              ColorModule::State state {};
                              return runBlocks ([&] (float* l, float* r, int m) {
                                  float* channels[] { l, r };
                                  ColorModule::process (state, channels, m, (float) rate, type, 0.8f, path);
                              });
                          } });
    cases.push_back ({ "Harmonics", [] (SimdPath path) {
                          HarmonicsModule harmonics;
                          harmonics.prepare (rate, 512, 1);
                          harmonics.simdPath = path;
                          harmonics.update ({ true, { 6.0f, 0.6f, 0.28f, 300.0, 1.15f } }, 1.0f);
                          // A ramp from 0 to 511 / 400, about 1.28, which passes 1 at index 400;
                          // every block reads the same buffer from its start, so the last block of
                          // 384 samples never reaches the entries above 383.
                          std::vector<float> intensity (512);
                          for (size_t i = 0; i < intensity.size(); ++i)
                              intensity[i] = (float) i / 400.0f;
                          return runBlocks ([&] (float* l, float* r, int m) { harmonics.process (l, r, m, intensity.data()); });
                      } });
    for (const float clip : { 0.6f, 1.0f })
        cases.push_back ({ "EchoBuss clip " + std::to_string (clip), [clip] (SimdPath path) {
                              EchoBussModule buss;
                              buss.prepare (rate, 512, 1);
                              buss.simdPath = path;
                              buss.update ({ 4.79f, 1.0f, clip, 0.7f }, 1.0f);
                              return runBlocks ([&] (float* l, float* r, int m) { buss.process (l, r, m); });
                          } });
    // Like the clip types, this range relies on the voices from Tube to Solid having contiguous
    // integer values.
    for (int voice = (int) CorvanVoice::Tube; voice <= (int) CorvanVoice::Solid; ++voice)
        cases.push_back ({ "CorvanEq voice " + std::to_string (voice), [voice] (SimdPath path) {
                              CorvanEqModule eq;
                              eq.prepare (rate, 512, 1);
                              eq.simdPath = path;
                              CorvanEqModule::Parameters p;
                              p.voice = voice;
                              p.lowDb = 3.8f;
                              p.midDb = -2.7f;
                              p.highDb = 12.0f;
                              eq.update (p, 1.0f);
                              return runBlocks ([&] (float* l, float* r, int m) { eq.process (l, r, m); });
                          } });
    // Three crush and vintage pairs, one of them with crush at zero.
    for (const TextureModule::Parameters t : { TextureModule::Parameters { 0.6f, 1.87f }, TextureModule::Parameters { 0.0f, 1.27f },
                                               TextureModule::Parameters { 0.65f, 1.0f } })
        cases.push_back ({ "Texture crush " + std::to_string (t.crush) + " vintage " + std::to_string (t.vintage),
                           [t] (SimdPath path) {
                               TextureModule::State state {};
                               return runBlocks ([&] (float* l, float* r, int m) {
                                   TextureModule::process (state, l, r, m, rate, t.crush, t.vintage, path);
                               });
                           } });
    return cases;
}
} // namespace

// The AVX-512 clone of each recursion must round as the portable one does, sample for sample.
TEST (WideClone, MatchesThePortablePathBitForBit)
{
    // Without AVX-512 the clone cannot run, so there is nothing to compare against.
    if (! cpuHasAvx512())
        GTEST_SKIP() << "no AVX-512 on this processor: only the portable path runs";
    for (const auto& c : cloneCases())
    {
        SCOPED_TRACE (c.name);
        // The portable run is the reference; the AVX-512 run must equal it in every sample of both
        // channels.
        const auto portable = c.run (SimdPath::portable);
        EXPECT_TRUE (c.run (SimdPath::avx512) == portable);
        // Guards against a case whose module leaves the signal untouched, which would make the
        // equality trivially true.
        EXPECT_NE (portable.left, hitsAndSilence ((int) rate, 11));
    }
}
