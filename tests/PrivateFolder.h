#pragma once

#include <juce_core/juce_core.h>

#include <filesystem>
#include <random>
#include <system_error>

#if JUCE_WINDOWS
 #include <process.h>
#else
 #include <unistd.h>
#endif

namespace quorler::test
{

// A new, empty folder under the temporary folder that no other process can have picked: the name
// carries this process's id and a random part, and creating the directory is itself the claim (it
// fails when the name is taken, so two processes never share one). Test processes run side by side
// under `ctest -j`, so a name merely checked to be free beforehand is not enough. Returns an empty
// File only when the temporary folder cannot be written.
inline juce::File createPrivateFolder (const juce::String& prefix)
{
   #if JUCE_WINDOWS
    const auto processId = (juce::int64) _getpid();
   #else
    const auto processId = (juce::int64) ::getpid();
   #endif
    const auto temp = juce::File::getSpecialLocation (juce::File::tempDirectory);
    temp.createDirectory();
    std::random_device entropy;
    for (int attempt = 0; attempt < 1000; ++attempt)
    {
        const auto folder = temp.getChildFile (prefix + "-" + juce::String (processId) + "-"
                                               + juce::String::toHexString ((juce::int64) entropy() << 32 | entropy()));
        std::error_code error;
        if (std::filesystem::create_directory (folder.getFullPathName().toStdString(), error))
            return folder;
        if (error)
            break;
    }
    return {};
}

} // namespace quorler::test
