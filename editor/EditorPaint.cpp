/*
 * Draws the whole editor on each paint from parameter values read once at its start, together with
 * animationTime, meterLevel and the display values for the knob pointers. The background is drawn
 * first in physical pixels from a cached rescale. Everything after it is drawn in design units
 * under a scale transform, back to front, from the slot glow and the two slices up to the front
 * buttons. When bypass is on, a half-transparent cream veil covers the frame and the bypass
 * controls are drawn again above it. The background and logo caches are rebuilt only when their
 * pixel size changes.
 */
#include "editor/EditorArt.h"
#include "editor/QuorlerEditor.h"

#include <cmath>

namespace
{
using juce::AffineTransform;
using juce::Colour;
using juce::Path;
using juce::PathStrokeType;
using namespace editorArt;

// The lever plate while hovered or dragged.
const Colour& colourCreamWarm()
{
    // Twenty-two percent of the way from cream to amber, computed once.
    static const auto colour = colourCream.interpolatedWith (colourAmber, 0.22f);
    return colour;
}

// rounded gives curved joints and round ends for outlines and pointers; plain gives mitred corners
// and flat ends for the lever plates and their edges.
PathStrokeType rounded (float thickness) { return { thickness, PathStrokeType::curved, PathStrokeType::rounded }; }
PathStrokeType plain (float thickness) { return { thickness, PathStrokeType::mitered, PathStrokeType::butt }; }

// Puts one segment in a Path so it can take any PathStrokeType and be drawn through a transform.
void strokeLine (juce::Graphics& g, juce::Line<float> line, const PathStrokeType& stroke,
                 const AffineTransform& transform = {})
{
    Path path;
    path.addLineSegment (line, 0.0f);
    g.strokePath (path, stroke, transform);
}

// A pointer along the knob's radius; positions 0..1 sweep from -120 to +120 degrees from up.
void drawKnobPointer (juce::Graphics& g, juce::Point<float> centre, float position, float inner, float outer,
                      float thickness)
{
    // The angle is clockwise from straight up: sine gives x and minus cosine gives y because
    // screen y grows downward. Position 0.5 always gives angle 0, pointing straight up.
    const auto a = juce::degreesToRadians (position * knobSweepDegrees - knobSweepDegrees / 2);
    const juce::Point<float> direction (std::sin (a), -std::cos (a));
    g.setColour (colourInk);
    strokeLine (g, { centre + direction * inner, centre + direction * outer }, rounded (thickness));
}

// Lip paths are in art coordinates, so they are stroked through artTransform.
void strokeSlotLip (juce::Graphics& g, const Path& lip)
{
    g.setColour (colourInk);
    g.strokePath (lip, rounded (3.0f), artTransform);
}

// Steps down by halves before the last resize so that a large picture stays sharp when small.
juce::Image scaledCopy (juce::Image source, int width, int height)
{
    // Halving 2400x1600 towards 500x300 gives 1200x800 and then 600x400, after which one resize
    // finishes; the loop stops as soon as either side would fall below twice its target.
    while (source.getWidth() >= 2 * width && source.getHeight() >= 2 * height)
        source = source.rescaled (source.getWidth() / 2, source.getHeight() / 2, juce::Graphics::highResamplingQuality);
    return source.rescaled (width, height, juce::Graphics::highResamplingQuality);
}

// One smoke wisp: the heat at which it appears, how long one rise lasts, and how far its cycle is
// offset from the others.
struct SmokeTiming
{
    float threshold, periodSeconds, phaseSeconds;
};

// Indexed in step with smokePaths: paint reads entry i for path i, so this array needs at least as
// many entries as there are smoke paths.
constexpr std::array<SmokeTiming, 4> smokeTimings { { { 0.12f, 2.6f, 0.0f },
                                                      { 0.32f, 3.1f, 0.8f },
                                                      { 0.52f, 2.2f, 1.6f },
                                                      { 0.72f, 2.9f, 0.4f } } };
} // namespace

void QuorlerEditor::drawCachedBackground (juce::Graphics& g)
{
    // Without a loaded background image nothing is drawn here.
    if (! backgroundImage.isValid())
        return;
    // Called before paint adds the design scale, so the scale factor here covers only the display.
    // On a 2x display a 600x400 editor caches a 1200x800 image, and drawing it scaled by 1/2 maps
    // it one to one onto screen pixels.
    const auto pixelScale = g.getInternalContext().getPhysicalPixelScaleFactor();
    const auto width = std::max (juce::roundToInt ((float) getWidth() * pixelScale), 1);
    const auto height = std::max (juce::roundToInt ((float) getHeight() * pixelScale), 1);
    // Rescaling only when the size changes keeps the slow resample out of ordinary repaints.
    if (backgroundCache.getWidth() != width || backgroundCache.getHeight() != height)
        backgroundCache = scaledCopy (backgroundImage, width, height);
    g.drawImageTransformed (backgroundCache, AffineTransform::scale (1.0f / pixelScale));
}

void QuorlerEditor::drawSlice (juce::Graphics& g, const AffineTransform& slice, float rise, float pop, Colour colour) const
{
    // The face is built from the top value -(rise + pop) and mapped by the slot's transform. The
    // back slice passes rise 12, so at the same pop it stands 12 units higher than the front one.
    const auto top = -(rise + pop);
    auto face = makeSliceFace (top);
    face.applyTransform (slice);
    // The slice's thickness: the same face set back towards the slot's far side.
    auto back = face;
    // The back copy is drawn first so the face covers it; the crust line is drawn last, at 40%
    // ink.
    back.applyTransform (AffineTransform::translation (9.6f, -7.7f));

    g.setColour (colour.darker (0.18f));
    g.fillPath (back);
    g.setColour (colourInk);
    g.strokePath (back, rounded (3.0f));
    g.setColour (colour);
    g.fillPath (face);
    g.setColour (colourInk);
    g.strokePath (face, rounded (3.0f));

    g.setColour (colourInk.withAlpha (0.4f));
    g.strokePath (makeSliceCrust (top), rounded (1.75f), slice);
}

void QuorlerEditor::drawLever (juce::Graphics& g, float lever, bool bypassed) const
{
    // t is the lever's y in the slot, the same mapping that leverValueForSlot inverts. The bar
    // runs from the slot's top down to it and has zero height when t lies above the slot.
    const auto t = leverTopV + leverTravel * lever;
    Path bar;
    bar.addRoundedRectangle (leverSlot.getX(), leverSlot.getY(), leverSlot.getWidth(), std::max (t - leverSlot.getY(), 0.0f),
                             5.5f);
    bar.applyTransform (sideFaceTransform);

    // The meter counts only while not bypassed. Below 0.04 the glow stroke is skipped, but the
    // fill still blends towards barHighlightColour by 0.85 times the meter.
    const auto meter = bypassed ? 0.0f : juce::jlimit (0.0f, 1.0f, meterLevel);
    if (meter > 0.04f)
    {
        g.setColour (colourAmber.withAlpha (0.35f * meter));
        g.strokePath (bar, plain (7.0f));
    }
    g.setColour (colourAmber.interpolatedWith (barHighlightColour, 0.85f * meter));
    g.fillPath (bar);

    const auto handle = leverHandleTransform (lever);
    // Back plate, its edge lines, then front plate and ridges, all through one handle transform,
    // so the parts move together with the lever value.
    const auto backPlate = makeLeverPlate (1.393f, 8.5798f, handle);
    g.setColour (colourCream);
    g.fillPath (backPlate);
    g.setColour (colourInk);
    g.strokePath (backPlate, plain (3.375f));

    for (const auto& edge : { juce::Line<float> (4.33f, 27.62f, 11.33f, 33.62f), juce::Line<float> (52.3f, 3.6f, 60.3f, 9.6f),
                              juce::Line<float> (3.29f, 10.59f, 10.29f, 15.59f) })
        strokeLine (g, edge, plain (1.62f), handle);

    const auto frontPlate = makeLeverPlate (7.1704f, 13.0937f, handle);
    auto plateColour = colourCream;
    // Warm while hovered or dragged; otherwise the pulse runs only while leverTouched reads "0",
    // and in every other case the plate is plain cream.
    if (leverHover || dragMode == DragMode::lever)
        plateColour = colourCreamWarm();
    else if (processor.getParameterTree().state.getProperty ("leverTouched").toString() == "0")
    {
        // A slow pulse that invites the first use of the lever; it stops once the lever is touched.
        const auto phase = (float) (std::fmod (animationTime, 1.8) / 1.8);
        plateColour = colourCream.interpolatedWith (
            colourAmber, (0.5f - 0.5f * std::cos (juce::MathConstants<float>::twoPi * phase)) * 0.4f + 0.1f);
    }
    g.setColour (plateColour);
    g.fillPath (frontPlate);
    g.setColour (colourInk);
    g.strokePath (frontPlate, plain (3.375f));

    for (const auto& ridge : { juce::Line<float> (21.78f, 24.96f, 20.2f, 11.72f), juce::Line<float> (34.27f, 23.43f, 32.7f, 10.19f),
                               juce::Line<float> (46.77f, 21.89f, 45.2f, 8.65f) })
        strokeLine (g, ridge, rounded (3.375f), handle);
}

void QuorlerEditor::drawLogo (juce::Graphics& g)
{
    // Cached at the hotspot's size in physical pixels and stretched into logoHotspot, which is
    // also the logo's click area in mouseDown.
    if (! overlayImage.isValid())
        return;
    // Called under paint's design scale, so k already includes the editor's scale, and the
    // hotspot's design size times k is its size in screen pixels.
    const auto k = g.getInternalContext().getPhysicalPixelScaleFactor();
    const auto width = std::max (juce::roundToInt (k * logoHotspot.getWidth()), 1);
    const auto height = std::max (juce::roundToInt (k * logoHotspot.getHeight()), 1);
    if (logoCache.getWidth() != width || logoCache.getHeight() != height)
        logoCache = scaledCopy (overlayImage, width, height);
    g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
    g.drawImage (logoCache, logoHotspot, juce::RectanglePlacement::stretchToFit);
}

void QuorlerEditor::paint (juce::Graphics& g)
{
    // Every parameter is read once here, so all parts of the frame agree on the same values.
    const auto lever = plainValue ("quorl");
    const auto h = heat (lever);
    const auto bypassed = plainValue ("bypass") > 0.5f;
    const auto extra = plainValue ("extra") > 0.5f;
    // Clamped after truncation so the indices always fall within the flavour buttons and
    // osSegmentAreas that they index below.
    const auto flavour = juce::jlimit (0, 3, (int) plainValue ("flavor"));
    const auto os = juce::jlimit (0, 2, (int) plainValue ("os"));
    const auto time = (float) animationTime;

    drawCachedBackground (g);
    // Coordinates from here on are design units.
    g.addTransform (AffineTransform::scale (scale));

    // The glow appears above heat 0.3 and reaches full strength at heat 1, with v running from 0
    // to 1 over that span. Without extra, heat 0.65 gives v 0.5, and alpha 0.425 times a factor
    // that swings between 0.84 and 1.16 with flicker and wobble.
    if (! bypassed && h > 0.3f)
    {
        const auto v = (h - 0.3f) / 0.7f;
        const auto flicker = extra ? std::sin (33.9f * time + 1.2f) * 0.1f : std::sin (17.3f * time + 1.2f) * 0.06f;
        const auto wobble = extra ? std::sin (14.7f * time) * 0.17f : std::sin (7.1f * time) * 0.1f;
        const auto gain = extra ? 0.95f : 0.85f;
        // With extra the colour reaches ember sooner: 1.6v + 0.25, capped at 1, is fully ember
        // from v about 0.47.
        const auto proportion = extra ? std::min (1.6f * v + 0.25f, 1.0f) : v;
        const auto alpha = juce::jlimit (0.0f, 1.0f, gain * v * (flicker + wobble + 1.0f));
        g.setColour (colourAmber.interpolatedWith (colourEmber, proportion).withAlpha (alpha));
        g.fillPath (frontSlotPath);
        g.fillPath (backSlotPath);
    }

    // pop runs from 100 at lever 0 down to 40 at lever 1.
    const auto pop = 100.0f - 60.0f * lever;
    // Under bypass the slices are coloured at heat 0.
    const auto sliceFill = sliceColour (flavour, bypassed ? 0.0f : h);
    // Back slice, its lip, front slice, its lip: each lip is drawn over the slice that stands in
    // it.
    drawSlice (g, backSliceTransform, 12.0f, pop, sliceFill);
    strokeSlotLip (g, makeSlotLipPath (false));
    drawSlice (g, frontSliceTransform, 0.0f, pop, sliceFill);
    strokeSlotLip (g, makeSlotLipPath (true));

    if (! bypassed)
    {
        for (size_t i = 0; i < smokePaths.size(); ++i)
        {
            const auto& timing = smokeTimings[i];
            // Each wisp fades in over 0.15 of heat above its threshold; heat 0.4 against threshold
            // 0.32 gives strength about 0.53. With extra every wisp uses the first and lowest
            // threshold, so they all appear together.
            const auto strength = (h - (extra ? smokeTimings[0].threshold : timing.threshold)) / 0.15f;
            if (strength < 0.0f)
                continue;
            const auto f = std::min (strength, 1.0f);
            if (f < 0.01f)
                continue;
            const auto period = timing.periodSeconds * (extra ? 0.75f : 1.0f);
            // tau is the wisp's place in its cycle, from 0 to 1; extra shortens every period by a
            // quarter.
            const auto tau = (float) (std::fmod ((double) timing.phaseSeconds + animationTime, (double) period) / period);
            // The envelope rises linearly over the first 15% of the cycle and falls back to 0 over
            // the rest.
            const auto envelope = tau < 0.15f ? tau / 0.15f : 1.0f - (tau - 0.15f) / 0.85f;
            const auto twoPi = juce::MathConstants<float>::twoPi;
            const auto sway = extra ? 4.0f * std::sin (twoPi * tau) + 1.2f * std::sin (twoPi * 5.1f * tau + (float) i)
                                    : 2.5f * std::sin (twoPi * tau);
            const auto rise = extra ? -34.0f : -26.0f;
            g.setColour (colourInk.withAlpha (f * (extra ? 0.6f : 0.55f) * envelope));
            // The wisp climbs by rise * tau, up to 26 units or 34 with extra, and drifts sideways
            // by sway.
            g.strokePath (smokePaths[i], rounded (extra ? 3.2f : 3.0f), AffineTransform::translation (sway, rise * tau));
        }
    }

    drawLever (g, lever, bypassed);

    for (int i = 0; i < (int) flavourNames.size(); ++i)
    {
        const auto area = flavourButtonArea (i).toFloat();
        const auto y = area.getY();
        // The selected flavour gets an amber rounded background, a dot and its name.
        if (i == flavour)
        {
            g.setColour (colourAmber);
            g.fillRoundedRectangle (area, 29.0f);
            g.setColour (selectedDotColour);
            g.fillEllipse (82.0f, y + 21.5f, 15.0f, 15.0f);
            g.setColour (colourInk);
            g.setFont (getUiFontTracked (25.0f, 2.4f));
            g.drawText (flavourNames[(size_t) i], juce::Rectangle<float> (123.0f, y, 216.0f, 58.0f),
                        juce::Justification::centredLeft, true);
        }
        else
        {
            // Hides the printed dot and shows the flavour's own browned colour in its place.
            g.setColour (colourCream);
            g.fillEllipse (83.62f, y + 20.7f, 17.0f, 17.0f);
            g.setColour (sliceColour (i, 0.8f));
            g.fillEllipse (84.62f, y + 21.7f, 15.0f, 15.0f);
        }
    }

    // Pointers follow displayInput, displayOutput and displayMix, not the parameter values read
    // above.
    drawKnobPointer (g, inputKnobCentre, displayInput, knobPointerInner, knobPointerOuter, 3.07f);
    drawKnobPointer (g, outputKnobCentre, displayOutput, knobPointerInner, knobPointerOuter, 3.07f);

    const auto bypassIcon = bypassIconPath();
    // Dimmed while bypassed; it is drawn again at full strength above the veil.
    g.setColour (bypassed ? colourEmber.withAlpha (0.4f) : colourEmber);
    g.strokePath (bypassIcon, rounded (3.75f));

    g.setColour (colourInk);
    g.setFont (getUiFontTracked (25.0f, 3.6f));
    // One line, squeezed horizontally down to 60% before it is cut short.
    g.drawFittedText (presetModel.currentName().toUpperCase(), presetBarArea, juce::Justification::centredLeft, 1, 0.6f);

    const auto& selectedSegment = osSegmentAreas[(size_t) os];
    g.setColour (colourAmber);
    // A corner radius of half the height gives the selected segment fully round ends.
    g.fillRoundedRectangle (selectedSegment.toFloat(), (float) selectedSegment.getHeight() / 2);
    g.setColour (colourInk);
    g.setFont (getUiFontTracked (21.0f, 1.6f));
    // Unselected, the OFF segment shows the printed OS label under the selector.
    if (os == 0)
        g.drawText ("OS", osSegmentAreas[0], juce::Justification::centred);
    g.drawText ("2X", osSegmentAreas[1], juce::Justification::centred);
    g.drawText ("4X", osSegmentAreas[2], juce::Justification::centred);
    // OFF appears only while oversampling is off.
    if (os == 0)
    {
        g.setFont (getUiFontSemiBold (17.0f, 2.2f));
        g.drawText ("OFF", juce::Rectangle<int> (537, 86, 62, 20), juce::Justification::centred);
    }

    drawKnobPointer (g, mixKnobCentre, displayMix, mixPointerInner, mixPointerOuter, 2.76f);

    const auto& sizeButton = windowSizeButtonArea;
    g.setColour (colourInk);
    g.fillRoundedRectangle (sizeButton.toFloat(), 8.0f);
    g.setColour (colourCream);
    g.setFont (getUiFontTracked (17.0f, 1.2f));
    // The version text fits into the leftmost 73 units; the arrow is a small downward triangle 12
    // units in from the right edge, centred on the button's middle.
    g.drawFittedText (juce::String (versionText).toUpperCase(), sizeButton.withWidth (73), juce::Justification::centred, 1);
    const auto arrowX = (float) (sizeButton.getRight() - 12);
    const auto middle = (float) (sizeButton.getY() + sizeButton.getHeight() / 2);
    Path arrow;
    arrow.addTriangle (arrowX - 4.0f, middle - 2.0f, arrowX + 4.0f, middle - 2.0f, arrowX, middle + 3.0f);
    g.fillPath (arrow);

    drawLogo (g);

    // The bypass button is filled only while bypassed and is not outlined here; the extra button
    // is filled when on and is always outlined.
    const auto bypassButton = frontButtonPath (bypassButtonCircle);
    if (bypassed)
    {
        g.setColour (colourEmber);
        g.fillPath (bypassButton);
    }
    const auto extraButton = frontButtonPath (extraButtonCircle);
    if (extra)
    {
        g.setColour (colourAmber);
        g.fillPath (extraButton);
    }
    g.setColour (colourInk);
    g.strokePath (extraButton, plain (3.0f));
    {
        // The caption is drawn on the sheared front face; the saved state drops that transform
        // again before the veil.
        juce::Graphics::ScopedSaveState frontFace (g);
        g.addTransform (frontFaceTransform);
        g.setFont (getUiFontTracked (19.0f, 1.4f));
        g.drawText ("EXTRA", extraCaptionArea, juce::Justification::centred, true);
    }

    if (bypassed)
    {
        g.setColour (colourCream.withAlpha (0.5f));
        // The veil covers the whole design area.
        g.fillRect (juce::Rectangle<float> ((float) designWidth, (float) designHeight));
        // Above the veil: the controls that turn bypass off again.
        g.setColour (colourEmber);
        g.strokePath (bypassIcon, rounded (3.75f));
        g.fillPath (bypassButton);
    }
}
