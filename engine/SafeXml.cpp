#include "engine/SafeXml.h"

std::unique_ptr<juce::XmlElement> parseUntrustedXml (const juce::String& text)
{
    // Letter case is ignored: the reader itself matches "<!entity" in any case, and no document
    // we write ever holds either declaration (a '<' inside an attribute is always escaped).
    if (text.containsIgnoreCase ("<!DOCTYPE") || text.containsIgnoreCase ("<!ENTITY"))
        return nullptr;

    return juce::XmlDocument (text).getDocumentElement();
}

std::unique_ptr<juce::XmlElement> parseUntrustedBinaryXml (const void* data, int sizeInBytes)
{
    constexpr juce::uint32 binaryXmlMagic = 0x21324356;
    if (data == nullptr || sizeInBytes <= 8
        || juce::ByteOrder::littleEndianInt (data) != binaryXmlMagic)
        return nullptr;

    const auto* bytes = static_cast<const char*> (data);
    const int length = juce::jmin (sizeInBytes - 8, std::max ((int) juce::ByteOrder::littleEndianInt (bytes + 4), 0));
    // The framework's strings walk a malformed multi-byte sequence past their end.
    if (! juce::CharPointer_UTF8::isValidString (bytes + 8, length))
        return nullptr;
    return parseUntrustedXml (juce::String::fromUTF8 (bytes + 8, length));
}
