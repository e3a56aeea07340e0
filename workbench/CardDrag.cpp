#include "workbench/DrevelEditor.h"

#include "workbench/CardGrid.h"

#include <algorithm>

namespace drevelry
{
namespace
{
// Only the card's header moves it; its last 22 pixels are the chevron that opens or closes the card.
constexpr int chevronWidth = 22;
// A vertical pixel counts four times a horizontal one, so the target stays in the row the pointer is in.
constexpr int verticalWeight = 4;
constexpr int dropLineBefore = 5, dropLineAfter = 3, dropLineWidth = 2;
constexpr int autoScrollPeriodMs = 33, autoScrollEdge = 30, autoScrollStep = 8;
} // namespace

void DrevelEditor::Card::mouseDown (const juce::MouseEvent& event)
{
    if (event.y > cardgrid::closedHeight)
        return;
    if (event.x >= getWidth() - chevronWidth)
    {
        owner.togglePeek (moduleIndex);
        return;
    }
    dragging = true;
    repaint();
    owner.beginCardDrag (moduleIndex);
}

void DrevelEditor::Card::mouseDrag (const juce::MouseEvent& event)
{
    if (dragging)
        owner.updateDropTarget (owner.content.getLocalPoint (this, event.getPosition()));
}

void DrevelEditor::Card::mouseUp (const juce::MouseEvent&)
{
    if (! dragging)
        return;
    dragging = false;
    repaint();
    owner.endCardDrag();
}

void DrevelEditor::beginCardDrag (int moduleIndex)
{
    dragSource = moduleIndex;
    dropIndex = -1;
    dropLine.setVisible (false);
    startTimer (autoScrollPeriodMs);
}

void DrevelEditor::updateDropTarget (juce::Point<int> point)
{
    if (dragSource < 0)
        return;
    lastDragPoint = point;

    const auto order = cardOrder();
    int bestDistance = 1 << 30, best = -1;
    for (size_t i = 0; i < order.size(); ++i)
    {
        const auto bounds = modules[(size_t) order[i]]->card->getBounds();
        const int dx = point.x < bounds.getX() ? bounds.getX() - point.x : std::max (0, point.x - bounds.getRight());
        const int dy = point.y < bounds.getY() ? bounds.getY() - point.y : std::max (0, point.y - bounds.getBottom());
        const int distance = dx + verticalWeight * dy;
        if (distance < bestDistance)
        {
            bestDistance = distance;
            best = (int) i;
        }
    }

    if (best >= 0)
    {
        const auto bounds = modules[(size_t) order[(size_t) best]]->card->getBounds();
        const bool before = point.x <= bounds.getX() + bounds.getWidth() / 2;
        dropLine.setBounds (before ? bounds.getX() - dropLineBefore : bounds.getRight() + dropLineAfter, bounds.getY(),
                            dropLineWidth, cardgrid::closedHeight);
        dropIndex = before ? best : best + 1;
    }
    else
    {
        dropIndex = 0;
    }
    dropLine.setVisible (best >= 0);
    dropLine.toFront (false);
}

void DrevelEditor::timerCallback()
{
    if (dragSource < 0)
        return;
    const int y = viewport.getMouseXYRelative().y;
    const int step = y < autoScrollEdge ? -autoScrollStep : y > viewport.getHeight() - autoScrollEdge ? autoScrollStep : 0;
    if (step == 0)
        return;
    viewport.setViewPosition (viewport.getViewPositionX(), std::max (0, viewport.getViewPositionY() + step));
    // The target keeps moving while the pointer is held at the edge, even once the view can scroll no further.
    updateDropTarget (lastDragPoint.translated (0, step));
}

void DrevelEditor::endCardDrag()
{
    stopTimer();
    dropLine.setVisible (false);

    if (dragSource >= 0 && dropIndex >= 0)
    {
        auto order = cardOrder();
        const auto source = std::find (order.begin(), order.end(), dragSource);
        if (source != order.end())
        {
            const int s = (int) (source - order.begin());
            const int t = std::clamp (dropIndex, 0, (int) order.size());
            order.erase (source);
            order.insert (order.begin() + (s < t ? t - 1 : t), dragSource);

            // Every module is renumbered from 0, each as a gesture of its own, so the host records the new
            // order and the chain follows at its next block.
            for (size_t i = 0; i < order.size(); ++i)
                if (auto* position = tree.getParameter (modules[(size_t) order[i]]->prefix + "_pos"))
                {
                    position->beginChangeGesture();
                    position->setValueNotifyingHost (position->convertTo0to1 ((float) i));
                    position->endChangeGesture();
                }
        }
    }

    dragSource = dropIndex = -1;
    layoutCards();
}

} // namespace drevelry
