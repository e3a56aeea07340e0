/*
 * Exercises the editor's dialog: how big the card is at each scale and for each band, what keys
 * and clicks do, name validation and the length limit, the error display, and how answers reach
 * the callback through the message queue at most once. A fixture builds each dialog on a 1200 by
 * 900 parent and records every answer. The last two tests open the dialog as an editor overlay.
 * There a new dialog replaces the open one, and the overlay closes only when the posted answer
 * arrives.
 */
#include "EditorTestSupport.h"

#include "editor/QuorlDialog.h"

#include <optional>

namespace
{
using namespace quorler::editortest;
using juce::KeyPress;

// One call of the result callback: whether the dialog was confirmed, and the name text it carried.
struct Answer
{
    bool confirmed;
    juce::String text;
};

// A dialog whose answers are collected, on a parent of the editor's design size.
struct DialogFixture : public ::testing::Test
{
    // An empty cancel text gives a dialog with only a confirm button. The bounds are set here, so
    // the card centres at (600, 450) with no editor parent.
    std::unique_ptr<QuorlDialog> make (const juce::String& message, bool withName, const juce::String& initial = {},
                                       const juce::String& cancel = "Cancel")
    {
        auto dialog = std::make_unique<QuorlDialog> (lnf, "Title", message, withName, initial, "OK", cancel,
                                                     [this] (bool confirmed, const juce::String& text)
                                                     { answers.push_back ({ confirmed, text }); });
        dialog->setBounds (0, 0, 1200, 900);
        return dialog;
    }

    // Replaces the name text with change notification, then delivers posted messages, so that
    // anything the dialog does through the queue in response has run before the test reads its
    // state.
    static void type (QuorlDialog& dialog, const juce::String& text)
    {
        dialog.nameEditor->setText (text, true);
        deliverPostedMessages();
    }

    QuorlLnf lnf;
    std::vector<Answer> answers;
};

TEST_F (DialogFixture, CardHeightsFollowTheBandsAndTheScale)
{
    struct Row
    {
        bool message, name;
        float height;
    };
    // Each band adds its own height. A card with neither band is 164; the message band adds 66,
    // giving 230; the name field adds its 20 gap and 48 height, 68 in all, giving 232; both bands
    // give 298.
    const Row rows[] { { true, true, 298.0f }, { true, false, 230.0f }, { false, true, 232.0f }, { false, false, 164.0f } };
    for (const auto scale : { 1.0f, 1.5f })
    {
        // The scale is set before each make, so every height and the 468 width scale with it,
        // while the centre stays at the parent's.
        lnf.scale = scale;
        for (const auto& row : rows)
        {
            auto dialog = make (row.message ? "Message" : "", row.name);
            const auto card = dialog->getCardBounds();
            EXPECT_FLOAT_EQ (card.getHeight(), row.height * scale);
            EXPECT_FLOAT_EQ (card.getWidth(), 468.0f * scale);
            EXPECT_FLOAT_EQ (card.getCentreX(), 600.0f);
            EXPECT_FLOAT_EQ (card.getCentreY(), 450.0f);
        }
    }
}

TEST_F (DialogFixture, ButtonsAndNameFieldSitInTheCard)
{
    auto dialog = make ("Message", true, "Kick");
    const auto card = dialog->getCardBounds(); // (366, 301, 468, 298)
    // The card is centred on the 1200 by 900 parent: 600 - 468/2 = 366 and 450 - 298/2 = 301.
    ASSERT_EQ (card.toNearestInt(), juce::Rectangle<int> (366, 301, 468, 298));

    // Title band 64, message band 66, then a gap of 20 and the 48 high field, then 28 and the buttons.
    EXPECT_EQ (dialog->nameEditor->getBounds(), juce::Rectangle<int> (400, 451, 400, 48));
    // The field is inset 34 from both card sides (366 + 34 = 400, width 468 - 68 = 400) and its
    // top is at 301 + 64 + 66 + 20 = 451. The buttons start at 451 + 48 + 28 = 527. Confirm ends
    // at 800, the card's right of 834 minus 34, and cancel ends 14 to its left.
    EXPECT_EQ (dialog->confirmButton.getBounds(), juce::Rectangle<int> (664, 527, 136, 42));
    EXPECT_EQ (dialog->cancelButton.getBounds(), juce::Rectangle<int> (514, 527, 136, 42));
    EXPECT_EQ (dialog->cancelButton.getParentComponent(), dialog.get());
    EXPECT_TRUE ((bool) dialog->confirmButton.getProperties()["primary"]);
    EXPECT_EQ (dialog->nameEditor->getText(), "Kick");
    EXPECT_EQ (dialog->nameEditor->getTextToShowWhenEmpty(), "NAME");

    // Without a cancel text there is only the confirm button, still at the right.
    auto single = make ("Message", false, {}, {});
    // With no cancel text the cancel button is never made a child, and confirm keeps the same 34
    // inset from the card's right edge.
    EXPECT_EQ (single->cancelButton.getParentComponent(), nullptr);
    EXPECT_EQ (single->confirmButton.getRight(), juce::roundToInt (single->getCardBounds().getRight() - 34.0f));
}

TEST_F (DialogFixture, KeysConfirmAndCancelOnce)
{
    struct Case
    {
        const char* name;
        KeyPress key;
        std::optional<bool> confirmed; // none: the key answers nothing
    };
    using juce::ModifierKeys;
    // Only a plain Return or Escape answers. With any modifier they go unhandled, and a letter
    // answers nothing, although a name field takes it as typing.
    const Case cases[] {
        { "Return", KeyPress (KeyPress::returnKey), true },
        { "Escape", KeyPress (KeyPress::escapeKey), false },
        { "Shift+Return", KeyPress (KeyPress::returnKey, ModifierKeys::shiftModifier, 0), std::nullopt },
        { "Ctrl+Return", KeyPress (KeyPress::returnKey, ModifierKeys::ctrlModifier, 0), std::nullopt },
        { "Alt+Return", KeyPress (KeyPress::returnKey, ModifierKeys::altModifier, 0), std::nullopt },
        { "Shift+Escape", KeyPress (KeyPress::escapeKey, ModifierKeys::shiftModifier, 0), std::nullopt },
        { "Ctrl+Escape", KeyPress (KeyPress::escapeKey, ModifierKeys::ctrlModifier, 0), std::nullopt },
        { "Alt+Escape", KeyPress (KeyPress::escapeKey, ModifierKeys::altModifier, 0), std::nullopt },
        { "a letter", KeyPress ('x', 0, 'x'), std::nullopt },
    };
    // Each key is tried with and without a name field, because a present field sees the key first.
    for (const auto withName : { false, true })
        for (const auto& c : cases)
        {
            SCOPED_TRACE (std::string (c.name) + (withName ? " in the name field" : " on the dialog"));
            answers.clear();
            auto dialog = make ("Sure?", withName, "Kick");
            // The focused name field sees a key first; one it leaves alone goes on to the dialog.
            const auto press = [&] (const KeyPress& key)
            { return (withName && dialog->nameEditor->keyPressed (key)) || dialog->keyPressed (key); };
            // The text editor consumes a character key as typing, so the press counts as handled
            // only when a name field exists.
            const auto typed = withName && c.key.getTextCharacter() != 0;
            EXPECT_EQ (press (c.key), c.confirmed.has_value() || typed);
            EXPECT_TRUE (answers.empty()) << "answers arrive through the message queue";
            // A second request while the first is on its way changes nothing.
            press (KeyPress (KeyPress::escapeKey));
            press (KeyPress (KeyPress::returnKey));
            // Only now does the posted answer reach the callback, and exactly one arrives however
            // many keys asked for one.
            deliverPostedMessages();
            // A key that answers nothing leaves the answer to the Escape pressed afterwards.
            ASSERT_EQ (answers.size(), 1u);
            // For keys that answer nothing, value_or(false) expects the answer of the Escape
            // pressed after them.
            EXPECT_EQ (answers[0].confirmed, c.confirmed.value_or (false));
        }
}

TEST_F (DialogFixture, NameFieldKeysAndClicksAnswerWithTheTrimmedText)
{
    // A confirmed name is trimmed at both ends, so "  Kick  " answers "Kick".
    auto dialog = make ({}, true, "  Kick  ");
    dialog->nameEditor->keyPressed (KeyPress (KeyPress::returnKey));
    dialog->confirmButton.triggerClick(); // a second click while the answer is on its way
    deliverPostedMessages();
    ASSERT_EQ (answers.size(), 1u);
    EXPECT_TRUE (answers[0].confirmed);
    EXPECT_EQ (answers[0].text, "Kick");

    // Cancelling carries the text as it stands, never checked.
    answers.clear();
    auto other = make ({}, true, "DEFAULT");
    // A validator that refuses every name shows that cancelling skips validation: no error
    // appears.
    other->validator = [] (const juce::String&) { return juce::String ("refused"); };
    // The character lands after the initial text, so DEFAULT becomes DEFAULT!.
    other->nameEditor->keyPressed (KeyPress ('!', 0, '!'));
    other->nameEditor->keyPressed (KeyPress (KeyPress::escapeKey));
    deliverPostedMessages();
    ASSERT_EQ (answers.size(), 1u);
    EXPECT_FALSE (answers[0].confirmed);
    EXPECT_EQ (answers[0].text, "DEFAULT!");
    EXPECT_FALSE (other->showingError);
}

TEST_F (DialogFixture, ConfirmIsEnabledOnlyForNamesThatMakeAFileName)
{
    // The names are typed into one dialog in turn, so the button is checked turning off and back
    // on, and isNameValid must agree with it on every row.
    const std::pair<const char*, bool> names[] {
        { "Kick", true }, { "a/b", true }, { "  .x", true }, { "", false }, { "    ", false },
        { ". . .", false }, { "???", false }, { "//", false }, { "\"*:<>|", false },
    };
    auto dialog = make ({}, true, "start");
    EXPECT_TRUE (dialog->confirmButton.isEnabled());
    for (const auto& [name, valid] : names)
    {
        type (*dialog, name);
        EXPECT_EQ (dialog->isNameValid(), valid) << name;
        EXPECT_EQ (dialog->confirmButton.isEnabled(), valid) << name;
    }

    // A disabled confirm button takes no Return and no click.
    type (*dialog, "???");
    // Neither Return nor a programmatic click gets past the disabled button: no answer arrives and
    // the dialog is not marked finished.
    dialog->keyPressed (KeyPress (KeyPress::returnKey));
    dialog->confirmButton.triggerClick();
    deliverPostedMessages();
    EXPECT_TRUE (answers.empty());
    EXPECT_FALSE (dialog->finished);

    // An empty initial name starts disabled.
    EXPECT_FALSE (make ({}, true, "")->confirmButton.isEnabled());
}

TEST_F (DialogFixture, NamesStopAtSixtyFourCharacters)
{
    auto dialog = make ({}, true);
    // Inserting 100 characters at once keeps the first 64, and keystrokes at the limit are dropped
    // rather than replacing text.
    dialog->nameEditor->insertTextAtCaret (juce::String::repeatedString ("k", 100));
    EXPECT_EQ (dialog->nameEditor->getText().length(), 64);
    for (int i = 0; i < 5; ++i)
        dialog->nameEditor->keyPressed (KeyPress ('q', 0, 'q'));
    EXPECT_EQ (dialog->nameEditor->getText(), juce::String::repeatedString ("k", 64));
}

TEST_F (DialogFixture, ARefusedNameShowsTheErrorUntilTheNextKeystroke)
{
    auto dialog = make ({}, true, "Butter");
    // The validator returns error text to refuse a name and an empty string to accept it; here it
    // refuses only "Butter".
    dialog->validator = [] (const juce::String& name) { return name == "Butter" ? juce::String ("Taken.") : juce::String(); };
    const auto plainHeight = dialog->getCardBounds().getHeight();
    const auto buttonTop = dialog->confirmButton.getY();

    dialog->keyPressed (KeyPress (KeyPress::returnKey));
    deliverPostedMessages();
    EXPECT_TRUE (answers.empty());
    EXPECT_FALSE (dialog->finished);
    EXPECT_TRUE (dialog->showingError);
    EXPECT_EQ (dialog->message, "Taken.");
    // This dialog had no message band, so showing the error adds one of 66. Because the card stays
    // centred, the buttons move down by half of it, 33.
    EXPECT_FLOAT_EQ (dialog->getCardBounds().getHeight(), plainHeight + 66.0f);
    EXPECT_EQ (dialog->confirmButton.getY(), buttonTop + 33); // the card grows around its centre

    // Any keystroke clears the error and shrinks the card back. The "s" also changes the name, so
    // the next Return passes the validator.
    dialog->nameEditor->keyPressed (KeyPress ('s', 0, 's'));
    deliverPostedMessages();
    EXPECT_FALSE (dialog->showingError);
    EXPECT_TRUE (dialog->message.isEmpty());
    EXPECT_FLOAT_EQ (dialog->getCardBounds().getHeight(), plainHeight);

    dialog->nameEditor->keyPressed (KeyPress (KeyPress::returnKey));
    deliverPostedMessages();
    ASSERT_EQ (answers.size(), 1u);
    // The answer carries the name as typed: Butter plus s.
    EXPECT_EQ (answers[0].text, "Butters");
}

TEST_F (DialogFixture, DismissRunsFirstAndADeletedDialogAnswersNothing)
{
    std::vector<std::string> order;
    // Built directly rather than through make, to log whether the dismiss hook or the result
    // callback runs first.
    auto dialog = std::make_unique<QuorlDialog> (lnf, "T", "M", false, "", "OK", "", [&] (bool, const juce::String&)
                                                 { order.push_back ("result"); });
    dialog->onDismiss = [&]
    {
        order.push_back ("dismiss");
        dialog.reset(); // what the editor's overlay does
    };
    dialog->finish (true);
    deliverPostedMessages();
    // Deleting the dialog inside onDismiss still lets its result through afterwards. The second
    // case deletes a dialog before the queue is delivered, and that one gives no answer.
    EXPECT_EQ (order, (std::vector<std::string> { "dismiss", "result" }));

    auto gone = make ("M", false);
    gone->finish (true);
    gone.reset();
    deliverPostedMessages();
    EXPECT_TRUE (answers.empty());
}

TEST_F (EditorFixture, DialogOverlayCoversTheEditorAndSwallowsClicksAndTheWheel)
{
    // getComponentAt finds nothing in an invisible component, so the editor is shown before hit
    // testing.
    editor->setVisible (true);
    const auto childrenBefore = editor->getNumChildComponents(); // the resize corner
    // showMessageBox opens a dialog with only a confirm button as the overlay, sized to the whole
    // editor.
    editor->showMessageBox ("Title", "Message");
    auto* dialog = dynamic_cast<QuorlDialog*> (editor->dialogOverlay.get());
    ASSERT_NE (dialog, nullptr);
    EXPECT_EQ (dialog->getBounds(), editor->getLocalBounds());
    EXPECT_EQ (dialog->cancelButton.getParentComponent(), nullptr);
    EXPECT_EQ (dialog->confirmButton.getButtonText(), "OK");

    // A point on the veil over the input knob belongs to the dialog, and its wheel moves nothing.
    const juce::Point<float> knob (111.0f, 754.0f);
    // The knob's point lies under the veil, so hit testing lands on the dialog, not the control.
    EXPECT_EQ (editor->getComponentAt (knob.roundToInt()), dialog);
    HostRecorder host (processor);
    dialog->mouseDown (mouseAt (*editor, knob));
    dialog->mouseWheelMove (mouseAt (*editor, knob), juce::MouseWheelDetails { 0.0f, 1.0f, false, false, false });
    // No parameter changed: the veil's press and wheel never reached the knob, and the overlay
    // stayed open.
    EXPECT_TRUE (host.changedIds.empty());
    EXPECT_EQ (editor->dialogOverlay.get(), dialog);

    // Resizing lays the card out again at the menu scale of the new width.
    editor->setSize (1800, 1350);
    // At 1800 wide the menu scale is 1.5, so the card is 468 × 1.5 = 702 wide and the 42-high
    // buttons become 63.
    EXPECT_FLOAT_EQ (editor->lnf->scale, 1.5f);
    EXPECT_EQ (dialog->getBounds(), editor->getLocalBounds());
    EXPECT_FLOAT_EQ (dialog->getCardBounds().getWidth(), 468.0f * 1.5f);
    EXPECT_EQ (dialog->confirmButton.getHeight(), 63);

    dialog->keyPressed (KeyPress (KeyPress::returnKey));
    EXPECT_EQ (editor->dialogOverlay.get(), dialog) << "closed only when the answer arrives";
    deliverPostedMessages();
    // Delivering the answer removes the overlay, leaving only the children that were there before.
    EXPECT_EQ (editor->dialogOverlay, nullptr);
    EXPECT_EQ (editor->getNumChildComponents(), childrenBefore);
}

TEST_F (EditorFixture, ANewDialogReplacesTheOpenOneAndDropsItsAnswer)
{
    int firstAnswers = 0, secondAnswers = 0;
    const auto childrenBefore = editor->getNumChildComponents();
    // Each callback only counts its calls, so the test can tell whether a dropped answer ever ran.
    editor->showDialogOverlay (std::make_unique<QuorlDialog> (*editor->lnf, "First", "M", false, "", "OK", "Cancel",
                                                              [&] (bool, const juce::String&) { ++firstAnswers; }));
    juce::Component::SafePointer<juce::Component> first (editor->dialogOverlay.get());
    // The first dialog's answer is requested and left waiting in the queue.
    dynamic_cast<QuorlDialog&> (*editor->dialogOverlay).finish (true);

    editor->showDialogOverlay (std::make_unique<QuorlDialog> (*editor->lnf, "Second", "M", false, "", "OK", "Cancel",
                                                              [&] (bool, const juce::String&) { ++secondAnswers; }));
    // Replacing deletes the first dialog at once, as the SafePointer shows, and only one overlay
    // child is added.
    EXPECT_EQ (first.getComponent(), nullptr);
    EXPECT_EQ (editor->getNumChildComponents(), childrenBefore + 1);
    deliverPostedMessages();
    // The first answer was still queued when its dialog was deleted, so it never runs.
    EXPECT_EQ (firstAnswers, 0);
    EXPECT_NE (editor->dialogOverlay, nullptr);

    // An editor closed with its dialog open takes the dialog's answer with it.
    dynamic_cast<QuorlDialog&> (*editor->dialogOverlay).finish (true);
    // Destroying the editor takes the overlay with it, so the pending second answer is dropped as
    // well.
    editor.reset();
    deliverPostedMessages();
    EXPECT_EQ (secondAnswers, 0);
}
} // namespace
