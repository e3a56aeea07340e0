/*
 * Keeps the engine's document: its name, file path, a sticky modified flag and a baseline of
 * normalised parameter values, all under documentLock. It also saves and loads the state text as
 * files. A save turns getStateText into CR LF bytes and passes them to replaceFileWithBytes under
 * a hidden partial name, and it records the document only when the write succeeds. A load reads at
 * most largestDrevelFileBytes, resets the engine to the text, and then records the document.
 * isDocumentModified compares the live parameter values with the baseline that setDocumentInfo
 * last captured.
 */
#include "engine/DrevelProcessor.h"

#include <cmath>
#include <string>

namespace drevelry
{
namespace
{

// The file name up to its last dot; a name without a dot is kept whole.
juce::String documentNameOf (const juce::File& file)
{
    // Takes the text after the last path separator and cuts it at its last dot. For example,
    // "mix.v2.txt" has its dot at index 6 and gives "mix.v2", while a name such as ".x" gives an
    // empty string.
    const auto fileName = file.getFullPathName().fromLastOccurrenceOf (juce::File::getSeparatorString(), false, false);
    const auto dot = fileName.lastIndexOfChar ('.');
    return dot >= 0 ? fileName.substring (0, dot) : fileName;
}

// The text's UTF-8 bytes with every line ended by CR LF, as editors on every system read them.
std::string withCrLfLineEnds (const juce::String& text)
{
    const std::string bytes = text.toStdString();
    std::string out;
    // Reserves one extra byte per 16 for the carriage returns to be inserted; appending grows the
    // string further if there are more.
    out.reserve (bytes.size() + bytes.size() / 16);
    for (size_t i = 0; i < bytes.size(); ++i)
    {
        // A LF that already follows a CR is left alone. So "a\r\nb\nc" becomes "a\r\nb\r\nc", and
        // a lone CR passes through unchanged.
        if (bytes[i] == '\n' && (i == 0 || bytes[i - 1] != '\r'))
            out += '\r';
        out += bytes[i];
    }
    return out;
}

// Where a save writes before it replaces its target: hidden, and under an extension that neither
// the workbench's stepping nor its file dialogs list.
const PartialSaveNaming drevelPartialSave { ".DrevelrySave-", ".partial" };

} // namespace

// Holds one entry per parameter, in getParameters order, which is the order the baseline and the
// slot vectors use.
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
    // Taken last, so the values in place now become the baseline that isDocumentModified compares
    // against.
    documentBaseline = captureNormalisedValues();
}

bool DrevelProcessor::isDocumentModified()
{
    const juce::ScopedLock lock (documentLock);
    if (documentModified)
        return true;

    const auto& params = getParameters();
    // Compares only over the shorter of the live list and the baseline.
    const auto count = std::min ((size_t) params.size(), documentBaseline.size());
    for (size_t i = 0; i < count; ++i)
    {
        // Moving the global bypass never marks the document as modified.
        if (params[(int) i] == globalBypassParameter)
            continue;
        if (std::abs (params[(int) i]->getValue() - documentBaseline[i]) > 1e-6f)
        {
            // Cached, so later calls return true at once, even after the value returns.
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

FileSave DrevelProcessor::saveDrevelFile (const juce::File& file)
{
    // An empty path writes nothing and reports noName.
    if (file.getFullPathName().isEmpty())
        return { FileSaveOutcome::noName, {} };

    const auto bytes = withCrLfLineEnds (getStateText());
    const auto saved = replaceFileWithBytes (file, bytes.data(), bytes.size(), drevelPartialSave);
    // A failed save leaves the name, file, flag and baseline as they were.
    if (saved.wasSaved())
        setDocumentInfo (documentNameOf (file), file.getFullPathName(), false);
    return saved;
}

FileReadOutcome DrevelProcessor::loadDrevelFile (const juce::File& file)
{
    const auto read = readRegularFile (file, largestDrevelFileBytes);
    // If the read fails, the engine state and the document are both left untouched.
    if (! read.wasRead())
        return read.outcome;

    resetAndApplyStateText (read.text());
    // Runs after the new state is applied, so the baseline captures the loaded values.
    setDocumentInfo (documentNameOf (file), file.getFullPathName(), true);
    return read.outcome;
}

} // namespace drevelry
