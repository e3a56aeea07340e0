/*
 * Checks how the editor paints, in two parts. First it tests the pure functions that give toasting
 * heat and slice colour. Then it takes rendered snapshots of a whole editor at the 1200 by 900
 * design size, where one image pixel is one design unit. Those tests change parameters, hover or
 * animation fields, or the parameter tree's state. They then sample single pixels or count dark
 * pixels, comparing colours with the shared palette within a small per-channel tolerance. The last
 * test reads the editor's image caches after a paint to check that they are sized in device
 * pixels.
 */
#include "EditorTestSupport.h"

#include "editor/EditorArt.h"

#include <functional>

namespace
{
using namespace quorler::editortest;
using juce::Colour;
using juce::Point;

TEST (EditorArt, HeatBrownsSlowlyThenBurns)
{
    // Heat climbs at 0.8125 per lever unit up to 0.8, so 0.4 gives 0.325 and 0.8 gives 0.65. It
    // then climbs at 1.75 per unit to reach 1 at full lever. Levers below 0 or above 1 clamp to 0
    // and 1.
    const std::pair<float, float> leverAndHeat[] {
        { -0.2f, 0.0f }, { 0.0f, 0.0f }, { 0.4f, 0.325f }, { 0.8f, 0.65f }, { 0.9f, 0.825f }, { 1.0f, 1.0f }, { 1.5f, 1.0f },
    };
    for (const auto& [lever, expected] : leverAndHeat)
        EXPECT_NEAR (editorArt::heat (lever), expected, 1e-6f) << lever;
}

TEST (EditorArt, SliceColours)
{
    struct Row
    {
        int flavour;
        float heat;
        juce::uint32 expected;
    };
    // Flavour indices are clamped into the table: 7 gets the last entry, and -2 gets the same
    // colour as flavour 0 at the same heat.
    const Row rows[] {
        { 0, 0.0f, 0xFFF3E7C9 },  // raw
        { 0, 0.8f, 0xFFD9A845 },  // browned exactly
        { 3, 1.0f, 0xFF2E2A26 },  // burnt
        { 1, 0.5f, 0xFFF0A122 },  // light: the jump from 85 % to all of it
        { 7, 0.8f, 0xFF5A5048 },  // flavours beyond the table use the last one
        { -2, 0.8f, 0xFFD9A845 },
    };
    for (const auto& row : rows)
        EXPECT_EQ (editorArt::sliceColour (row.flavour, row.heat).getARGB(), row.expected)
            << row.flavour << " at " << row.heat;
}

// Snapshots of the editor at the design size: one image pixel per design unit.
class EditorPicture : public EditorFixture
{
protected:
    // Each call takes a fresh snapshot, so any change made before the call is painted. Rounding
    // the design point to the nearest pixel matches only while the editor stays at 1200 by 900.
    Colour pixelAt (Point<float> design)
    {
        const auto image = editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f);
        return image.getPixelAt (juce::roundToInt (design.x), juce::roundToInt (design.y));
    }

    // Counts pixels darker than brightness 0.4 inside the half-open area; the tests use this to
    // tell whether a caption is drawn.
    int inkPixelsIn (juce::Rectangle<int> area)
    {
        const auto image = editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f);
        int count = 0;
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                count += image.getPixelAt (x, y).getBrightness() < 0.4f ? 1 : 0;
        return count;
    }
};

// Compares red, green and blue only, each within the tolerance, so alpha is ignored.
bool near (Colour a, Colour b, int tolerance = 2)
{
    return std::abs (a.getRed() - b.getRed()) <= tolerance && std::abs (a.getGreen() - b.getGreen()) <= tolerance
           && std::abs (a.getBlue() - b.getBlue()) <= tolerance;
}

TEST_F (EditorPicture, SelectorsShowTheirParameters)
{
    const Point<float> offTop { 568.0f, 46.0f }, fourXTop { 695.0f, 46.0f };
    const Point<float> butter { 300.0f, 300.0f }, jam { 300.0f, 450.0f };
    EXPECT_TRUE (near (pixelAt (offTop), colourAmber));
    EXPECT_FALSE (near (pixelAt (fourXTop), colourAmber));
    EXPECT_TRUE (near (pixelAt (butter), colourAmber));
    EXPECT_GT (inkPixelsIn ({ 537, 86, 62, 20 }), 0) << "the OFF caption";

    // Setting os and flavor to 2 moves the amber highlight from the OFF segment to the 4X one and
    // from butter to jam, and the OFF caption leaves no dark pixels.
    setPlain (processor, "os", 2);
    setPlain (processor, "flavor", 2);
    EXPECT_FALSE (near (pixelAt (offTop), colourAmber));
    EXPECT_TRUE (near (pixelAt (fourXTop), colourAmber));
    EXPECT_FALSE (near (pixelAt (butter), colourAmber));
    EXPECT_TRUE (near (pixelAt (jam), colourAmber));
    EXPECT_EQ (inkPixelsIn ({ 537, 86, 62, 20 }), 0);

    // Button geometry is given in front-face coordinates, so its centre goes through the same
    // transform to find its pixel in the snapshot.
    const auto extra = editorArt::extraButtonCircle.getCentre().transformedBy (editorArt::frontFaceTransform);
    EXPECT_FALSE (near (pixelAt (extra), colourAmber));
    setPlain (processor, "extra", 1);
    EXPECT_TRUE (near (pixelAt (extra), colourAmber));
}

TEST_F (EditorPicture, BypassVeilsAllButTheBypassControls)
{
    const Point<float> headerRule { 600.0f, 119.0f };
    const Point<float> iconRing { 40.2f, 62.7f }; // the bypass icon's leftmost stroke
    const auto button = editorArt::bypassButtonCircle.getCentre().transformedBy (editorArt::frontFaceTransform);
    const auto ember = editorArt::colourEmber;

    EXPECT_TRUE (near (pixelAt (headerRule), colourInk));
    EXPECT_TRUE (near (pixelAt (iconRing), ember, 12));
    // The icon stroke is ember whether or not bypass is on, while the button only turns ember once
    // bypass is set.
    EXPECT_FALSE (near (pixelAt (button), ember));

    setPlain (processor, "bypass", 1);
    // With bypass on, the veil shows as the header rule blended halfway from ink to cream.
    EXPECT_TRUE (near (pixelAt (headerRule), colourInk.interpolatedWith (colourCream, 0.5f), 3));
    EXPECT_TRUE (near (pixelAt (iconRing), ember, 12));
    EXPECT_TRUE (near (pixelAt (button), ember));
}

TEST_F (EditorPicture, LeverPlateInvitesTheFirstTouch)
{
    // A point on the front plate between the first two grip ridges.
    const auto plate = Point<float> (27.0f, 19.0f).transformedBy (editorArt::leverHandleTransform (0.5f));
    const auto warm = Colour (0xFFECDCBD);

    editor->animationTime = 0.0; // the pulse at its faintest: 0.1 of the way to amber
    EXPECT_TRUE (near (pixelAt (plate), colourCream.interpolatedWith (colourAmber, 0.1f)));
    editor->animationTime = 0.9; // and at its strongest: 0.5
    EXPECT_TRUE (near (pixelAt (plate), colourCream.interpolatedWith (colourAmber, 0.5f)));

    // Hover overrides the pulse with a fixed warm colour. Once hover is off and the tree's
    // leverTouched property is set, the plate is plain cream with no pulse.
    editor->leverHover = true;
    EXPECT_TRUE (near (pixelAt (plate), warm));

    editor->leverHover = false;
    processor.getParameterTree().state.setProperty ("leverTouched", "1", nullptr);
    EXPECT_TRUE (near (pixelAt (plate), colourCream));
}

TEST_F (EditorPicture, LogoIsCachedAtItsPixelSize)
{
    // The snapshot's paint is what fills the caches. At scale 1 the logo cache is 50 by 36 and the
    // background is as wide as the 1200-pixel window.
    editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f);
    EXPECT_EQ (editor->logoCache.getWidth(), 50);
    EXPECT_EQ (editor->logoCache.getHeight(), 36);
    EXPECT_EQ (editor->backgroundCache.getWidth(), 1200);

    // A 720-wide window on a display of scale 1.5: 0.9 pixels per design unit.
    editor->setSize (720, 540);
    editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.5f);
    // At 0.9 pixels per unit, 50 × 0.9 = 45 and 36 × 0.9 = 32.4 gives 32, and the 1200 by 900
    // background becomes 1080 by 810.
    EXPECT_EQ (editor->logoCache.getWidth(), 45);
    EXPECT_EQ (editor->logoCache.getHeight(), 32);
    EXPECT_EQ (editor->backgroundCache.getWidth(), 1080);
    EXPECT_EQ (editor->backgroundCache.getHeight(), 810);
}
} // namespace
