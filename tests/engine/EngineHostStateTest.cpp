/*
 * Checks how the engine saves and restores its host state. It covers a full round trip through
 * getStateInformation and setStateInformation, defaults for absent or non-finite values, the
 * clearing of slot measurements, byte-identical re-saving, refusal of malformed or hostile XML,
 * and clamping of slot indices. Two helpers build the framework's binary XML form: one from parsed
 * XML, and one from raw bytes so that text the parser would not produce can still reach the
 * engine. The fixture's load feeds a block to the engine shared from SlotEngineTest. Cases looped
 * inside one test therefore run in order on the same engine, and each starts from what the
 * previous one left.
 */
#include <gtest/gtest.h>

#include "HostileXml.h"
#include "engine/SlotTestUtils.h"

#include <cstring>
#include <string_view>

namespace drevelry::test
{
namespace
{

// Wraps parsed text with copyXmlToBinary, so it is used only for texts the parser accepts. The
// expectation reports any text it rejects.
juce::MemoryBlock binaryOf (const juce::String& xmlText)
{
    const auto xml = juce::parseXML (xmlText);
    EXPECT_NE (xml, nullptr) << xmlText;
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (*xml, block);
    return block;
}

// The framework's binary XML form around any bytes: magic number, length, text.
juce::MemoryBlock binaryOfBytes (const std::string& bytes)
{
    // Builds the block by hand, so the engine's own reader, not the test's parser, decides whether
    // the text is acceptable.
    juce::MemoryBlock block;
    // Both header words end up little-endian, because swapIfBigEndian leaves them as they are on a
    // little-endian machine.
    const juce::uint32 header[] { juce::ByteOrder::swapIfBigEndian ((juce::uint32) 0x21324356),
                                  juce::ByteOrder::swapIfBigEndian ((juce::uint32) bytes.size()) };
    block.append (header, sizeof header);
    // Appends the terminating zero as well, which the length word in the header does not count.
    block.append (bytes.data(), bytes.size() + 1);
    return block;
}

// Adds only load to SlotEngineTest. The engine and the helpers such as setParameter, plainValue,
// idle and play come from the base fixture or SlotTestUtils.
class EngineHostStateTest : public SlotEngineTest
{
protected:
    void load (const juce::MemoryBlock& state) { engine.setStateInformation (state.getData(), (int) state.getSize()); }
};

// Slot 2 is stored with document Cee and with out_gain -7.5, boom_type 2 and mix 0.75. The
// document then becomes Aye and out_gain -1, and these are the live settings the state carries.
TEST_F (EngineHostStateTest, RoundTripRestoresTheStoredSlotsOnly)
{
    setParameter (engine, "out_gain", -7.5f);
    setParameter (engine, "boom_type", 2.0f);
    engine.setDocumentInfo ("Cee", "/music/Cee.drevel", false);
    setParameter (engine, "mix", 0.75f);
    engine.storeCurrentInSlot (2);
    engine.setDocumentInfo ("Aye", "/music/Aye.drevel", false);
    // Changing out_gain after naming the document Aye is what makes drevelModified come back true,
    // even though setDocumentInfo was given false.
    setParameter (engine, "out_gain", -1.0f);

    juce::MemoryBlock state;
    engine.getStateInformation (state);

    const auto xml = juce::AudioProcessor::getXmlFromBinary (state.getData(), (int) state.getSize());
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getStringAttribute ("drevelName"), "Aye");
    EXPECT_EQ (xml->getStringAttribute ("drevelFile"), "/music/Aye.drevel");
    EXPECT_TRUE (xml->getBoolAttribute ("drevelModified"));
    const auto* slotsXml = xml->getChildByName ("DREVEL_SLOTS");
    ASSERT_NE (slotsXml, nullptr);
    // Active stays 0, because storing into slot 2 does not switch to it.
    EXPECT_EQ (slotsXml->getIntAttribute ("active", -1), 0);
    // Only one child is written. The live settings travel in the top-level attributes and
    // parameters, and the empty slots are left out.
    ASSERT_EQ (slotsXml->getNumChildElements(), 1);
    EXPECT_EQ (slotsXml->getChildElement (0)->getIntAttribute ("index"), 2);

    // A second engine with its own rig, so the restore cannot lean on anything left in the first.
    SlotRig restored;
    auto& other = restored.engine;
    other.setStateInformation (state.getData(), (int) state.getSize());
    EXPECT_EQ (other.getDocumentName(), "Aye");
    EXPECT_EQ (other.getDocumentFile(), "/music/Aye.drevel");
    EXPECT_TRUE (other.isDocumentModified());
    EXPECT_EQ (other.getActiveSlot(), 0);
    EXPECT_TRUE (other.isSlotEmpty (1));
    EXPECT_FALSE (other.isSlotEmpty (2));
    EXPECT_TRUE (other.isSlotEmpty (3));
    // Slot 2 keeps its modified flag, since Cee was modified by the mix change before it was
    // stored.
    EXPECT_TRUE (other.isSlotModified (2));
    EXPECT_FLOAT_EQ (restored.plainValue ("out_gain"), -1.0f);

    restored.idle();
    // Switching applies both the stored document and the stored values. The request follows an
    // idle call, the order every slot request in these tests keeps.
    other.requestSlot (2);
    EXPECT_EQ (other.getDocumentName(), "Cee");
    EXPECT_EQ (other.getDocumentFile(), "/music/Cee.drevel");
    EXPECT_TRUE (other.isDocumentModified());
    EXPECT_FLOAT_EQ (restored.plainValue ("out_gain"), -7.5f);
    EXPECT_FLOAT_EQ (restored.plainValue ("boom_type"), 2.0f);
    EXPECT_FLOAT_EQ (restored.plainValue ("mix"), 0.75f);
}

TEST_F (EngineHostStateTest, StateWithoutDocumentIsUntitledAndFilterFollowDefaultsOn)
{
    struct Case
    {
        const char* xml;
        float follow;
    };
    // An empty root, a root that switches flt_follow off, and a root of another name. All of them
    // must yield the untitled document, and only the second turns follow off.
    const Case cases[] { { "<DREVEL/>", 1.0f },
                         { "<DREVEL><PARAM id=\"flt_follow\" value=\"0.0\"/></DREVEL>", 0.0f },
                         { "<SomethingElse><PARAM id=\"mix\" value=\"0.5\"/></SomethingElse>", 1.0f } };

    for (const auto& c : cases)
    {
        // Each case first sets a named document and a moved out_gain, so the checks show that
        // loading reset them rather than leaving them.
        engine.setDocumentInfo ("Before", "/x/Before.drevel", false);
        setParameter (engine, "out_gain", -3.0f);
        load (binaryOf (c.xml));
        EXPECT_EQ (engine.getDocumentName(), "Untitled") << c.xml;
        EXPECT_EQ (engine.getDocumentFile(), "") << c.xml;
        EXPECT_FALSE (engine.isDocumentModified()) << c.xml;
        EXPECT_EQ (plainValue ("flt_follow"), c.follow) << c.xml;
        // out_gain is absent from every case, so it must come back to its default, compared in
        // normalised terms.
        EXPECT_EQ (engine.parameter ("out_gain")->getValue(), engine.parameter ("out_gain")->getDefaultValue()) << c.xml;
    }
}

TEST_F (EngineHostStateTest, LoadingClearsEverySlotMeasurement)
{
    // Plays in slot 0, then switches to slot 1 and plays again. The asserts below confirm slot 0
    // holds a real loudness and level match before the reload is checked.
    play (1.5, 1.0);
    idle();
    engine.requestSlot (1);
    play (1.5, 0.5);
    ASSERT_GT (engine.getSlotLoudness (0), -10.0f);
    ASSERT_LT (engine.getSlotLevelMatchDb (0), -1.0f);

    juce::MemoryBlock state;
    engine.getStateInformation (state);
    load (state);
    EXPECT_EQ (engine.getActiveSlot(), 1);
    for (int slot = 0; slot < numCompareSlots; ++slot)
    {
        // Every slot is reset to loudness -1000 and level match 0, while the active slot 1
        // survives the reload.
        EXPECT_EQ (engine.getSlotLoudness (slot), -1000.0f) << slot;
        EXPECT_EQ (engine.getSlotLevelMatchDb (slot), 0.0f) << slot;
    }
}

// Values a damaged or hostile state holds: not a number, infinite, beyond every float.
TEST_F (EngineHostStateTest, NonFiniteValuesReadAsTheDefault)
{
    // The last one's exponent would overflow the framework's number reader.
    for (const char* bad : { "nan", "inf", "-inf", "1e999", "1e20000076290" })
    {
        // The bad value goes into both the live out_gain and slot 1's stored out_gain. A finite
        // mix sits beside each, to show the rest of the entry still loads.
        const juce::String text = juce::String ("<DREVEL><PARAM id=\"out_gain\" value=\"") + bad + "\"/>"
                                + "<PARAM id=\"mix\" value=\"0.5\"/><DREVEL_SLOTS active=\"0\">"
                                + "<SLOT index=\"1\" name=\"B\"><VALUES out_gain=\"" + bad + "\" mix=\"0.25\"/></SLOT>"
                                + "</DREVEL_SLOTS></DREVEL>";
        // out_gain is moved off its default first, so the check separates a default read from an
        // untouched value.
        setParameter (engine, "out_gain", -5.0f);
        load (binaryOf (text));
        const auto defaultOut = engine.parameter ("out_gain")->getDefaultValue();
        EXPECT_EQ (engine.parameter ("out_gain")->getValue(), defaultOut) << bad;
        EXPECT_FLOAT_EQ (plainValue ("mix"), 0.5f) << bad;

        idle();
        engine.requestSlot (1);
        // The slot's name attribute becomes the document name on switching.
        EXPECT_EQ (engine.getDocumentName(), "B") << bad;
        EXPECT_EQ (engine.parameter ("out_gain")->getValue(), defaultOut) << bad;
        EXPECT_FLOAT_EQ (plainValue ("mix"), 0.25f) << bad;
        // The restored slot must also play finite audio.
        EXPECT_TRUE (allFinite (play (0.05, 0.5))) << bad;
    }
}

// A host compares the state it gets back after a restore with the one it restored from: values whose
// shortest text needs every digit must come back written as they went in.
TEST_F (EngineHostStateTest, AStateSavedAfterARestoreIsTheStateRestored)
{
    // Each value's shortest decimal text uses all its digits, so any rounding in the writer would
    // change the saved bytes.
    for (const auto& [id, value] : { std::pair { "in_gain", 0.00026874384f }, std::pair { "out_gain", -7.0123457f },
                                     std::pair { "mix", 0.33333334f } })
        setParameter (engine, id, value);
    juce::MemoryBlock saved;
    engine.getStateInformation (saved);

    // Moving the values away first means the second save can only match if load restored them.
    for (const auto* id : { "in_gain", "out_gain", "mix" })
        setParameter (engine, id, 0.5f);
    load (saved);
    juce::MemoryBlock savedAgain;
    engine.getStateInformation (savedAgain);
    const auto bytes = [] (const juce::MemoryBlock& state)
    { return std::string_view (static_cast<const char*> (state.getData()), state.getSize()); };
    // Compares raw bytes, so any change in formatting or order fails as well as a changed value.
    EXPECT_EQ (bytes (savedAgain), bytes (saved));
}

TEST_F (EngineHostStateTest, HostileOrMalformedStatesChangeNothing)
{
    juce::String entities = "<!ENTITY a0 \"lol\">";
    // Each entity names the previous one twice, so a9 stands for 2^9 = 512 copies of a0.
    for (int i = 1; i < 10; ++i)
        entities << "<!ENTITY a" << i << " \"&a" << (i - 1) << ";&a" << (i - 1) << ";\">";
    // The texts are a DOCTYPE with nested entities, an external doctype, an entity declaration
    // inside the root, and two whose drevelName holds raw escaped bytes.
    const std::string refused[] {
        ("<!DOCTYPE DREVEL [" + entities + "]><DREVEL drevelName=\"&a9;\"><PARAM id=\"mix\" value=\"0.5\"/></DREVEL>").toStdString(),
        "<?xml version=\"1.0\"?><!doctype DREVEL SYSTEM \"/etc/passwd\"><DREVEL/>",
        "<DREVEL><!ENTITY x \"y\"><PARAM id=\"mix\" value=\"0.5\"/></DREVEL>",
        "<DREVEL drevelName=\"caf\xe9\"><PARAM id=\"mix\" value=\"0.5\"/></DREVEL>",
        "<DREVEL drevelName=\"\xf0\x9f\"><PARAM id=\"mix\" value=\"0.5\"/></DREVEL>",
    };

    // Live settings that every refused load must leave in place.
    setParameter (engine, "mix", 0.8f);
    engine.setDocumentInfo ("Kept", "/x/Kept.drevel", false);
    for (const auto& text : refused)
    {
        // binaryOfBytes passes the text unparsed, so the engine's own reading is what has to
        // refuse it.
        load (binaryOfBytes (text));
        EXPECT_FLOAT_EQ (plainValue ("mix"), 0.8f) << text;
        EXPECT_EQ (engine.getDocumentName(), "Kept") << text;
    }
    const char garbage[] = "not a state at all";
    // A block without the binary header and a null, empty block must also leave the document
    // untouched.
    engine.setStateInformation (garbage, (int) std::strlen (garbage));
    engine.setStateInformation (nullptr, 0);
    EXPECT_EQ (engine.getDocumentName(), "Kept");
}

// Each refused on a thread with a small stack, leaving every byte of the state the engine would
// give the host as it was: values, document, stored slots.
TEST_F (EngineHostStateTest, DeepCutOffAndDeclaringStatesAreRefusedOnASmallStack)
{
    // Builds a state with a stored slot and a later live change. Its saved bytes are both the
    // source of the hostile variants and the reference they are compared with.
    setParameter (engine, "out_gain", -7.5f);
    engine.setDocumentInfo ("Cee", "/music/Cee.drevel", false);
    engine.storeCurrentInSlot (2);
    setParameter (engine, "mix", 0.4f);
    juce::MemoryBlock before;
    engine.getStateInformation (before);
    const auto valid = juce::AudioProcessor::getXmlFromBinary (before.getData(), (int) before.getSize());
    ASSERT_NE (valid, nullptr);

    // hostileXml derives labelled variants from the valid text under root name DREVEL; only the
    // label and the text are used here.
    for (const auto& [label, text] : quorler::test::hostileXml ("DREVEL", valid->toString()))
    {
        const auto state = binaryOfBytes (text.toStdString());
        // The load runs inside runOnSmallStack, and the comparison follows once it returns.
        quorler::test::runOnSmallStack ([&] { load (state); });
        juce::MemoryBlock after;
        engine.getStateInformation (after);
        // MemoryBlock equality compares every byte, so values, document and stored slots all
        // count.
        EXPECT_EQ (after, before) << label;
    }
}

TEST_F (EngineHostStateTest, SlotIndicesOutsideTheFourSlotsAreSkippedOrClamped)
{
    struct Case
    {
        const char* active;
        int expectedActive;
    };
    // Active values above 3 clamp to 3, and values below 0 clamp to 0. nan and the overflowing
    // exponent give 0, while 1e300 counts as large and gives 3.
    const Case cases[] { { "9", 3 }, { "-5", 0 }, { "nan", 0 }, { "1e300", 3 }, { "2", 2 }, { "1e20000076290", 0 } };
    for (const auto& c : cases)
    {
        juce::String text = juce::String ("<DREVEL><DREVEL_SLOTS active=\"") + c.active + "\">";
        // Only indices 1 and 2 land in a slot; the negative, too large, non-finite and overflowing
        // ones are skipped.
        for (const char* index : { "-2", "4", "7", "nan", "1e300", "-1e300", "1e20000076290", "1", "2" })
            text << "<SLOT index=\"" << index << "\" name=\"S" << index << "\"><VALUES/></SLOT>";
        text << "</DREVEL_SLOTS></DREVEL>";

        load (binaryOf (text));
        EXPECT_EQ (engine.getActiveSlot(), c.expectedActive) << c.active;
        for (int slot = 0; slot < numCompareSlots; ++slot)
            EXPECT_EQ (engine.isSlotEmpty (slot), slot != 1 && slot != 2 && slot != c.expectedActive)
                << c.active << " slot " << slot;
        // Index 4 lies past the four slots and reads empty.
        EXPECT_TRUE (engine.isSlotEmpty (4));
    }
}

TEST (EngineProgram, TheOneProgramIsNamedDefault)
{
    // Built with module and model masks of 0. The single program is still named Default.
    DrevelProcessor engine (0, 0);
    EXPECT_EQ (engine.getNumPrograms(), 1);
    EXPECT_EQ (engine.getProgramName (0), "Default");
}

} // namespace
} // namespace drevelry::test
