#include <gtest/gtest.h>

#include "PrivateFolder.h"
#include "modules/dsp/GuardedFiles.h"

#include <string>

namespace
{
using namespace drevelry;

// A file read as text, at the edges of the encodings: a mark with nothing after it (the framework's
// decoder would read past the bytes there, which the sanitised build reports), a single byte, bytes
// that are no UTF-8.
TEST (GuardedFiles, TextDecodesEveryEncodingEvenWithNothingAfterItsMark)
{
    const auto folder = quorler::test::createPrivateFolder ("quorler-guarded-files");
    ASSERT_TRUE (folder.isDirectory());
    const std::pair<std::string, juce::String> cases[] {
        { "a", "a" },
        { "\xef\xbb\xbf", "" },
        { "\xef\xbb\xbf" "a", "a" },
        { "\xff\xfe", "" },
        { std::string ("\xfe\xff\0a", 4), "a" },
        { "caf\xc3\xa9", juce::String::fromUTF8 ("caf\xc3\xa9") },
        { "caf\xe9", juce::String::fromUTF8 ("caf\xc3\xa9") },
    };
    for (const auto& [bytes, text] : cases)
    {
        const auto file = folder.getChildFile ("text.txt");
        ASSERT_TRUE (file.replaceWithData (bytes.data(), bytes.size()));
        const auto read = readRegularFile (file, 64);
        ASSERT_TRUE (read.wasRead());
        EXPECT_EQ (read.text(), text) << juce::String::toHexString (bytes.data(), (int) bytes.size());
    }
    folder.deleteRecursively();
}

} // namespace
