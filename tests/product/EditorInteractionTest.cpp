/*
 * Drives the editor's mouse handlers directly and checks what reaches the processor and the host:
 * parameter values, begin and end gestures, menus and the lever's touched flag. Clicks are given
 * in design coordinates (a 1200 by 900 picture) or in window pixels; helpers place points on the
 * sheared front face or along the lever slot through the editor art's transforms. A parameterised
 * test checks one click per listed spot, and an edge test clicks every pixel around every region
 * at five window sizes and compares the outcome with a list of regions tried in priority order.
 * Further tests cover the lever's jump to the pointer, resets, drag and wheel scaling, closing
 * mid-drag and lever hover.
 */
#include "EditorTestSupport.h"

#include "editor/EditorArt.h"

#include <cmath>
#include <functional>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

namespace
{
using namespace quorler::editortest;
using juce::ModifierKeys;
using juce::Point;

// The centre of a circle drawn on the front face, moved into design coordinates.
Point<float> onFrontFace (const juce::Rectangle<float>& circle)
{
    return circle.getCentre().transformedBy (editorArt::frontFaceTransform);
}

// A point on the lever slot's centre line at slot coordinate v, moved into design coordinates;
// slot v maps to lever value (v - 38) / 180, so 128 is 0.5.
Point<float> onLeverSlot (float v)
{
    return Point<float> (editorArt::leverSlotCentreU, v).transformedBy (editorArt::sideFaceTransform);
}

struct ClickCase
{
    const char* name;
    Point<float> design;
    ModifierKeys mods;
    // Lets a click show a change that would be invisible from the default, such as BUTTER setting
    // flavor from 3 to 0.
    std::optional<std::pair<const char*, float>> before; // a value set before the click
    std::optional<std::pair<const char*, float>> after;  // the one change the click makes, if any
};

const ModifierKeys left (ModifierKeys::leftButtonModifier);
const ModifierKeys right (ModifierKeys::rightButtonModifier);

// Spots chosen on and just past region edges: HONEY at (56, 358) is the top-left corner of flavour
// 1, x = 343 is the right edge of the flavour buttons and so outside, and y = 350 falls between
// flavour 0 (up to 342) and flavour 1 (from 358).
std::vector<ClickCase> clickCases()
{
    return {
        { "BUTTER", { 200, 300 }, left, { { "flavor", 3 } }, { { "flavor", 0 } } },
        { "HONEY", { 56, 358 }, left, {}, { { "flavor", 1 } } },
        { "JAM", { 342, 489 }, left, {}, { { "flavor", 2 } } },
        { "CHARRED", { 100, 540 }, left, {}, { { "flavor", 3 } } },
        { "gap between BUTTER and HONEY", { 200, 350 }, left, {}, {} },
        { "right of the flavour buttons", { 343, 300 }, left, {}, {} },
        { "OFF segment", { 560, 60 }, left, { { "os", 2 } }, { { "os", 0 } } },
        { "2X segment", { 620, 60 }, left, {}, { { "os", 1 } } },
        { "4X segment", { 700, 60 }, left, {}, { { "os", 2 } } },
        { "EXTRA on", onFrontFace (editorArt::extraButtonCircle), left, {}, { { "extra", 1 } } },
        { "EXTRA off", onFrontFace (editorArt::extraButtonCircle), left, { { "extra", 1 } }, { { "extra", 0 } } },
        { "BYPASS button", onFrontFace (editorArt::bypassButtonCircle), left, {}, { { "bypass", 1 } } },
        { "bypass icon", { 51, 63 }, left, {}, { { "bypass", 1 } } },
        { "bypass icon while bypassed", { 51, 63 }, left, { { "bypass", 1 } }, { { "bypass", 0 } } },
        // Right clicks open the window-size menu wherever they land.
        { "right click on EXTRA", onFrontFace (editorArt::extraButtonCircle), right, {}, {} },
        { "right click on a flavour", { 200, 400 }, right, {}, {} },
        { "window-size button", { 1100, 60 }, left, {}, {} },
        { "logo", { 1030, 58 }, left, {}, {} },
        { "preset bar", { 200, 60 }, left, {}, {} },
        { "empty worktop", { 600, 880 }, left, {}, {} },
    };
}

class EditorClicks : public EditorFixture, public ::testing::WithParamInterface<size_t>
{
};

TEST_P (EditorClicks, ChangeTheirParameterInOneGesture)
{
    // Each parameter value indexes the case list, which is rebuilt on every call, so the cases
    // must stay in the same order.
    const auto c = clickCases()[GetParam()];
    SCOPED_TRACE (c.name);
    if (c.before)
        setPlain (processor, c.before->first, c.before->second);
    const auto childrenBefore = editor->getNumChildComponents();

    HostRecorder host (processor);
    editor->mouseDown (mouseAt (*editor, c.design, c.mods));
    editor->mouseUp (mouseAt (*editor, c.design, c.mods));

    // Whatever the click does, every gesture it began must also have ended.
    EXPECT_TRUE (host.gesturesArePaired());
    if (c.after)
    {
        EXPECT_FLOAT_EQ (plain (processor, c.after->first), c.after->second);
        // Exactly one gesture for the expected parameter and two recorded entries in all, its
        // begin and its end, so the click touched nothing else.
        EXPECT_EQ (host.gestureCount (c.after->first), 1);
        EXPECT_EQ (host.gestures.size(), 2u);
    }
    else
    {
        // Clicks expected to do nothing, including those that open a menu, must change no
        // parameter and start no gesture.
        EXPECT_TRUE (host.changedIds.empty());
        EXPECT_TRUE (host.gestures.empty());
    }
    // Menus are windows of their own: the picture gains no child.
    EXPECT_EQ (editor->getNumChildComponents(), childrenBefore);
    // A menu left open as a modal component would fail this check.
    EXPECT_EQ (juce::Component::getCurrentlyModalComponent(), nullptr);
}

// One test instance per click case, numbered from 0 up to the case count.
INSTANTIATE_TEST_SUITE_P (Regions, EditorClicks, ::testing::Range<size_t> (0, clickCases().size()));

// A region of the picture as a click finds it: what a left click inside does, which rounded design
// points are inside, and a point on each edge with the direction that crosses it.
struct Region
{
    std::string outcome;
    std::function<bool (Point<int>)> contains;
    // Each edge point is probed along a line through it, across x for left and right edges and
    // across y for top and bottom edges.
    std::vector<std::pair<Point<float>, bool>> edges; // true: crossed along x
};

// Inside when left <= x < right and top <= y < bottom.
Region box (const std::string& outcome, float leftEdge, float top, float rightEdge, float bottom)
{
    const auto midX = (leftEdge + rightEdge) / 2, midY = (top + bottom) / 2;
    // Edges are probed at their midpoints, so a neighbouring region overlapping a corner does not
    // disturb the probe.
    return { outcome,
             [=] (Point<int> p)
             { return leftEdge <= (float) p.x && (float) p.x < rightEdge && top <= (float) p.y && (float) p.y < bottom; },
             { { { leftEdge, midY }, true }, { { rightEdge, midY }, true }, { { midX, top }, false }, { { midX, bottom }, false } } };
}

Region rectangle (const std::string& outcome, float x, float y, float width, float height)
{
    return box (outcome, x, y, x + width, y + height);
}

// The track along the slot, or the box around the handle standing at lever 0.5, which reaches past
// the track only on its right.
Region leverRegion()
{
    // The handle's box at lever 0.5, grown by 10 design units on each side.
    const auto handle = juce::Rectangle<float> (62.0f, 40.0f)
                            .transformedBy (editorArt::leverHandleTransform (0.5f))
                            .expanded (10.0f);
    const auto onHandle = box ("quorl", handle.getX(), handle.getY(), handle.getRight(), handle.getBottom());
    // Design points go back into slot coordinates, where the track is the open range 40 < u < 150,
    // 8 < v < 252.
    const auto toSlot = editorArt::sideFaceTransform.inverted();
    Region region { "quorl",
                    [toSlot, onHandle] (Point<int> p)
                    {
                        const auto slot = p.toFloat().transformedBy (toSlot);
                        return (slot.x > 40.0f && slot.x < 150.0f && slot.y > 8.0f && slot.y < 252.0f) || onHandle.contains (p);
                    },
                    { onHandle.edges[1] } };
    // The track's sides are probed above and below the handle.
    for (const auto& [u, v, acrossX] : { std::tuple (40.0f, 40.0f, true), std::tuple (150.0f, 230.0f, true),
                                         std::tuple (102.5f, 8.0f, false), std::tuple (102.5f, 252.0f, false) })
        region.edges.push_back ({ Point<float> (u, v).transformedBy (editorArt::sideFaceTransform), acrossX });
    return region;
}

// In the order the editor tries them; a point inside none of them does nothing.
std::vector<Region> regionsByPriority()
{
    // The editor reaches the first region that contains a point, so an overlap goes to the earlier
    // entry; bypass appears twice, as the icon near the top left and as the button on the front
    // face.
    return {
        rectangle ("window-size menu", 1079, 45, 87, 33),
        rectangle ("about menu", 1012.93f, 40.8f, 49.57f, 36),
        leverRegion(),
        rectangle ("input", 55, 698, 112, 112),
        rectangle ("output", 211, 698, 112, 112),
        rectangle ("mix", 414, 32, 48, 48),
        rectangle ("flavor 0", 55, 284, 288, 58),
        rectangle ("flavor 1", 55, 358, 288, 58),
        rectangle ("flavor 2", 55, 432, 288, 58),
        rectangle ("flavor 3", 55, 506, 288, 58),
        rectangle ("previous preset", 298, 40, 34, 22),
        rectangle ("next preset", 298, 62, 34, 22),
        rectangle ("preset menu", 130, 44, 168, 36),
        rectangle ("os 0", 537, 43, 62, 38),
        rectangle ("os 1", 599, 43, 63, 38),
        rectangle ("os 2", 662, 43, 63, 38),
        // The bounds of each sheared circle on the front face (curve control points included), grown
        // by 10 for EXTRA and 8 for BYPASS.
        box ("extra", 680.41f, 630.29f, 735.56f, 696.40f),
        rectangle ("bypass", 28, 40, 46, 46),
        box ("bypass", 568.65f, 585.03f, 619.81f, 647.14f),
    };
}

TEST_F (EditorFixture, ClicksAtTheEdgesOfEveryRegion)
{
    const auto regions = regionsByPriority();
    // The outcome the priority list predicts for a rounded design point.
    const auto expectedAt = [&] (Point<int> design) -> std::string
    {
        for (const auto& region : regions)
            if (region.contains (design))
                return region.outcome;
        return "nothing";
    };

    editor->presetModel.rebuildList();
    const auto& presets = editor->presetModel.list();
    ASSERT_GE (presets.size(), 3u);
    // Built-in presets: applying one leaves no preset file behind, so the name alone marks the current one.
    const auto previousPreset = presets[0].name, startPreset = presets[1].name, nextPreset = presets[2].name;
    // Empty files show the three presets are built in, so the current preset can be identified by
    // its name alone.
    ASSERT_TRUE (presets[0].file == juce::File() && presets[1].file == juce::File() && presets[2].file == juce::File());
    ASSERT_TRUE (previousPreset != startPreset && startPreset != nextPreset && nextPreset != previousPreset);

    HostRecorder host (processor);
    const auto clickAt = [&] (Point<float> window) -> std::string
    {
        // Each click starts from the same parameter values, so its effect does not depend on the
        // click before it.
        for (const auto& [id, value] : { std::pair ("quorl", 0.5f), std::pair ("flavor", 0.0f), std::pair ("os", 0.0f),
                                         std::pair ("extra", 0.0f), std::pair ("bypass", 0.0f) })
            setPlain (processor, id, value);
        // Starting from the middle preset gives the previous and next buttons each a different
        // preset to move to.
        editor->setStateProperty ("presetName", startPreset);
        desktop.menus.clear();
        host.clear();

        editor->mouseDown (mouseAtWindow (*editor, window));
        editor->mouseUp (mouseAtWindow (*editor, window));
        EXPECT_TRUE (host.gesturesArePaired());

        if (! desktop.menus.empty())
        {
            for (juce::PopupMenu::MenuItemIterator items (desktop.menus.back().menu); items.next();)
            {
                // The two menus are told apart by a known item: a window-size choice, or the maker
                // entry of the about menu; any other menu counts as the preset menu.
                if (items.getItem().text == QuorlerEditor::windowSizeChoices[0].label)
                    return "window-size menu";
                if (items.getItem().text == QuorlerEditor::makerItemText)
                    return "about menu";
            }
            return "preset menu";
        }
        if (const auto name = editor->presetModel.currentName(); name != startPreset)
            return name == previousPreset ? "previous preset" : name == nextPreset ? "next preset" : "preset " + name.toStdString();
        if (host.gestures.empty())
            return "nothing";
        const auto id = host.gestures.front().id;
        // Flavour and oversampling outcomes carry the chosen value, so a click on the wrong button
        // of a row is caught.
        if (id == "flavor" || id == "os")
            return id + " " + std::to_string ((int) plain (processor, id.c_str()));
        // A knob click begins and ends a gesture even when its value does not change, so the id
        // alone identifies the region.
        return id;
    };

    std::vector<std::string> misses;
    int clicks = 0;
    for (const auto width : { 720, 1000, 1200, 1800, 2400 })
    {
        // The height keeps the 4:3 shape of the design picture.
        editor->setSize (width, width * 900 / 1200);
        const auto s = editor->scale;
        for (const auto& region : regions)
            for (const auto& [edge, acrossX] : region.edges)
            {
                // Every whole pixel from two design units before the edge to two after, each pressed a
                // little before and a little after the pixel's centre, as a scaled display reports it.
                int inside = 0, outside = 0;
                const auto along = acrossX ? edge.x : edge.y;
                // At 1.5 pixels per design unit, an edge at design 343 gives pixels floor(341 *
                // 1.5) = 511 through ceil(345 * 1.5) = 518, sixteen clicks.
                for (auto pixel = (int) std::floor ((along - 2.0f) * s); pixel <= (int) std::ceil ((along + 2.0f) * s); ++pixel)
                    for (const auto offset : { -0.4f, 0.4f })
                    {
                        const auto across = (float) pixel + offset;
                        const auto window = acrossX ? Point<float> (across, edge.y * s) : Point<float> (edge.x * s, across);
                        // The window point is rounded to a whole pixel, scaled back to design
                        // units and rounded again, matching what the prediction uses.
                        const auto design = (window.roundToInt().toFloat() / s).roundToInt();
                        // Counts on which side of the region each probe lands.
                        ++(region.contains (design) ? inside : outside);
                        const auto expected = expectedAt (design);
                        const auto outcome = clickAt (window);
                        ++clicks;
                        if (outcome != expected)
                            misses.push_back ("width " + std::to_string (width) + ", " + region.outcome + " edge at "
                                              + edge.toString().toStdString() + ": window " + window.toString().toStdString()
                                              + " (design " + design.toString().toStdString() + ") gave " + outcome
                                              + ", expected " + expected);
                    }
                // Every edge must have probes on both sides, otherwise the sweep did not actually
                // cross it.
                EXPECT_GT (inside, 0) << region.outcome << " edge at " << edge.toString() << ", width " << width;
                EXPECT_GT (outside, 0) << region.outcome << " edge at " << edge.toString() << ", width " << width;
            }
    }

    // Ensures the sweep ran at the expected scale rather than passing on a handful of clicks.
    EXPECT_GT (clicks, 1000);
    EXPECT_EQ (misses.size(), 0u) << "of " << clicks << " clicks";
    // Lists at most twelve misses as separate failures to keep the report readable.
    for (size_t i = 0; i < std::min<size_t> (misses.size(), 12); ++i)
        ADD_FAILURE() << misses[i];
}

TEST_F (EditorFixture, LeverJumpsToThePointerAndIsMarkedTouched)
{
    HostRecorder host (processor);
    // The touched flag is stored as a property of the parameter tree and starts at "0".
    ASSERT_EQ (processor.getParameterTree().state.getProperty ("leverTouched").toString(), "0");

    // On the track: slot coordinate 164 is 70 % of the way from RAW to BURNT.
    editor->mouseDown (mouseAt (*editor, onLeverSlot (164.0f)));
    // Slot 164 gives (164 - 38) / 180 = 0.7.
    EXPECT_NEAR (plain (processor, "quorl"), 0.7f, 0.005f);
    EXPECT_EQ (editor->dragMode, QuorlerEditor::DragMode::lever);
    EXPECT_EQ (processor.getParameterTree().state.getProperty ("leverTouched").toString(), "1");
    editor->mouseUp (mouseAt (*editor, onLeverSlot (164.0f)));
    EXPECT_EQ (editor->dragMode, QuorlerEditor::DragMode::none);

    // On the handle but off the track: the lever still moves to the pointer's slot coordinate.
    const auto handle = juce::Rectangle<float> (62.0f, 40.0f)
                            .transformedBy (editorArt::leverHandleTransform (plain (processor, "quorl")))
                            .expanded (10.0f);
    // A point just inside the handle's grown right edge, rounded to whole design units, lies
    // outside the track.
    const Point<float> offTrack (std::round (handle.getRight() - 2.0f), std::round (handle.getCentreY()));
    ASSERT_FALSE (editor->hitTestLeverTrack (offTrack));
    ASSERT_TRUE (editor->hitTestLever (offTrack));
    editor->mouseDown (mouseAt (*editor, offTrack));
    const auto v = offTrack.transformedBy (editorArt::sideFaceTransform.inverted()).y;
    // The value follows the slot's v coordinate by the same mapping as on the track, limited to 0
    // to 1.
    EXPECT_NEAR (plain (processor, "quorl"), juce::jlimit (0.0f, 1.0f, (v - 38.0f) / 180.0f), 1e-4f);
    editor->mouseUp (mouseAt (*editor, offTrack));

    // Each press begins its own lever gesture, two in all.
    EXPECT_EQ (host.gestureCount ("quorl"), 2);
    EXPECT_TRUE (host.gesturesArePaired());
}

TEST_F (EditorFixture, ResetClicksRestoreDefaults)
{
    setPlain (processor, "quorl", 0.9f);
    setPlain (processor, "input", 7.0f);
    setPlain (processor, "mix", 0.3f);
    HostRecorder host (processor);

    // Ctrl-click on the lever resets it and still counts as touching it.
    editor->mouseDown (mouseAt (*editor, onLeverSlot (100.0f), withLeftButton (ModifierKeys::ctrlModifier)));
    editor->mouseUp (mouseAt (*editor, onLeverSlot (100.0f)));
    EXPECT_FLOAT_EQ (plain (processor, "quorl"), 0.5f);
    EXPECT_EQ (processor.getParameterTree().state.getProperty ("leverTouched").toString(), "1");

    // A double-click: the first click begins and ends an empty drag, the second resets.
    const auto input = editorArt::inputKnobCentre;
    editor->mouseDown (mouseAt (*editor, input));
    editor->mouseUp (mouseAt (*editor, input));
    EXPECT_FLOAT_EQ (plain (processor, "input"), 7.0f);
    // The 2 marks a double click, which resets input to its default of 0.
    editor->mouseDown (mouseAt (*editor, input, left, 2));
    editor->mouseUp (mouseAt (*editor, input, left, 2));
    EXPECT_FLOAT_EQ (plain (processor, "input"), 0.0f);
    // The single click and the double click each make one input gesture.
    EXPECT_EQ (host.gestureCount ("input"), 2);

    editor->mouseDown (mouseAt (*editor, editorArt::mixKnobCentre, withLeftButton (ModifierKeys::ctrlModifier)));
    editor->mouseUp (mouseAt (*editor, editorArt::mixKnobCentre));
    // The ctrl-click resets mix to its default of 1.
    EXPECT_FLOAT_EQ (plain (processor, "mix"), 1.0f);
    EXPECT_TRUE (host.gesturesArePaired());
}

struct DragCase
{
    const char* id;
    Point<float> start;
    float startValue;
    float upwards; // design units
    bool shift;
    int editorWidth;
    float expected;
};

TEST_F (EditorFixture, DragsMapDistanceToValue)
{
    const auto input = editorArt::inputKnobCentre, output = editorArt::outputKnobCentre, mix = editorArt::mixKnobCentre;
    // The scale is 24 units of range per 280 design units for input and output (-12 to 12), 1 per
    // 280 for mix and 1 per 180 for the lever; shift gives a fifth of that, so 280 units of input
    // with shift move -12 to -7.2, and on the lever -90 units, which is 90 slot units downward,
    // reach 1.0 or, with shift, 0.6.
    const DragCase cases[] {
        { "input", input, -12.0f, 280.0f, false, 1200, 12.0f },
        { "input", input, -12.0f, 280.0f, true, 1200, -7.2f }, // shift: a fifth as far
        { "input", input, 0.0f, 1000.0f, false, 1200, 12.0f },  // clamped
        { "output", output + Point<float> (0.0f, 1.0f), 0.0f, -70.0f, false, 960, -6.0f }, // downwards, on a smaller window
        { "mix", mix, 0.0f, 140.0f, false, 1200, 0.5f },
        { "mix", mix, 0.5f, 280.0f, true, 1500, 0.7f },
        { "quorl", onLeverSlot (128.0f), 0.5f, -90.0f, false, 1200, 1.0f },
        { "quorl", onLeverSlot (128.0f), 0.5f, -90.0f, true, 1200, 0.6f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::string (c.id) + (c.shift ? " with shift" : "") + " " + std::to_string (c.upwards));
        // Distances are in design units, so window size must not change the result.
        editor->setSize (c.editorWidth, c.editorWidth * 900 / 1200);
        setPlain (processor, c.id, c.startValue);
        HostRecorder host (processor);
        const auto mods = c.shift ? withLeftButton (ModifierKeys::shiftModifier) : left;
        // Along the slot for the lever, straight up for the knobs.
        const auto end = std::string (c.id) == "quorl" ? onLeverSlot (128.0f - c.upwards) : c.start - Point<float> (0.0f, c.upwards);

        editor->mouseDown (mouseAt (*editor, c.start));
        // The lever jumps to the click, which lands on a whole design unit.
        EXPECT_NEAR (plain (processor, c.id), c.startValue, 5e-3f);
        editor->mouseDrag (mouseAt (*editor, end, mods));
        EXPECT_NEAR (plain (processor, c.id), c.expected, 5e-3f);
        editor->mouseUp (mouseAt (*editor, end, mods));

        // The whole press, drag and release is one gesture.
        EXPECT_EQ (host.gestureCount (c.id), 1);
        EXPECT_TRUE (host.gesturesArePaired());
    }
}

TEST_F (EditorFixture, DragsFollowTheWholePixelUnderThePointer)
{
    // At 1.5 window pixels per design unit, the pointer reported at 711.4 is on pixel 711, 280 units
    // above the press at 1131 (design 754).
    editor->setSize (1800, 1350);
    setPlain (processor, "input", -12.0f);
    editor->mouseDown (mouseAtWindow (*editor, { 166.5f, 1131.0f }));
    editor->mouseDrag (mouseAtWindow (*editor, { 166.5f, 711.4f }));
    // 280 units up take input from -12 to 12.
    EXPECT_NEAR (plain (processor, "input"), 12.0f, 1e-4f);
    editor->mouseDrag (mouseAtWindow (*editor, { 166.5f, 921.45f })); // pixel 921: 140 units up
    EXPECT_NEAR (plain (processor, "input"), 0.0f, 1e-4f);
    editor->mouseUp (mouseAtWindow (*editor, { 166.5f, 921.45f }));
}

TEST_F (EditorFixture, ShiftDuringADragRescalesTheWholeDistance)
{
    setPlain (processor, "input", -12.0f);
    const auto start = editorArt::inputKnobCentre;
    const auto end = start - Point<float> (0.0f, 280.0f);
    editor->mouseDown (mouseAt (*editor, start));
    editor->mouseDrag (mouseAt (*editor, end));
    EXPECT_NEAR (plain (processor, "input"), 12.0f, 1e-3f);
    editor->mouseDrag (mouseAt (*editor, end, withLeftButton (ModifierKeys::shiftModifier)));
    // Shift rescales the whole 280 units from the press, giving 24 / 5 = 4.8 dB above -12, not a
    // fine step from the current value.
    EXPECT_NEAR (plain (processor, "input"), -7.2f, 1e-3f);
    editor->mouseUp (mouseAt (*editor, end));
}

struct WheelCase
{
    const char* name;
    Point<float> design;
    const char* id; // null: nothing changes
    float startValue, deltaY;
    bool shift;
    float expected;
};

TEST_F (EditorFixture, WheelStepsOnLeverAndKnobs)
{
    // One unit of wheel moves mix by 0.25, input and output by 6 dB and the lever by -0.1; shift
    // gives a quarter, so mix notch 0.5 gives 0.625 and fine 0.53125, and the lever from 0.05
    // clamps at 0.
    const WheelCase cases[] {
        { "mix notch", editorArt::mixKnobCentre, "mix", 0.5f, 0.5f, false, 0.625f },
        { "mix fine notch", editorArt::mixKnobCentre, "mix", 0.5f, 0.5f, true, 0.53125f },
        { "input up", editorArt::inputKnobCentre, "input", 0.0f, 1.0f, false, 6.0f },
        { "output down", editorArt::outputKnobCentre, "output", 0.0f, -0.5f, false, -3.0f },
        { "output fine", editorArt::outputKnobCentre, "output", 0.0f, 1.0f, true, 1.5f },
        { "input clamped", editorArt::inputKnobCentre, "input", 10.0f, 1.0f, false, 12.0f },
        // Wheel up lowers the lever value.
        { "lever up", onLeverSlot (128.0f), "quorl", 0.5f, 1.0f, false, 0.4f },
        { "lever fine", onLeverSlot (128.0f), "quorl", 0.5f, 1.0f, true, 0.475f },
        { "lever clamped", onLeverSlot (128.0f), "quorl", 0.05f, 1.0f, false, 0.0f },
        { "a flavour button", { 200, 300 }, nullptr, 0.0f, 1.0f, false, 0.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        if (c.id != nullptr)
            setPlain (processor, c.id, c.startValue);
        HostRecorder host (processor);
        juce::MouseWheelDetails wheel {};
        wheel.deltaY = c.deltaY;
        editor->mouseWheelMove (mouseAt (*editor, c.design, c.shift ? withLeftButton (ModifierKeys::shiftModifier) : left), wheel);
        EXPECT_TRUE (host.gesturesArePaired());
        // A wheel over a flavour button must change nothing.
        if (c.id == nullptr)
        {
            EXPECT_TRUE (host.changedIds.empty());
            continue;
        }
        EXPECT_NEAR (plain (processor, c.id), c.expected, 1e-5f);
        // Each wheel move is its own single gesture.
        EXPECT_EQ (host.gestureCount (c.id), 1);
    }
    // The lever cases mark it touched, just as clicks and drags do.
    EXPECT_EQ (processor.getParameterTree().state.getProperty ("leverTouched").toString(), "1");
}

TEST_F (EditorFixture, ClosingDuringADragEndsTheGesture)
{
    for (const auto& start : { editorArt::inputKnobCentre, onLeverSlot (100.0f), editorArt::mixKnobCentre })
    {
        // A fresh editor per start point, so destroying it ends only this drag.
        auto openEditor = std::make_unique<QuorlerEditor> (processor);
        openEditor->setSize (1200, 900);
        HostRecorder host (processor);
        openEditor->mouseDown (mouseAt (*openEditor, start));
        openEditor->mouseDrag (mouseAt (*openEditor, start - Point<float> (0.0f, 20.0f)));
        // The 20-unit drag has begun a gesture, still open.
        ASSERT_EQ (host.gestures.size(), 1u);
        openEditor.reset();
        // Destroying the editor must end the gesture the drag began.
        EXPECT_TRUE (host.gesturesArePaired());
    }
}

TEST_F (EditorFixture, HoverOverTheLever)
{
    const auto onLever = onLeverSlot (128.0f);
    // Moves carry no buttons, so hover follows the pointer alone.
    editor->mouseMove (mouseAt (*editor, onLever, {}));
    EXPECT_TRUE (editor->leverHover);
    editor->mouseMove (mouseAt (*editor, { 200, 880 }, {}));
    EXPECT_FALSE (editor->leverHover);

    editor->mouseMove (mouseAt (*editor, onLever, {}));
    // Leaving the window clears hover when no drag is in progress.
    editor->mouseExit (mouseAt (*editor, { -5, -5 }, {}));
    EXPECT_FALSE (editor->leverHover);

    // During a lever drag the hover stays, even when the pointer leaves the window.
    editor->mouseDown (mouseAt (*editor, onLever));
    // Hover is set explicitly so the exit below tests that a lever drag keeps it.
    editor->leverHover = true;
    editor->mouseExit (mouseAt (*editor, { -5, -5 }));
    EXPECT_TRUE (editor->leverHover);
    editor->mouseUp (mouseAt (*editor, { 200, 880 }));
    // Releasing away from the lever ends the drag and clears hover.
    EXPECT_FALSE (editor->leverHover);
}
} // namespace
