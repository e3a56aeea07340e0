/*
 * Checks saving and restoring the processor's host state. A round trip keeps the parameters and
 * chosen properties, and a save made after a restore repeats the restored bytes exactly. Old
 * states are upgraded, and foreign or unreadable ones are ignored. Damaged values fall back to
 * defaults or snap to legal values, and hostile XML is refused on a small stack with nothing
 * changed. binaryState builds a block through the framework's XML parse, while rawBinaryState
 * writes the block by hand, so that text the parser would reject still reaches
 * setStateInformation.
 */
#include <gtest/gtest.h>

#include "HostileXml.h"
#include "plugin/PresetFiles.h"
#include "product/ProductTestUtils.h"

#include <limits>
#include <string_view>

using namespace quorler::test;

namespace
{
juce::MemoryBlock binaryState (const juce::String& xmlText)
{
    juce::MemoryBlock block;
    // The parse result is dereferenced without a check, so the text given here must be well-formed
    // XML.
    juce::AudioProcessor::copyXmlToBinary (*juce::parseXML (xmlText), block);
    return block;
}

// Binary state whose text is taken as it is, without a parse on the way in.
juce::MemoryBlock rawBinaryState (const juce::String& text)
{
    juce::MemoryOutputStream out;
    // Writes the header, the UTF-8 byte count, the text and a terminating zero: the same layout
    // that copyXmlToBinary produces.
    out.writeInt (0x21324356);
    out.writeInt ((int) text.getNumBytesAsUTF8());
    out << text;
    out.writeByte (0);
    return out.getMemoryBlock();
}

float raw (QuorlerProcessor& p, const char* id)
{
    // Returns the raw value in the parameter's plain range, not normalised to 0..1, so, for
    // example, input reads back as -4.5.
    return p.getParameterTree().getRawParameterValue (id)->load();
}
} // namespace

TEST (HostState, RoundTripKeepsEveryParameterAndProperty)
{
    QuorlerProcessor source;
    const std::pair<const char*, float> values[] { { "quorl", 0.3f }, { "input", -4.5f }, { "output", 2.25f },
                                                   { "flavor", 3.0f }, { "extra", 1.0f }, { "mix", 0.4f },
                                                   { "os", 2.0f }, { "bypass", 1.0f }, { "bright", 1.0f } };
    for (const auto& [id, value] : values)
        setParameter (source, id, value);
    // leverTouched and presetName must survive the round trip, while autoLin must be left out of
    // the saved state, as the search below checks.
    source.getParameterTree().state.setProperty ("leverTouched", "1", nullptr);
    source.getParameterTree().state.setProperty ("presetName", "Kick Glue", nullptr);
    source.getParameterTree().state.setProperty ("autoLin", 1, nullptr);

    juce::MemoryBlock state;
    source.getStateInformation (state);
    // Searched as bytes: the binary state's header is no text.
    EXPECT_EQ (std::string_view (static_cast<const char*> (state.getData()), state.getSize()).find ("autoLin"),
               std::string_view::npos);

    QuorlerProcessor target;
    target.setStateInformation (state.getData(), (int) state.getSize());
    for (const auto& [id, value] : values)
        EXPECT_FLOAT_EQ (raw (target, id), value) << id;
    // The restored tree is stamped with the current state version, 0.7.2.
    EXPECT_EQ (target.getParameterTree().state["stateVersion"].toString(), "0.7.2");
    EXPECT_EQ (target.getParameterTree().state["leverTouched"].toString(), "1");
    EXPECT_EQ (target.getParameterTree().state["presetName"].toString(), "Kick Glue");
}

// A host compares the state it gets back after a restore with the one it restored from: values whose
// shortest text needs every digit must come back written as they went in.
TEST (HostState, AStateSavedAfterARestoreIsTheStateRestored)
{
    QuorlerProcessor source;
    // These values need every digit of their shortest text. If fewer digits were written, a
    // neighbouring float would come back, and the second save would differ from the first.
    for (const auto& [id, value] : { std::pair { "quorl", 0.00026874384f }, std::pair { "input", -7.0123457f },
                                     std::pair { "mix", 0.33333334f }, std::pair { "output", 1.0e-7f } })
        setParameter (source, id, value);
    juce::MemoryBlock saved;
    source.getStateInformation (saved);

    QuorlerProcessor target;
    target.setStateInformation (saved.getData(), (int) saved.getSize());
    juce::MemoryBlock savedAgain;
    target.getStateInformation (savedAgain);
    const auto bytes = [] (const juce::MemoryBlock& state)
    { return std::string_view (static_cast<const char*> (state.getData()), state.getSize()); };
    EXPECT_EQ (bytes (savedAgain), bytes (saved));
}

TEST (HostState, OldAndForeignStatesAreUpgradedOrIgnored)
{
    QuorlerProcessor p;
    // A state with no stateVersion is treated as old. Its os of 2 comes back as 0, its mix is
    // kept, and it is stamped 0.7.1 with leverTouched set to "1".
    const auto old = binaryState (R"(<QUORLER><PARAM id="os" value="2"/><PARAM id="mix" value="0.5"/></QUORLER>)");
    p.setStateInformation (old.getData(), (int) old.getSize());
    EXPECT_EQ (raw (p, "os"), 0.0f);
    EXPECT_FLOAT_EQ (raw (p, "mix"), 0.5f);
    EXPECT_EQ (p.getParameterTree().state["stateVersion"].toString(), "0.7.1");
    EXPECT_EQ (p.getParameterTree().state["leverTouched"].toString(), "1");

    // The DREVEL root is foreign to this processor, so the state is ignored and mix stays 0.5. The
    // "garbage" bytes below are ignored the same way.
    const auto foreign = binaryState (R"(<DREVEL stateVersion="0.7.2"><PARAM id="mix" value="0.1"/></DREVEL>)");
    p.setStateInformation (foreign.getData(), (int) foreign.getSize());
    EXPECT_FLOAT_EQ (raw (p, "mix"), 0.5f);

    p.setStateInformation ("garbage", 7);
    EXPECT_FLOAT_EQ (raw (p, "mix"), 0.5f);
}

TEST (HostState, HostileOrDamagedStatesNeverReachTheAudio)
{
    QuorlerProcessor p;
    setParameter (p, "mix", 0.25f);
    // Sent through the raw path because the text declares an entity. The load is refused, so mix
    // keeps 0.25 instead of 0.9.
    const auto entities = rawBinaryState (R"(<?xml version="1.0"?><!DOCTYPE q [<!ENTITY a "aaaa">]>)"
                                          R"(<QUORLER stateVersion="0.7.2"><PARAM id="mix" value="0.9"/></QUORLER>)");
    p.setStateInformation (entities.getData(), (int) entities.getSize());
    EXPECT_FLOAT_EQ (raw (p, "mix"), 0.25f);

    // Non-finite values (and an exponent that would overflow the framework's number reader) read as
    // defaults; switches and choices arrive snapped to legal values.
    const auto damaged = binaryState (R"(<QUORLER stateVersion="0.7.2" leverTouched="0">)"
                                      R"(<PARAM id="quorl" value="nan"/><PARAM id="output" value="inf"/>)"
                                      R"(<PARAM id="input" value="1e20000076290"/>)"
                                      R"(<PARAM id="flavor" value="2.6"/><PARAM id="extra" value="0.7"/>)"
                                      R"(<PARAM id="os" value="-5"/></QUORLER>)");
    // nan for quorl gives its default of 0.5, and inf and the overflowing exponent give 0. flavor
    // 2.6 rounds to 3, extra 0.7 snaps to 1, and os -5 clamps to 0.
    p.setStateInformation (damaged.getData(), (int) damaged.getSize());
    EXPECT_FLOAT_EQ (raw (p, "quorl"), 0.5f);
    EXPECT_FLOAT_EQ (raw (p, "output"), 0.0f);
    EXPECT_FLOAT_EQ (raw (p, "input"), 0.0f);
    EXPECT_EQ (raw (p, "flavor"), 3.0f);
    EXPECT_EQ (raw (p, "extra"), 1.0f);
    EXPECT_EQ (raw (p, "os"), 0.0f);
}

// Each refused on a thread with a small stack, before anything of the processor's state changes.
TEST (HostState, DeepCutOffAndDeclaringStatesAreRefusedOnASmallStack)
{
    QuorlerProcessor p;
    setParameter (p, "mix", 0.4f);
    setParameter (p, "flavor", 2.0f);
    p.getParameterTree().state.setProperty ("presetName", "Kept", nullptr);
    juce::MemoryBlock valid;
    p.getStateInformation (valid);
    const auto validXml = juce::AudioProcessor::getXmlFromBinary (valid.getData(), (int) valid.getSize());
    ASSERT_NE (validXml, nullptr);
    // The tree is captured once before the loop, so each hostile text is compared with the same
    // untouched state.
    const auto before = p.getParameterTree().copyState().toXmlString();

    for (const auto& [label, text] : quorler::test::hostileXml ("QUORLER", validXml->toString()))
    {
        const auto state = rawBinaryState (text);
        // The load runs on a thread with a small stack, so a deep document would overflow it
        // unless refused first. isStateLoaded must remain false after every case.
        quorler::test::runOnSmallStack ([&] { p.setStateInformation (state.getData(), (int) state.getSize()); });
        EXPECT_EQ (p.getParameterTree().copyState().toXmlString(), before) << label;
        EXPECT_FALSE (p.isStateLoaded()) << label;
    }
}

TEST (HostState, TheFirstLoadStartsFromDefaultsWhenADefaultPresetWasApplied)
{
    PresetData preset;
    preset.name = "Default";
    preset.flavor = 1;
    preset.lever = 0.9f;
    getDefaultPresetFile().getParentDirectory().createDirectory();
    // Writes a default preset with flavour 1 and lever 0.9, which the next processor applies at
    // construction.
    ASSERT_TRUE (writePresetFile (getDefaultPresetFile(), preset));

    QuorlerProcessor p;
    ASSERT_TRUE (p.isDefaultApplied());
    EXPECT_FLOAT_EQ (raw (p, "quorl"), 0.9f);

    // A state that names only the mix: the lever comes back to its default, not the preset's.
    const auto state = binaryState (R"(<QUORLER stateVersion="0.7.2" leverTouched="0"><PARAM id="mix" value="0.5"/></QUORLER>)");
    // Because a default preset was applied, the first load starts from defaults. Parameters the
    // state leaves out come back as quorl 0.5 and flavour 0, not 0.9 and 1, and the load counts as
    // loaded.
    p.setStateInformation (state.getData(), (int) state.getSize());
    EXPECT_FLOAT_EQ (raw (p, "quorl"), 0.5f);
    EXPECT_EQ (p.getFlavor(), 0);
    EXPECT_TRUE (p.isStateLoaded());
    // The file is deleted, so later tests construct processors without a default preset.
    getDefaultPresetFile().deleteFile();
}
