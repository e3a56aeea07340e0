#include <gtest/gtest.h>

#include "workbench/DrevelEditor.h"

#include "tests/VirtualDisplay.h"

#include <algorithm>

// Reordering the engine's chain by dragging the workbench's cards.
namespace
{
using namespace drevelry;

juce::String parameterIdAt (juce::AudioProcessor& processor, int index)
{
    if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (processor.getParameters()[index]))
        return ranged->getParameterID();
    return "#" + juce::String (index);
}

// What the host is told: every value change and every gesture, in order.
class HostLog : public juce::AudioProcessorListener
{
public:
    explicit HostLog (juce::AudioProcessor& p) : processor (p) { processor.addListener (this); }
    ~HostLog() override { processor.removeListener (this); }

    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float value) override
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (processor.getParameters()[index]);
        events.push_back ("set " + parameterIdAt (processor, index) + " "
                          + juce::String (ranged != nullptr ? ranged->convertFrom0to1 (value) : value));
    }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override
    {
        events.push_back ("begin " + parameterIdAt (processor, index));
    }
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override
    {
        events.push_back ("end " + parameterIdAt (processor, index));
    }

    std::vector<juce::String> events;

private:
    juce::AudioProcessor& processor;
};

// A mouse event on a card, at a point given in the card's own coordinates.
juce::MouseEvent cardEvent (DrevelEditor::Card& card, juce::Point<int> inCard)
{
    return { juce::Desktop::getInstance().getMainMouseSource(), inCard.toFloat(), {},
             juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
             juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX,
             juce::MouseInputSource::defaultTiltY, &card, &card, juce::Time(), inCard.toFloat(), juce::Time(), 1, true };
}

class CardDrag
{
public:
    explicit CardDrag (DrevelEditor& e) : editor (e) {}

    DrevelEditor::Card& cardAt (int position) const
    {
        return *editor.getModules()[(size_t) editor.cardOrder()[(size_t) position]]->card;
    }

    // A point on the left or right half of the card at a position, in the cards' area.
    juce::Point<int> onHalfOf (int position, bool rightHalf) const
    {
        const auto bounds = cardAt (position).getBounds();
        return { bounds.getX() + bounds.getWidth() * (rightHalf ? 3 : 1) / 4, bounds.getY() + 15 };
    }

    void press (int position, juce::Point<int> inCard = { 40, 10 })
    {
        card = &cardAt (position);
        card->mouseDown (cardEvent (*card, inCard));
    }
    void dragTo (juce::Point<int> inContent) { card->mouseDrag (cardEvent (*card, inContent - card->getPosition())); }
    void release() { card->mouseUp (cardEvent (*card, {})); }

    void move (int position, juce::Point<int> inContent)
    {
        press (position);
        dragTo (inContent);
        release();
    }

private:
    DrevelEditor& editor;
    DrevelEditor::Card* card = nullptr;
};

class WorkbenchCardDrag : public ::testing::Test
{
protected:
    float plain (const juce::String& id) const
    {
        auto* parameter = processor.parameter (id);
        return parameter->convertFrom0to1 (parameter->getValue());
    }

    void setPlain (const juce::String& id, float value)
    {
        auto* parameter = processor.parameter (id);
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
    }

    const juce::String& prefixOf (int moduleIndex) const { return editor->getModules()[(size_t) moduleIndex]->prefix; }

    void runMessageLoopUntilLaidOut()
    {
        for (int i = 0; i < 100 && editor->isUpdatePending(); ++i)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    }

    // The engine's chain order after a block, as the card order it should equal.
    std::vector<int> chainAsCards()
    {
        juce::AudioBuffer<float> buffer (2, 64);
        buffer.clear();
        juce::MidiBuffer midi;
        processor.processBlock (buffer, midi);
        std::vector<int> cards;
        for (const auto type : processor.getChainOrder())
            for (const auto& entry : editor->getModules())
                if (entry->prefix.toStdString() == moduleIdPrefixes[(size_t) type])
                    cards.push_back (entry->index);
        return cards;
    }

    DrevelProcessor processor;
    std::unique_ptr<DrevelEditor> editor = std::make_unique<DrevelEditor> (processor);
    CardDrag drag { *editor };
};

TEST_F (WorkbenchCardDrag, ADropRenumbersEveryPositionInOneGestureEachAndTheChainFollows)
{
    processor.prepareToPlay (44100.0, 64);
    ASSERT_EQ (chainAsCards(), editor->cardOrder());

    struct Case
    {
        int from, onto;
        bool rightHalf;
        int landsAt;
    };
    // Before and after cards further on and further back, across rows, to either end, and the drops
    // that leave the card where it is: on itself, before its successor, after its predecessor.
    const Case cases[] { { 2, 6, false, 5 },   { 2, 6, true, 6 },    { 10, 3, false, 3 }, { 10, 3, true, 4 },
                         { 0, 22, true, 22 },  { 22, 0, false, 0 },  { 7, 19, false, 18 }, { 5, 5, false, 5 },
                         { 5, 5, true, 5 },    { 5, 6, false, 5 },   { 5, 4, true, 5 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.from) + " onto " + juce::String (c.onto) + (c.rightHalf ? " right" : " left"));
        auto expected = editor->cardOrder();
        const int moved = expected[(size_t) c.from];
        expected.erase (expected.begin() + c.from);
        expected.insert (expected.begin() + c.landsAt, moved);

        HostLog host (processor);
        drag.move (c.from, drag.onHalfOf (c.onto, c.rightHalf));
        EXPECT_EQ (editor->getDragSource(), -1);
        EXPECT_EQ (editor->getDropIndex(), -1);
        EXPECT_FALSE (editor->getDropLine().isVisible());

        EXPECT_EQ (editor->cardOrder(), expected);
        std::vector<juce::String> told;
        for (size_t i = 0; i < expected.size(); ++i)
        {
            const auto id = prefixOf (expected[i]) + "_pos";
            EXPECT_EQ (plain (id), (float) i) << id;
            told.insert (told.end(), { "begin " + id, "set " + id + " " + juce::String ((float) i), "end " + id });
        }
        EXPECT_EQ (host.events, told);
        EXPECT_EQ (chainAsCards(), expected);

        runMessageLoopUntilLaidOut();
        for (size_t i = 0; i < expected.size(); ++i)
            EXPECT_EQ (editor->getModules()[(size_t) expected[i]]->card->ordinal, (int) i + 1);
    }
}

TEST_F (WorkbenchCardDrag, OnlyAPressOnTheHeaderOutsideTheChevronDragsAndAPressAloneWritesNothing)
{
    HostLog host (processor);
    const auto before = editor->cardOrder();
    auto& card = drag.cardAt (3);
    const int w = card.getWidth();

    drag.press (3, { 40, 31 });
    EXPECT_EQ (editor->getDragSource(), -1);
    EXPECT_FALSE (card.dragging);

    // The chevron opens a card whose module is off, and starts no drag.
    setPlain (editor->getModules()[(size_t) before[3]]->prefix + "_on", 0.0f);
    editor->layoutCards();
    ASSERT_FALSE (card.open);
    drag.press (3, { w - 22, 10 });
    EXPECT_EQ (editor->getDragSource(), -1);
    EXPECT_TRUE (card.open);
    host.events.clear();

    for (const auto inCard : { juce::Point<int> (w - 23, 10), juce::Point<int> (0, 30) })
    {
        drag.press (3, inCard);
        EXPECT_EQ (editor->getDragSource(), before[3]);
        EXPECT_TRUE (card.dragging);
        EXPECT_TRUE (editor->isTimerRunning());
        drag.release();
        EXPECT_FALSE (card.dragging);
        EXPECT_FALSE (editor->isTimerRunning());
    }
    EXPECT_TRUE (host.events.empty());
    EXPECT_EQ (editor->cardOrder(), before);
}

TEST_F (WorkbenchCardDrag, TheDropLineMarksTheNearestCardWithRowsWeighingFourTimes)
{
    // Three columns of 417 pixels with gaps of 8.
    ASSERT_EQ (drag.cardAt (1).getX() - drag.cardAt (0).getRight(), 8);
    const auto first = drag.cardAt (0).getBounds(), second = drag.cardAt (1).getBounds();
    // The last row holds two cards: beyond the second, below the third column's last card.
    ASSERT_EQ (editor->cardOrder().size(), 23u);
    const auto aboveTheGap = drag.cardAt (20).getBounds(), last = drag.cardAt (22).getBounds();
    ASSERT_EQ (aboveTheGap.getX(), last.getRight() + 8);
    ASSERT_GE (last.getY() + 2 - aboveTheGap.getBottom(), 10);

    struct Case
    {
        juce::Point<int> point;
        int dropIndex;
        int lineX, lineY;
    };
    const Case cases[] {
        { { first.getRight() + 4, first.getY() + 5 }, 1, first.getRight() + 3, first.getY() },     // the gap's middle: the left card
        { { first.getRight() + 5, first.getY() + 5 }, 1, second.getX() - 5, second.getY() },      // nearer the right card
        { { first.getCentreX(), first.getY() + 5 }, 0, first.getX() - 5, first.getY() },          // the half line goes before
        { { first.getCentreX() + 1, first.getY() + 5 }, 1, first.getRight() + 3, first.getY() },  // just past it, after
        // 20 pixels sideways in the pointer's row beat 10 or more upwards.
        { { last.getRight() + 20, last.getY() + 2 }, 23, last.getRight() + 3, last.getY() },
        { { first.getX() - 50, -200 }, 0, first.getX() - 5, first.getY() },
    };
    drag.press (4);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.point.toString());
        drag.dragTo (c.point);
        EXPECT_EQ (editor->getDropIndex(), c.dropIndex);
        EXPECT_EQ (editor->getDropLine().getBounds(), juce::Rectangle<int> (c.lineX, c.lineY, 2, 30));
        EXPECT_TRUE (editor->getDropLine().isVisible());
        const auto& siblings = editor->getContent().getChildren();
        EXPECT_EQ (siblings.getLast(), &editor->getDropLine());
    }
    drag.release();
    EXPECT_FALSE (editor->getDropLine().isVisible());
}

TEST_F (WorkbenchCardDrag, EqualPositionsFollowTheChainsModuleOrder)
{
    // FILTER comes before SQUEEZE among the parameters but after it among the engine's modules.
    setPlain ("flt_pos", 2.0f);
    setPlain ("sq_pos", 2.0f);
    setPlain ("vulf_pos", 2.0f);
    setPlain ("wid_pos", 2.0f);
    processor.prepareToPlay (44100.0, 64);
    const auto chain = chainAsCards();
    EXPECT_EQ (editor->cardOrder(), chain);
    std::vector<juce::String> tied;
    for (size_t i = 2; i < 7; ++i)
        tied.push_back (editor->getModules()[(size_t) chain[i]]->title);
    EXPECT_EQ (tied, (std::vector<juce::String> { "BOOM", "SQUEEZE", "WIDTH", "FILTER", "VULF" }));
}

//==============================================================================
// In a real window: the view scrolls while the pointer is held at an edge of the cards' area, and a
// picture of the window with a few cards moved and one on its way lands beside the test binary.
constexpr const char* childMarker = "DREVELRY_CARD_DRAG_WINDOW_CHILD";

void scrollAtTheEdgesAndSavePicture()
{
    DrevelProcessor processor;
    for (const auto prefix : moduleIdPrefixes)
        processor.parameter (juce::String (std::string (prefix)) + "_on")->setValueNotifyingHost (1.0f);
    auto editor = std::make_unique<DrevelEditor> (processor);
    editor->setVisible (true);
    editor->addToDesktop (juce::ComponentPeer::windowAppearsOnTaskbar);
    ASSERT_NE (editor->getPeer(), nullptr);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (300);
    CardDrag drag (*editor);

    const auto& viewport = editor->getViewport();
    const int bottom = editor->getContent().getHeight() - viewport.getViewHeight();
    ASSERT_GT (bottom, 200);
    ASSERT_EQ (viewport.getViewPositionY(), 0);
    const auto pointerAt = [&] (int y) {
        juce::Desktop::setMousePosition (viewport.getScreenPosition() + juce::Point<int> (viewport.getWidth() / 2, y));
    };

    drag.press (9);
    drag.dragTo (drag.onHalfOf (9, false));
    ASSERT_EQ (editor->getDropIndex(), 9);
    const int pointY = drag.cardAt (9).getY() + 15;
    pointerAt (viewport.getHeight() / 2);
    editor->timerCallback();
    EXPECT_EQ (viewport.getViewPositionY(), 0);

    // Down 8 pixels a tick until the end, then up until the top; the target moves on with every tick
    // even where the view can go no further, until it lies above the first row.
    pointerAt (viewport.getHeight() - 29);
    const int downTicks = bottom / 8 + 3;
    for (int tick = 1; tick <= downTicks; ++tick)
    {
        editor->timerCallback();
        EXPECT_EQ (viewport.getViewPositionY(), std::min (bottom, 8 * tick));
    }
    pointerAt (29);
    const int upTicks = downTicks + pointY / 8 + 1;
    for (int tick = 1; tick <= upTicks; ++tick)
    {
        editor->timerCallback();
        EXPECT_EQ (viewport.getViewPositionY(), std::max (0, bottom - 8 * tick));
    }
    EXPECT_EQ (editor->getDropIndex(), 0);
    EXPECT_EQ (editor->getDropLine().getY(), drag.cardAt (0).getY());
    drag.release();

    drag.move (14, drag.onHalfOf (0, false));
    drag.move (20, drag.onHalfOf (4, true));
    drag.move (1, drag.onHalfOf (8, false));
    juce::MessageManager::getInstance()->runDispatchLoopUntil (100);

    // One more card on its way, its outline and the drop line showing; the pointer rests mid-view.
    pointerAt (viewport.getHeight() / 2);
    drag.press (2);
    drag.dragTo (drag.onHalfOf (4, false) + juce::Point<int> (-60, 0));
    juce::MessageManager::getInstance()->runDispatchLoopUntil (200);
    editor->getPeer()->performAnyPendingRepaintsNow();
    EXPECT_TRUE (editor->getDropLine().isVisible());
    quorler::test::savePictureBesideTheTests (*editor, "drevelry-workbench-card-drag.png");
    drag.release();
    editor->removeFromDesktop();
}

TEST (WorkbenchCardDragWindow, ScrollsAtTheEdgesAndSavesAPictureOfMovedCards)
{
    if (std::getenv (childMarker) != nullptr)
        return scrollAtTheEdgesAndSavePicture();

    quorler::test::runCurrentTestOnVirtualDisplay (childMarker);
    EXPECT_TRUE (juce::File::getSpecialLocation (juce::File::currentExecutableFile)
                     .getSiblingFile ("drevelry-workbench-card-drag.png")
                     .existsAsFile());
}
} // namespace
