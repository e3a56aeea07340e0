/*
 * Tests how DrevelProcessor saves its setting to .drevel text files and loads it back, and how it
 * tracks the document's name, file and modified flag. Each test gets a private scratch folder from
 * the fixture, deleted afterwards, and reads parameters back in plain units through plainValue.
 * Saves are checked for CRLF line ends, naming after the file, writing through links and keeping
 * permissions. They are also checked for leaving no temporary file and no damaged target when
 * refused or cut short. Loads are checked for size and file-type limits, text encodings, and
 * resetting parameters the file leaves out.
 */
#include <gtest/gtest.h>

#include "FileSizeLimit.h"
#include "PrivateFolder.h"
#include "TextEncodings.h"
#include "engine/EngineTestUtils.h"

#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace drevelry::test
{
namespace
{

class DocumentTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Each test runs in a folder of its own, so file counts and stale-file checks see only
        // what that test created.
        folder = quorler::test::createPrivateFolder ("drevelry-documents");
        ASSERT_TRUE (folder.isDirectory());
    }

    void TearDown() override { folder.deleteRecursively(); }

    // Parameters hold values from 0 to 1; convertFrom0to1 maps them back to the units the tests
    // set, such as dB.
    float plainValue (const juce::String& id)
    {
        auto* p = engine.parameter (id);
        return p->convertFrom0to1 (p->getValue());
    }

    juce::File folder;
    DrevelProcessor engine { 0, 0 };
};

TEST_F (DocumentTest, SavingNamesTheDocumentAfterTheFileUpToItsLastDot)
{
    // The name is the file name up to its last dot: a stem with a dot of its own keeps it, and a
    // name with no dot is used whole.
    const std::pair<const char*, const char*> cases[] {
        { "Kick.Room.drevel", "Kick.Room" }, { "Snare", "Snare" }, { "Bus.drevel", "Bus" } };

    for (const auto& [fileName, documentName] : cases)
    {
        const auto file = folder.getChildFile (fileName);
        setParameter (engine, "out_gain", -4.0f);
        // A successful save also adopts the file as the document and clears the modified flag.
        ASSERT_TRUE (engine.saveDrevelFile (file).wasSaved()) << fileName;
        EXPECT_EQ (engine.getDocumentName(), documentName);
        EXPECT_EQ (engine.getDocumentFile(), file.getFullPathName());
        EXPECT_FALSE (engine.isDocumentModified()) << fileName;
    }
}

TEST_F (DocumentTest, SavedFileEndsEveryLineWithCrLfAndLoadsBack)
{
    setParameter (engine, "out_gain", -4.5f);
    setParameter (engine, "boom_type", 1.0f);
    const auto file = folder.getChildFile ("Crlf.drevel");
    ASSERT_TRUE (engine.saveDrevelFile (file).wasSaved());

    juce::MemoryBlock bytes;
    ASSERT_TRUE (file.loadFileAsData (bytes));
    const std::string text (static_cast<const char*> (bytes.getData()), bytes.getSize());
    ASSERT_GE (text.size(), 2u);
    // The file must end in CRLF, and every LF in it must follow a CR.
    EXPECT_EQ (text.substr (text.size() - 2), "\r\n");
    size_t lines = 0;
    for (size_t i = 0; i < text.size(); ++i)
        if (text[i] == '\n')
        {
            ++lines;
            ASSERT_TRUE (i > 0 && text[i - 1] == '\r') << "lone LF at byte " << i;
        }
    EXPECT_EQ (lines, 271u);
    // With CRLF turned into LF the file equals getStateText, so the line ends are the only
    // difference.
    EXPECT_EQ (juce::String (text).replace ("\r\n", "\n"), engine.getStateText());

    // A fresh engine that loads the file ends with identical state text, is named after the file
    // and is unmodified.
    DrevelProcessor loaded (0, 0);
    loaded.loadDrevelFile (file);
    EXPECT_EQ (loaded.getStateText(), engine.getStateText());
    EXPECT_EQ (loaded.getDocumentName(), "Crlf");
    EXPECT_FALSE (loaded.isDocumentModified());
}

TEST_F (DocumentTest, LoadingAPartialFileResetsEveryOtherParameterToItsDefault)
{
    setParameter (engine, "out_gain", -7.0f);
    setParameter (engine, "mix", 0.3f);
    setParameter (engine, "global_bypass", 1.0f);
    const auto file = folder.getChildFile ("Partial.drevel");
    ASSERT_TRUE (file.replaceWithText ("cass_amt = 0.5\r\n"));

    // Loading resets out_gain and mix to their defaults but leaves global_bypass at 1, so a
    // document load does not reset bypass.
    engine.loadDrevelFile (file);
    EXPECT_FLOAT_EQ (plainValue ("cass_amt"), 0.5f);
    EXPECT_FLOAT_EQ (plainValue ("out_gain"), engine.parameter ("out_gain")->convertFrom0to1 (engine.parameter ("out_gain")->getDefaultValue()));
    EXPECT_EQ (engine.parameter ("mix")->getValue(), engine.parameter ("mix")->getDefaultValue());
    EXPECT_EQ (plainValue ("global_bypass"), 1.0f);
    EXPECT_EQ (engine.getDocumentName(), "Partial");
    EXPECT_FALSE (engine.isDocumentModified());
}

TEST_F (DocumentTest, ModifiedFlagIsStickyUntilTheNextDocument)
{
    // A new engine starts as an unmodified document named Init.
    EXPECT_EQ (engine.getDocumentName(), "Init");
    EXPECT_FALSE (engine.isDocumentModified());

    // Toggling global_bypass does not mark the document modified.
    setParameter (engine, "global_bypass", 1.0f);
    EXPECT_FALSE (engine.isDocumentModified());

    const float original = engine.parameter ("mix")->getValue();
    setParameter (engine, "mix", 0.25f);
    EXPECT_TRUE (engine.isDocumentModified());
    // Setting mix back to its original value keeps the document modified: the flag records that a
    // change happened, not a difference from the saved state.
    engine.parameter ("mix")->setValueNotifyingHost (original);
    EXPECT_TRUE (engine.isDocumentModified());

    // Pasted text starts a new document named Pasted, with no file, and clears the flag.
    engine.pasteStateText ("mix = 0.5\n");
    EXPECT_EQ (engine.getDocumentName(), "Pasted");
    EXPECT_EQ (engine.getDocumentFile(), "");
    EXPECT_FALSE (engine.isDocumentModified());
    EXPECT_FLOAT_EQ (plainValue ("mix"), 0.5f);
}

// A save that cannot complete reports why and leaves both the file it was to replace and the
// document as they were.
TEST_F (DocumentTest, AFailedSaveLeavesTargetAndDocumentUntouched)
{
    const auto target = folder.getChildFile ("Keep.drevel");
    ASSERT_TRUE (engine.saveDrevelFile (target).wasSaved());
    const auto before = target.loadFileAsString();
    setParameter (engine, "out_gain", -12.0f);

    // An empty File and a file inside a folder that does not exist are refused, each with its own
    // outcome.
    EXPECT_EQ (engine.saveDrevelFile (juce::File()).outcome, FileSaveOutcome::noName);
    EXPECT_EQ (engine.saveDrevelFile (folder.getChildFile ("missing").getChildFile ("Other.drevel")).outcome,
               FileSaveOutcome::folderMissing);

    // A disk that takes only the first kilobyte: the whole text sits in the stream's buffer until it
    // is flushed, and the flush's short write leaves the stream's status as it was.
    {
        // The limit is scoped to this block, so the later checks and TearDown write without it.
        const quorler::test::ScopedFileSizeLimit fullDisk (1024);
        ASSERT_TRUE (fullDisk.isActive());
        EXPECT_EQ (engine.saveDrevelFile (target).outcome, FileSaveOutcome::diskFull);
    }

    // The earlier file is intact, and the document keeps its name and file and stays modified. The
    // folder still holds only Keep.drevel, so no temporary file was left behind.
    EXPECT_EQ (target.loadFileAsString(), before);
    EXPECT_EQ (engine.getDocumentName(), "Keep");
    EXPECT_EQ (engine.getDocumentFile(), target.getFullPathName());
    EXPECT_TRUE (engine.isDocumentModified());
    EXPECT_EQ (folder.findChildFiles (juce::File::findFilesAndDirectories, false, "*").size(), 1);
}

// Only plain files of at most 1 MiB are read, whatever they are reached through; a pipe or a device
// is refused without waiting on it, and the cause returned. A missing file or a folder is simply not
// loaded.
TEST_F (DocumentTest, LoadsOnlyPlainFilesUpToOneMebibyte)
{
    const juce::String setting = "cass_amt = 0.5\n";
    // Pads the one-line setting with '#' to an exact byte count, so the size limit can be hit to
    // the byte.
    const auto padded = [&] (size_t bytes) {
        std::string text = setting.toStdString();
        text.resize (bytes, '#');
        return text;
    };
    const auto write = [&] (const char* name, const std::string& bytes) {
        const auto file = folder.getChildFile (name);
        EXPECT_TRUE (file.replaceWithData (bytes.data(), bytes.size()));
        return file;
    };
    // Creates a symbolic link, so refusal is tested on what the link leads to rather than on the
    // link itself.
    const auto link = [&] (const char* name, const juce::File& target) {
        const auto file = folder.getChildFile (name);
        EXPECT_EQ (::symlink (target.getFullPathName().toRawUTF8(), file.getFullPathName().toRawUTF8()), 0);
        return file;
    };

    const auto fifo = folder.getChildFile ("pipe.drevel");
    ASSERT_EQ (mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);
    const auto directory = folder.getChildFile ("folder.drevel");
    ASSERT_TRUE (directory.createDirectory().wasOk());

    setParameter (engine, "cass_amt", 0.25f);
    // A known value and name before the refused loads, so each load can be checked to have changed
    // neither.
    engine.setDocumentInfo ("Before", "", false);
    const auto expectUnchanged = [&] (const juce::File& file) {
        EXPECT_FLOAT_EQ (plainValue ("cass_amt"), 0.25f) << file.getFullPathName();
        EXPECT_EQ (engine.getDocumentName(), "Before") << file.getFullPathName();
    };

    // Each refused path with the outcome it must return; an empty File and a missing file both
    // give missing.
    const std::pair<juce::File, FileReadOutcome> refused[] {
        { juce::File(), FileReadOutcome::missing },
        { folder.getChildFile ("missing.drevel"), FileReadOutcome::missing },
        { directory, FileReadOutcome::folder },
        { fifo, FileReadOutcome::notRegularFile },
        { juce::File ("/dev/zero"), FileReadOutcome::notRegularFile },
        { link ("zero.drevel", juce::File ("/dev/zero")), FileReadOutcome::notRegularFile },
        { link ("to-pipe.drevel", fifo), FileReadOutcome::notRegularFile },
        { write ("large.drevel", padded ((1u << 20) + 1)), FileReadOutcome::tooLarge },
    };
    for (const auto& [file, outcome] : refused)
    {
        EXPECT_EQ (engine.loadDrevelFile (file), outcome) << file.getFullPathName();
        expectUnchanged (file);
    }

    // Exactly 1 MiB (1u << 20 bytes), reached through a link, loads. The document is named after
    // the link, not after the file behind it.
    EXPECT_EQ (engine.loadDrevelFile (link ("full link.drevel", write ("full.drevel", padded (1u << 20)))), FileReadOutcome::read);
    EXPECT_FLOAT_EQ (plainValue ("cass_amt"), 0.5f);
    EXPECT_EQ (engine.getDocumentName(), "full link");
}

// Text is read as the framework reads a whole file as text: UTF-16 after its byte-order mark, UTF-8
// with or without one, and bytes that are no UTF-8 one character each.
TEST_F (DocumentTest, LoadsEveryEncodingTheFrameworksFileReadingDecodes)
{
    // A comment line holding a non-ASCII character, then two settings; textEncodings writes this
    // text in each of its encodings.
    const auto text = juce::String::fromUTF8 ("# caf\xc3\xa9\r\ncass_amt = 0.5\r\nmix = 0.75\r\n");
    for (const auto& [encoding, bytes] : quorler::test::textEncodings (text))
    {
        const auto file = folder.getChildFile ("Encoded.drevel");
        ASSERT_TRUE (file.replaceWithData (bytes.data(), bytes.size()));
        DrevelProcessor loaded (0, 0);
        EXPECT_EQ (loaded.loadDrevelFile (file), FileReadOutcome::read) << encoding;
        // The expected state comes from loadFileAsString's whole-file decoding, so the load must
        // decode each encoding the same way.
        DrevelProcessor expected (0, 0);
        expected.resetAndApplyStateText (file.loadFileAsString());
        EXPECT_EQ (loaded.getStateText(), expected.getStateText()) << encoding;
        auto* amount = loaded.parameter ("cass_amt");
        EXPECT_FLOAT_EQ (amount->convertFrom0to1 (amount->getValue()), 0.5f) << encoding;
        EXPECT_EQ (loaded.getDocumentName(), "Encoded") << encoding;
    }
}

// A save writes through a link into the file it leads to, and refuses to replace anything the user
// would lose by it: a folder, a pipe, a read-only file. A file it replaces keeps its permissions.
TEST_F (DocumentTest, SavesThroughLinksAndRefusesWhatItMustNotReplace)
{
    // Permission bits of the file, with the file type masked off.
    const auto modeOf = [] (const juce::File& file) {
        struct stat info {};
        EXPECT_EQ (::stat (file.getFullPathName().toRawUTF8(), &info), 0);
        return info.st_mode & 07777;
    };

    const auto target = folder.getChildFile ("Target.drevel");
    ASSERT_TRUE (target.replaceWithText ("mix = 0.5\r\n"));
    ASSERT_EQ (::chmod (target.getFullPathName().toRawUTF8(), 0600), 0);
    const auto link = folder.getChildFile ("Link.drevel");
    // A relative link target, so it resolves inside the folder.
    ASSERT_EQ (::symlink ("Target.drevel", link.getFullPathName().toRawUTF8()), 0);
    setParameter (engine, "out_gain", -3.0f);
    // Saving through the link writes Target.drevel, leaves Link.drevel a link and keeps the
    // target's 0600 mode. The document is named and filed under the link.
    ASSERT_TRUE (engine.saveDrevelFile (link).wasSaved());
    EXPECT_TRUE (link.isSymbolicLink());
    EXPECT_EQ (target.loadFileAsString().replace ("\r\n", "\n"), engine.getStateText());
    EXPECT_EQ (modeOf (target), 0600u);
    EXPECT_EQ (engine.getDocumentName(), "Link");
    EXPECT_EQ (engine.getDocumentFile(), link.getFullPathName());

    const auto directory = folder.getChildFile ("Folder.drevel");
    ASSERT_TRUE (directory.createDirectory().wasOk());
    const auto locked = folder.getChildFile ("Locked.drevel");
    ASSERT_TRUE (locked.replaceWithText ("mix = 0.5\r\n"));
    ASSERT_EQ (::chmod (locked.getFullPathName().toRawUTF8(), 0444), 0);
    const auto pipe = folder.getChildFile ("Pipe.drevel");
    ASSERT_EQ (::mkfifo (pipe.getFullPathName().toRawUTF8(), 0600), 0);
    const auto notAFolder = folder.getChildFile ("NotAFolder");
    ASSERT_TRUE (notAFolder.replaceWithText ("x"));

    setParameter (engine, "out_gain", -9.0f);
    // Each target the save must refuse, with its outcome. After each one the document still points
    // at the link and stays modified.
    const std::pair<juce::File, FileSaveOutcome> refused[] {
        { directory, FileSaveOutcome::folder },
        { locked, FileSaveOutcome::readOnlyFile },
        { pipe, FileSaveOutcome::notRegularFile },
        { notAFolder.getChildFile ("Inside.drevel"), FileSaveOutcome::folderMissing },
    };
    for (const auto& [file, outcome] : refused)
    {
        EXPECT_EQ (engine.saveDrevelFile (file).outcome, outcome) << file.getFullPathName();
        EXPECT_EQ (engine.getDocumentFile(), link.getFullPathName());
        EXPECT_TRUE (engine.isDocumentModified());
    }
    // Nothing refused was altered: not the folder, the read-only file's text and mode, the pipe,
    // or the plain file used as a folder.
    EXPECT_TRUE (directory.isDirectory());
    EXPECT_EQ (locked.loadFileAsString(), "mix = 0.5\r\n");
    EXPECT_EQ (modeOf (locked), 0444u);
    std::error_code error;
    EXPECT_TRUE (std::filesystem::is_fifo (pipe.getFullPathName().toStdString(), error));
    EXPECT_EQ (notAFolder.loadFileAsString(), "x");
}

// A name can take all the bytes a file name may have: the save writes under a short name of its own
// first, never one made longer from the target's.
TEST_F (DocumentTest, SavesUnderTheLongestNameAFileMayHave)
{
    // 248 one-byte characters, or 124 two-byte UTF-8 characters, plus the 7 bytes of .drevel make
    // a 255-byte file name.
    for (const auto& stem : { juce::String::repeatedString ("k", 248), juce::String::repeatedString (juce::String::fromUTF8 ("\xc3\xa9"), 124) })
    {
        const auto file = folder.getChildFile (stem + ".drevel");
        ASSERT_EQ (file.getFileName().getNumBytesAsUTF8(), 255u);
        setParameter (engine, "out_gain", -5.0f);
        ASSERT_TRUE (engine.saveDrevelFile (file).wasSaved());
        EXPECT_EQ (engine.getDocumentName(), stem);
        EXPECT_FALSE (engine.isDocumentModified());
        EXPECT_EQ (file.loadFileAsString().replace ("\r\n", "\n"), engine.getStateText());
    }
    // Only the two saved files remain, so no temporary file outlived either save.
    EXPECT_EQ (folder.findChildFiles (juce::File::findFilesAndDirectories, false, "*").size(), 2);
}

// What an interrupted save left behind is cleared by the next save in its folder once it has lain
// there untouched for a minute; a partial file that may belong to a save running right now, and every
// file of the user's, stay.
TEST_F (DocumentTest, ASaveClearsStalePartialFilesOfItsOwnNamingOnly)
{
    // Writes a file and moves its modification time back by the given number of minutes.
    const auto make = [&] (const char* name, double minutesOld) {
        const auto file = folder.getChildFile (name);
        EXPECT_TRUE (file.replaceWithText ("cass_amt = 0.5"));
        EXPECT_TRUE (file.setLastModificationTime (juce::Time::getCurrentTime() - juce::RelativeTime::minutes (minutesOld)));
        return file;
    };
    // Both are hidden, use this naming with lowercase hex digits (eight, or as few as two), and
    // have lain untouched for 5 or 60 minutes, so both are removed.
    const juce::File stale[] { make (".DrevelrySave-0123abcd.partial", 5.0), make (".DrevelrySave-9f.partial", 60.0) };
    const juce::File kept[] {
        // A fresh file, a visible name, non-hex text, nine digits, uppercase digits, or another
        // naming each keeps a file.
        make (".DrevelrySave-89abcdef.partial", 0.0),   // a save running elsewhere
        make ("DrevelrySave-0123abcd.partial", 60.0),   // not hidden: not of this naming
        make (".DrevelrySave-notes.partial", 60.0),
        make (".DrevelrySave-0123abcd0.partial", 60.0), // nine digits
        make (".DrevelrySave-0123ABCD.partial", 60.0),
        make ("notes.partial", 60.0),
        make (".Kick_temp1a2b3c4d.drevel", 60.0),
    };

    // A save into the same folder is what triggers the clearing.
    ASSERT_TRUE (engine.saveDrevelFile (folder.getChildFile ("Kick.drevel")).wasSaved());
    for (const auto& file : stale)
        EXPECT_FALSE (file.exists()) << file.getFileName();
    for (const auto& file : kept)
        EXPECT_TRUE (file.existsAsFile()) << file.getFileName();
    // Afterwards the folder holds the kept files plus Kick.drevel and nothing else.
    EXPECT_EQ (folder.findChildFiles (juce::File::findFiles, false, "*").size(), (int) std::size (kept) + 1);
}

} // namespace
} // namespace drevelry::test
