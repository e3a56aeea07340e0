/*
 * Exercises the preset file layer from end to end. It covers deriving file names from preset names
 * and writing presets as XML. It covers reading them back through the lenient parsePresetFile,
 * used for listed files, and the strict PresetData::loadDefault, used for the user's default. It
 * also covers the size limit, hostile XML, text encodings and failed writes. The fixture points
 * the music folder at a fresh private folder in SetUp and back at the process-wide test folder in
 * TearDown, so getPresetFolder, getDefaultPresetFile and presetFileForName all resolve inside it
 * during a fixture test. The two plain TESTs parse in memory and touch no folder.
 */
#include <gtest/gtest.h>

#include "FileSizeLimit.h"
#include "HostileXml.h"
#include "PrivateFolder.h"
#include "TextEncodings.h"
#include "plugin/PresetFiles.h"
#include "plugin/PresetModel.h"
#include "plugin/QuorlerProcessor.h"
#include "engine/SafeXml.h"
#include "product/ProductTestEnvironment.h"

#include <cstring>
#include <limits>
#include <optional>

namespace
{

// Every test gets a music folder of its own, so the user's presets are never read or written.
class PresetFilesTest : public ::testing::Test
{
protected:
    // A fatal assertion here stops gtest from running the test body, so no test proceeds without
    // the redirect in place.
    void SetUp() override
    {
        music = quorler::test::createPrivateFolder ("quorler-music");
        ASSERT_TRUE (music.isDirectory());
        redirectMusicFolder (music);
    }

    // The redirect is restored before the folder is deleted, so later tests in the process never
    // resolve paths into a folder that no longer exists.
    void TearDown() override
    {
        redirectMusicFolder (quorler::test::processMusicFolder());
        music.deleteRecursively();
    }

    // Writes the text as given: no conversion to UTF-16, no byte-order mark and no line-ending
    // change, so for ASCII text the byte count equals the character count. Its ASSERTs return only
    // from this helper, so a failed write is reported but the calling test keeps running.
    static void writeBytes (const juce::File& file, const juce::String& text)
    {
        ASSERT_TRUE (file.getParentDirectory().createDirectory().wasOk());
        ASSERT_TRUE (file.replaceWithText (text, false, false, nullptr));
    }

    // The attributes are pasted in unescaped, so callers can put malformed values straight into
    // the document. An empty string yields a root element with no attributes, which the lenient
    // reader still accepts.
    static juce::String presetText (const juce::String& attributes, const juce::String& tag = "QuorlerPreset")
    {
        return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<" + tag + " " + attributes + "/>\r\n";
    }

    // One token per attribute, separated by single spaces, which DefaultFileIsAllOrNothing relies
    // on when it swaps one attribute out; the strict reader accepts this set as it stands.
    static juce::String validDefaultAttributes()
    {
        return "name=\"Mine\" version=\"v1.0.1\" flavor=\"2\" lever=\"0.25\" extra=\"1\" input=\"-3\" "
               "output=\"4.5\" mix=\"0.75\" os=\"1\"";
    }

    // A record that a failed read must leave exactly as it is. Most of its values differ from both
    // the lenient defaults and validDefaultAttributes, so a field that a reader wrote would show
    // in expectSameValues.
    static PresetData sentinel()
    {
        PresetData p;
        p.name = "untouched";
        p.flavor = 3;
        p.lever = 0.125f;
        p.extra = true;
        p.input = 7.0f;
        p.output = -7.0f;
        p.mix = 0.5f;
        p.os = 2;
        return p;
    }

    // Floats are compared exactly, not within a tolerance, so a value that did not survive the
    // write and the read bit for bit fails here; the file field is compared too.
    static void expectSameValues (const PresetData& a, const PresetData& b)
    {
        EXPECT_EQ (a.name, b.name);
        EXPECT_EQ (a.flavor, b.flavor);
        EXPECT_EQ (a.lever, b.lever);
        EXPECT_EQ (a.extra, b.extra);
        EXPECT_EQ (a.input, b.input);
        EXPECT_EQ (a.output, b.output);
        EXPECT_EQ (a.mix, b.mix);
        EXPECT_EQ (a.os, b.os);
        EXPECT_EQ (a.file, b.file);
    }

    // Only plain files directly in the preset folder whose names end in the preset extension, the
    // same pattern that a partial save must not match.
    juce::Array<juce::File> listedPresets() const
    {
        return getPresetFolder().findChildFiles (juce::File::findFiles, false,
                                                 juce::String ("*") + presetFileExtension);
    }

    // The private folder for the current test, removed with its contents in TearDown.
    juce::File music;
};

TEST_F (PresetFilesTest, WritesTheFrameworkXmlFormatAndReadsItBack)
{
    // The name mixes path separators and XML-special characters, so file name sanitising and
    // attribute escaping are tested at once.
    PresetData preset;
    preset.name = "A/B:C & <Co>";
    preset.flavor = 2;
    preset.lever = 0.8f;
    preset.extra = true;
    preset.input = -3.5f;
    preset.output = 12.0f;
    preset.mix = 0.25f;
    preset.os = 1;

    const auto file = presetFileForName (preset.name);
    EXPECT_EQ (file.getFileName(), "ABC & Co.qrpreset");
    // The vendor folder does not exist yet, so writePresetFile must create the whole chain of
    // parent folders itself.
    EXPECT_FALSE (music.getChildFile ("Norvane").exists());

    ASSERT_TRUE (writePresetFile (file, preset));
    EXPECT_TRUE (music.getChildFile ("Norvane/Quorler/Presets").isDirectory());

    juce::MemoryBlock bytes;
    ASSERT_TRUE (file.loadFileAsData (bytes));
    // The exact expected bytes, including the blank line after the declaration and the line wrap.
    // The float 0.8f widens to the double 0.800000011920929 and 12.0f is written as "12.0", so any
    // change to number formatting or layout shows here.
    EXPECT_EQ (bytes.toString(),
               "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n"
               "<QuorlerPreset name=\"A/B:C &amp; &lt;Co&gt;\" version=\"v1.0.1\" flavor=\"2\" lever=\"0.800000011920929\"\r\n"
               "               extra=\"1\" input=\"-3.5\" output=\"12.0\" mix=\"0.25\" os=\"1\"/>\r\n");

    PresetData read;
    ASSERT_TRUE (parsePresetFile (file, read));
    // The reader sets file to the path it read from, so the expectation is given the same path
    // before the comparison.
    preset.file = file;
    expectSameValues (read, preset);

    // The same bytes under the default name load through the strict reader, under "DEFAULT".
    ASSERT_TRUE (writePresetFile (getDefaultPresetFile(), preset));
    PresetData fromDefault;
    ASSERT_TRUE (fromDefault.loadDefault());
    // loadDefault names the record "DEFAULT" and leaves file empty, whatever name the document
    // holds.
    preset.name = "DEFAULT";
    preset.file = juce::File();
    expectSameValues (fromDefault, preset);

    // The default file sits beside the preset folder, not in it, which is why it never appears
    // among the listed presets.
    EXPECT_EQ (getDefaultPresetFile().getParentDirectory(), getPresetFolder().getParentDirectory());
    EXPECT_EQ (listedPresets(), juce::Array<juce::File> { file });
}

TEST_F (PresetFilesTest, ASecondSaveReplacesTheFileAndLeavesNothingElse)
{
    const auto file = presetFileForName ("Kick");
    PresetData first, second;
    first.name = second.name = "Kick";
    first.lever = 0.1f;
    second.lever = 0.9f;

    ASSERT_TRUE (writePresetFile (file, first));
    ASSERT_TRUE (writePresetFile (file, second));

    PresetData read;
    ASSERT_TRUE (parsePresetFile (file, read));
    EXPECT_EQ (read.lever, 0.9f);
    // Counting files and directories together shows that no temporary or partial file was left
    // next to the replaced one.
    EXPECT_EQ (getPresetFolder().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1);
}

// readPresetNumber returns whether the attribute holds a finite number within the inclusive range
// lowest..highest.
TEST (PresetNumber, StrictReadTable)
{
    struct Case
    {
        const char* text; // nullptr: attribute missing
        double lowest, highest;
        bool passes;
        std::optional<double> stored; // what lands in the caller's double, if anything
    };

    const double inf = std::numeric_limits<double>::infinity();
    // A value that parses but falls outside the range still lands in the caller's double. For
    // example, "12.5" against -12..12 stores 12.5 and returns false, and "1e999" overflows to
    // infinity, which is stored and then refused. Text that is not a number as a whole, such as
    // "0x2", "2 0", "nan" or "inf", leaves the double untouched.
    const Case cases[] = {
        { "2", 0, 3, true, 2.0 },
        { " 2 ", 0, 3, true, 2.0 },
        { "2.0", 0, 3, true, 2.0 },
        { "1e0", 0, 3, true, 1.0 },
        { "+1", 0, 3, true, 1.0 },
        { "-12", -12, 12, true, -12.0 },
        { "12", -12, 12, true, 12.0 },
        { "12.5", -12, 12, false, 12.5 },
        { "-0.5", 0, 1, false, -0.5 },
        { "1e999", 0, 3, false, inf },
        { "-1e999", -12, 12, false, -inf },
        { "0x2", 0, 3, false, {} },
        { "2 0", 0, 3, false, {} },
        { "", 0, 3, false, {} },
        { "   ", 0, 3, false, {} },
        { "nan", 0, 3, false, {} },
        { "inf", 0, 3, false, {} },
        { "-inf", -12, 12, false, {} },
        { "\xd9\xa3", 0, 3, false, {} }, // ARABIC-INDIC DIGIT THREE
        { nullptr, 0, 3, false, {} },
    };

    for (const auto& c : cases)
    {
        juce::XmlElement element ("QuorlerPreset");

        // A null text leaves the attribute absent, which is distinct from the empty string, which
        // sets it to "".
        if (c.text != nullptr)
            element.setAttribute ("v", juce::String::fromUTF8 (c.text));

        // -1234.5 lies outside every range in the table and equals no stored value, so any write
        // to value shows.
        constexpr double untouched = -1234.5;
        double value = untouched;
        const std::string label = c.text == nullptr ? "(missing)" : c.text;

        EXPECT_EQ (readPresetNumber (element, "v", c.lowest, c.highest, value), c.passes) << label;
        EXPECT_EQ (value, c.stored.value_or (untouched)) << label;
    }
}

// Each case changes or removes one attribute of an otherwise valid default file, and loadDefault
// must take either every field or none. For example, "2.0000000001" is accepted as flavor 2 while
// "2.5" is refused. extra accepts "TRUE", " False " and "0" but not "yes" or "2", and a missing
// name still loads.
TEST_F (PresetFilesTest, DefaultFileIsAllOrNothing)
{
    struct Case
    {
        const char* attribute;
        const char* replacement; // nullptr removes the attribute
        bool loads;
        // The expected flavor after a successful load; only the "1e0" case changes it.
        int flavor = 2;
    };

    const Case cases[] = {
        { "flavor", "\" 2 \"", true },
        { "flavor", "\"2.0\"", true },
        { "flavor", "\"1e0\"", true, 1 },
        { "flavor", "\"2.0000000001\"", true },
        { "flavor", "\"2.5\"", false },
        { "flavor", "\"0x2\"", false },
        { "flavor", "\"2 0\"", false },
        { "flavor", "\"\"", false },
        { "flavor", "\"4\"", false },
        { "os", "\"1.5\"", false },
        { "lever", "\"nan\"", false },
        { "lever", "\"inf\"", false },
        { "lever", "\"1e999\"", false },
        { "lever", "\"1.0001\"", false },
        { "input", "\"12.5\"", false },
        { "output", "\"-12\"", true },
        { "extra", "\"TRUE\"", true },
        { "extra", "\" False \"", true },
        { "extra", "\"0\"", true },
        { "extra", "\"yes\"", false },
        { "extra", "\"2\"", false },
        { "extra", nullptr, false },
        { "mix", nullptr, false },
        { "name", nullptr, true },
    };

    for (const auto& c : cases)
    {
        juce::String attributes;

        // The quote characters keep each quoted value inside its token. A token that starts with
        // the chosen attribute and "=" is replaced, or dropped when the replacement is null.
        for (auto& token : juce::StringArray::fromTokens (validDefaultAttributes(), " ", "\""))
        {
            if (! token.startsWith (juce::String (c.attribute) + "="))
                attributes << token << " ";
            else if (c.replacement != nullptr)
                attributes << c.attribute << "=" << c.replacement << " ";
        }

        writeBytes (getDefaultPresetFile(), presetText (attributes));

        // Starts from the sentinel, so a refused load can be checked for untouched fields.
        auto record = sentinel();
        const auto label = juce::String (c.attribute) + " " + (c.replacement != nullptr ? c.replacement : "(missing)");
        EXPECT_EQ (record.loadDefault(), c.loads) << label;

        // A refused file must leave every field, file included, as the sentinel set them.
        if (! c.loads)
        {
            expectSameValues (record, sentinel());
            continue;
        }

        // extra and output are left unchecked because some cases change them; flavor is checked
        // against the case's own value.
        EXPECT_EQ (record.name, "DEFAULT") << label;
        EXPECT_EQ (record.file, juce::File()) << label;
        EXPECT_EQ (record.flavor, c.flavor) << label;
        EXPECT_EQ (record.lever, 0.25f) << label;
        EXPECT_EQ (record.input, -3.0f) << label;
        EXPECT_EQ (record.mix, 0.75f) << label;
        EXPECT_EQ (record.os, 1) << label;
    }
}

TEST_F (PresetFilesTest, DefaultFileTagCaseAndAbsence)
{
    auto record = sentinel();
    // No default file exists yet in the fresh folder.
    EXPECT_FALSE (record.loadDefault());

    // The root tag is matched without regard to case.
    writeBytes (getDefaultPresetFile(), presetText (validDefaultAttributes(), "quorlerpreset"));
    EXPECT_TRUE (record.loadDefault());
    EXPECT_EQ (record.flavor, 2);

    // Reset to the sentinel after the successful load, so the final check sees only what the
    // refused loads did.
    record = sentinel();
    writeBytes (getDefaultPresetFile(), presetText (validDefaultAttributes(), "OtherPreset"));
    EXPECT_FALSE (record.loadDefault());

    ASSERT_TRUE (getDefaultPresetFile().deleteFile());
    // A directory in the default file's place is refused like a missing file.
    ASSERT_TRUE (getDefaultPresetFile().createDirectory().wasOk());
    EXPECT_FALSE (record.loadDefault());
    expectSameValues (record, sentinel());
}

// A preset that a text editor saved in another encoding (with a byte-order mark, in UTF-16, in
// Latin-1) is read as the framework reads any file as text, by both readers.
TEST_F (PresetFilesTest, ReadsEveryEncodingTheFrameworksFileReadingDecodes)
{
    // The name carries é, so a wrong decoding shows up in the name check.
    const auto text = presetText (validDefaultAttributes().replace ("\"Mine\"", juce::String::fromUTF8 ("\"Caf\xc3\xa9\"")));
    // Each pair is a label and the same document encoded as bytes in one encoding.
    for (const auto& [encoding, bytes] : quorler::test::textEncodings (text))
    {
        const auto file = getPresetFolder().getChildFile ("Encoded.qrpreset");
        ASSERT_TRUE (file.getParentDirectory().createDirectory().wasOk());
        ASSERT_TRUE (file.replaceWithData (bytes.data(), bytes.size()));
        // The identical bytes go to the default file, so both readers see each encoding.
        ASSERT_TRUE (getDefaultPresetFile().replaceWithData (bytes.data(), bytes.size()));

        PresetData listed;
        ASSERT_TRUE (parsePresetFile (file, listed)) << encoding;
        EXPECT_EQ (listed.name, juce::String::fromUTF8 ("Caf\xc3\xa9")) << encoding;
        EXPECT_EQ (listed.flavor, 2) << encoding;
        EXPECT_EQ (listed.mix, 0.75f) << encoding;

        auto fromDefault = sentinel();
        ASSERT_TRUE (fromDefault.loadDefault()) << encoding;
        EXPECT_EQ (fromDefault.output, 4.5f) << encoding;
        EXPECT_EQ (fromDefault.os, 1) << encoding;
    }
}

// The lenient reader never refuses a preset element over its field values. Missing or unreadable
// fields take defaults (flavor 0, lever 0, extra false, input 0, output 0, mix 1, os 0).
// Whole-number fields drop the fraction and are clamped (flavor 0..3, os 0..2), and float fields
// are clamped (lever 0..1, input and output -12..12, mix 0..1). A leading number counts even with
// text after it, so "0.5xyz" reads as 0.5 and "2.7" gives flavor 2. 99999999999 clamps to the edge
// rather than wrapping.
TEST_F (PresetFilesTest, LenientReadTable)
{
    struct Case
    {
        const char* attributes;
        int flavor;
        float lever;
        bool extra;
        float input, output, mix;
        int os;
    };

    const Case cases[] = {
        { "", 0, 0.0f, false, 0.0f, 0.0f, 1.0f, 0 },
        { "flavor=\"2.7\" os=\"1.9\"", 2, 0.0f, false, 0.0f, 0.0f, 1.0f, 1 },
        { "flavor=\"-1\" os=\"-5\"", 0, 0.0f, false, 0.0f, 0.0f, 1.0f, 0 },
        { "flavor=\"9\" os=\"5\"", 3, 0.0f, false, 0.0f, 0.0f, 1.0f, 2 },
        { "flavor=\"abc\" os=\" +2\"", 0, 0.0f, false, 0.0f, 0.0f, 1.0f, 2 },
        { "flavor=\"99999999999\" os=\"-99999999999\"", 3, 0.0f, false, 0.0f, 0.0f, 1.0f, 0 },
        { "lever=\"2\" input=\"12.5\" output=\"-40\" mix=\"-1\"", 0, 1.0f, false, 12.0f, -12.0f, 0.0f, 0 },
        { "lever=\"0.5xyz\" input=\" -3.5\" mix=\"0.25\"", 0, 0.5f, false, -3.5f, 0.0f, 0.25f, 0 },
        // Non-finite numbers count as missing: clamping them would turn NaN into an edge value.
        { "lever=\"nan\" input=\"inf\" output=\"-inf\" mix=\"NaN\"", 0, 0.0f, false, 0.0f, 0.0f, 1.0f, 0 },
        { "lever=\"1e999\" input=\"-1e999\" mix=\"1e999\"", 0, 0.0f, false, 0.0f, 0.0f, 1.0f, 0 },
        { "extra=\"yes\"", 0, 0.0f, true, 0.0f, 0.0f, 1.0f, 0 },
        { "extra=\"  true\"", 0, 0.0f, true, 0.0f, 0.0f, 1.0f, 0 },
        { "extra=\"Y\"", 0, 0.0f, true, 0.0f, 0.0f, 1.0f, 0 },
        { "extra=\"1.0\"", 0, 0.0f, true, 0.0f, 0.0f, 1.0f, 0 },
        { "extra=\"0\"", 0, 0.0f, false, 0.0f, 0.0f, 1.0f, 0 },
        { "extra=\"no\"", 0, 0.0f, false, 0.0f, 0.0f, 1.0f, 0 },
        { "extra=\"\"", 0, 0.0f, false, 0.0f, 0.0f, 1.0f, 0 },
    };

    // No case sets a name, so the name comes from the file name without its final extension:
    // "Lenient.v2".
    const auto file = getPresetFolder().getChildFile ("Lenient.v2.qrpreset");

    for (const auto& c : cases)
    {
        writeBytes (file, presetText (c.attributes));

        // Every field starts at a sentinel value, so each expectation shows that the reader wrote
        // that field.
        auto read = sentinel();
        ASSERT_TRUE (parsePresetFile (file, read)) << c.attributes;
        EXPECT_EQ (read.name, "Lenient.v2") << c.attributes;
        EXPECT_EQ (read.flavor, c.flavor) << c.attributes;
        EXPECT_EQ (read.lever, c.lever) << c.attributes;
        EXPECT_EQ (read.extra, c.extra) << c.attributes;
        EXPECT_EQ (read.input, c.input) << c.attributes;
        EXPECT_EQ (read.output, c.output) << c.attributes;
        EXPECT_EQ (read.mix, c.mix) << c.attributes;
        EXPECT_EQ (read.os, c.os) << c.attributes;
        EXPECT_EQ (read.file, file) << c.attributes;
    }
}

TEST_F (PresetFilesTest, LenientReaderRefusesOnlyForeignDocuments)
{
    const auto file = getPresetFolder().getChildFile ("x.qrpreset");
    PresetData read;

    // The root tag is matched without regard to case here too, and a name that is present but
    // empty is kept.
    writeBytes (file, presetText ("name=\"\"", "QUORLERPRESET"));
    ASSERT_TRUE (parsePresetFile (file, read));
    EXPECT_EQ (read.name, ""); // present though empty: not replaced by the file name

    // Only documents that are empty, are not XML, or have another root element are refused.
    for (const char* text : { "", "not xml", "<Other name=\"x\"/>" })
    {
        writeBytes (file, text);
        EXPECT_FALSE (parsePresetFile (file, read)) << text;
    }

    EXPECT_FALSE (parsePresetFile (getPresetFolder().getChildFile ("missing.qrpreset"), read));
}

TEST_F (PresetFilesTest, FilesOverTheSizeLimitAreNotRead)
{
    // Builds a document of exactly size bytes: the pad attribute takes up whatever the fixed head
    // and the five-character tail leave. Every character is ASCII, so characters and bytes count
    // the same.
    const auto paddedTo = [] (juce::int64 size)
    {
        const auto head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<QuorlerPreset flavor=\"1\" lever=\"0.5\" "
                          "extra=\"0\" input=\"0\" output=\"0\" mix=\"1\" os=\"0\" pad=\"";
        const juce::String tail = "\"/>\r\n";
        const auto padding = (int) size - (int) strlen (head) - tail.length();
        return head + juce::String::repeatedString ("x", padding) + tail;
    };

    const auto other = getPresetFolder().getChildFile ("Big.qrpreset");

    // A file at the limit is readable and one byte more is not, for both readers.
    for (const auto& [size, readable] : { std::pair { maxPresetFileBytes, true }, std::pair { maxPresetFileBytes + 1, false } })
    {
        writeBytes (getDefaultPresetFile(), paddedTo (size));
        writeBytes (other, paddedTo (size));
        // Confirms the size on disk, so the boundary is tested exactly where intended.
        ASSERT_EQ (getDefaultPresetFile().getSize(), size);

        PresetData record;
        EXPECT_EQ (record.loadDefault(), readable) << size;
        EXPECT_EQ (parsePresetFile (other, record), readable) << size;
    }
}

// parseUntrustedXml returns null for a document type declaration in either case, and for an entity
// declaration even inside an element. Escaped text that only looks like them is kept and
// unescaped.
TEST (SafeXml, RefusesDocumentTypesAndEntities)
{
    const char* refused[] = {
        "<!DOCTYPE a [<!ENTITY x \"y\">]><a v=\"&x;\"/>",
        "<?xml version=\"1.0\"?><!DOCTYPE a SYSTEM \"/etc/passwd\"><a/>",
        "<!doctype a><a/>",
        "<a><!ENTITY x \"y\"></a>",
    };

    for (auto* text : refused)
        EXPECT_EQ (parseUntrustedXml (text), nullptr) << text;

    const auto plain = parseUntrustedXml ("<a name=\"&lt;!DOCTYPE &amp; &lt;!ENTITY\"/>");
    ASSERT_NE (plain, nullptr);
    EXPECT_EQ (plain->getStringAttribute ("name"), "<!DOCTYPE & <!ENTITY");
}

// The same file in the preset folder and as the user's default, read by each reader on a thread with
// a small stack: the lenient and the strict reader, the preset list and a new processor.
TEST_F (PresetFilesTest, DeepCutOffAndDeclaringFilesAreRefusedOnASmallStack)
{
    // The one file that each hostile variant overwrites in turn.
    const auto file = getPresetFolder().getChildFile ("Hostile.qrpreset");
    writeBytes (getPresetFolder().getChildFile ("Kept.qrpreset"), presetText (validDefaultAttributes()));
    // The owner and model are built once, before the loop; each pass rebuilds the model's list.
    QuorlerProcessor owner;
    PresetModel model (owner);
    const auto factory = factoryPresets();

    // Each labelled text is a variant that hostileXml derives from the valid preset document; it
    // is written both as a listed preset and as the default.
    for (const auto& [label, text] : quorler::test::hostileXml ("QuorlerPreset", presetText (validDefaultAttributes())))
    {
        writeBytes (file, text);
        writeBytes (getDefaultPresetFile(), text);
        auto listed = sentinel(), fallback = sentinel();
        bool read = true, readDefault = true;
        std::unique_ptr<QuorlerProcessor> fresh;
        // All four readers run on a thread with a small stack, so a reader whose depth grew with
        // the input would overflow there. Results are captured by reference and checked after the
        // thread has run.
        quorler::test::runOnSmallStack ([&]
        {
            read = parsePresetFile (file, listed);
            readDefault = fallback.loadDefault();
            model.rebuildList();
            fresh = std::make_unique<QuorlerProcessor>();
        });

        EXPECT_FALSE (read) << label;
        EXPECT_FALSE (readDefault) << label;
        expectSameValues (listed, sentinel());
        expectSameValues (fallback, sentinel());
        // The list holds the built-ins plus Kept only: the hostile file is left out, and entry 0
        // stays the built-in default because the hostile default was refused.
        ASSERT_EQ (model.list().size(), factory.size() + 1) << label;
        expectSameValues (model.list().front(), factory.front());
        // Kept was written from validDefaultAttributes, hence the name "Mine".
        EXPECT_EQ (model.list().back().name, "Mine") << label;
        // The fresh processor did not apply the hostile default.
        EXPECT_FALSE (fresh->isDefaultApplied()) << label;
    }
}

// Nested entities: a few hundred bytes that the framework's reader would spend forever on.
TEST_F (PresetFilesTest, HostilePresetFilesAreRefused)
{
    juce::String entities = "<!ENTITY a0 \"lol\">";

    // Ten levels, each entity holding ten references to the one below, so a9 would expand to 10^9
    // copies of "lol", three billion characters from a few hundred bytes.
    for (int i = 1; i < 10; ++i)
        entities << "<!ENTITY a" << i << " \"" << juce::String::repeatedString ("&a" + juce::String (i - 1) + ";", 10) << "\">";

    const auto hostile = "<?xml version=\"1.0\"?>\r\n<!DOCTYPE QuorlerPreset [" + entities + "]>\r\n"
                         "<QuorlerPreset name=\"&a9;\" flavor=\"1\" lever=\"0.5\" extra=\"0\" input=\"0\" "
                         "output=\"0\" mix=\"1\" os=\"0\"/>\r\n";

    const auto file = getPresetFolder().getChildFile ("Laughs.qrpreset");
    writeBytes (file, hostile);
    writeBytes (getDefaultPresetFile(), hostile);

    auto record = sentinel();
    EXPECT_FALSE (parsePresetFile (file, record));
    EXPECT_FALSE (record.loadDefault());
    // Both refusals leave the record untouched.
    expectSameValues (record, sentinel());

    // A name that merely reads like a declaration is escaped on the way out and survives.
    PresetData named;
    named.name = "<!DOCTYPE x>";
    ASSERT_TRUE (writePresetFile (file, named));
    ASSERT_TRUE (parsePresetFile (file, record));
    EXPECT_EQ (record.name, named.name);
}

TEST_F (PresetFilesTest, FileNamesFromAwkwardPresetNames)
{
    struct Case
    {
        const char* name;
        const char* fileName; // nullptr: the name leaves no usable file name
    };

    // Path separators, quotes, "#", control characters and "?*|<>" are dropped and leading dots
    // are removed. Inner and trailing dots, spaces, "~" and non-ASCII letters stay. A name with
    // nothing left, such as "..", gets no file at all.
    const Case cases[] = {
        { "A/B:C", "ABC.qrpreset" },
        { "Snare \"Fat\" #2", "Snare Fat 2.qrpreset" },
        { "../../etc/passwd", "etcpasswd.qrpreset" },
        { "..\\up", "up.qrpreset" },
        { ".hidden", "hidden.qrpreset" },
        { "v1.2", "v1.2.qrpreset" },
        { "ends with dot.", "ends with dot..qrpreset" },
        { "~root", "~root.qrpreset" },
        { "~", "~.qrpreset" },
        { "tab\there\nnew line", "tabherenew line.qrpreset" },
        { " Padded ", " Padded .qrpreset" },
        { "Gr\xc3\xbc\xc3\x9f" "e \xe6\x97\xa5\xe6\x9c\xac", "Gr\xc3\xbc\xc3\x9f" "e \xe6\x97\xa5\xe6\x9c\xac.qrpreset" },
        { "", nullptr },
        { ".", nullptr },
        { "..", nullptr },
        { "///", nullptr },
        { "?*|<>", nullptr },
    };

    for (const auto& c : cases)
    {
        const auto name = juce::String::fromUTF8 (c.name);
        const auto file = presetFileForName (name);

        if (c.fileName == nullptr)
        {
            // An empty File stands for a name with no usable file name, and writing to it fails.
            EXPECT_EQ (file, juce::File()) << c.name;
            EXPECT_FALSE (writePresetFile (file, {})) << c.name;
            continue;
        }

        EXPECT_EQ (file.getFileName(), juce::String::fromUTF8 (c.fileName)) << c.name;
        // Whatever the name, the file stays directly in the preset folder.
        EXPECT_EQ (file.getParentDirectory(), getPresetFolder()) << c.name;

        PresetData preset;
        preset.name = name;
        ASSERT_TRUE (writePresetFile (file, preset)) << c.name;
        EXPECT_TRUE (listedPresets().contains (file)) << c.name;

        PresetData read;
        ASSERT_TRUE (parsePresetFile (file, read));
        // The name attribute keeps the original, unsanitised name.
        EXPECT_EQ (read.name, name) << c.name;
    }
}

TEST_F (PresetFilesTest, VeryLongNamesFitAFileNameAndStillSave)
{
    const auto knob = juce::String::fromUTF8 ("\xf0\x9f\x8e\x9b");  // four bytes in UTF-8
    const auto eAcute = juce::String::fromUTF8 ("\xc3\xa9"); // two bytes

    // Three names over the limit, in one-, two- and four-byte UTF-8 characters.
    for (const auto& name : { juce::String::repeatedString ("a", 300), juce::String::repeatedString (knob, 200),
                              juce::String::repeatedString (eAcute, 200) })
    {
        const auto file = presetFileForName (name);
        const auto fileName = file.getFileName();

        // The file name is capped at 255 bytes and at 128 name characters plus the nine of the
        // extension. For 200 four-byte characters, a cut at 128 characters alone would give 512
        // bytes, so the byte limit must shorten the name further.
        EXPECT_LE (fileName.getNumBytesAsUTF8(), 255u);
        EXPECT_LE (fileName.length(), 128 + 9);
        // The cut keeps whole characters from the start of the name.
        EXPECT_TRUE (name.startsWith (fileName.upToLastOccurrenceOf (presetFileExtension, false, false)));

        PresetData preset;
        preset.name = name;
        ASSERT_TRUE (writePresetFile (file, preset)) << fileName;

        PresetData read;
        ASSERT_TRUE (parsePresetFile (file, read));
        // The full name survives inside the file even though the file name is cut.
        EXPECT_EQ (read.name, name);
    }

    EXPECT_EQ (presetFileForName (juce::String::repeatedString ("a", 300)).getFileName(),
               juce::String::repeatedString ("a", 128) + presetFileExtension);
}

TEST_F (PresetFilesTest, MissingMusicFolderFailsWithoutWritingElsewhere)
{
    // A path resolved against an empty music folder could land in the working directory or at the
    // root, so both places are checked afterwards.
    const auto cwdNorvane = juce::File::getCurrentWorkingDirectory().getChildFile ("Norvane");
    const auto rootNorvane = juce::File ("/Norvane");
    // The root may already hold such a folder, so only a change is checked.
    const bool rootHadOne = rootNorvane.exists();

    // An empty File and a folder that does not exist are both treated as no music folder at all.
    for (const auto& redirect : { juce::File(), music.getChildFile ("gone") })
    {
        redirectMusicFolder (redirect);

        EXPECT_EQ (getPresetFolder(), juce::File());
        EXPECT_EQ (getDefaultPresetFile(), juce::File());
        EXPECT_EQ (presetFileForName ("Kick"), juce::File());

        EXPECT_FALSE (writePresetFile (presetFileForName ("Kick"), {}));
        EXPECT_FALSE (writePresetFile (getDefaultPresetFile(), {}));

        auto record = sentinel();
        EXPECT_FALSE (record.loadDefault());
        expectSameValues (record, sentinel());
    }

    EXPECT_FALSE (cwdNorvane.exists());
    EXPECT_EQ (rootNorvane.exists(), rootHadOne);
    // The missing folder is not created along the way.
    EXPECT_FALSE (music.getChildFile ("gone").exists());
}

TEST_F (PresetFilesTest, NothingIsWrittenAtTheFilesystemRoot)
{
    const juce::File atRoot ("/quorler-root-check.qrpreset");
    ASSERT_FALSE (atRoot.exists());
    EXPECT_FALSE (writePresetFile (atRoot, {}));
    EXPECT_FALSE (atRoot.exists());
    // Removes the file, should the write have happened after all.
    atRoot.deleteFile();
}

TEST_F (PresetFilesTest, FailedSavesReportFailureAndLeaveNothingListed)
{
    const auto folder = getPresetFolder();

    // The target is taken by a folder, so the final replace fails after the data was written.
    const auto blocked = presetFileForName ("Blocked");
    // A non-empty directory at the target path cannot be replaced by the finished file.
    ASSERT_TRUE (blocked.getChildFile ("keep").createDirectory().wasOk());
    EXPECT_FALSE (writePresetFile (blocked, {}));

    // The parent cannot be created because a file holds its place.
    const auto fileInTheWay = music.getChildFile ("NotAFolder");
    ASSERT_TRUE (fileInTheWay.replaceWithText ("x"));
    EXPECT_FALSE (writePresetFile (fileInTheWay.getChildFile ("Kick.qrpreset"), {}));

    // Neither failure leaves a listed preset or a stray file in the preset folder.
    EXPECT_TRUE (listedPresets().isEmpty());
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFiles), 0);
}

// A disk that fills up while the preset is written: its bytes sit in the stream's buffer until the
// flush, whose short write leaves the stream's status as it was. The save is reported as failed and
// the preset it was to replace stays as it was.
TEST_F (PresetFilesTest, ASaveCutShortByAFullDiskReportsFailure)
{
    const auto target = presetFileForName ("Kick");
    PresetData kick;
    kick.name = "Kick";
    ASSERT_TRUE (writePresetFile (target, kick));
    const auto before = target.loadFileAsString();

    kick.lever = 0.75f;
    {
        // isActive confirms the limit took effect; without it, the write would succeed and the
        // test would show nothing.
        const quorler::test::ScopedFileSizeLimit fullDisk (64);
        ASSERT_TRUE (fullDisk.isActive());
        EXPECT_FALSE (writePresetFile (target, kick));
    }
    // The earlier save survives byte for byte, and no partial file remains beside it.
    EXPECT_EQ (target.loadFileAsString(), before);
    EXPECT_EQ (getPresetFolder().getNumberOfChildFiles (juce::File::findFiles), 1);
}

TEST_F (PresetFilesTest, PartialSavesAreNeverListedAsPresets)
{
    const auto target = presetFileForName ("Kick");
    // partialSaveFileFor names the file that an unfinished save is written to before it takes the
    // target's place.
    const auto partial = partialSaveFileFor (target);

    EXPECT_EQ (partial.getParentDirectory(), target.getParentDirectory()); // a rename, not a copy
    EXPECT_NE (partial, target);
    // Compared ignoring case, so no spelling of the extension would let a partial save be listed.
    EXPECT_FALSE (partial.getFileName().matchesWildcard (juce::String ("*") + presetFileExtension, true));

    // What an interrupted save leaves behind stays out of the list.
    writeBytes (partial, presetText ("name=\"Kick\""));
    EXPECT_TRUE (listedPresets().isEmpty());
}

} // namespace
