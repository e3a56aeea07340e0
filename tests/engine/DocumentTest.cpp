#include <gtest/gtest.h>

#include "PrivateFolder.h"
#include "engine/EngineTestUtils.h"

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>

namespace drevelry::test
{
namespace
{

class DocumentTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        folder = quorler::test::createPrivateFolder ("drevelry-documents");
        ASSERT_TRUE (folder.isDirectory());
    }

    void TearDown() override { folder.deleteRecursively(); }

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
    const std::pair<const char*, const char*> cases[] {
        { "Kick.Room.drevel", "Kick.Room" }, { "Snare", "Snare" }, { "Bus.drevel", "Bus" } };

    for (const auto& [fileName, documentName] : cases)
    {
        const auto file = folder.getChildFile (fileName);
        setParameter (engine, "out_gain", -4.0f);
        ASSERT_TRUE (engine.saveDrevelFile (file)) << fileName;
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
    ASSERT_TRUE (engine.saveDrevelFile (file));

    juce::MemoryBlock bytes;
    ASSERT_TRUE (file.loadFileAsData (bytes));
    const std::string text (static_cast<const char*> (bytes.getData()), bytes.getSize());
    ASSERT_GE (text.size(), 2u);
    EXPECT_EQ (text.substr (text.size() - 2), "\r\n");
    size_t lines = 0;
    for (size_t i = 0; i < text.size(); ++i)
        if (text[i] == '\n')
        {
            ++lines;
            ASSERT_TRUE (i > 0 && text[i - 1] == '\r') << "lone LF at byte " << i;
        }
    EXPECT_EQ (lines, 271u);
    EXPECT_EQ (juce::String (text).replace ("\r\n", "\n"), engine.getStateText());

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
    EXPECT_EQ (engine.getDocumentName(), "Init");
    EXPECT_FALSE (engine.isDocumentModified());

    setParameter (engine, "global_bypass", 1.0f);
    EXPECT_FALSE (engine.isDocumentModified());

    const float original = engine.parameter ("mix")->getValue();
    setParameter (engine, "mix", 0.25f);
    EXPECT_TRUE (engine.isDocumentModified());
    engine.parameter ("mix")->setValueNotifyingHost (original);
    EXPECT_TRUE (engine.isDocumentModified());

    engine.pasteStateText ("mix = 0.5\n");
    EXPECT_EQ (engine.getDocumentName(), "Pasted");
    EXPECT_EQ (engine.getDocumentFile(), "");
    EXPECT_FALSE (engine.isDocumentModified());
    EXPECT_FLOAT_EQ (plainValue ("mix"), 0.5f);
}

// A save that cannot complete reports false and leaves both the file it was to replace and the
// document as they were.
TEST_F (DocumentTest, AFailedSaveLeavesTargetAndDocumentUntouched)
{
    const auto target = folder.getChildFile ("Keep.drevel");
    ASSERT_TRUE (engine.saveDrevelFile (target));
    const auto before = target.loadFileAsString();
    setParameter (engine, "out_gain", -12.0f);

    EXPECT_FALSE (engine.saveDrevelFile (juce::File()));
    EXPECT_FALSE (engine.saveDrevelFile (folder.getChildFile ("missing").getChildFile ("Other.drevel")));

    // A disk that takes only the first kilobyte: the whole text sits in the stream's buffer until it
    // is flushed, so only the flush can find out.
    {
        struct rlimit original {};
        ASSERT_EQ (getrlimit (RLIMIT_FSIZE, &original), 0);
        auto* const previousHandler = std::signal (SIGXFSZ, SIG_IGN);
        struct rlimit small = original;
        small.rlim_cur = 1024;
        ASSERT_EQ (setrlimit (RLIMIT_FSIZE, &small), 0);
        const bool saved = engine.saveDrevelFile (target);
        setrlimit (RLIMIT_FSIZE, &original);
        std::signal (SIGXFSZ, previousHandler);
        EXPECT_FALSE (saved);
    }

    EXPECT_EQ (target.loadFileAsString(), before);
    EXPECT_EQ (engine.getDocumentName(), "Keep");
    EXPECT_EQ (engine.getDocumentFile(), target.getFullPathName());
    EXPECT_TRUE (engine.isDocumentModified());
    EXPECT_EQ (folder.findChildFiles (juce::File::findFilesAndDirectories, false, "*").size(), 1);
}

// Only plain files of at most 1 MiB of UTF-8 are read; anything else is left alone, like a missing file.
TEST_F (DocumentTest, LoadsOnlyPlainUtf8FilesUpToOneMebibyte)
{
    const juce::String setting = "cass_amt = 0.5\n";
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

    const auto fifo = folder.getChildFile ("pipe.drevel");
    ASSERT_EQ (mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);
    const auto directory = folder.getChildFile ("folder.drevel");
    ASSERT_TRUE (directory.createDirectory().wasOk());

    const juce::File refused[] { juce::File(), folder.getChildFile ("missing.drevel"), directory, fifo,
                                 juce::File ("/dev/zero"),
                                 write ("large.drevel", padded ((1u << 20) + 1)),
                                 write ("latin1.drevel", setting.toStdString() + "# caf\xe9\n"),
                                 write ("utf16.drevel", std::string ("\xff\xfe" "c\0a\0", 6)) };
    setParameter (engine, "cass_amt", 0.25f);
    engine.setDocumentInfo ("Before", "", false);
    for (const auto& file : refused)
    {
        engine.loadDrevelFile (file);
        EXPECT_FLOAT_EQ (plainValue ("cass_amt"), 0.25f)
            << file.getFullPathName();
        EXPECT_EQ (engine.getDocumentName(), "Before") << file.getFullPathName();
    }

    engine.loadDrevelFile (write ("full.drevel", padded (1u << 20)));
    EXPECT_FLOAT_EQ (plainValue ("cass_amt"), 0.5f);
    EXPECT_EQ (engine.getDocumentName(), "full");
}

} // namespace
} // namespace drevelry::test
