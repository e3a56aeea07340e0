#include "plugin/SafeXml.h"

std::unique_ptr<juce::XmlElement> parseUntrustedXml (const juce::String& text)
{
    // Letter case is ignored: the reader itself matches "<!entity" in any case, and no document
    // we write ever holds either declaration (a '<' inside an attribute is always escaped).
    if (text.containsIgnoreCase ("<!DOCTYPE") || text.containsIgnoreCase ("<!ENTITY"))
        return nullptr;

    return juce::XmlDocument (text).getDocumentElement();
}
