#include <gtest/gtest.h>

#include "workbench/DrevelEditor.h"
#include "workbench/Vocabulary.h"

#include "tests/VirtualDisplay.h"

// Opens the workbench in a real window on a virtual X display and saves pictures of it beside the
// test binary (drevelry-workbench-window.png, and drevelry-workbench-narrowest.png at the narrowest
// width a host may give it), for a person to look at.
namespace
{
using namespace quorler::test;

constexpr const char* childMarker = "DREVELRY_WORKBENCH_WINDOW_CHILD";

void settle (juce::Component& window)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (500);
    window.getPeer()->performAnyPendingRepaintsNow();
}

void openWindowAndSavePicture()
{
    drevelry::DrevelProcessor processor;
    // A few cards open, so that the picture shows knobs, switches and choice boxes.
    for (const auto* id : { "sq_on", "drv_on", "ceq_on", "wid_on" })
        processor.parameter (id)->setValueNotifyingHost (1.0f);
    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
    ASSERT_NE (dynamic_cast<drevelry::DrevelEditor*> (editor.get()), nullptr);
    editor->setVisible (true);
    editor->addToDesktop (juce::ComponentPeer::windowAppearsOnTaskbar);
    ASSERT_NE (editor->getPeer(), nullptr);
    settle (*editor);
    EXPECT_EQ (editor->getWidth(), 1300);
    EXPECT_EQ (editor->getHeight(), 840);
    savePictureBesideTheTests (*editor, "drevelry-workbench-window.png");

    // The narrowest window, with a modified document of a long name and the slots' level matches.
    processor.setDocumentInfo ("Kick and snare room bus", {}, false);
    processor.parameter ("mix")->setValueNotifyingHost (0.5f);
    processor.setLoudMatch (true);
    editor->setBoundsConstrained (editor->getBounds().withWidth (1));
    settle (*editor);
    EXPECT_EQ (editor->getWidth(), editor->getConstrainer()->getMinimumWidth());
    savePictureBesideTheTests (*editor, "drevelry-workbench-narrowest.png");
    editor->removeFromDesktop();
}

TEST (WorkbenchWindow, OpensOnAVirtualDisplayAndSavesAPicture)
{
    if (std::getenv (childMarker) != nullptr)
        return openWindowAndSavePicture();

    runCurrentTestOnVirtualDisplay (childMarker);
    for (const auto* name : { "drevelry-workbench-window.png", "drevelry-workbench-narrowest.png" })
        EXPECT_TRUE (juce::File::getSpecialLocation (juce::File::currentExecutableFile).getSiblingFile (name).existsAsFile()) << name;
}

constexpr const char* menuChildMarker = "DREVELRY_WORKBENCH_MENU_CHILD";

juce::Component* openMenuWindow()
{
    auto& desktop = juce::Desktop::getInstance();
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* window = desktop.getComponent (i); window->getName() == "menu" && window->isVisible())
            return window;
    return nullptr;
}

// Types into a knob's value and looks at the field that opens: the workbench's colours and font.
void typeIntoTheKnob (juce::Slider& knob)
{
    juce::Label* box = nullptr;
    for (auto* child : knob.getChildren())
        if (auto* label = dynamic_cast<juce::Label*> (child))
            box = label;
    ASSERT_NE (box, nullptr);
    knob.showTextBox();
    auto* typing = box->getCurrentTextEditor();
    ASSERT_NE (typing, nullptr);
    EXPECT_EQ (typing->findColour (juce::TextEditor::backgroundColourId), juce::Colour (0xff212126));
    EXPECT_EQ (typing->findColour (juce::TextEditor::textColourId), juce::Colour (0xffe6e4e0));
    EXPECT_EQ (typing->findColour (juce::TextEditor::focusedOutlineColourId), juce::Colour (0xff2e2e34));
    EXPECT_EQ (typing->findColour (juce::CaretComponent::caretColourId), drevelry::accentColour);
    EXPECT_EQ (typing->getFont().getHeight(), drevelry::editorFont13().getHeight());
    // What is drawn: the field's colour beside the text.
    const auto picture = typing->createComponentSnapshot (typing->getLocalBounds());
    EXPECT_EQ (picture.getPixelAt (2, picture.getHeight() / 2), juce::Colour (0xff212126));
    knob.hideTextBox (true);
}

// Pop-ups of the workbench draw in its colours: a value typed into a knob, in a card and in the
// header strip, and the Copy to menu, which is shown on the desktop and so outside the editor.
// Closing the editor while the menu is open takes the menu with it.
void showThePopUpsAndCloseTheEditor()
{
    drevelry::DrevelProcessor processor;
    processor.parameter ("cass_on")->setValueNotifyingHost (1.0f);
    auto editor = std::make_unique<drevelry::DrevelEditor> (processor);
    editor->setVisible (true);
    editor->addToDesktop (juce::ComponentPeer::windowAppearsOnTaskbar);
    ASSERT_NE (editor->getPeer(), nullptr);
    settle (*editor);

    int knobs = 0;
    for (const auto& entry : editor->getModules())
        for (const auto& row : entry->rows)
            if (row->paramId == "cass_in" || row->paramId == "out_gain")
            {
                SCOPED_TRACE (row->paramId);
                ASSERT_TRUE (row->slider != nullptr && row->slider->isShowing());
                typeIntoTheKnob (*row->slider);
                ++knobs;
            }
    EXPECT_EQ (knobs, 2);

    // Looked at before the message loop runs: without a window manager the process never becomes
    // the active application, and an open menu closes itself when it sees that.
    editor->showCopyToMenu();
    auto* menu = openMenuWindow();
    ASSERT_NE (menu, nullptr);
    EXPECT_EQ (&menu->getLookAndFeel(), &editor->getLookAndFeel());
    EXPECT_EQ (menu->findColour (juce::PopupMenu::backgroundColourId), juce::Colour (0xff1f1f23));
    EXPECT_EQ (menu->findColour (juce::PopupMenu::textColourId), juce::Colour (0xffe6e4e0));
    EXPECT_EQ (menu->findColour (juce::PopupMenu::highlightedBackgroundColourId), juce::Colour (0xff3a3a41));
    const auto picture = menu->createComponentSnapshot (menu->getLocalBounds());
    EXPECT_EQ (picture.getPixelAt (picture.getWidth() - 3, picture.getHeight() / 2).withAlpha ((juce::uint8) 0xff),
               juce::Colour (0xff1f1f23));

    editor.reset();
    EXPECT_EQ (openMenuWindow(), nullptr);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (200);
    EXPECT_FALSE (juce::PopupMenu::dismissAllActiveMenus());
}

TEST (WorkbenchWindow, PopUpsDrawInTheWorkbenchColoursAndTheMenuClosesWithTheEditor)
{
    if (std::getenv (menuChildMarker) != nullptr)
        return showThePopUpsAndCloseTheEditor();

    runCurrentTestOnVirtualDisplay (menuChildMarker);
}
} // namespace
