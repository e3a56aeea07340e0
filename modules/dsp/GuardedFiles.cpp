#include "modules/dsp/GuardedFiles.h"

#include <algorithm>
#include <cstring>
#include <utility>

#if JUCE_WINDOWS
 #include <windows.h>
#else
 #include <cerrno>
 #include <fcntl.h>
 #include <sys/stat.h>
 #include <unistd.h>
#endif

namespace drevelry
{
namespace
{

// Linux gives up on a chain of more links than this; a longer one is taken for a loop.
constexpr int longestLinkChain = 40;

#if ! JUCE_WINDOWS
// Reads what an open descriptor holds, at most limit bytes. It is checked again once open: the name
// may have been swapped for a pipe since it was looked at, and the non-blocking open kept that from
// waiting, but a read would not.
FileReadOutcome readOpenFile (int descriptor, size_t limit, juce::MemoryBlock& bytes)
{
    struct stat info {};
    if (::fstat (descriptor, &info) != 0)
        return FileReadOutcome::unreadable;
    if (! S_ISREG (info.st_mode))
        return FileReadOutcome::notRegularFile;

    // Sized for the file as it is plus one byte, which shows a file that has grown since.
    size_t capacity = std::min ((size_t) std::max<off_t> (info.st_size, 0) + 1, limit);
    size_t total = 0;
    bytes.setSize (capacity);
    for (;;)
    {
        if (total == capacity)
        {
            if (capacity == limit)
                break;
            capacity = std::min (capacity * 2, limit);
            bytes.setSize (capacity);
        }
        const auto count = ::read (descriptor, static_cast<char*> (bytes.getData()) + total, capacity - total);
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            return FileReadOutcome::unreadable;
        if (count == 0)
            break;
        total += (size_t) count;
    }
    bytes.setSize (total);
    return FileReadOutcome::read;
}
#endif

FileReadOutcome readInto (const juce::File& file, juce::int64 maxBytes, juce::MemoryBlock& bytes)
{
    if (file == juce::File())
        return FileReadOutcome::missing;

   #if JUCE_WINDOWS
    // No pipe or device has a name inside a folder there, so the framework's own checks suffice.
    if (! file.exists())
        return FileReadOutcome::missing;
    if (file.isDirectory())
        return FileReadOutcome::folder;
    if (file.getSize() > maxBytes)
        return FileReadOutcome::tooLarge;
    juce::FileInputStream in (file);
    if (! in.openedOk())
        return FileReadOutcome::unreadable;
    in.readIntoMemoryBlock (bytes, (ssize_t) maxBytes + 1);
    return FileReadOutcome::read;
   #else
    // Looked at before it is opened: opening a device can do something of its own (rewind a tape,
    // raise a modem's line), and a pipe is better refused by name.
    const auto path = file.getFullPathName();
    struct stat info {};
    if (::stat (path.toRawUTF8(), &info) != 0)
        return errno == ENOENT || errno == ENOTDIR ? FileReadOutcome::missing : FileReadOutcome::unreadable;
    if (S_ISDIR (info.st_mode))
        return FileReadOutcome::folder;
    if (! S_ISREG (info.st_mode))
        return FileReadOutcome::notRegularFile;
    if (info.st_size > maxBytes)
        return FileReadOutcome::tooLarge;

    const int descriptor = ::open (path.toRawUTF8(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (descriptor < 0)
        return FileReadOutcome::unreadable;
    const auto outcome = readOpenFile (descriptor, (size_t) maxBytes + 1, bytes);
    ::close (descriptor);
    return outcome;
   #endif
}

juce::File followLinks (juce::File file)
{
    for (int hop = 0; hop < longestLinkChain && file.isSymbolicLink(); ++hop)
        file = file.getLinkedTarget();
    return file;
}

bool isRegularFile (const juce::File& file)
{
   #if JUCE_WINDOWS
    return file.existsAsFile();
   #else
    struct stat info {};
    return ::stat (file.getFullPathName().toRawUTF8(), &info) == 0 && S_ISREG (info.st_mode);
   #endif
}

// Read-only by its mode, not only by an access test: root may write anywhere, yet a file whose mode
// allows no writing was meant to be kept as it is.
bool isReadOnly (const juce::File& file)
{
   #if JUCE_WINDOWS
    return ! file.hasWriteAccess();
   #else
    struct stat info {};
    const auto path = file.getFullPathName();
    return ::stat (path.toRawUTF8(), &info) == 0
           && ((info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0 || ::access (path.toRawUTF8(), W_OK) != 0);
   #endif
}

// The rename gives the target the partial file's permissions; it gets the old file's instead, so a
// private setting stays private. Failing that, the save goes on with the default permissions.
void keepPermissions (const juce::File& from, const juce::File& to)
{
   #if JUCE_WINDOWS
    juce::ignoreUnused (from, to);
   #else
    struct stat info {};
    if (::stat (from.getFullPathName().toRawUTF8(), &info) == 0)
        ::chmod (to.getFullPathName().toRawUTF8(), info.st_mode & 07777);
   #endif
}

void removeStalePartialSaves (const juce::File& folder, const PartialSaveNaming& naming)
{
    const auto untouchedSince = juce::Time::getCurrentTime() - juce::RelativeTime::minutes (1.0);
    for (const auto& entry : juce::RangedDirectoryIterator (folder, false, naming.prefix + "*" + naming.extension,
                                                            juce::File::findFiles))
        if (isPartialSaveName (entry.getFile().getFileName(), naming) && entry.getModificationTime() < untouchedSince)
            entry.getFile().deleteFile();
}

FileSave saveFailure (FileSaveOutcome outcome, const juce::String& systemError = {}) { return { outcome, systemError }; }

// The system's words for an error code, made as the framework makes them for a failed call.
juce::String systemWordsFor (unsigned long code)
{
   #if JUCE_WINDOWS
    wchar_t words[256] {};
    FormatMessageW (FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, (DWORD) code,
                    MAKELANGID (LANG_NEUTRAL, SUBLANG_DEFAULT), words, 255, nullptr);
    return juce::String (words);
   #else
    return juce::String (std::strerror ((int) code));
   #endif
}

// The framework passes on the system's words for a failed call, not its code: the words are matched
// against those of the codes a save can name.
FileSave failureFromSystem (const juce::String& systemError)
{
    const std::pair<unsigned long, FileSaveOutcome> named[] {
       #if JUCE_WINDOWS
        { ERROR_FILENAME_EXCED_RANGE, FileSaveOutcome::nameTooLong }, { ERROR_ACCESS_DENIED, FileSaveOutcome::noPermission },
        { ERROR_WRITE_PROTECT, FileSaveOutcome::noPermission },       { ERROR_DISK_FULL, FileSaveOutcome::diskFull },
        { ERROR_HANDLE_DISK_FULL, FileSaveOutcome::diskFull },        { ERROR_PATH_NOT_FOUND, FileSaveOutcome::folderMissing },
       #else
        { ENAMETOOLONG, FileSaveOutcome::nameTooLong }, { EACCES, FileSaveOutcome::noPermission },
        { EPERM, FileSaveOutcome::noPermission },       { EROFS, FileSaveOutcome::noPermission },
        { ENOSPC, FileSaveOutcome::diskFull },          { EDQUOT, FileSaveOutcome::diskFull },
        { ENOENT, FileSaveOutcome::folderMissing },     { ENOTDIR, FileSaveOutcome::folderMissing },
        { EISDIR, FileSaveOutcome::folder },
       #endif
    };
    for (const auto& [code, outcome] : named)
        if (systemError == systemWordsFor (code))
            return saveFailure (outcome);
    return saveFailure (FileSaveOutcome::failed, systemError);
}

FileSave writeWholeFile (const juce::File& file, const void* data, size_t size)
{
    {
        juce::FileOutputStream out (file, 16384);
        if (! out.openedOk())
            return failureFromSystem (out.getStatus().getErrorMessage());
        const bool written = out.write (data, size);
        // Buffered bytes reach the disk only here.
        out.flush();
        if (out.getStatus().failed())
            return failureFromSystem (out.getStatus().getErrorMessage());
        if (! written)
            return saveFailure (FileSaveOutcome::failed);
    }
    // A write the disk cuts short leaves the stream's status as it was: the file's size is the only
    // witness that something was lost.
    if (file.getSize() != (juce::int64) size)
        return saveFailure (FileSaveOutcome::diskFull);
    return {};
}

// The replacement tells only that it failed; what now stands around the target tells why.
FileSave failedReplacement (const juce::File& target)
{
    const auto folder = target.getParentDirectory();
    if (! folder.isDirectory())
        return saveFailure (FileSaveOutcome::folderMissing);
    if (target.isDirectory())
        return saveFailure (FileSaveOutcome::folder);
   #if JUCE_WINDOWS
    // Names are counted in UTF-16 units there, 255 to a name and 259 to a whole path.
    const auto units = [] (const juce::String& text) { return juce::CharPointer_UTF16::getBytesRequiredFor (text.getCharPointer()) / 2; };
    if (units (target.getFileName()) > 255 || units (target.getFullPathName()) > 259)
        return saveFailure (FileSaveOutcome::nameTooLong);
   #else
    // Looking the name up fails as the rename did when the name is longer than the file system allows.
    if (::access (target.getFullPathName().toRawUTF8(), F_OK) != 0 && errno == ENAMETOOLONG)
        return saveFailure (FileSaveOutcome::nameTooLong);
   #endif
    if (target.exists() && isReadOnly (target))
        return saveFailure (FileSaveOutcome::readOnlyFile);
    if (! folder.hasWriteAccess())
        return saveFailure (FileSaveOutcome::noPermission);
    return saveFailure (FileSaveOutcome::failed);
}

} // namespace

juce::String BoundedFileRead::text() const
{
    // The framework's decoder reads a byte past the end of a UTF-8 byte-order mark with nothing after it.
    if (bytes.getSize() == 3 && juce::CharPointer_UTF8::isByteOrderMark (bytes.getData()))
        return {};
    return juce::String::createStringFromData (bytes.getData(), (int) bytes.getSize());
}

BoundedFileRead readRegularFile (const juce::File& file, juce::int64 maxBytes)
{
    BoundedFileRead result;
    result.outcome = readInto (file, maxBytes, result.bytes);
    if (result.outcome == FileReadOutcome::read && (juce::int64) result.bytes.getSize() > maxBytes)
        result.outcome = FileReadOutcome::tooLarge;
    if (result.outcome != FileReadOutcome::read)
        result.bytes.reset();
    return result;
}

juce::File partialSaveFileFor (const juce::File& target, const PartialSaveNaming& naming)
{
    const auto folder = target.getParentDirectory();
    auto& random = juce::Random::getSystemRandom();
    for (int attempt = 0; attempt < 16; ++attempt)
    {
        const auto candidate = folder.getChildFile (naming.prefix + juce::String::toHexString (random.nextInt()).paddedLeft ('0', 8)
                                                    + naming.extension);
        if (! candidate.exists())
            return candidate;
    }
    return {};
}

bool isPartialSaveName (const juce::String& fileName, const PartialSaveNaming& naming)
{
    if (! fileName.startsWith (naming.prefix) || ! fileName.endsWith (naming.extension))
        return false;
    // Up to eight digits: earlier versions wrote the random part without leading zeros.
    const auto digits = fileName.substring (naming.prefix.length(), fileName.length() - naming.extension.length());
    return digits.length() >= 1 && digits.length() <= 8 && digits.containsOnly ("0123456789abcdef");
}

FileSave replaceFileWithBytes (const juce::File& requested, const void* data, size_t size, const PartialSaveNaming& naming)
{
    if (requested == juce::File())
        return saveFailure (FileSaveOutcome::noName);

    const auto target = followLinks (requested);
    if (target.isSymbolicLink())
        return saveFailure (FileSaveOutcome::tooManyLinks);
    if (target.isDirectory())
        return saveFailure (FileSaveOutcome::folder);
    const bool replacing = target.exists();
    if (replacing && ! isRegularFile (target))
        return saveFailure (FileSaveOutcome::notRegularFile);
    if (replacing && isReadOnly (target))
        return saveFailure (FileSaveOutcome::readOnlyFile);
    const auto folder = target.getParentDirectory();
    if (! folder.isDirectory())
        return saveFailure (FileSaveOutcome::folderMissing);

    removeStalePartialSaves (folder, naming);
    const auto partialFile = partialSaveFileFor (target, naming);
    if (partialFile == juce::File())
        return saveFailure (FileSaveOutcome::noFreeName);

    // Deletes the partial file when it goes, unless it has replaced the target by then.
    juce::TemporaryFile partial (target, partialFile);
    if (const auto written = writeWholeFile (partialFile, data, size); ! written.wasSaved())
        return written;
    if (replacing)
        keepPermissions (target, partialFile);
    if (! partial.overwriteTargetFileWithTemporary())
        return failedReplacement (target);
    return {};
}

} // namespace drevelry
