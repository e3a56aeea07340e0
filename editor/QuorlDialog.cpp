/*
 * Builds and runs the modal card. The constructor wires the buttons, the Return and Escape keys
 * and the optional name field to finish(). finish() checks the validator and then posts a
 * ResultMessage instead of calling any handler itself. When the message arrives, deliverResult
 * runs onDismiss and then onResult from copies, and the weak reference drops the answer if the
 * dialog was deleted first. getCardBounds sizes and centres the card from the bands that are
 * present, and both resized and paint lay out from it, so the card's height changes whenever a
 * message appears or is cleared.
 */
#include "editor/QuorlDialog.h"

#include "plugin/PresetFiles.h"

namespace
{
// The name field's setInputRestrictions refuses any character past this count.
constexpr int maxNameLength = 64;

// Heights of the card's bands in design units: title, message, name field, then the gap above the
// buttons, the buttons and the margin under them.
constexpr float titleBand = 64.0f, messageBand = 66.0f, nameBand = 68.0f;
constexpr float buttonGap = 28.0f, buttonHeight = 42.0f, bottomMargin = 30.0f;
// Card width and the inset of the title, message, field and buttons from each side. Every design
// unit here is multiplied by lnf->scale before use.
constexpr float cardWidth = 468.0f, sideMargin = 34.0f;
// nameGap sits above the field inside the name band, so 20 + 48 fills the 68 of nameBand.
constexpr float nameGap = 20.0f, nameHeight = 48.0f;
// Inside a 468 card less two 34 margins, 400 units remain, and the 136 + 14 + 136 button row fits
// at its right end.
constexpr float buttonWidth = 136.0f, buttonSpacing = 14.0f;

// Each value is rounded on its own, so an edge may move by a pixel against the float layout.
juce::Rectangle<int> rounded (float x, float y, float w, float h)
{
    return { juce::roundToInt (x), juce::roundToInt (y), juce::roundToInt (w), juce::roundToInt (h) };
}

// Return and Escape answer the dialog only when pressed on their own.
bool isAnswerKey (const juce::KeyPress& key, int keyCode)
{
    const auto mods = key.getModifiers();
    // Holding Shift, Ctrl or Alt makes the key not an answer.
    return key.getKeyCode() == keyCode && ! (mods.isShiftDown() || mods.isCtrlDown() || mods.isAltDown());
}

// The framework's text editor takes Escape whatever modifiers come with it; the name field leaves
// a modified Return or Escape alone, as the dialog does.
class NameField : public juce::TextEditor
{
public:
    using juce::TextEditor::TextEditor;

    bool keyPressed (const juce::KeyPress& key) override
    {
        const auto code = key.getKeyCode();
        // Returning false sends a modified Return or Escape on to the parent component, so
        // onReturnKey and onEscapeKey do not fire for it.
        if ((code == juce::KeyPress::returnKey || code == juce::KeyPress::escapeKey) && ! isAnswerKey (key, code))
            return false;
        return juce::TextEditor::keyPressed (key);
    }
};
} // namespace

// Carries one answer across the message queue. The weak reference lets a dialog deleted before
// delivery be skipped.
class QuorlDialog::ResultMessage : public juce::CallbackMessage
{
public:
    ResultMessage (QuorlDialog& d, bool c, const juce::String& t) : dialog (&d), confirmed (c), text (t) {}

    void messageCallback() override
    {
        // get() is null once the dialog has been destroyed, and then the answer is dropped.
        if (auto* d = dialog.get())
            d->deliverResult (confirmed, text);
    }

private:
    juce::WeakReference<QuorlDialog> dialog;
    bool confirmed;
    juce::String text;
};

QuorlDialog::QuorlDialog (QuorlLnf& dialogLnf, const juce::String& titleText, const juce::String& messageText,
                          bool withNameField, const juce::String& initialText, const juce::String& confirmText,
                          const juce::String& cancelText, ResultHandler resultHandler)
    : lnf (&dialogLnf), title (titleText), message (messageText), onResult (std::move (resultHandler)),
      confirmButton (confirmText), cancelButton ("Cancel")
{
    // Without a field, the dialog itself takes focus so that its keyPressed sees Return and
    // Escape. With a field, the field handles those keys through onReturnKey and onEscapeKey.
    setWantsKeyboardFocus (! withNameField);
    // Clicking the card does not pull focus away from the name field.
    setMouseClickGrabsKeyboardFocus (false);

    // drawButtonBackground in QuorlLnf reads this property and fills the button with the amber
    // accent.
    confirmButton.getProperties().set ("primary", true);
    for (auto* button : { &confirmButton, &cancelButton })
    {
        button->setLookAndFeel (lnf);
        // Buttons never hold focus, so key handling stays with the field or the dialog as set
        // above.
        button->setWantsKeyboardFocus (false);
        button->setMouseClickGrabsKeyboardFocus (false);
        button->setMouseCursor (juce::MouseCursor::PointingHandCursor);
    }
    confirmButton.onClick = [this] { finish (true); };
    cancelButton.onClick = [this] { finish (false); };

    addAndMakeVisible (confirmButton);
    // With an empty cancelText the cancel button is never made visible, though resized still gives
    // it bounds.
    if (cancelText.isNotEmpty())
    {
        cancelButton.setButtonText (cancelText);
        addAndMakeVisible (cancelButton);
    }

    if (withNameField)
    {
        nameEditor = std::make_unique<NameField> ("name");
        nameEditor->setLookAndFeel (lnf);
        // Passing false means no text-change callback runs, which is why the enabled state is set
        // explicitly below.
        nameEditor->setText (initialText, false);
        nameEditor->setSelectAllWhenFocused (true);
        nameEditor->setJustification (juce::Justification::centredLeft);
        nameEditor->setInputRestrictions (maxNameLength);
        nameEditor->onReturnKey = [this] { finish (true); };
        nameEditor->onEscapeKey = [this] { finish (false); };
        // An edit after a refused name clears the error and shrinks the card. The original message
        // was overwritten by the error and does not return.
        nameEditor->onTextChange = [this]
        {
            confirmButton.setEnabled (isNameValid());
            if (showingError)
            {
                showingError = false;
                message.clear();
                resized();
                repaint();
            }
        };
        addAndMakeVisible (*nameEditor);
        confirmButton.setEnabled (isNameValid());
    }
}

// Clears each child's look-and-feel pointer, which otherwise would still point at lnf.
QuorlDialog::~QuorlDialog()
{
    confirmButton.setLookAndFeel (nullptr);
    cancelButton.setLookAndFeel (nullptr);
    if (nameEditor != nullptr)
        nameEditor->setLookAndFeel (nullptr);
}

bool QuorlDialog::isNameValid() const
{
    const auto text = nameEditor != nullptr ? nameEditor->getText().trim() : juce::String();
    // The name is valid when the stem that presetFileStem makes of the trimmed text still has a
    // character left once leading dots and spaces are removed.
    return presetFileStem (text).trimCharactersAtStart (". ").isNotEmpty();
}

void QuorlDialog::finish (bool confirmed)
{
    // Ignores every call after an answer is posted, and ignores a confirmation while the button is
    // disabled, such as Return typed over an invalid name.
    if (finished || (confirmed && ! confirmButton.isEnabled()))
        return;

    const auto text = nameEditor != nullptr ? nameEditor->getText().trim() : juce::String();

    // Only a confirmation is validated, so cancelling is never blocked.
    if (confirmed && validator)
    {
        if (const auto error = validator (text); error.isNotEmpty())
        {
            message = error;
            showingError = true;
            // Re-laid out because the message band may appear now that the error fills message.
            resized();
            repaint();
            if (nameEditor != nullptr && nameEditor->isShowing())
            {
                // Focus goes back to the field with all its text selected, so typing replaces the
                // refused name.
                nameEditor->grabKeyboardFocus();
                nameEditor->selectAll();
            }
            return;
        }
    }

    // Set before posting so that a second Return or click in the meantime posts nothing more.
    finished = true;
    (new ResultMessage (*this, confirmed, text))->post();
}

void QuorlDialog::deliverResult (bool confirmed, const juce::String& text)
{
    // Dismissing normally deletes this dialog, handlers included: both are copied first.
    const auto result = onResult;
    const auto dismiss = onDismiss;
    // onDismiss runs first. From that point the dialog may already be deleted, which is why only
    // the copies are used.
    if (dismiss)
        dismiss();
    if (result)
        result (confirmed, text);
}

// Adds up the bands in use. With a message and a field at scale 1 this is 64+66+68+28+42+30 = 298
// units tall; with neither it is 164. The card is centred in the component.
juce::Rectangle<float> QuorlDialog::getCardBounds() const
{
    const auto s = lnf->scale;
    const auto bands = titleBand + (message.isNotEmpty() ? messageBand : 0.0f) + (nameEditor != nullptr ? nameBand : 0.0f)
                       + buttonGap + buttonHeight + bottomMargin;
    const auto w = cardWidth * s, h = bands * s;
    return { ((float) getWidth() - w) / 2, ((float) getHeight() - h) / 2, w, h };
}

// Walks down from under the title band. take() moves y and shrinks h, and each band is clamped to
// h so nothing lands below the card.
void QuorlDialog::resized()
{
    const auto s = lnf->scale;
    const auto card = getCardBounds();
    const auto x0 = card.getX() + sideMargin * s;
    const auto w = std::max (card.getWidth() - 2 * sideMargin * s, 0.0f);
    auto y = card.getY() + titleBand * s;
    auto h = std::max (card.getHeight() - titleBand * s, 0.0f);
    const auto take = [&] (float band)
    {
        y += band;
        h -= band;
    };

    if (message.isNotEmpty())
        take (std::min (h, messageBand * s));

    if (nameEditor != nullptr)
    {
        const auto gap = std::min (h, nameGap * s);
        const auto fieldHeight = std::min (h - gap, nameHeight * s);
        nameEditor->setBounds (rounded (x0, y + gap, w, fieldHeight));
        // Indents, border, font and placeholder are set again on every layout so they follow
        // lnf->scale.
        nameEditor->setIndents (juce::roundToInt (22.0f * s), 0);
        nameEditor->setBorder ({});
        const auto font = getUiFontTracked (19.0f * s, 0.8f * s);
        nameEditor->applyFontToAllText (font, true);
        nameEditor->setTextToShowWhenEmpty ("NAME", colourInk.withAlpha ((juce::uint8) 97));
        take (gap + fieldHeight);
    }

    const auto gap = std::min (h, buttonGap * s);
    const auto rowY = y + gap;
    const auto rowHeight = std::min (h - gap, buttonHeight * s);
    // The confirm button is right-aligned. At scale 1, w = 400, so confirm spans x0+264 to x0+400
    // and left = 264.
    const auto confirmWidth = std::min (w, buttonWidth * s);
    confirmButton.setBounds (rounded (x0 + w - confirmWidth, rowY, confirmWidth, rowHeight));

    const auto left = w - confirmWidth;
    // Spacing and the cancel width are clamped in turn, so on a narrow card cancel shrinks first.
    // In the example, cancel ends at x0+250 and starts at x0+114.
    const auto spacing = std::min (buttonSpacing * s, left);
    const auto cancelWidth = std::min (buttonWidth * s, left - spacing);
    const auto cancelRight = x0 + left - spacing;
    cancelButton.setBounds (rounded (cancelRight - cancelWidth, rowY, cancelWidth, rowHeight));
}

void QuorlDialog::paint (juce::Graphics& g)
{
    const auto s = lnf->scale;
    // The translucent veil covers the whole editor behind the card.
    g.fillAll (colourCream.withAlpha ((juce::uint8) 140));

    const auto card = getCardBounds();
    const auto t = 2.49f * s;
    // Shrinking by half the stroke keeps the outline inside the card.
    const auto body = card.reduced (t / 2);
    g.setColour (colourCream);
    g.fillRoundedRectangle (body, 16.0f * s);
    g.setColour (colourInk);
    g.drawRoundedRectangle (body, 16.0f * s, t);

    // The title box runs 34 to 64 units below the card top, filling the title band.
    const juce::Rectangle<float> titleBox (card.getX() + sideMargin * s, card.getY() + sideMargin * s,
                                           std::max (card.getWidth() - 2 * sideMargin * s, 0.0f),
                                           std::max (std::min (card.getHeight() - sideMargin * s, 30.0f * s), 0.0f));
    g.setFont (getUiFontTracked (20.0f * s, 3.6f * s));
    g.drawText (title.toUpperCase(), titleBox, juce::Justification::centredLeft, true);

    if (message.isNotEmpty())
    {
        // At scale 1 the message starts 14 below the title, at 78, and is 52 high, ending at 130,
        // which is the end of the 64 + 66 bands. It wraps to at most two lines.
        const auto top = titleBox.getBottom() + juce::jlimit (0.0f, 14.0f * s, card.getBottom() - titleBox.getBottom());
        const auto height = juce::jlimit (0.0f, 52.0f * s, card.getBottom() - top);
        g.setColour (colourInk.withAlpha ((juce::uint8) 209));
        g.setFont (getUiFontTracked (17.0f * s, 0.4f * s));
        g.drawFittedText (message, juce::Rectangle<float> (titleBox.getX(), top, titleBox.getWidth(), height).toNearestInt(),
                          juce::Justification::topLeft, 2, 0.85f);
    }
}

// Reached when the dialog has focus or a child passes a key up. Any other key returns false and
// travels on.
bool QuorlDialog::keyPressed (const juce::KeyPress& key)
{
    if (isAnswerKey (key, juce::KeyPress::returnKey))
    {
        finish (true);
        return true;
    }
    if (isAnswerKey (key, juce::KeyPress::escapeKey))
    {
        finish (false);
        return true;
    }
    return false;
}
