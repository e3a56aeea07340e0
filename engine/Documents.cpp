#include "engine/DrevelProcessor.h"

#include <cmath>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

namespace drevelry
{
namespace
{

// Larger than any engine setting could ever be written (a full one is under 10 KiB), small enough
// that a wrong file picked by mistake is never read whole.
constexpr juce::int64 largestDrevelFileBytes = 1 << 20;

// The file name up to its last dot; a name without a dot is kept whole.
juce::String documentNameOf (const juce::File& file)
{
    const auto fileName = file.getFullPathName().fromLastOccurrenceOf (juce::File::getSeparatorString(), false, false);
    const auto dot = fileName.lastIndexOfChar ('.');
    return dot >= 0 ? fileName.substring (0, dot) : fileName;
}

// The text's UTF-8 bytes with every line ended by CR LF, as editors on every system read them.
std::string withCrLfLineEnds (const juce::String& text)
{
    const std::string bytes = text.toStdString();
    std::string out;
    out.reserve (bytes.size() + bytes.size() / 16);
    for (size_t i = 0; i < bytes.size(); ++i)
    {
        if (bytes[i] == '\n' && (i == 0 || bytes[i - 1] != '\r'))
            out += '\r';
        out += bytes[i];
    }
    return out;
}

// The file's text when it is a plain file of at most largestDrevelFileBytes of valid UTF-8; a device,
// a pipe or a folder is never opened.
std::optional<juce::String> readDrevelText (const juce::File& file)
{
    std::error_code error;
    const std::filesystem::path path (file.getFullPathName().toStdString());
    if (! std::filesystem::is_regular_file (path, error) || error)
        return std::nullopt;

    juce::FileInputStream in (file);
    if (! in.openedOk())
        return std::nullopt;
    // One byte beyond the limit tells a file that grew past it since it was looked at.
    juce::MemoryBlock bytes;
    in.readIntoMemoryBlock (bytes, (ssize_t) largestDrevelFileBytes + 1);
    if ((juce::int64) bytes.getSize() > largestDrevelFileBytes
        || ! juce::CharPointer_UTF8::isValidString (static_cast<const char*> (bytes.getData()), (int) bytes.getSize()))
        return std::nullopt;

    return juce::String::createStringFromData (bytes.getData(), (int) bytes.getSize());
}

} // namespace

std::vector<float> DrevelProcessor::captureNormalisedValues() const
{
    std::vector<float> values;
    values.reserve ((size_t) getParameters().size());
    for (auto* p : getParameters())
        values.push_back (p->getValue());
    return values;
}

void DrevelProcessor::setDocumentInfo (const juce::String& name, const juce::String& file, bool clearMeasuredTime)
{
    const juce::ScopedLock lock (documentLock);
    if (clearMeasuredTime)
        slotSeconds[(size_t) activeSlot].store (0.0f);
    documentName = name;
    documentFile = file;
    documentModified = false;
    documentBaseline = captureNormalisedValues();
}

bool DrevelProcessor::isDocumentModified()
{
    const juce::ScopedLock lock (documentLock);
    if (documentModified)
        return true;

    const auto& params = getParameters();
    const auto count = std::min ((size_t) params.size(), documentBaseline.size());
    for (size_t i = 0; i < count; ++i)
    {
        if (params[(int) i] == globalBypassParameter)
            continue;
        if (std::abs (params[(int) i]->getValue() - documentBaseline[i]) > 1e-6f)
        {
            documentModified = true;
            return true;
        }
    }
    return false;
}

juce::String DrevelProcessor::getDocumentName() const
{
    const juce::ScopedLock lock (documentLock);
    return documentName;
}

juce::String DrevelProcessor::getDocumentFile() const
{
    const juce::ScopedLock lock (documentLock);
    return documentFile;
}

bool DrevelProcessor::saveDrevelFile (const juce::File& file)
{
    if (file.getFullPathName().isEmpty())
        return false;

    const auto bytes = withCrLfLineEnds (getStateText());
    juce::TemporaryFile temporary (file, juce::TemporaryFile::useHiddenFile);
    bool written = false;
    {
        juce::FileOutputStream out (temporary.getFile(), 16384);
        if (out.openedOk())
        {
            written = out.write (bytes.data(), bytes.size());
            // Buffered bytes reach the disk only here, and a write the disk cuts short leaves the
            // stream's status as it was: the file's size is the only witness that nothing was lost.
            out.flush();
            written = written && out.getStatus().wasOk();
        }
    }
    written = written && temporary.getFile().getSize() == (juce::int64) bytes.size();

    if (! written || ! temporary.overwriteTargetFileWithTemporary())
        return false;

    setDocumentInfo (documentNameOf (file), file.getFullPathName(), false);
    return true;
}

void DrevelProcessor::loadDrevelFile (const juce::File& file)
{
    if (file.getFullPathName().isEmpty())
        return;

    if (const auto text = readDrevelText (file))
    {
        resetAndApplyStateText (*text);
        setDocumentInfo (documentNameOf (file), file.getFullPathName(), true);
    }
}

} // namespace drevelry
