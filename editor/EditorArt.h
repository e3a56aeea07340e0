#pragma once

#include <juce_graphics/juce_graphics.h>

#include "plugin/PresetModel.h"

#include <array>

// The geometry of the product's picture in its 1200 x 900 design space: where every control and
// moving shape sits, shared by the editor (painting and hit tests) and by the program that draws
// the background picture, so that the printed art and the live controls cannot drift apart.
namespace editorArt
{
inline constexpr int designWidth = 1200;
inline constexpr int designHeight = 900;

// From the appliance's drawing frame into the design space, and from each face's own frame.
inline const juce::AffineTransform artTransform { 1.12f, 0.0f, 337.6f, 0.0f, 1.12f, -72.4f };
inline const juce::AffineTransform frontFaceTransform =
    juce::AffineTransform (0.9233f, 0.0f, 168.2f, 0.3836f, 1.0f, 399.4f).followedBy (artTransform);
inline const juce::AffineTransform sideFaceTransform =
    juce::AffineTransform (0.8976f, 0.0f, 486.7f, -0.4409f, 1.0f, 531.8f).followedBy (artTransform);
inline const juce::AffineTransform backSliceTransform =
    juce::AffineTransform (0.9233f, 0.0f, 357.6f, 0.3836f, 1.0f, 337.3f).followedBy (artTransform);
inline const juce::AffineTransform frontSliceTransform =
    juce::AffineTransform (0.9233f, 0.0f, 257.3f, 0.3836f, 1.0f, 386.6f).followedBy (artTransform);

inline const juce::Colour colourEmber { 0xFFB03A30 };
inline const juce::Colour rawSliceColour { 0xFFF3E7C9 };
inline const juce::Colour selectedDotColour { 0xFFFFFDF6 };
inline const juce::Colour barHighlightColour { 0xFFFFCF78 };

// Slice colours per flavour (BUTTER, HONEY, JAM, CHARRED): light, browned, burnt.
inline const std::array<std::array<juce::Colour, 4>, 3> sliceColourTable { {
    { juce::Colour (0xFFEACB6E), juce::Colour (0xFFF0A122), juce::Colour (0xFFC25B66), juce::Colour (0xFF9A8C7C) },
    { juce::Colour (0xFFD9A845), juce::Colour (0xFFE08A0E), juce::Colour (0xFF9C3A4C), juce::Colour (0xFF5A5048) },
    { juce::Colour (0xFFA9772F), juce::Colour (0xFFB35F06), juce::Colour (0xFF5E2430), juce::Colour (0xFF2E2A26) },
} };

// Printed beside the flavour switch; the built-in presets carry the same names.
using ::flavourNames;

// Regions of the design space (x, y, width, height).
inline const juce::Rectangle<int> inputKnobArea { 55, 698, 112, 112 };
inline const juce::Rectangle<int> outputKnobArea { 211, 698, 112, 112 };
inline const juce::Rectangle<int> mixKnobArea { 414, 32, 48, 48 };
inline const juce::Rectangle<int> presetBarArea { 130, 44, 168, 36 };
inline const juce::Rectangle<int> presetUpArea { 298, 40, 34, 22 };
inline const juce::Rectangle<int> presetDownArea { 298, 62, 34, 22 };
inline const juce::Rectangle<int> windowSizeButtonArea { 1079, 45, 87, 33 };
inline const std::array<juce::Rectangle<int>, 3> osSegmentAreas { { { 537, 43, 62, 38 }, { 599, 43, 63, 38 }, { 662, 43, 63, 38 } } };
inline const juce::Rectangle<int> bypassIconArea { 28, 40, 46, 46 };
inline const juce::Rectangle<float> logoHotspot { 1012.93f, 40.8f, 49.57f, 36.0f };

juce::Rectangle<int> flavourButtonArea (int index);

inline const juce::Point<float> inputKnobCentre { 111.0f, 754.0f };
inline const juce::Point<float> outputKnobCentre { 267.0f, 754.0f };
inline const juce::Point<float> mixKnobCentre { 438.0f, 56.0f };
inline constexpr float knobPointerInner = 7.0f, knobPointerOuter = 32.7f;
inline constexpr float mixPointerInner = 8.0f, mixPointerOuter = 16.5f;
// Knob pointers sweep 240 degrees, from -120 (lowest) to +120 (highest), clockwise from up.
inline constexpr float knobSweepDegrees = 240.0f;

// Front-face frame: the BYPASS and EXTRA buttons and the EXTRA caption.
inline const juce::Rectangle<float> bypassButtonCircle { 49.0f, 173.0f, 34.0f, 34.0f };
inline const juce::Rectangle<float> extraButtonCircle { 159.0f, 173.0f, 34.0f, 34.0f };
inline const juce::Rectangle<float> extraCaptionArea { 116.0f, 216.0f, 120.0f, 22.0f };
// A button's circle on the front face, in the design space.
juce::Path frontButtonPath (const juce::Rectangle<float>& circle);

// Side-face frame: the lever slot and its scale. Slot coordinate v = leverTopV is RAW (lever 0),
// leverTopV + leverTravel is BURNT (lever 1).
inline const juce::Rectangle<float> leverSlot { 97.0f, 27.0f, 11.0f, 191.0f };
inline constexpr float leverSlotCentreU = 102.5f;
inline constexpr float leverTopV = 38.0f, leverTravel = 180.0f;

// The bypass icon: a power symbol at the top left.
inline const juce::Point<float> bypassIconCentre { 51.0f, 62.7f };
inline constexpr float bypassIconRadius = 11.0f;

// The openings of the two bread slots, in the design space.
juce::Path makeSlotPath (bool front);
// The first three steps of a slot's outline, the lip nearest the viewer, still in the art frame.
juce::Path makeSlotLipPath (bool front);
// Smoke curl 0..3, a tail rising from the appliance that winds into a spiral, in the design space.
juce::Path makeSmokePath (int curl);

// Lever value 0..1 to heat 0..1: the first 80 % of the lever brown the slices to 0.65, the rest burns.
float heat (float lever) noexcept;
juce::Colour sliceColour (int flavour, float heatAmount) noexcept;

// Where the lever handle's frame lands in the design space for a lever value.
juce::AffineTransform leverHandleTransform (float lever);
juce::Path makeLeverPlate (float x, float y, const juce::AffineTransform& handle);
// The part of the bread slice in a slot that shows, in the slice's own frame.
juce::Path makeSliceFace (float top);
juce::Path makeSliceCrust (float top);

juce::Path bypassIconPath();
} // namespace editorArt
