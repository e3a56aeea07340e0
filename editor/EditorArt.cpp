/*
 * Builds the shapes and colours the editor draws: the two slot openings from tables of outline
 * numbers, four smoke curls, the lever handle and its plate, the slice in a slot, and the bypass
 * icon. Shapes are traced in the art frame or in a face's own frame and carried into the 1200 x
 * 900 design space with the transforms from EditorArt.h; the lip and the slice shapes are left in
 * their own frames. heat turns a lever value into a heat amount and sliceColour turns that amount
 * into a per-flavour colour.
 */
#include "editor/EditorArt.h"

namespace editorArt
{
namespace
{
using juce::AffineTransform;
using juce::Path;

// The move plus four line/quadratic pairs: 2 + 4 x (2 + 4) = 26 numbers, which is exactly the size
// of each table.
constexpr int slotOutlineSteps = 9;

// A slot opening: a long rounded parallelogram traced as M L Q L Q L Q L Q Z, numbers in that
// order. Fewer steps give an open part of the outline.
Path slotOutline (const std::array<float, 26>& n, int steps)
{
    Path path;
    path.startNewSubPath (n[0], n[1]);
    // Index of the next unread number. With steps = 3, step 1 draws a line from n[2], n[3] and
    // step 2 a quadratic from n[4] to n[7].
    size_t i = 2;
    for (int step = 1; step < steps; ++step)
    {
        if (step % 2 == 1)
        {
            path.lineTo (n[i], n[i + 1]);
            i += 2;
        }
        else
        {
            path.quadraticTo (n[i], n[i + 1], n[i + 2], n[i + 3]);
            i += 4;
        }
    }
    // Only the full nine-step outline is closed; any shorter one stays an open path.
    if (steps == slotOutlineSteps)
        path.closeSubPath();
    return path;
}

const std::array<float, 26>& slotNumbers (bool front)
{
    // The first and last pairs are the same point, so the last quadratic ends where the outline
    // started.
    static const std::array<float, 26> frontSlot { 243.6f, 397.5f, 484.6f, 497.7f, 493.8f, 501.5f, 502.8f,
                                                   497.1f, 530.4f, 483.5f, 539.4f, 479.1f, 530.2f, 475.3f,
                                                   289.2f, 375.1f, 280.0f, 371.3f, 271.0f, 375.7f, 243.4f,
                                                   389.3f, 234.4f, 393.7f, 243.6f, 397.5f };
    static const std::array<float, 26> backSlot { 343.9f, 348.2f, 584.9f, 448.4f, 594.1f, 452.2f, 603.1f,
                                                  447.8f, 630.7f, 434.2f, 639.7f, 429.8f, 630.5f, 426.0f,
                                                  389.5f, 325.8f, 380.3f, 322.0f, 371.3f, 326.4f, 343.7f,
                                                  340.0f, 334.7f, 344.4f, 343.9f, 348.2f };
    // Function-local statics, so the returned reference stays valid after the call.
    return front ? frontSlot : backSlot;
}

struct SmokeCurl
{
    // These drive the first two cubics of makeSmokePath: the start at (13, g), control points (p,
    // q) and (r, s) to (7, u), then (f, e) and (f + 2, d) to (0, 30), where the spiral begins.
    float g, p, q, r, s, u, f, e, d; // tail shape
    float size, x, y;                // placement in the art frame
};

// Each curl is scaled by size and its origin moved to (x, y) before artTransform.
constexpr std::array<SmokeCurl, 4> smokeCurls { {
    { 83, 27, 68, 1, 60, 47, 11, 39, 38, 1.05f, 428, 262 },
    { 116, 28, 96, 0, 86, 66, 12, 50, 44, 0.76f, 513, 296 },
    { 146, 28, 120, 0, 108, 82, 12, 58, 48, 0.52f, 594, 340 },
    { 89, 27, 74, 1, 64, 50, 11, 40, 39, 0.70f, 452, 160 },
} };
} // namespace

// Buttons stacked 74 apart, each 58 high: index 0 starts at y 284, index 1 at 358.
juce::Rectangle<int> flavourButtonArea (int index) { return { 55, 284 + 74 * index, 288, 58 }; }

juce::Path frontButtonPath (const juce::Rectangle<float>& circle)
{
    Path path;
    path.addEllipse (circle);
    path.applyTransform (frontFaceTransform);
    return path;
}

juce::Path makeSlotPath (bool front)
{
    auto path = slotOutline (slotNumbers (front), slotOutlineSteps);
    path.applyTransform (artTransform);
    return path;
}

juce::Path makeSlotLipPath (bool front) { return slotOutline (slotNumbers (front), 3); }

juce::Path makeSmokePath (int curl)
{
    const auto& c = smokeCurls[(size_t) curl];
    Path path;
    path.startNewSubPath (13.0f, c.g);
    path.cubicTo (c.p, c.q, c.r, c.s, 7.0f, c.u);
    path.cubicTo (c.f, c.e, c.f + 2.0f, c.d, 0.0f, 30.0f);
    // The spiral the tail winds into: three shrinking turns around the frame's origin.
    path.cubicTo (-16.6f, 30.0f, -31.0f, 17.1f, -31.0f, 0.0f);
    path.cubicTo (-31.0f, -17.1f, -16.6f, -30.0f, 0.0f, -30.0f);
    path.cubicTo (16.6f, -30.0f, 28.0f, -15.5f, 28.0f, 0.0f);
    path.cubicTo (28.0f, 9.4f, 9.4f, 17.0f, 0.0f, 17.0f);
    path.cubicTo (-9.4f, 17.0f, -12.0f, 6.6f, -12.0f, 0.0f);
    path.cubicTo (-12.0f, -6.6f, -2.8f, -5.0f, 0.0f, -5.0f);
    // Matrix order is (m00, m01, m02, m10, m11, m12): a uniform scale by size plus a shift to (x,
    // y), then the art frame. Curl 0 is scaled by 1.05 with its spiral centre at (428, 262) before
    // artTransform.
    path.applyTransform (AffineTransform (c.size, 0.0f, c.x, 0.0f, c.size, c.y).followedBy (artTransform));
    return path;
}

float heat (float lever) noexcept
{
    if (lever < 0.0f)
        return 0.0f;
    // Negative levers give 0 and levers above 1 count as 1. Lever 0.4 gives 0.4 / 0.8 x 0.65 =
    // 0.325; lever 0.9 gives 0.65 + 0.1 / 0.2 x 0.35 = 0.825; both branches give 0.65 at 0.8.
    const auto e = std::min (lever, 1.0f);
    return e < 0.8f ? e / 0.8f * 0.65f : 0.65f + (e - 0.8f) / 0.2f * 0.35f;
}

juce::Colour sliceColour (int flavour, float h) noexcept
{
    // Clamped so an out-of-range flavour uses the first or last of the four table columns.
    const auto column = (size_t) juce::jlimit (0, 3, flavour);
    const auto light = sliceColourTable[0][column];
    const auto browned = sliceColourTable[1][column];
    const auto burnt = sliceColourTable[2][column];
    // Below 0.5 the colour moves from raw towards light, reaching 2 x 0.5 x 0.85 = 0.85 of the way
    // as h nears 0.5; from 0.5 to 0.8 it runs light to browned, then browned to burnt.
    if (h < 0.5f)
        return rawSliceColour.interpolatedWith (light, 2.0f * h * 0.85f);
    if (h < 0.8f)
        return light.interpolatedWith (browned, (h - 0.5f) / 0.3f);
    return browned.interpolatedWith (burnt, (h - 0.8f) / 0.2f);
}

juce::AffineTransform leverHandleTransform (float lever)
{
    // Upright, not sheared with the face: the handle stands out of the slot towards the viewer.
    const auto anchor = juce::Point<float> (leverSlotCentreU, leverTopV + leverTravel * lever).transformedBy (sideFaceTransform);
    // Moves the handle's point (32, 20) to the origin, turns it by -0.296706 rad (17 degrees),
    // scales it by 1.35 and puts it on the anchor; lever 0 anchors at v = 38, lever 1 at v = 218.
    return AffineTransform::translation (-32.0f, -20.0f)
        .followedBy (AffineTransform::rotation (-0.296706f))
        .followedBy (AffineTransform::scale (1.35f))
        .followedBy (AffineTransform::translation (anchor));
}

juce::Path makeLeverPlate (float x, float y, const juce::AffineTransform& handle)
{
    Path plate;
    plate.addRoundedRectangle (x, y, 53.7867f, 22.681f, 7.75f);
    // Turns the plate by -0.122173 rad (7 degrees) about its own corner (x, y), then carries it
    // with the handle.
    plate.applyTransform (AffineTransform::rotation (-0.122173f, x, y).followedBy (handle));
    return plate;
}

juce::Path makeSliceFace (float top)
{
    Path face;
    face.startNewSubPath (40.0f, 6.0f);
    face.lineTo (40.0f, top + 44.0f);
    // The top edge runs from x 40 to 240 through rounded shoulders at height top, dipping to top +
    // 16 at the centre x 140.
    face.quadraticTo (40.0f, top, 92.0f, top);
    face.quadraticTo (116.0f, top, 140.0f, top + 16.0f);
    face.quadraticTo (164.0f, top, 188.0f, top);
    face.quadraticTo (240.0f, top, 240.0f, top + 44.0f);
    face.lineTo (240.0f, 6.0f);
    face.closeSubPath();
    return face;
}

juce::Path makeSliceCrust (float top)
{
    Path crust;
    // Inset 10 on each side and 10 below the face's top, and never closed.
    crust.startNewSubPath (50.0f, 6.0f);
    crust.lineTo (50.0f, top + 46.0f);
    crust.quadraticTo (50.0f, top + 10.0f, 94.0f, top + 10.0f);
    crust.quadraticTo (118.0f, top + 10.0f, 140.0f, top + 26.0f);
    crust.quadraticTo (162.0f, top + 10.0f, 186.0f, top + 10.0f);
    crust.quadraticTo (230.0f, top + 10.0f, 230.0f, top + 46.0f);
    crust.lineTo (230.0f, 6.0f);
    return crust;
}

juce::Path bypassIconPath()
{
    Path icon;
    // Angles run clockwise from straight up; the ring leaves a gap at the top for the stem.
    icon.addCentredArc (bypassIconCentre.x, bypassIconCentre.y, bypassIconRadius, bypassIconRadius, 0.0f,
                        0.7382743f, 5.5449114f, true);
    // The stem runs from y 49.6, above the ring's top at 62.7 - 11 = 51.7, down to 61.4, just
    // short of the ring's centre.
    icon.startNewSubPath (51.0f, 49.6f);
    icon.lineTo (51.0f, 61.4f);
    return icon;
}
} // namespace editorArt
