#include "EditorTestSupport.h"

#include "tests/VirtualDisplay.h"

// Opens the editor in a real window on a virtual X display and saves a picture of it beside the
// test binary (quorler-editor-window.png), for a person to look at. The X connection belongs to
// the whole process, so the window is opened by a child run of this same test, started with its
// own Xvfb server.
namespace
{
using namespace quorler::test;

constexpr const char* childMarker = "QUORLER_EDITOR_WINDOW_CHILD";

void openWindowAndSavePicture()
{

    QuorlerProcessor processor;
    QuorlerEditor editor (processor);
    editor.setVisible (true);
    editor.addToDesktop (juce::ComponentPeer::windowAppearsOnTaskbar);
    ASSERT_NE (editor.getPeer(), nullptr);
    EXPECT_TRUE (editor.sizeRestorePosted);

    // Let the posted size restore and the first paints run.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (1500);
    editor.getPeer()->performAnyPendingRepaintsNow();

    const auto* display = editor.displayForEditor();
    ASSERT_NE (display, nullptr);
    EXPECT_EQ (editor.lastScreenKey, QuorlerEditor::screenSizeKey (display));
    // Nothing stored: the window opens at the display's default size.
    EXPECT_EQ (editor.getWidth(), QuorlerEditor::defaultWidthForScreen (display));
    EXPECT_EQ (editor.getHeight(), QuorlerEditor::heightForWidth (editor.getWidth()));

    savePictureBesideTheTests (editor, "quorler-editor-window.png");
    editor.removeFromDesktop();
}

TEST (EditorWindow, OpensOnAVirtualDisplayAndSavesAPicture)
{
    if (std::getenv (childMarker) != nullptr)
        return openWindowAndSavePicture();

    runCurrentTestOnVirtualDisplay (childMarker);
    EXPECT_TRUE (juce::File::getSpecialLocation (juce::File::currentExecutableFile)
                     .getSiblingFile ("quorler-editor-window.png")
                     .existsAsFile());
}
} // namespace
