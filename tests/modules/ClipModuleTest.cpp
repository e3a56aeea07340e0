/*
 * Tests the clip stage. clipBlock runs one fresh ClipModule over a short signal and returns its
 * left channel. The cases compare that output against the closed-form Gold and V72 curves, and
 * check odd symmetry, silence, the zeroing of non-finite samples and a bound of one. Other cases
 * read the corner-matching cache that prepare fills only when the engine is oversampled, and feed
 * non-finite dry samples to the depth blend. A final case drives a whole DrevelProcessor to show
 * that the wet depth is scaled by the intensity.
 */
#include <gtest/gtest.h>

#include "engine/DrevelProcessor.h"
#include "modules/ChainTestSignals.h"
#include "modules/clip/ClipModule.h"

#include <cmath>
#include <limits>

using namespace drevelry;
using namespace drevelry::test;

namespace
{
constexpr ClipType allTypes[] { ClipType::VCME, ClipType::Gold, ClipType::V72, ClipType::Iron, ClipType::Tape };

// Each call builds and prepares a new module, so no filter state leaks between cases. The right
// channel is a processed copy that is thrown away, and only the left channel is returned.
std::vector<float> clipBlock (ClipType type, std::vector<float> x, double rate = 44100.0, int factor = 1)
{
    ClipModule clip;
    clip.prepare (rate, 512, factor);
    auto right = x;
    float* channels[] { x.data(), right.data() };
    clip.process (channels, (int) x.size(), rate, (int) type);
    return x;
}
} // namespace

TEST (ClipModule, StaticCurvesOfGoldAndV72)
{
    struct Case { ClipType type; float x; double y; };
    // The V72 reference for input 0.5 implies a 1.025 pre-gain (0.5 × 1.025 = 0.5125) ahead of the
    // soft limit x / (1 + (x/0.88)^6)^(1/6). That limit tends to 0.88 as the input grows, which
    // the 1e20 case checks.
    const double v72At05 = 0.5125 / std::pow (1.0 + std::pow (0.5125 / 0.88, 6.0), 1.0 / 6.0);
    // Gold is linear up to a magnitude of 0.7, then rises as 0.7 + 0.3(1 − exp(−(|x| − 0.7)/0.3)).
    // At x = 1 the exponent is −1, and huge inputs approach 1.0.
    const Case cases[] {
        { ClipType::Gold, 0.3f, 0.3 }, { ClipType::Gold, 0.7f, 0.7 }, { ClipType::Gold, -0.65f, -0.65 },
        { ClipType::Gold, 1.0f, 0.7 + 0.3 * (1.0 - std::exp (-1.0)) },
        { ClipType::Gold, -1.0f, -(0.7 + 0.3 * (1.0 - std::exp (-1.0))) },
        { ClipType::Gold, 1e20f, 1.0 },
        { ClipType::V72, 0.5f, v72At05 }, { ClipType::V72, -0.5f, -v72At05 }, { ClipType::V72, 0.0f, 0.0 },
        { ClipType::V72, 1e20f, 0.88 },
    };
    for (const auto& c : cases)
        EXPECT_NEAR (clipBlock (c.type, { c.x })[0], c.y, 1e-6) << (int) c.type << " at " << c.x;
    // Pinning the reference formulas to plain numbers (about 0.5092 and 0.8896) catches a typo in
    // the expected expressions themselves.
    EXPECT_NEAR (v72At05, 0.5092, 1e-4);
    EXPECT_NEAR (0.7 + 0.3 * (1.0 - std::exp (-1.0)), 0.8896, 1e-4);
}

TEST (ClipModule, EveryFlavourButVcmeIsOddAndSilenceStaysSilent)
{
    // Scaling the noise by three pushes every flavour well past its knee, so symmetry and bounds
    // are tested in the nonlinear region.
    auto x = noise (3000, 41);
    for (auto& v : x)
        v *= 3.0f;
    std::vector<float> negated (x.size());
    std::transform (x.begin(), x.end(), negated.begin(), [] (float v) { return -v; });

    for (ClipType type : allTypes)
    {
        const auto y = clipBlock (type, x), yNegated = clipBlock (type, negated);
        bool odd = true;
        for (size_t i = 0; i < y.size(); ++i)
            odd = odd && yNegated[i] == -y[i];
        // VCME is the one flavour expected to break odd symmetry.
        EXPECT_EQ (odd, type != ClipType::VCME) << (int) type;
        EXPECT_EQ (clipBlock (type, std::vector<float> (100, 0.0f)), std::vector<float> (100, 0.0f)) << (int) type;
        for (float v : y)
            ASSERT_LE (std::abs (v), 1.0f) << (int) type;
    }
}

TEST (ClipModule, NonFiniteSamplesBecomeSilence)
{
    for (ClipType type : allTypes)
    {
        const auto y = clipBlock (type, { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                                          -std::numeric_limits<float>::infinity() });
        EXPECT_EQ (y, std::vector<float> (3, 0.0f)) << (int) type;
    }
}

TEST (ClipModule, CornersAreMatchedOnlyInAnOversampledEngine)
{
    ClipModule atHostRate;
    atHostRate.prepare (48000.0, 512, 1);
    // At factor 1, prepare matches no corners and leaves baseRate at zero.
    EXPECT_EQ (atHostRate.matchCount, 0);
    EXPECT_EQ (atHostRate.baseRate, 0.0);

    for (int factor : { 2, 4 })
    {
        // The host rate is fixed at 44100, so the engine rate is 88200 or 176400.
        const double base = 44100.0, rate = base * factor;
        ClipModule clip;
        clip.prepare (rate, 512, factor);
        ASSERT_EQ (clip.matchCount, 4);
        const float corners[] { 2800.0f, 300.0f, 16000.0f, 7000.0f };
        for (int i = 0; i < 4; ++i)
        {
            const auto& entry = clip.matchCache[(size_t) i];
            EXPECT_EQ (entry.cornerHz, corners[i]);
            EXPECT_EQ (entry.baseRate, base);
            EXPECT_EQ (entry.engineRate, rate);
            // The match answers more like the host-rate filter than the plain corner would.
            EXPECT_LT (ClipModule::designFilter (std::log (entry.matchedHz), corners[i], base, rate),
                       ClipModule::designFilter (std::log (corners[i]), corners[i], base, rate)) << corners[i];
            // Asking designFilters for a corner that is already cached returns the stored match
            // exactly. The count check after the loop shows that these lookups add no entries.
            EXPECT_EQ (clip.designFilters (corners[i], base, rate), entry.matchedHz);
        }
        EXPECT_EQ (clip.matchCount, 4);
    }
}

TEST (ClipModule, DepthBlendNeverPassesNonFiniteValues)
{
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    // Depths include NaN and a negative value outside [0, 1], as well as the edges.
    for (float depth : { 0.0f, 0.25f, 0.999f, nan, -1.0f })
    {
        std::vector<float> wetLeft { 0.5f, 0.0f, 0.0f, 0.2f }, wetRight { 0.0f, 0.0f, 0.1f, -0.3f };
        // Dry samples carry NaN, ±inf and 1e30, while wet samples are finite. blendDepth writes
        // into wet in place, and every result must be finite.
        const std::vector<float> dryLeft { 1.0f, nan, inf, -inf }, dryRight { -inf, 0.4f, nan, 1e30f };
        float* wet[] { wetLeft.data(), wetRight.data() };
        const float* dry[] { dryLeft.data(), dryRight.data() };
        ClipModule::blendDepth (wet, dry, 4, depth);
        EXPECT_TRUE (allFinite (wetLeft)) << depth;
        EXPECT_TRUE (allFinite (wetRight)) << depth;
    }
}

// The engine scales the depth by the intensity as each block starts.
TEST (ClipEngine, DepthFollowsTheIntensity)
{
    struct Case { float depth, intensity; };
    for (const auto& c : { Case { 0.5f, 0.5f }, Case { 1.0f, 0.3f }, Case { 0.6f, 1.0f }, Case { 1.0f, 1.0f } })
    {
        // The engine is built with only the CLIP module bit and no extra models.
        DrevelProcessor engine ((int) moduleBit (CLIP), 0);
        setParameter (engine, "clip_on", 1.0f);
        setParameter (engine, "clip_type", (float) ClipType::Gold);
        setParameter (engine, "clip_depth", c.depth);
        setParameter (engine, "intensity", c.intensity);
        engine.prepareToPlay (44100.0, 64);
        const std::vector<float> in (256, 0.95f);
        const auto out = runEngine (engine, in, in, 64);
        // 0.95 sits 0.25 above Gold's knee, so the curve gives 0.7 + 0.3(1 − exp(−0.833)), which
        // is about 0.8696.
        const double clipped = 0.7 + 0.3 * (1.0 - std::exp (-0.25 / 0.3));
        // The blend is dry + (wet − dry) × depth × intensity. For depth 0.5 and intensity 0.5:
        // 0.95 − 0.0804 × 0.25 ≈ 0.9299.
        const double expected = 0.95 + (clipped - 0.95) * c.depth * c.intensity;
        // Only the last of 256 samples, after four 64-sample blocks, is checked, so the constant
        // input has settled.
        EXPECT_NEAR (out[0].back(), expected, 1e-5) << c.depth << " " << c.intensity;
    }
}
