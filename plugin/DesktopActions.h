#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// What an editor asks of the desktop: a popup menu shown asynchronously, a page opened in the
// browser, a folder shown in the file manager, text through the system clipboard, a file dialog
// launched asynchronously, a yes-or-no question answered asynchronously and a message the user
// dismisses. Tests put recorders here, so that nothing outside the process ever opens.
struct DesktopActions
{
    // The chosen file, or an empty one when the dialog was cancelled.
    using ChosenFile = std::function<void (const juce::File&)>;

    std::function<void (juce::PopupMenu, juce::PopupMenu::Options, std::function<void (int)>)> showMenu;
    std::function<void (const juce::URL&)> openUrl;
    std::function<void (const juce::File&)> revealFile;
    std::function<void (const juce::String&)> copyText;
    std::function<juce::String()> pasteText;
    std::function<void (juce::FileChooser&, int flags, ChosenFile)> launchChooser;
    // The answer is true for the confirming button.
    std::function<void (const juce::String& title, const juce::String& message, const juce::String& confirmText,
                        std::function<void (bool)>)> askToConfirm;
    // Shown over the component, which makes the window in its own look-and-feel.
    std::function<void (juce::Component& over, const juce::String& title, const juce::String& message)> tell;

    static DesktopActions system();
};

inline DesktopActions DesktopActions::system()
{
    return { [] (juce::PopupMenu menu, juce::PopupMenu::Options options, std::function<void (int)> callback)
             { menu.showMenuAsync (options, std::move (callback)); },
             [] (const juce::URL& url) { url.launchInDefaultBrowser(); },
             [] (const juce::File& file) { file.revealToUser(); },
             [] (const juce::String& text) { juce::SystemClipboard::copyTextToClipboard (text); },
             [] { return juce::SystemClipboard::getTextFromClipboard(); },
             [] (juce::FileChooser& chooser, int flags, ChosenFile chosen)
             { chooser.launchAsync (flags, [chosen = std::move (chosen)] (const juce::FileChooser& c) { chosen (c.getResult()); }); },
             [] (const juce::String& title, const juce::String& message, const juce::String& confirmText,
                 std::function<void (bool)> answered)
             {
                 juce::AlertWindow::showAsync (juce::MessageBoxOptions()
                                                   .withIconType (juce::MessageBoxIconType::QuestionIcon)
                                                   .withTitle (title)
                                                   .withMessage (message)
                                                   .withButton (confirmText)
                                                   .withButton ("Cancel"),
                                               [answered = std::move (answered)] (int button) { answered (button == 1); });
             },
             [] (juce::Component& over, const juce::String& title, const juce::String& message)
             {
                 juce::AlertWindow::showAsync (juce::MessageBoxOptions()
                                                   .withIconType (juce::MessageBoxIconType::WarningIcon)
                                                   .withTitle (title)
                                                   .withMessage (message)
                                                   .withButton ("OK")
                                                   .withAssociatedComponent (&over),
                                               nullptr);
             } };
}
