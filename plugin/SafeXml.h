#pragma once

#include <juce_core/juce_core.h>

#include <memory>

// Parses XML that came from outside the plug-in (preset files, host state). The framework's reader
// expands document-type entities without bounds, so a few hundred bytes can hang or crash the host;
// any text that declares a document type or an entity is refused before it reaches that reader.
// Returns nullptr for refused or malformed text.
std::unique_ptr<juce::XmlElement> parseUntrustedXml (const juce::String& text);
