#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "editor/QuorlLnf.h"

#include <functional>
#include <memory>

// The product's own modal card: a title, an optional message, an optional name field, a confirm
// button and an optional cancel button, laid over the whole editor so that nothing underneath can
// be clicked. The answer arrives through the message queue, never from inside the dialog's own
// button or key handler, so that whoever deletes the dialog on an answer never deletes it while
// one of its handlers is still running.
class QuorlDialog : public juce::Component
{
public:
    using ResultHandler = std::function<void (bool confirmed, const juce::String& text)>;
    using Validator = std::function<juce::String (const juce::String& name)>;

    QuorlDialog (QuorlLnf& dialogLnf, const juce::String& title, const juce::String& message, bool withNameField,
                 const juce::String& initialText, const juce::String& confirmText, const juce::String& cancelText,
                 ResultHandler onResult);
    ~QuorlDialog() override;

    // Whether the name field holds something that still names a file once made legal as a file name.
    bool isNameValid() const;
    // Requests the end of the dialog; a confirmation is ignored while the confirm button is disabled,
    // and is refused with the validator's text, which then takes the message's place.
    void finish (bool confirmed);
    juce::Rectangle<float> getCardBounds() const;

    void paint (juce::Graphics&) override;
    void resized() override;
    bool keyPressed (const juce::KeyPress&) override;
    // Swallowed: the framework would hand the wheel to the editor below.
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override {}

    // Runs on the message thread when the posted answer arrives.
    void deliverResult (bool confirmed, const juce::String& text);

    QuorlLnf* lnf;
    juce::String title;
    juce::String message;
    ResultHandler onResult;
    std::function<void()> onDismiss; // set by whoever shows the dialog; runs just before onResult
    juce::TextButton confirmButton;
    juce::TextButton cancelButton;
    std::unique_ptr<juce::TextEditor> nameEditor;
    bool finished = false;
    Validator validator;
    bool showingError = false;

private:
    class ResultMessage;

    JUCE_DECLARE_WEAK_REFERENCEABLE (QuorlDialog)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QuorlDialog)
};
