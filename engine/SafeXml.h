#pragma once

#include <juce_core/juce_core.h>

#include <memory>

// Parses XML that came from outside the process (preset files, host state). The framework's reader
// expands document-type entities without bounds, so a few hundred bytes can hang or crash the host;
// any text that declares a document type or an entity is refused before it reaches that reader.
// Returns nullptr for refused or malformed text.
std::unique_ptr<juce::XmlElement> parseUntrustedXml (const juce::String& text);

// The same for state a host hands back: the framework's binary XML form (a magic number, the text's
// length, then UTF-8 text), decoded here so that the text passes the check above.
std::unique_ptr<juce::XmlElement> parseUntrustedBinaryXml (const void* data, int sizeInBytes);
