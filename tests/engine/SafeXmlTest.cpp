/*
 * Checks parseUntrustedXml from three sides. Documents exactly at each of its size bounds are
 * read, and documents one step past are refused. Well-formed documents it lets through read the
 * same as the framework's own parser reads them. A list of malformed or unsupported inputs comes
 * back null. Small builders make documents of a chosen depth, element count, attribute count or
 * byte length.
 */
#include <gtest/gtest.h>

#include "engine/SafeXml.h"

namespace
{

// Depth equals `levels`: nested (2) gives "<a><a></a></a>".
juce::String nested (int levels)
{
    return juce::String::repeatedString ("<a>", levels) + juce::String::repeatedString ("</a>", levels);
}

// Names run a0, a1, a2…, so no two attributes of one element clash and trip the duplicate rule
// instead of the count.
juce::String attributes (int count)
{
    juce::String text;
    for (int i = 0; i < count; ++i)
        text << " a" << i << "=\"1\"";
    return text;
}

// `elements` elements in all: a root holding the rest, each with `each` attributes, and `extra` more
// on the root.
juce::String flat (int elements, int each = 0, int extra = 0)
{
    // The root counts as one element, hence `elements - 1` children: flat (3, 1) gives "<r><e
    // a0="1"/><e a0="1"/></r>".
    return "<r" + attributes (extra) + ">"
           + juce::String::repeatedString ("<e" + attributes (each) + "/>", elements - 1) + "</r>";
}

// A document of `bytes` bytes, its root's attribute padded out.
juce::String ofLength (int bytes)
{
    const juce::String head = "<r a=\"", tail = "\"/>";
    // The head and tail take 9 characters, all ASCII, so ofLength (12) gives "<r a="xxx"/>",
    // exactly 12 bytes.
    return head + juce::String::repeatedString ("x", bytes - head.length() - tail.length()) + tail;
}

TEST (SafeXml, TakesDocumentsUpToTheBoundsAndRefusesOnePast)
{
    constexpr int perElement = mostUntrustedXmlAttributesPerElement;
    // In the "attributes in all" row, the children carry elementsFullOfAttributes × perElement
    // attributes. The past document adds one more on the root.
    constexpr int elementsFullOfAttributes = mostUntrustedXmlAttributes / perElement;
    const struct
    {
        const char* bound;
        juce::String within, past;
    } rows[] {
        { "nesting", nested (deepestUntrustedXmlNesting), nested (deepestUntrustedXmlNesting + 1) },
        { "elements", flat (mostUntrustedXmlElements), flat (mostUntrustedXmlElements + 1) },
        { "attributes of one element", flat (1, 0, perElement), flat (1, 0, perElement + 1) },
        { "attributes in all", flat (elementsFullOfAttributes + 1, perElement), flat (elementsFullOfAttributes + 1, perElement, 1) },
        { "length", ofLength (largestUntrustedXmlBytes), ofLength (largestUntrustedXmlBytes + 1) },
    };
    for (const auto& row : rows)
    {
        // The row's name goes into the failure message, so a miss names the bound it broke.
        EXPECT_NE (parseUntrustedXml (row.within), nullptr) << row.bound;
        EXPECT_EQ (parseUntrustedXml (row.past), nullptr) << row.bound;
    }
}

// What the screen lets through, the framework's reader reads as it always did.
TEST (SafeXml, WellFormedDocumentsReadAsTheFrameworkReadsThem)
{
    const char* accepted[] {
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<a x=\"1\">\r\n  <b y=\"&lt;&amp;&gt;&quot;&apos;\"/>\r\n</a>\r\n",
        "<!-- before --><a><!-- inside -->text<b/>more</a><!-- after -->",
        "<a name=\"caf&#233; &#x1F600;\">&#65;&#x42;</a>",
        // Declared as another encoding, read as UTF-8 all the same.
        "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a name=\"caf\xc3\xa9\"/>",
    };
    for (const auto* text : accepted)
    {
        // Both sides are decoded from the same UTF-8 bytes, so an escape such as \xc3\xa9 reaches
        // each parser as the same character.
        const auto screened = parseUntrustedXml (juce::String::fromUTF8 (text));
        ASSERT_NE (screened, nullptr) << text;
        // The false argument keeps attribute order significant, so the screen must also keep
        // attributes in their written order.
        EXPECT_TRUE (screened->isEquivalentTo (juce::parseXML (juce::String::fromUTF8 (text)).get(), false)) << text;
    }

    // The framework writes a control character of a name as a reference that XML forbids.
    juce::XmlElement written ("a");
    // Characters 1 and 0x1f sit beside a tab and a newline. All four must come back unchanged from
    // the attribute and from the text.
    const auto name = juce::String::charToString (1) + "x\ty\nz" + juce::String::charToString (0x1f);
    written.setAttribute ("name", name);
    written.addTextElement (name);
    const auto read = parseUntrustedXml (written.toString());
    ASSERT_NE (read, nullptr);
    EXPECT_EQ (read->getStringAttribute ("name"), name);
    EXPECT_EQ (read->getAllSubText(), name);
}

TEST (SafeXml, RefusesWhatIsNotWellFormedOrNotOurs)
{
    // Each entry breaks one rule: empty input, an unclosed or mismatched tag, two roots, trailing
    // text, an unquoted or repeated attribute, an uppercase entity or hex marker, a reference to 0
    // or one past U+10FFFF, an unterminated reference, a raw control character, a processing
    // instruction, CDATA, or a space before the declaration.
    const char* refused[] {
        "", "<a>", "<a></b>", "<a/><b/>", "<a/>junk", "<a x=1/>", "<a x=\"1\" x=\"2\"/>",
        "<a>&AMP;</a>", "<a>&#X41;</a>", "<a>&#0;</a>", "<a>&#1114112;</a>", "<a>&#x1</a>", "<a>\x01</a>",
        "<a><?pi?></a>", "<?pi?><a/>", "<a><![CDATA[x]]></a>", " <?xml version=\"1.0\"?><a/>",
    };
    for (const auto* text : refused)
        EXPECT_EQ (parseUntrustedXml (text), nullptr) << text;
}

} // namespace
