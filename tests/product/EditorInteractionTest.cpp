#include "EditorTestSupport.h"

#include "editor/EditorArt.h"

#include <optional>

namespace
{
using namespace quorler::editortest;
using juce::ModifierKeys;
using juce::Point;

Point<float> onFrontFace (const juce::Rectangle<float>& circle)
{
    return circle.getCentre().transformedBy (editorArt::frontFaceTransform);
}

Point<float> onLeverSlot (float v)
{
    return Point<float> (editorArt::leverSlotCentreU, v).transformedBy (editorArt::sideFaceTransform);
}

struct ClickCase
{
    const char* name;
    Point<float> design;
    ModifierKeys mods;
    std::optional<std::pair<const char*, float>> before; // a value set before the click
    std::optional<std::pair<const char*, float>> after;  // the one change the click makes, if any
};

const ModifierKeys left (ModifierKeys::leftButtonModifier);
const ModifierKeys right (ModifierKeys::rightButtonModifier);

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
    const auto c = clickCases()[GetParam()];
    SCOPED_TRACE (c.name);
    if (c.before)
        setPlain (processor, c.before->first, c.before->second);
    const auto childrenBefore = editor->getNumChildComponents();

    HostRecorder host (processor);
    editor->mouseDown (mouseAt (*editor, c.design, c.mods));
    editor->mouseUp (mouseAt (*editor, c.design, c.mods));

    EXPECT_TRUE (host.gesturesArePaired());
    if (c.after)
    {
        EXPECT_FLOAT_EQ (plain (processor, c.after->first), c.after->second);
        EXPECT_EQ (host.gestureCount (c.after->first), 1);
        EXPECT_EQ (host.gestures.size(), 2u);
    }
    else
    {
        EXPECT_TRUE (host.changedIds.empty());
        EXPECT_TRUE (host.gestures.empty());
    }
    // Menus are windows of their own: the picture gains no child.
    EXPECT_EQ (editor->getNumChildComponents(), childrenBefore);
    EXPECT_EQ (juce::Component::getCurrentlyModalComponent(), nullptr);
}

INSTANTIATE_TEST_SUITE_P (Regions, EditorClicks, ::testing::Range<size_t> (0, clickCases().size()));

TEST_F (EditorFixture, LeverJumpsToThePointerAndIsMarkedTouched)
{
    HostRecorder host (processor);
    ASSERT_EQ (processor.parameters.state.getProperty ("leverTouched").toString(), "0");

    // On the track: slot coordinate 164 is 70 % of the way from RAW to BURNT.
    editor->mouseDown (mouseAt (*editor, onLeverSlot (164.0f)));
    EXPECT_NEAR (plain (processor, "quorl"), 0.7f, 0.005f);
    EXPECT_EQ (editor->dragMode, QuorlerEditor::DragMode::lever);
    EXPECT_EQ (processor.parameters.state.getProperty ("leverTouched").toString(), "1");
    editor->mouseUp (mouseAt (*editor, onLeverSlot (164.0f)));
    EXPECT_EQ (editor->dragMode, QuorlerEditor::DragMode::none);

    // On the handle but off the track: the lever still moves to the pointer's slot coordinate.
    const auto handle = juce::Rectangle<float> (62.0f, 40.0f)
                            .transformedBy (editorArt::leverHandleTransform (plain (processor, "quorl")))
                            .expanded (10.0f);
    const Point<float> offTrack (std::round (handle.getRight() - 2.0f), std::round (handle.getCentreY()));
    ASSERT_FALSE (editor->hitTestLeverTrack (offTrack));
    ASSERT_TRUE (editor->hitTestLever (offTrack));
    editor->mouseDown (mouseAt (*editor, offTrack));
    const auto v = offTrack.transformedBy (editorArt::sideFaceTransform.inverted()).y;
    EXPECT_NEAR (plain (processor, "quorl"), juce::jlimit (0.0f, 1.0f, (v - 38.0f) / 180.0f), 1e-4f);
    editor->mouseUp (mouseAt (*editor, offTrack));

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
    EXPECT_EQ (processor.parameters.state.getProperty ("leverTouched").toString(), "1");

    // A double-click: the first click begins and ends an empty drag, the second resets.
    const auto input = editorArt::inputKnobCentre;
    editor->mouseDown (mouseAt (*editor, input));
    editor->mouseUp (mouseAt (*editor, input));
    EXPECT_FLOAT_EQ (plain (processor, "input"), 7.0f);
    editor->mouseDown (mouseAt (*editor, input, left, 2));
    editor->mouseUp (mouseAt (*editor, input, left, 2));
    EXPECT_FLOAT_EQ (plain (processor, "input"), 0.0f);
    EXPECT_EQ (host.gestureCount ("input"), 2);

    editor->mouseDown (mouseAt (*editor, editorArt::mixKnobCentre, withLeftButton (ModifierKeys::ctrlModifier)));
    editor->mouseUp (mouseAt (*editor, editorArt::mixKnobCentre));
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
    const DragCase cases[] {
        { "input", input, -12.0f, 280.0f, false, 1200, 12.0f },
        { "input", input, -12.0f, 280.0f, true, 1200, -7.2f }, // shift: a fifth as far
        { "input", input, 0.0f, 1000.0f, false, 1200, 12.0f },  // clamped
        { "output", output, 0.0f, -70.0f, false, 960, -6.0f }, // downwards, on a smaller window
        { "mix", mix, 0.0f, 140.0f, false, 1200, 0.5f },
        { "mix", mix, 0.5f, 280.0f, true, 1500, 0.7f },
        { "quorl", onLeverSlot (128.0f), 0.5f, -90.0f, false, 1200, 1.0f },
        { "quorl", onLeverSlot (128.0f), 0.5f, -90.0f, true, 1200, 0.6f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::string (c.id) + (c.shift ? " with shift" : "") + " " + std::to_string (c.upwards));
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

        EXPECT_EQ (host.gestureCount (c.id), 1);
        EXPECT_TRUE (host.gesturesArePaired());
    }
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
        if (c.id == nullptr)
        {
            EXPECT_TRUE (host.changedIds.empty());
            continue;
        }
        EXPECT_NEAR (plain (processor, c.id), c.expected, 1e-5f);
        EXPECT_EQ (host.gestureCount (c.id), 1);
    }
    EXPECT_EQ (processor.parameters.state.getProperty ("leverTouched").toString(), "1");
}

TEST_F (EditorFixture, ClosingDuringADragEndsTheGesture)
{
    for (const auto& start : { editorArt::inputKnobCentre, onLeverSlot (100.0f), editorArt::mixKnobCentre })
    {
        auto openEditor = std::make_unique<QuorlerEditor> (processor);
        openEditor->setSize (1200, 900);
        HostRecorder host (processor);
        openEditor->mouseDown (mouseAt (*openEditor, start));
        openEditor->mouseDrag (mouseAt (*openEditor, start - Point<float> (0.0f, 20.0f)));
        ASSERT_EQ (host.gestures.size(), 1u);
        openEditor.reset();
        EXPECT_TRUE (host.gesturesArePaired());
    }
}

TEST_F (EditorFixture, HoverOverTheLever)
{
    const auto onLever = onLeverSlot (128.0f);
    editor->mouseMove (mouseAt (*editor, onLever, {}));
    EXPECT_TRUE (editor->leverHover);
    editor->mouseMove (mouseAt (*editor, { 200, 880 }, {}));
    EXPECT_FALSE (editor->leverHover);

    editor->mouseMove (mouseAt (*editor, onLever, {}));
    editor->mouseExit (mouseAt (*editor, { -5, -5 }, {}));
    EXPECT_FALSE (editor->leverHover);

    // During a lever drag the hover stays, even when the pointer leaves the window.
    editor->mouseDown (mouseAt (*editor, onLever));
    editor->leverHover = true;
    editor->mouseExit (mouseAt (*editor, { -5, -5 }));
    EXPECT_TRUE (editor->leverHover);
    editor->mouseUp (mouseAt (*editor, { 200, 880 }));
    EXPECT_FALSE (editor->leverHover);
}
} // namespace
