#include "EditorTestSupport.h"

#include <csignal>
#include <cstdlib>
#include <dlfcn.h>
#include <fcntl.h>
#include <optional>
#include <spawn.h>
#include <string>
#include <sys/wait.h>

extern char** environ;

// Opens the editor in a real window on a virtual X display and saves a picture of it beside the
// test binary (quorler-editor-window.png), for a person to look at. The X connection belongs to
// the whole process, so the window is opened by a child run of this same test, started with its
// own Xvfb server.
namespace
{
constexpr const char* childMarker = "QUORLER_EDITOR_WINDOW_CHILD";

juce::File findProgram (const juce::String& name)
{
    for (const auto& folder : juce::StringArray::fromTokens (juce::SystemStats::getEnvironmentVariable ("PATH", {}), ":", {}))
    {
        const auto candidate = juce::File::createFileWithoutCheckingPath (folder).getChildFile (name);
        if (folder.isNotEmpty() && candidate.existsAsFile())
            return candidate;
    }
    return {};
}

// An Xvfb server on the first display number nobody uses, stopped (and its lock and socket
// removed by the server itself) when the object goes.
class VirtualDisplay
{
public:
    explicit VirtualDisplay (const juce::File& xvfb)
    {
        for (int n = 97; n < 300 && number < 0; ++n)
            if (! socketFor (n).exists() && ! juce::File ("/tmp/.X" + juce::String (n) + "-lock").exists())
                number = n;
        if (number < 0)
            return;

        const auto path = xvfb.getFullPathName().toStdString();
        const auto display = name().toStdString();
        // -noreset: the server keeps its atoms when the last client disconnects.
        const char* argv[] { path.c_str(), display.c_str(), "-screen", "0", "1920x1080x24", "-nolisten", "tcp", "-noreset", nullptr };
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init (&actions);
        posix_spawn_file_actions_addopen (&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen (&actions, 2, "/dev/null", O_WRONLY, 0);
        if (posix_spawn (&pid, path.c_str(), &actions, nullptr, const_cast<char**> (argv), environ) != 0)
            pid = -1;
        posix_spawn_file_actions_destroy (&actions);

        for (int i = 0; i < 100 && pid > 0 && ! socketFor (number).exists(); ++i)
            juce::Thread::sleep (50);
    }

    ~VirtualDisplay()
    {
        if (pid > 0)
        {
            ::kill (pid, SIGTERM);
            waitpid (pid, nullptr, 0);
        }
    }

    bool isRunning() const { return pid > 0 && socketFor (number).exists(); }
    juce::String name() const { return ":" + juce::String (number); }

private:
    static juce::File socketFor (int n) { return juce::File ("/tmp/.X11-unix/X" + juce::String (n)); }

    int number = -1;
    pid_t pid = -1;
};

// Sets an environment variable for the lifetime of the object and puts the old value back.
class ScopedEnvironment
{
public:
    ScopedEnvironment (const char* nameToSet, const juce::String& value) : name (nameToSet)
    {
        if (const auto* old = std::getenv (name))
            previous = old;
        setenv (name, value.toRawUTF8(), 1);
    }

    ~ScopedEnvironment()
    {
        if (previous)
            setenv (name, previous->c_str(), 1);
        else
            unsetenv (name);
    }

private:
    const char* name;
    std::optional<std::string> previous;
};

// A bare X server has no window manager, which would have created the atoms (WM_PROTOCOLS, WM_STATE)
// that the framework uses on every window it opens without checking for them.
void internWindowManagerAtoms (const juce::String& displayName)
{
    using Display = struct _XDisplay;
    auto* x11 = dlopen ("libX11.so.6", RTLD_LAZY | RTLD_LOCAL);
    ASSERT_NE (x11, nullptr);
    const auto openDisplay = reinterpret_cast<Display* (*) (const char*)> (dlsym (x11, "XOpenDisplay"));
    const auto internAtom = reinterpret_cast<unsigned long (*) (Display*, const char*, int)> (dlsym (x11, "XInternAtom"));
    const auto closeDisplay = reinterpret_cast<int (*) (Display*)> (dlsym (x11, "XCloseDisplay"));
    ASSERT_TRUE (openDisplay != nullptr && internAtom != nullptr && closeDisplay != nullptr);
    auto* display = openDisplay (displayName.toRawUTF8());
    ASSERT_NE (display, nullptr);
    for (const auto* name : { "WM_PROTOCOLS", "WM_DELETE_WINDOW", "WM_TAKE_FOCUS", "WM_STATE" })
        internAtom (display, name, 0);
    closeDisplay (display);
    dlclose (x11);
}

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

    const auto picture = editor.createComponentSnapshot (editor.getLocalBounds());
    const auto file = juce::File::getSpecialLocation (juce::File::currentExecutableFile)
                          .getSiblingFile ("quorler-editor-window.png");
    file.deleteFile();
    juce::FileOutputStream out (file);
    ASSERT_TRUE (out.openedOk());
    EXPECT_TRUE (juce::PNGImageFormat().writeImageToStream (picture, out));
    editor.removeFromDesktop();
}

TEST (EditorWindow, OpensOnAVirtualDisplayAndSavesAPicture)
{
    if (std::getenv (childMarker) != nullptr)
        return openWindowAndSavePicture();

    const auto xvfb = findProgram ("Xvfb");
    if (! xvfb.existsAsFile())
        GTEST_SKIP() << "Xvfb is not installed: the editor window is not opened";

    const VirtualDisplay display (xvfb);
    ASSERT_TRUE (display.isRunning()) << "Xvfb did not start";
    internWindowManagerAtoms (display.name());

    juce::String output;
    int exitCode = -1;
    {
        const ScopedEnvironment displayVariable ("DISPLAY", display.name());
        const ScopedEnvironment marker (childMarker, "1");
        juce::ChildProcess child;
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        ASSERT_TRUE (child.start (juce::StringArray { juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName(),
                                                      juce::String ("--gtest_filter=") + info->test_suite_name() + "." + info->name() }));
        output = child.readAllProcessOutput();
        if (child.waitForProcessToFinish (120000))
            exitCode = (int) child.getExitCode();
    }

    EXPECT_EQ (exitCode, 0) << output;
    EXPECT_TRUE (output.contains ("[  PASSED  ] 1 test")) << output;
    EXPECT_TRUE (juce::File::getSpecialLocation (juce::File::currentExecutableFile)
                     .getSiblingFile ("quorler-editor-window.png")
                     .existsAsFile());
}
} // namespace
