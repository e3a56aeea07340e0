#pragma once

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <csignal>
#include <cstdlib>
#include <dlfcn.h>
#include <fcntl.h>
#include <optional>
#include <spawn.h>
#include <string>
#include <sys/wait.h>

extern char** environ;

// A real window for an editor under test: the X connection belongs to the whole process, so the
// window is opened by a child run of the current test, started with an Xvfb server of its own.
namespace quorler::test
{
inline juce::File findProgram (const juce::String& name)
{
    for (const auto& folder : juce::StringArray::fromTokens (juce::SystemStats::getEnvironmentVariable ("PATH", {}), ":", {}))
    {
        const auto candidate = juce::File::createFileWithoutCheckingPath (folder).getChildFile (name);
        if (folder.isNotEmpty() && candidate.existsAsFile())
            return candidate;
    }
    return {};
}

// An Xvfb server on a display number of its own, stopped (and its lock and socket removed by the
// server itself) when the object goes. The number is ours only once the server's lock file names our
// server: test processes starting at the same moment may try the same free number, and the one whose
// server lost the lock moves on to the next. Numbers start high, clear of any real display (a client
// without DISPLAY connects to :0).
class VirtualDisplay
{
public:
    explicit VirtualDisplay (const juce::File& xvfb)
    {
        for (int n = 97; n < 300 && number < 0; ++n)
            if (! socketFor (n).exists() && ! lockFor (n).exists() && start (xvfb, n))
                number = n;
    }

    ~VirtualDisplay()
    {
        if (pid > 0)
        {
            ::kill (pid, SIGTERM);
            waitpid (pid, nullptr, 0);
        }
    }

    bool isRunning() const { return pid > 0 && number >= 0 && socketFor (number).exists(); }
    juce::String name() const { return ":" + juce::String (number); }

private:
    static juce::File socketFor (int n) { return juce::File ("/tmp/.X11-unix/X" + juce::String (n)); }
    static juce::File lockFor (int n) { return juce::File ("/tmp/.X" + juce::String (n) + "-lock"); }

    bool start (const juce::File& xvfb, int n)
    {
        const auto path = xvfb.getFullPathName().toStdString();
        const auto display = (":" + juce::String (n)).toStdString();
        // -noreset: the server keeps its atoms when the last client disconnects.
        const char* argv[] { path.c_str(), display.c_str(), "-screen", "0", "1920x1080x24", "-nolisten", "tcp", "-noreset", nullptr };
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init (&actions);
        posix_spawn_file_actions_addopen (&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen (&actions, 2, "/dev/null", O_WRONLY, 0);
        const bool spawned = posix_spawn (&pid, path.c_str(), &actions, nullptr, const_cast<char**> (argv), environ) == 0;
        posix_spawn_file_actions_destroy (&actions);
        if (! spawned)
        {
            pid = -1;
            return false;
        }

        for (int i = 0; i < 200; ++i)
        {
            if (waitpid (pid, nullptr, WNOHANG) == pid)
            {
                pid = -1; // lost the number to another server
                return false;
            }
            if (lockFor (n).loadFileAsString().trim().getIntValue() == (int) pid && socketFor (n).exists())
                return true;
            juce::Thread::sleep (25);
        }
        ::kill (pid, SIGTERM);
        waitpid (pid, nullptr, 0);
        pid = -1;
        return false;
    }

    int number = -1;
    pid_t pid = -1;
};

// Sets an environment variable (or, given no value, removes it) for the lifetime of the object and
// puts the old value back.
class ScopedEnvironment
{
public:
    ScopedEnvironment (const char* nameToSet, const std::optional<juce::String>& value) : name (nameToSet)
    {
        if (const auto* old = std::getenv (name))
            previous = old;
        if (value)
            setenv (name, value->toRawUTF8(), 1);
        else
            unsetenv (name);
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
inline void internWindowManagerAtoms (const juce::String& displayName)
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

// Runs the current test again in a child process on a virtual display, with the environment variable
// childMarker set so that the child opens the window, and expects it to pass. Skips the test where
// Xvfb is not installed.
inline void runCurrentTestOnVirtualDisplay (const char* childMarker)
{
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
        // The child runs this one test whichever shard of the suite the parent is.
        const ScopedEnvironment shards ("GTEST_TOTAL_SHARDS", std::nullopt), shard ("GTEST_SHARD_INDEX", std::nullopt);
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
}

// Saves a picture of a component beside the test binary, for a person to look at.
inline void savePictureBesideTheTests (juce::Component& component, const juce::String& fileName)
{
    const auto picture = component.createComponentSnapshot (component.getLocalBounds());
    const auto file = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getSiblingFile (fileName);
    file.deleteFile();
    juce::FileOutputStream out (file);
    ASSERT_TRUE (out.openedOk());
    EXPECT_TRUE (juce::PNGImageFormat().writeImageToStream (picture, out));
}

} // namespace quorler::test
