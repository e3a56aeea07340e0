#include "EditorTestSupport.h"
#include "engine/SafeXml.h"
#include "product/ProductTestUtils.h"

#include <functional>
#include <string>
#include <tuple>
#include <vector>

namespace
{
using namespace quorler::test;

// The framework's binary XML form around text taken as it is: magic number, the claimed length, the
// text and its terminating zero, then any bytes a host adds.
juce::MemoryBlock binaryForm (const std::string& text, juce::uint32 claimedLength, size_t trailingBytes = 0)
{
    juce::MemoryOutputStream out;
    out.writeInt (0x21324356);
    out.writeInt ((int) claimedLength);
    out.write (text.data(), text.size());
    out.writeByte (0);
    out.writeRepeatedByte (' ', trailingBytes);
    return out.getMemoryBlock();
}

juce::MemoryBlock binaryForm (const std::string& text) { return binaryForm (text, (juce::uint32) text.size()); }

// `head` and `tail` of a valid document with fill characters between them, `bytes` bytes in all.
std::string documentOf (size_t bytes, const std::string& head, char fill, const std::string& tail)
{
    std::string text = head;
    text.resize (bytes - tail.size(), fill);
    return text + tail;
}

// One reader of XML from outside: its valid document around a place where padding may go (inside an
// attribute, or as white space between elements), how the text reaches the reader (for a host state
// also as bytes in the framework's binary form), and the value it holds: the earlier one, or the
// document's once it has read the document.
struct Reader
{
    const char* name;
    std::string attributeHead, attributeTail, spaceHead, spaceTail;
    std::function<void()> setEarlierState;
    std::function<void (const std::string&)> load;
    std::function<float()> held;
    float earlier, taken;
    std::function<void (const juce::MemoryBlock&)> loadBinary = {};
};

class OutsideXmlLength : public ::testing::Test
{
protected:
    OutsideXmlLength() { editorSettingsFile().deleteFile(); }
    ~OutsideXmlLength() override { editorSettingsFile().deleteFile(); }

    // The host states of both plug-ins, and the editor settings, which the editor reads when it opens.
    std::vector<Reader> readers()
    {
        const auto engineState = [this] (const juce::MemoryBlock& state) { engine.setStateInformation (state.getData(), (int) state.getSize()); };
        const auto productState = [this] (const juce::MemoryBlock& state) { product.setStateInformation (state.getData(), (int) state.getSize()); };
        const QuorlerEditor probe (product);
        const auto key = QuorlerEditor::screenSizeKey (probe.displayForEditor()).toStdString();
        const auto defaultWidth = (float) probe.getWidth();
        const auto engineMix = [this] { return engine.parameter ("mix")->getValue(); };
        return {
            { "engine host state",
              "<DREVEL pad=\"", "\"><PARAM id=\"mix\" value=\"0.5\"/></DREVEL>",
              "<DREVEL><PARAM id=\"mix\" value=\"0.5\"/>", "</DREVEL>",
              [this] { drevelry::test::setParameter (engine, "mix", 0.8f); },
              [=] (const std::string& text) { engineState (binaryForm (text)); },
              engineMix, 0.8f, 0.5f, engineState },
            { "product host state",
              "<QUORLER stateVersion=\"0.7.2\" pad=\"", "\"><PARAM id=\"mix\" value=\"0.5\"/></QUORLER>",
              "<QUORLER stateVersion=\"0.7.2\"><PARAM id=\"mix\" value=\"0.5\"/>", "</QUORLER>",
              [this] { setParameter (product, "mix", 0.8f); },
              [=] (const std::string& text) { productState (binaryForm (text)); },
              [this] { return product.getParameterTree().getRawParameterValue ("mix")->load(); },
              0.8f, 0.5f, productState },
            { "editor settings",
              "<PROPERTIES><VALUE name=\"" + key + "\" val=\"720\" pad=\"", "\"/></PROPERTIES>",
              "<PROPERTIES><VALUE name=\"" + key + "\" val=\"720\"/>", "</PROPERTIES>",
              [] { editorSettingsFile().deleteFile(); },
              [] (const std::string& text) { ASSERT_TRUE (editorSettingsFile().replaceWithData (text.data(), text.size())); },
              [this] { return (float) QuorlerEditor (product).getWidth(); },
              defaultWidth, 720.0f },
        };
    }

    drevelry::DrevelProcessor engine { 0, 0 };
    QuorlerProcessor product;
};

// A document of the largest length is read, whether its bytes are in an attribute or white space; one
// byte more is refused before anything parses it, and the reader keeps what it had.
TEST_F (OutsideXmlLength, EveryReaderTakesTheLargestDocumentAndRefusesOneByteMore)
{
    ASSERT_TRUE (editorSettingsFile().getParentDirectory().createDirectory().wasOk());
    for (const auto& reader : readers())
        for (const size_t bytes : { (size_t) largestUntrustedXmlBytes, (size_t) largestUntrustedXmlBytes + 1 })
            for (const auto& [padding, head, fill, tail] : { std::tuple { "an attribute", reader.attributeHead, 'x', reader.attributeTail },
                                                             std::tuple { "white space", reader.spaceHead, ' ', reader.spaceTail } })
            {
                reader.setEarlierState();
                ASSERT_NE (reader.held(), reader.taken) << reader.name;
                reader.load (documentOf (bytes, head, fill, tail));
                EXPECT_EQ (reader.held(), bytes <= (size_t) largestUntrustedXmlBytes ? reader.taken : reader.earlier)
                    << reader.name << ", " << bytes << " bytes, padded in " << padding;
            }
}

// The binary form is judged both by the length its header claims and by the bytes the host hands
// over: a short state is refused when its header claims more than the largest text, or when the host
// hands over more bytes than the largest state takes, whatever follows the text.
TEST_F (OutsideXmlLength, HostStatesAreJudgedByTheirClaimedAndHandedOverLengths)
{
    constexpr auto largest = (size_t) largestUntrustedXmlBytes;
    for (const auto& reader : readers())
    {
        if (! reader.loadBinary)
            continue;
        const auto text = reader.spaceHead + reader.spaceTail;
        const struct
        {
            const char* framing;
            size_t claimed, trailing;
            bool taken;
        } rows[] {
            { "as written", text.size(), 0, true },
            { "claiming the largest length", largest, 0, true },
            { "claiming one byte more", largest + 1, 0, false },
            { "handed over with bytes after it up to the largest state", text.size(), largest - text.size(), true },
            { "handed over one byte longer", text.size(), largest - text.size() + 1, false },
        };
        for (const auto& row : rows)
        {
            reader.setEarlierState();
            reader.loadBinary (binaryForm (text, (juce::uint32) row.claimed, row.trailing));
            EXPECT_EQ (reader.held(), row.taken ? reader.taken : reader.earlier) << reader.name << ", " << row.framing;
        }
    }
}

} // namespace
