/*
 * Turns mouse events on the editor into parameter changes and menu calls, working in design units
 * found by dividing the pixel position by the editor's scale. mouseDown hit-tests in a fixed
 * order: size menu, logo, lever, knobs, flavour buttons, preset controls, oversampling segments,
 * then the front buttons. For the lever and the knobs it records dragMode, dragStartY and
 * dragStartValue and opens a change gesture. mouseDrag computes new values from that shared state,
 * and mouseUp closes the gesture through parameterIdForDrag before clearing dragMode, so the begin
 * and end of each drag pair through the same mode. Wheel moves and single clicks open and close
 * their own gestures.
 */
#include "editor/EditorArt.h"
#include "editor/QuorlerEditor.h"

namespace
{
using DragMode = QuorlerEditor::DragMode;

// One rotary control: the drag mode it starts, the parameter it drives, its hit area in design
// units, and how drag and wheel motion map onto its plain value.
struct KnobControl
{
    // Matched against dragMode by knobForDrag, so each entry needs a mode of its own.
    DragMode mode;
    const char* parameterId;
    juce::Rectangle<int> area;
    // Also used to normalise: a plain v becomes (v - low) / (high - low), so -12..12 maps 0 to
    // 0.5.
    float low, high;     // plain range
    // Input's range of 24 over 280 gives 0.08571429, so an upward drag of 140 units moves it by
    // 12; mix's range of 1 over 280 gives 0.0035714286.
    float dragPerUnit;   // per design unit of upward drag: the whole range over 280 units
    // Multiplied by the wheel's deltaY; on mix a deltaY of 0.5 moves the value by 0.125 before
    // clamping.
    float wheelStep;     // per unit of vertical wheel delta
};

// In hit-test order.
const std::array<KnobControl, 3>& knobControls()
{
    // Built once on first call, so references from here and pointers from knobAt and knobForDrag
    // stay valid for the rest of the program.
    static const std::array<KnobControl, 3> knobs { {
        { DragMode::input, "input", editorArt::inputKnobArea, -12.0f, 12.0f, 0.08571429f, 6.0f },
        { DragMode::output, "output", editorArt::outputKnobArea, -12.0f, 12.0f, 0.08571429f, 6.0f },
        { DragMode::mix, "mix", editorArt::mixKnobArea, 0.0f, 1.0f, 0.0035714286f, 0.25f },
    } };
    return knobs;
}

// Returns the first entry whose integer area holds the point, or null when none does.
const KnobControl* knobAt (juce::Point<int> design)
{
    for (const auto& knob : knobControls())
        if (knob.area.contains (design))
            return &knob;
    return nullptr;
}

// Null for DragMode::none and DragMode::lever, neither of which appears in the table, so a null
// result also tells callers the drag is not a knob drag.
const KnobControl* knobForDrag (DragMode mode)
{
    for (const auto& knob : knobControls())
        if (knob.mode == mode)
            return &knob;
    return nullptr;
}

constexpr float fineDragFactor = 0.2f;
constexpr float fineWheelFactor = 0.25f;
constexpr float leverWheelStep = 0.1f;

// Maps a y in the slot's flat coordinates to a lever value: leverTopV gives 0 and leverTopV +
// leverTravel gives 1. Points beyond give values outside 0..1, which setLever clamps.
float leverValueForSlot (float v) { return (v - editorArt::leverTopV) / editorArt::leverTravel; }

// Where a click on a front-face button lands: the bounds of the sheared circle itself (the framework's
// path bounds, which take in the curves' control points), grown so that a near miss still counts.
juce::Rectangle<float> frontButtonRegion (const juce::Rectangle<float>& circle, float grow)
{
    return editorArt::frontButtonPath (circle).getBounds().expanded (grow);
}

const juce::Rectangle<float>& bypassButtonRegion()
{
    // Computed on first use and kept. A near miss counts within 8 design units for bypass and 10
    // for extra.
    static const auto region = frontButtonRegion (editorArt::bypassButtonCircle, 8.0f);
    return region;
}

const juce::Rectangle<float>& extraButtonRegion()
{
    static const auto region = frontButtonRegion (editorArt::extraButtonCircle, 10.0f);
    return region;
}

// A closed hand seen from above, for dragging the lever.
const juce::MouseCursor& grabCursor()
{
    // Drawn once into a 48x48 image under a 2x transform, so the shapes below are laid out on a
    // 24-unit grid, then handed over with a scale factor of 2 so it shows at half the image's
    // pixel size.
    static const juce::MouseCursor cursor = []
    {
        juce::Image image (juce::Image::ARGB, 48, 48, true);
        {
            // Scoped so all drawing is finished before the image is wrapped in the cursor.
            juce::Graphics g (image);
            g.addTransform (juce::AffineTransform::scale (2.0f));
            juce::Path hand;
            // Palm, four knuckles and thumb go into one path, so a single fill and stroke outline
            // them together.
            hand.addRoundedRectangle (5.0f, 9.5f, 14.5f, 11.0f, 4.0f);
            for (int i = 0; i < 4; ++i)
                hand.addEllipse (5.2f + 3.4f * (float) i, 7.2f, 4.0f, 4.6f);
            hand.addRoundedRectangle (3.2f, 12.5f, 5.0f, 6.0f, 2.4f);
            g.setColour (juce::Colours::white);
            g.fillPath (hand);
            g.setColour (juce::Colours::black);
            g.strokePath (hand, juce::PathStrokeType (1.2f));
            g.setColour (juce::Colours::white);
            // Refilling the palm's inside hides the outline of the knuckles and thumb where they
            // overlap it; the three lines that follow mark the gaps between fingers.
            g.fillRoundedRectangle (6.0f, 11.0f, 12.5f, 8.8f, 3.2f);
            g.setColour (juce::Colours::black);
            for (int i = 1; i < 4; ++i)
                g.drawLine (5.2f + 3.4f * (float) i, 9.2f, 5.2f + 3.4f * (float) i, 12.2f, 0.9f);
        }
        return juce::MouseCursor (image, 12, 13, 2.0f);
    }();
    return cursor;
}
} // namespace

// Divides by scale, the editor's pixels per design unit: at scale 1.5 a pointer at (300, 150)
// lands on (200, 100).
juce::Point<float> QuorlerEditor::designPosition (const juce::MouseEvent& event) const noexcept
{
    // From the event's whole-pixel position, so that a click lands on the same design point however
    // finely the platform reports the pointer.
    return event.getPosition().toFloat() / scale;
}

juce::Point<int> QuorlerEditor::designPoint (const juce::MouseEvent& event) const noexcept
{
    // Rounded to whole design units for the integer hit areas.
    return designPosition (event).roundToInt();
}

// Names the parameter that a drag in this mode is changing, so mouseUp can close its gesture; null
// for DragMode::none.
const char* QuorlerEditor::parameterIdForDrag (DragMode mode)
{
    if (mode == DragMode::lever)
        return "quorl";
    const auto* knob = knobForDrag (mode);
    return knob != nullptr ? knob->parameterId : nullptr;
}

std::optional<float> QuorlerEditor::hitTestLeverTrack (juce::Point<float> design) const
{
    // Undoes the side face's transform so the test runs on a fixed rectangle in the slot's flat
    // coordinates; the y returned there is what leverValueForSlot turns into a value.
    const auto slot = design.transformedBy (editorArt::sideFaceTransform.inverted());
    if (slot.x > 40.0f && slot.x < 150.0f && slot.y > 8.0f && slot.y < 252.0f)
        return slot.y;
    return std::nullopt;
}

bool QuorlerEditor::hitTestLever (juce::Point<float> design) const
{
    // Failing the track, the handle is tested where it currently sits: a 62 by 40 rectangle mapped
    // by the handle transform, taken as its bounding box and grown by 10 units. quorl is clamped
    // so the handle is placed within its travel.
    if (hitTestLeverTrack (design))
        return true;
    const auto handle = editorArt::leverHandleTransform (juce::jlimit (0.0f, 1.0f, plainValue ("quorl")));
    return juce::Rectangle<float> (62.0f, 40.0f).transformedBy (handle).expanded (10.0f).contains (design);
}

// Stored as "1" in the shared state; drawLever runs its pulse only while this property reads "0".
void QuorlerEditor::setLeverTouched() { setStateProperty ("leverTouched", "1"); }

// Clamps to 0..1 and writes through setNormalised. Only the first call of a gesture passes
// beginGesture; mouseUp or mouseWheelMove ends it.
void QuorlerEditor::setLever (float value, bool beginGesture)
{
    if (beginGesture)
        parameter ("quorl").beginChangeGesture();
    setNormalised ("quorl", juce::jlimit (0.0f, 1.0f, value));
}

// Wraps the single change in its own gesture so the host records it as one step.
void QuorlerEditor::resetParameterToDefault (const juce::String& parameterId)
{
    auto& p = parameter (parameterId);
    p.beginChangeGesture();
    p.setValueNotifyingHost (p.getDefaultValue());
    p.endChangeGesture();
}

// Takes a plain value, converts it with the parameter's own range, and repaints at once.
void QuorlerEditor::setFromClick (const juce::String& parameterId, float plain)
{
    auto& p = parameter (parameterId);
    p.beginChangeGesture();
    p.setValueNotifyingHost (p.convertTo0to1 (plain));
    p.endChangeGesture();
    repaint();
}

//==============================================================================
void QuorlerEditor::mouseDown (const juce::MouseEvent& event)
{
    const auto design = designPoint (event);
    const auto designF = design.toFloat();
    // Ctrl-click, or any click after the first of a multi-click, resets the lever or the knob
    // under the pointer instead of starting a drag.
    const auto resetClick = event.mods.isCtrlDown() || event.getNumberOfClicks() > 1;

    // A right click anywhere opens the size menu, ahead of every other target.
    if (event.mods.isRightButtonDown() || editorArt::windowSizeButtonArea.contains (design))
        return showWindowSizeMenu();
    if (editorArt::logoHotspot.contains (designF))
        return showAboutMenu();

    // Tested before the knobs, so the lever wins wherever their areas overlap.
    if (hitTestLever (designF))
    {
        // Any press on the lever, a reset included, counts as touching it.
        setLeverTouched();
        if (resetClick)
        {
            resetParameterToDefault ("quorl");
            return repaint();
        }
        setMouseCursor (grabCursor());
        dragMode = DragMode::lever;
        dragStartY = design.y;
        // The lever jumps to the pointer, whether the click was on the track or on the handle.
        const auto slot = designF.transformedBy (editorArt::sideFaceTransform.inverted());
        setLever (leverValueForSlot (slot.y), true);
        // Read back after the jump, so a shift-drag scales distance from the jumped-to position.
        dragStartValue = plainValue ("quorl");
        return;
    }

    if (const auto* knob = knobAt (design))
    {
        if (resetClick)
        {
            resetParameterToDefault (knob->parameterId);
            return repaint();
        }
        // The gesture opened here stays open through mouseDrag until mouseUp closes it through
        // parameterIdForDrag.
        dragMode = knob->mode;
        dragStartY = design.y;
        dragStartValue = plainValue (knob->parameterId);
        parameter (knob->parameterId).beginChangeGesture();
        return;
    }

    // A flavour button sets flavor to its own index.
    for (int i = 0; i < (int) editorArt::flavourNames.size(); ++i)
        if (editorArt::flavourButtonArea (i).contains (design))
            return setFromClick ("flavor", (float) i);

    if (editorArt::presetUpArea.contains (design))
        return stepPreset (PresetStep::previous);
    if (editorArt::presetDownArea.contains (design))
        return stepPreset (PresetStep::next);
    if (editorArt::presetBarArea.contains (design))
        return showPresetMenu();

    // Segments index the os parameter from 0.
    for (int i = 0; i < (int) editorArt::osSegmentAreas.size(); ++i)
        if (editorArt::osSegmentAreas[(size_t) i].contains (design))
            return setFromClick ("os", (float) i);

    // Toggle: a value above 0.5 counts as on and is set to 0; anything else is set to 1.
    if (extraButtonRegion().contains (designF))
        return setFromClick ("extra", plainValue ("extra") > 0.5f ? 0.0f : 1.0f);
    // The bypass icon and the front button both toggle bypass.
    if (editorArt::bypassIconArea.contains (design) || bypassButtonRegion().contains (designF))
        return setFromClick ("bypass", plainValue ("bypass") > 0.5f ? 0.0f : 1.0f);
}

void QuorlerEditor::mouseDrag (const juce::MouseEvent& event)
{
    const auto fine = event.mods.isShiftDown() ? fineDragFactor : 1.0f;
    if (dragMode == DragMode::lever)
    {
        // Uses the unrounded position so the lever follows the pointer smoothly. dragStartY plays
        // no part here, because the value comes from the pointer's place in the slot.
        const auto slot = designPosition (event).transformedBy (editorArt::sideFaceTransform.inverted());
        auto value = leverValueForSlot (slot.y);
        if (event.mods.isShiftDown())
            value = (value - dragStartValue) * fineDragFactor + dragStartValue;
        setLever (value, false);
        return;
    }

    if (const auto* knob = knobForDrag (dragMode))
    {
        // The fine factor scales the whole distance from the start, so shift takes effect at once.
        const auto y = designPosition (event).y;
        // Upward drag counts as positive because design y grows downward. Input starting at 0 with
        // start y 300 and pointer y 230 gives 70 * 0.08571429 = 6, or 1.2 with shift; the value is
        // clamped to low..high before normalising.
        const auto value = juce::jlimit (knob->low, knob->high,
                                         ((float) dragStartY - y) * knob->dragPerUnit * fine + dragStartValue);
        setNormalised (knob->parameterId, (value - knob->low) / (knob->high - knob->low));
    }
}

void QuorlerEditor::mouseUp (const juce::MouseEvent& event)
{
    // Ends the gesture opened by mouseDown or setLever; with DragMode::none nothing was opened and
    // the id is null.
    if (const auto* id = parameterIdForDrag (dragMode))
        parameter (id).endChangeGesture();
    if (dragMode == DragMode::lever)
    {
        // Hover is rechecked at the release point, because mouseExit leaves it set during a lever
        // drag and mouseMove does not run while dragging.
        leverHover = hitTestLever (designPoint (event).toFloat());
        setMouseCursor (leverHover ? juce::MouseCursor::DraggingHandCursor : juce::MouseCursor::NormalCursor);
        repaint();
    }
    // Cleared last, so parameterIdForDrag above still sees the finished drag's mode.
    dragMode = DragMode::none;
}

void QuorlerEditor::mouseWheelMove (const juce::MouseEvent& event, const juce::MouseWheelDetails& wheel)
{
    const auto design = designPoint (event);
    const auto fine = event.mods.isShiftDown() ? fineWheelFactor : 1.0f;

    // Each wheel event is a whole gesture: setLever opens it and the call after it closes it.
    if (hitTestLever (design.toFloat()))
    {
        setLeverTouched();
        // Wheel up lowers the lever: the scale runs from RAW at the top to BURNT at the bottom.
        setLever (plainValue ("quorl") - leverWheelStep * wheel.deltaY * fine, true);
        // With shift, a deltaY of 0.5 changes the lever by 0.1 * 0.5 * 0.25 = 0.0125.
        parameter ("quorl").endChangeGesture();
        return;
    }

    if (const auto* knob = knobAt (design))
    {
        // Knobs move the other way: a positive deltaY raises the value. Mix at 0.5 with deltaY 1
        // gives 0.75, clamped to low..high.
        const auto value = juce::jlimit (knob->low, knob->high,
                                         wheel.deltaY * knob->wheelStep * fine + plainValue (knob->parameterId));
        auto& p = parameter (knob->parameterId);
        p.beginChangeGesture();
        p.setValueNotifyingHost ((value - knob->low) / (knob->high - knob->low));
        p.endChangeGesture();
    }
}

void QuorlerEditor::mouseMove (const juce::MouseEvent& event)
{
    const auto design = designPoint (event);
    const auto hover = hitTestLever (design.toFloat());
    // Repaints only when hover changes, since the lever plate's colour depends on leverHover.
    if (hover != leverHover)
    {
        leverHover = hover;
        repaint();
    }

    // Lever hover takes precedence over the pointing-hand areas.
    if (hover)
        setMouseCursor (juce::MouseCursor::DraggingHandCursor);
    else if (editorArt::windowSizeButtonArea.contains (design) || editorArt::logoHotspot.contains (design.toFloat()))
        setMouseCursor (juce::MouseCursor::PointingHandCursor);
    else
        setMouseCursor (juce::MouseCursor::NormalCursor);
}

void QuorlerEditor::mouseExit (const juce::MouseEvent&)
{
    // During a lever drag hover stays set so the plate stays warm; mouseUp recomputes it on
    // release.
    if (leverHover && dragMode != DragMode::lever)
    {
        leverHover = false;
        repaint();
    }
}
