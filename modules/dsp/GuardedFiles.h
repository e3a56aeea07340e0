#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>

namespace drevelry
{

// Reading and writing the files a user hands us: engine settings, presets, the spring's shape and
// tank files. They lie in folders anyone can drop things into, so a read never trusts a name and a
// write never leaves half a file where a whole one stood. Message thread only.

enum class FileReadOutcome
{
    read,
    missing,
    folder,
    notRegularFile, // a pipe, a device or a socket, also when reached through a link
    tooLarge,
    unreadable
};

struct BoundedFileRead
{
    FileReadOutcome outcome = FileReadOutcome::missing;
    juce::MemoryBlock bytes; // the whole file when read, else empty

    bool wasRead() const noexcept { return outcome == FileReadOutcome::read; }

    // The bytes decoded as the framework decodes a whole file read as text: UTF-16 after its
    // byte-order mark, UTF-8 with or without one, else one byte a character.
    juce::String text() const;
};

// The bytes of a regular file (links followed) of at most maxBytes. Anything else is never read: a
// pipe would block the caller until some writer came along, and a device such as /dev/zero never
// ends. The open itself cannot block, and at most one byte beyond the cap is read, so a file that
// grows after it was looked at is refused all the same.
BoundedFileRead readRegularFile (const juce::File&, juce::int64 maxBytes);

// A save writes beside its target under a short name of its own, then renames it over the target.
// The name is never derived from the target's, whose name may already take all the length a file
// name can have; its extension keeps it out of every listing of the files saved.
struct PartialSaveNaming
{
    juce::String prefix;    // a leading dot hides the file on Unix
    juce::String extension; // with its dot
};

// A free name in the target's folder, the prefix then eight hex digits then the extension; an empty
// File when no free name turned up.
juce::File partialSaveFileFor (const juce::File& target, const PartialSaveNaming&);
bool isPartialSaveName (const juce::String& fileName, const PartialSaveNaming&);

// Why a save did not happen, as found from the call that failed; the editors put it into words.
enum class FileSaveOutcome
{
    saved,
    noName,
    tooManyLinks,
    folder,         // a folder stands where the file should
    notRegularFile, // a pipe, a device or a socket stands there
    readOnlyFile,
    folderMissing,  // the target's folder does not exist, or went while the file was written
    nameTooLong,    // longer than the file system allows a name to be
    noPermission,   // the folder may not be written to
    diskFull,
    noFreeName,     // no free name for the partial file turned up in the folder
    failed          // anything else: see systemError
};

struct FileSave
{
    FileSaveOutcome outcome = FileSaveOutcome::saved;
    juce::String systemError; // the system's own words for a failure, where it gave any

    bool wasSaved() const noexcept { return outcome == FileSaveOutcome::saved; }
};

// Replaces the target with the bytes, or fails with the cause and leaves the target and its folder as
// they were. A link is followed and its final target written. A folder, a pipe or device, or a
// read-only file in the target's place is refused; the target's folder must exist. A replaced file
// keeps its permissions. Partial files of this naming that an interrupted save left in the folder are
// cleared first (only when untouched for a minute, so that a save running elsewhere at the same moment
// keeps its own).
FileSave replaceFileWithBytes (const juce::File& target, const void* data, size_t size, const PartialSaveNaming&);

} // namespace drevelry
