#pragma once

#include <juce_core/juce_core.h>

#include <string>
#include <utility>
#include <vector>

namespace quorler::test
{

// The bytes of `text` in every encoding the framework decodes a whole file read as text from: UTF-8
// with and without its byte-order mark, UTF-16 of either byte order after its mark, and one byte a
// character (the text must then lie within Latin-1, and in UTF-16 within the basic plane).
inline std::vector<std::pair<const char*, std::string>> textEncodings (const juce::String& text)
{
    const auto utf16 = [&] (bool bigEndian) {
        std::string bytes = bigEndian ? "\xfe\xff" : "\xff\xfe";
        for (auto c : text)
        {
            const auto unit = (unsigned) c;
            const char high = (char) (unit >> 8), low = (char) (unit & 0xff);
            bytes += bigEndian ? std::string { high, low } : std::string { low, high };
        }
        return bytes;
    };
    std::string latin1;
    for (auto c : text)
        latin1 += (char) (unsigned char) c;

    const auto utf8 = text.toStdString();
    return { { "UTF-8", utf8 },
             { "UTF-8 with its mark", "\xef\xbb\xbf" + utf8 },
             { "UTF-16 little-endian", utf16 (false) },
             { "UTF-16 big-endian", utf16 (true) },
             { "Latin-1", latin1 } };
}

} // namespace quorler::test
