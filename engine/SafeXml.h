#pragma once

#include <juce_core/juce_core.h>

#include <memory>

// XML that came from outside the process (preset files, host state, settings) passes a screen
// before the framework's reader sees it. That reader recurses once per level of nesting, expands
// document-type entities without bounds, reads past the end of a character reference cut off by the
// end of the text and loops forever on a processing instruction followed by text; the screen is a
// streaming parser that keeps no call stack per level and refuses all of that up front: anything
// not well-formed, a document type, entities other than the predefined ones, processing
// instructions, CDATA sections, and documents deeper or larger than any our formats hold.

// The deepest our documents nest is four levels (the engine's DREVEL, DREVEL_SLOTS, SLOT, VALUES);
// the bound leaves room for the formats to grow while each level's frames in the framework's
// reader, its value trees and their destructors stay a few KiB in all on any thread's stack.
inline constexpr int deepestUntrustedXmlNesting = 8;
// The engine's state is the largest: a PARAM for each of its 271 parameters, a VALUES holding one
// attribute per parameter for each of three stored slots; about 280 elements and 1,400 attributes.
inline constexpr int mostUntrustedXmlElements = 4096;
inline constexpr int mostUntrustedXmlAttributesPerElement = 1024;
inline constexpr int mostUntrustedXmlAttributes = 16384;
// The counts above bound the elements and attributes but not their length, and both readers' time
// and memory grow with the text's length. The engine's full state with three stored slots is tens of
// KiB; a text longer than this is refused as it arrives, before anything reads it.
inline constexpr int largestUntrustedXmlBytes = 4 << 20;

// Returns nullptr for refused or malformed text, and for text of more than largestUntrustedXmlBytes
// in UTF-8.
std::unique_ptr<juce::XmlElement> parseUntrustedXml (const juce::String& text);

// The same for state a host hands back: the framework's binary XML form (a magic number, the text's
// length, then UTF-8 text and a terminating zero), decoded here so that the text passes the screen
// above. Refused, before any decoding, when the host hands over or the header claims more text than
// largestUntrustedXmlBytes.
std::unique_ptr<juce::XmlElement> parseUntrustedBinaryXml (const void* data, int sizeInBytes);

// The same for a file of at most maxBytes (and never more than largestUntrustedXmlBytes), counted as
// the bytes on disk, whatever encoding they decode from. Only a plain file is opened: opening a
// named pipe waits for a writer, so a pipe in place of the file would hang whoever reads it.
std::unique_ptr<juce::XmlElement> parseUntrustedXmlFile (const juce::File& file,
                                                         juce::int64 maxBytes = largestUntrustedXmlBytes);
