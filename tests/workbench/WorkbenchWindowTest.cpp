#include <gtest/gtest.h>

#include "workbench/DrevelEditor.h"

#include "tests/VirtualDisplay.h"

// Opens the workbench in a real window on a virtual X display and saves a picture of it beside the
// test binary (drevelry-workbench-window.png), for a person to look at.
namespace
{
using namespace quorler::test;

constexpr const char* childMarker = "DREVELRY_WORKBENCH_WINDOW_CHILD";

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
    juce::MessageManager::getInstance()->runDispatchLoopUntil (500);
    editor->getPeer()->performAnyPendingRepaintsNow();
    EXPECT_EQ (editor->getWidth(), 1300);
    EXPECT_EQ (editor->getHeight(), 840);

    savePictureBesideTheTests (*editor, "drevelry-workbench-window.png");
    editor->removeFromDesktop();
}

TEST (WorkbenchWindow, OpensOnAVirtualDisplayAndSavesAPicture)
{
    if (std::getenv (childMarker) != nullptr)
        return openWindowAndSavePicture();

    runCurrentTestOnVirtualDisplay (childMarker);
    EXPECT_TRUE (juce::File::getSpecialLocation (juce::File::currentExecutableFile)
                     .getSiblingFile ("drevelry-workbench-window.png")
                     .existsAsFile());
}
} // namespace
