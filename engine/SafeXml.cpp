#include "engine/SafeXml.h"

#include "modules/dsp/GuardedFiles.h"

#include <expat.h>

#include <algorithm>
#include <limits>
#include <string>

namespace
{

int digitValue (char c, bool hex)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (hex && c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (hex && c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The framework writes a control character of a text (a file name or a typed name can hold one) as
// a numeric character reference, which XML 1.0 forbids. For the screen such a reference is turned
// into one to a tab of the same length, which leaves the document's shape as it was; the framework's
// reader, which gets the text unchanged, reads the character it stands for.
std::string withControlReferencesAsTabs (const char* text, size_t size)
{
    std::string screened (text, size);
    for (size_t i = 0; i + 1 < size; ++i)
    {
        if (screened[i] != '&' || screened[i + 1] != '#')
            continue;
        size_t end = i + 2;
        const bool hex = end < size && screened[end] == 'x';
        if (hex)
            ++end;
        const size_t firstDigit = end;
        juce::uint32 code = 0;
        for (int digit; end < size && (digit = digitValue (screened[end], hex)) >= 0; ++end)
            code = std::min (code * (hex ? 16u : 10u) + (juce::uint32) digit, 0x110000u);
        const bool control = code >= 1 && code < 0x20 && code != '\t' && code != '\n' && code != '\r';
        if (end > firstDigit && end < size && screened[end] == ';' && control)
        {
            screened.replace (firstDigit, end - firstDigit, end - firstDigit, '0');
            screened[end - 1] = '9';
        }
        i = end - 1;
    }
    return screened;
}

struct Screen
{
    XML_Parser parser;
    int depth = 0;
    int elements = 0;
    int attributes = 0;

    static Screen& of (void* userData) { return *static_cast<Screen*> (userData); }
    static void refuse (void* userData) { XML_StopParser (of (userData).parser, XML_FALSE); }
};

// expat reads the document in one pass with a heap stack of open elements, so its work and memory
// grow with the text's length only; the counts below stop it at the first element past the bounds.
bool passesScreen (const std::string& text)
{
    if (text.size() > (size_t) std::numeric_limits<int>::max())
        return false;

    // The encoding is fixed: a declaration naming another one must not make the screen read other
    // characters than the framework's reader, which reads UTF-8 whatever the declaration says.
    const std::unique_ptr<XML_ParserStruct, decltype (&XML_ParserFree)> parser (XML_ParserCreate ("UTF-8"),
                                                                               XML_ParserFree);
    if (parser == nullptr)
        return false;

    Screen screen { parser.get() };
    XML_SetUserData (parser.get(), &screen);
    XML_SetElementHandler (
        parser.get(),
        [] (void* userData, const XML_Char*, const XML_Char** attributes)
        {
            auto& s = Screen::of (userData);
            int count = 0;
            while (attributes[2 * count] != nullptr)
                ++count;
            s.attributes += count;
            if (++s.depth > deepestUntrustedXmlNesting || ++s.elements > mostUntrustedXmlElements
                || count > mostUntrustedXmlAttributesPerElement || s.attributes > mostUntrustedXmlAttributes)
                Screen::refuse (userData);
        },
        [] (void* userData, const XML_Char*) { --Screen::of (userData).depth; });
    // A document type is refused as soon as it starts, before any of its declarations is read.
    XML_SetStartDoctypeDeclHandler (parser.get(), [] (void* userData, const XML_Char*, const XML_Char*,
                                                      const XML_Char*, int) { Screen::refuse (userData); });
    XML_SetProcessingInstructionHandler (parser.get(), [] (void* userData, const XML_Char*, const XML_Char*)
                                         { Screen::refuse (userData); });
    // The framework's reader makes an element of each CDATA section: unbounded by the element count.
    XML_SetStartCdataSectionHandler (parser.get(), [] (void* userData) { Screen::refuse (userData); });

    return XML_Parse (parser.get(), text.data(), (int) text.size(), XML_TRUE) == XML_STATUS_OK;
}


} // namespace

namespace
{
// For text whose length has been checked where it arrived.
std::unique_ptr<juce::XmlElement> parseScreened (const juce::String& text)
{
    if (! passesScreen (withControlReferencesAsTabs (text.toRawUTF8(), text.getNumBytesAsUTF8())))
        return nullptr;

    return juce::XmlDocument (text).getDocumentElement();
}

std::unique_ptr<juce::XmlElement> parseUntrustedUtf8 (const char* bytes, int size)
{
    // The framework's strings walk a malformed multi-byte sequence past their end.
    if (! juce::CharPointer_UTF8::isValidString (bytes, size))
        return nullptr;
    return parseScreened (juce::String::fromUTF8 (bytes, size));
}
} // namespace

std::unique_ptr<juce::XmlElement> parseUntrustedXml (const juce::String& text)
{
    if (text.getNumBytesAsUTF8() > (size_t) largestUntrustedXmlBytes)
        return nullptr;

    return parseScreened (text);
}

std::unique_ptr<juce::XmlElement> parseUntrustedBinaryXml (const void* data, int sizeInBytes)
{
    constexpr juce::uint32 binaryXmlMagic = 0x21324356;
    constexpr int headerBytes = 8;
    // The writer ends the text with a zero that its length leaves out.
    constexpr int largestBinaryXmlBytes = headerBytes + largestUntrustedXmlBytes + 1;
    if (data == nullptr || sizeInBytes <= headerBytes || sizeInBytes > largestBinaryXmlBytes
        || juce::ByteOrder::littleEndianInt (data) != binaryXmlMagic)
        return nullptr;

    const auto* bytes = static_cast<const char*> (data);
    // Read unsigned, so that a length the framework would take as negative counts as too long.
    const auto claimed = juce::ByteOrder::littleEndianInt (bytes + 4);
    if (claimed > (juce::uint32) largestUntrustedXmlBytes)
        return nullptr;

    return parseUntrustedUtf8 (bytes + headerBytes, juce::jmin (sizeInBytes - headerBytes, (int) claimed));
}

// Reads at most one byte past the size limit, so a file that grows after a size check, or whose size
// the system does not report, is refused all the same.
std::unique_ptr<juce::XmlElement> parseUntrustedXmlFile (const juce::File& file, juce::int64 maxBytes)
{
    const auto read = drevelry::readRegularFile (file, juce::jmin (maxBytes, (juce::int64) largestUntrustedXmlBytes));
    if (! read.wasRead())
        return nullptr;

    // In any encoding the framework reads a text file in: a text editor's choice of encoding is no
    // reason to pass a file over.
    return parseScreened (read.text());
}
