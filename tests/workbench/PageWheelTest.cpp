#include <gtest/gtest.h>

#include "workbench/DrevelEditor.h"

#include <algorithm>
#include <set>
#include <stdexcept>

// The mouse wheel over the workbench's cards: a gesture scrolls the page or moves the control it began
// over, never a control that the page scrolls under the resting pointer.
namespace
{
using namespace drevelry;

// One notch of a common mouse wheel, turned towards the user: the page moves 44 pixels up.
constexpr float notchDown = -50.0f / 256.0f;
constexpr int notchPixels = 44;
constexpr double notchInterval = 40.0;

class WorkbenchWheel : public ::testing::Test
{
protected:
    WorkbenchWheel()
    {
        // Every card open: a page of knobs and choices, taller than the window.
        for (auto* p : processor.getParameters())
            if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p))
                if (ranged->getParameterID().endsWith ("_on"))
                    ranged->setValueNotifyingHost (1.0f);
    }

    std::unique_ptr<DrevelEditor> openEditor()
    {
        auto editor = std::make_unique<DrevelEditor> (processor);
        editor->wheelClock = [this] { return now; };
        editor->setVisible (true);
        editor->layoutCards();
        return editor;
    }

    // A notch turned some milliseconds after the last, delivered as the framework delivers it: to the
    // component under the resting pointer, found anew for each notch.
    void turn (DrevelEditor& editor, juce::Point<int> pointer, float deltaY, double afterMs = notchInterval)
    {
        now += afterMs;
        auto* target = editor.getComponentAt (pointer);
        ASSERT_NE (target, nullptr);
        const auto at = target->getLocalPoint (&editor, pointer).toFloat();
        const juce::Time time ((juce::int64) now);
        const juce::MouseEvent event (juce::Desktop::getInstance().getMainMouseSource(), at, {},
                                      juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                                      juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX,
                                      juce::MouseInputSource::defaultTiltY, target, target, time, at, time, 0, false);
        target->mouseWheelMove (event, { 0.0f, deltaY, false, false, false });
    }

    // Where a click at the pointer lands: the platform sets the pressed button before the framework
    // looks for the component under the pointer.
    static juce::Component* clicked (DrevelEditor& editor, juce::Point<int> pointer)
    {
        const auto released = juce::ModifierKeys::currentModifiers;
        juce::ModifierKeys::currentModifiers = released.withFlags (juce::ModifierKeys::leftButtonModifier);
        auto* target = editor.getComponentAt (pointer);
        juce::ModifierKeys::currentModifiers = released;
        return target;
    }

    std::vector<float> values() const
    {
        std::vector<float> v;
        for (auto* p : processor.getParameters())
            v.push_back (p->getValue());
        return v;
    }

    // The ids of the parameters whose values differ from those given.
    std::vector<juce::String> changedSince (const std::vector<float>& before) const
    {
        std::vector<juce::String> ids;
        const auto after = values();
        for (size_t i = 0; i < after.size(); ++i)
            if (after[i] != before[i])
            {
                auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (processor.getParameters()[(int) i]);
                ids.push_back (ranged != nullptr ? ranged->getParameterID() : "#" + juce::String (i));
            }
        return ids;
    }

    static const DrevelEditor::ControlRow& row (const DrevelEditor& editor, const juce::String& id)
    {
        for (const auto& entry : editor.getModules())
            for (const auto& r : entry->rows)
                if (r->paramId == id)
                    return *r;
        throw std::runtime_error ("no row " + id.toStdString());
    }

    // The knob or choice box the pointer is over, by where it is drawn; null over anything else.
    static const DrevelEditor::ControlRow* controlUnder (const DrevelEditor& editor, juce::Point<int> pointer)
    {
        for (const auto& entry : editor.getModules())
            for (const auto& r : entry->rows)
                for (const juce::Component* control : { static_cast<juce::Component*> (r->slider.get()),
                                                        static_cast<juce::Component*> (r->combo.get()) })
                    if (control != nullptr && control->isVisible()
                        && editor.getLocalArea (control, control->getLocalBounds()).contains (pointer))
                        return r.get();
        return nullptr;
    }

    DrevelProcessor processor;
    double now = 1.0e6;
};

// Begun over a card's title, the gesture scrolls the page past its bottom and, turned back, past its
// top, over a column of knobs and choice boxes: every notch moves the page as far as it goes.
TEST_F (WorkbenchWheel, AGestureBegunOverThePageScrollsItPastBothEndsAndMovesNoControl)
{
    auto editor = openEditor();
    const auto& viewport = editor->getViewport();
    const int bottom = editor->getContent().getHeight() - viewport.getViewHeight();
    ASSERT_GT (bottom, 10 * notchPixels);

    // Over BOOM's title, above the column of its "Src", COLOR's "Type" and SQUEEZE's "Type" boxes.
    const auto& src = *row (*editor, "boom_src").combo;
    const auto* boom = src.getParentComponent();
    const juce::Point<int> pointer (editor->getLocalArea (&src, src.getLocalBounds()).getCentreX(),
                                    editor->getLocalArea (boom, boom->getLocalBounds()).getY() + 15);
    ASSERT_EQ (controlUnder (*editor, pointer), nullptr);

    const auto before = values();
    std::vector<int> expected, scrolled;
    std::set<juce::String> knobsPassed, choicesPassed;
    int y = 0;
    for (const int down : { 1, -1 })
        for (int notch = 0; notch < 20; ++notch)
        {
            turn (*editor, pointer, (float) down * notchDown);
            y = std::clamp (y + down * notchPixels, 0, bottom);
            expected.push_back (y);
            scrolled.push_back (viewport.getViewPositionY());
            if (const auto* under = controlUnder (*editor, pointer))
                (under->slider != nullptr ? knobsPassed : choicesPassed).insert (under->paramId);
        }

    EXPECT_EQ (scrolled, expected);
    EXPECT_EQ (changedSince (before), std::vector<juce::String>());
    EXPECT_GE (knobsPassed.size(), 3u);
    EXPECT_GE (choicesPassed.size(), 2u);
}

// TAPE's "Mix" knob under the resting pointer: a gesture begun over it moves it, and only it, whether
// it was there from the start or a page gesture brought it there and the wheel then rested; a notch
// turned before that rest still scrolls the page. A click lands on the knob meanwhile.
TEST_F (WorkbenchWheel, AGestureBegunOverAKnobMovesOnlyThatKnobOnceTheWheelHasRested)
{
    constexpr double rest = DrevelEditor::CardViewport::wheelRestMs;
    struct Case
    {
        const char* what;
        bool broughtByThePage; // one notch begun over TAPE's title scrolls the knob under the pointer
        double pause;
        bool knobTakesIt;
    };
    const Case cases[] {
        { "begun over the knob", false, notchInterval, true },
        { "begun once the wheel has rested over the knob the page brought", true, rest, true },
        { "turned before the wheel has rested", true, rest - 1.0, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto* mix = processor.parameter ("tape_mix");
        mix->setValueNotifyingHost (mix->getDefaultValue());
        auto editor = openEditor();
        const auto& viewport = editor->getViewport();
        const auto& knob = *row (*editor, "tape_mix").slider;
        const auto* tape = knob.getParentComponent();
        const auto knobArea = editor->getLocalArea (&knob, knob.getLocalBounds());
        const juce::Point<int> pointer (knobArea.getCentreX(),
                                        c.broughtByThePage ? editor->getLocalArea (tape, tape->getLocalBounds()).getY() + 20
                                                           : knobArea.getY() + 15);
        if (c.broughtByThePage)
        {
            turn (*editor, pointer, notchDown);
            ASSERT_EQ (viewport.getViewPositionY(), notchPixels);
            ASSERT_EQ (controlUnder (*editor, pointer), &row (*editor, "tape_mix"));
            EXPECT_EQ (clicked (*editor, pointer), &knob);
        }

        const int scrolledTo = viewport.getViewPositionY();
        const auto before = values();
        turn (*editor, pointer, notchDown, c.pause);
        for (int notch = 1; notch < 5; ++notch)
            turn (*editor, pointer, notchDown);

        if (c.knobTakesIt)
        {
            EXPECT_EQ (changedSince (before), std::vector<juce::String> { "tape_mix" });
            EXPECT_LT (mix->getValue(), mix->getDefaultValue());
            EXPECT_EQ (viewport.getViewPositionY(), scrolledTo);
        }
        else
        {
            EXPECT_EQ (changedSince (before), std::vector<juce::String>());
            EXPECT_EQ (viewport.getViewPositionY(), scrolledTo + 5 * notchPixels);
        }
    }
}

} // namespace
