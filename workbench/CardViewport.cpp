#include "workbench/DrevelEditor.h"

namespace drevelry
{

bool DrevelEditor::Card::hitTest (int, int)
{
    // While the page holds the wheel, the pointer passes through the card to the page, and so past
    // every control on the card, whatever its kind. Only the wheel is held: the platform sets a pressed
    // button before the framework looks for the component under the pointer, so a click still lands on
    // the control it is over.
    return ! owner.viewport.holdsWheel() || juce::ModifierKeys::currentModifiers.isAnyMouseButtonDown();
}

bool DrevelEditor::CardViewport::holdsWheel() const
{
    return lastNotch.has_value() && owner.wheelClock() - *lastNotch < wheelRestMs;
}

void DrevelEditor::CardViewport::mouseWheelMove (const juce::MouseEvent& event, const juce::MouseWheelDetails& wheel)
{
    // A notch gets here only when nothing under the pointer took it: the gesture is the page's.
    lastNotch = owner.wheelClock();
    juce::Viewport::mouseWheelMove (event, wheel);
}

} // namespace drevelry
