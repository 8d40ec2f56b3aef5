// File facilities of the platform: the policies once (File.cpp), over thin
// per-system steps (FilePosix.cpp, FileWindows.cpp; FileSteps.h). Paths are UTF-8 text; on Windows every path goes through the
// UTF-16 (W) calls, so Cyrillic letters, blanks, & and % are ordinary characters.
//
// Errors carry the system's own text with the operation and the path that failed,
// as "<operation> <path>: <system text>", and the Cause of the system's code:
// missing (no file, folder, drive, host or share there), held (a sharing or lock
// violation: another program has it open), refused (access denied, write-protected:
// waiting does not help), readOnly (an open for writing, or on Windows a
// replacement, refused by the file's own read-only attribute; POSIX: a file without
// write permission in a folder with it), other.
//
// Short waits for scanners, on Windows only: a virus scanner or the search indexer
// opens a file that was just written or read for a moment, often sharing nothing.
// So every open (File::openRead, openRegular, openReadWrite, create) and every
// replaceFile (so also ReplacingFile::commit), and every removeFile and
// removeFolder, that fails with a sharing violation, a lock violation, access
// denied or a user-mapped section is tried again after 25, 50, 75, 100, 125,
// 150, 175 and 200 ms: nine attempts, 900 ms of waiting at most. Then the last
// attempt's error counts, with its cause. Access denied for a folder where a
// file is meant, or for a read-only file, fails at once. Nothing else retries:
// not reads, writes, removeTree, making folders or setFileTimes (an open for
// attributes alone meets no sharing violation), and nothing on POSIX, where an
// open never meets such a hold. The waits hold up only the calling thread.
//
// Long paths, on Windows: every path goes to the system through systemPath, so an
// absolute one of longWindowsPathUnits (248) UTF-16 units or more (also a relative
// one that makes such a path with the current folder) carries the "\\?\" prefix,
// cleaned as Path.h's longPathForm says.
//
// Durability, the order every writer of the program keeps: a change counts as
// made only once it is on stable storage, and nothing that a later step or a
// printed "OK" relies on is left to the system's cache.
// - A file's data is on stable storage once File::flush has returned. A flush
//   that fails is never ignored where the data is relied on, and never tried
//   again: it is the operation's error.
// - A name (a file created, renamed or removed, a folder made or removed) is on
//   stable storage once its folder has been synced (syncFolder).
// - replaceFile syncs the folder of its target; ReplacingFile::commit flushes the
//   new content before it renames it, so the name never comes before its data;
//   createDirectories syncs the parent of every folder it makes, so that a
//   folder it made is on stable storage before anything is written into it.
// - Nothing else waits for the disk: File::create, write, writeWholeFile,
//   removeFile and removeFolder leave it to the caller.
// On Windows a rename is written through (MoveFileEx with
// MOVEFILE_WRITE_THROUGH), and a folder is synced by FlushFileBuffers on the
// folder itself, opened for writing with FILE_FLAG_BACKUP_SEMANTICS: NTFS logs
// every change of names in order and a flush forces that log, so once it returns
// the folder's names and every name change logged before them are on disk.
//
// Free functions may be called from any thread. A File belongs to one thread at a
// time, except that readAt may be called from several threads at once on one File
// (the compressing threads of a backup read one archive together); it closes its
// handle when destroyed, on every path.
#pragma once

#include "base/Error.h"
#ifdef _WIN32
#include "platform/Unicode.h"
#endif

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

class File {
public:
    File() = default;
    File(File&& other) noexcept;
    File& operator=(File&& other) noexcept;
    File(const File&) = delete;
    File& operator=(const File&) = delete;
    ~File();

    // Opens an existing file for reading; others may read, write or delete it meanwhile.
    static Result<File> openRead(const std::string& path);

    // Opens an existing regular file for reading, refusing anything else at path:
    // a symbolic link or reparse point (never followed), a folder, a device, a pipe.
    // The kind is checked on the opened handle, so it cannot change in between.
    // Error for those: "open <path>: не обычный файл"; otherwise the system's.
    static Result<File> openRegular(const std::string& path);

    // Opens an existing file for positioned reads and writes; it is neither created
    // nor truncated. Other programs may keep reading it (and writing, if they already
    // are); the open fails only when another program holds the file against writing.
    static Result<File> openReadWrite(const std::string& path);

    // Creates the file, or truncates it when it exists, for writing; a new file gets
    // the permission bits `mode` (on Windows only the owner's write bit counts).
    static Result<File> create(const std::string& path, unsigned mode = 0644);

    // Reads up to buffer.size() bytes at the current position; 0 at the end.
    Result<std::size_t> read(std::span<std::byte> buffer);

    // Reads exactly buffer.size() bytes at `offset` bytes; reaching the end of the
    // file first is an error. The current position is not used, but on Windows it
    // moves (a positioned ReadFile on a handle opened without overlapped I/O leaves
    // it after the bytes read): read() and write() must not follow readAt on a File
    // whose position matters. Safe to call from several threads at once.
    Result<> readAt(std::span<std::byte> buffer, std::int64_t offset);

    // Writes all of data at `offset` bytes. A negative offset is an error.
    Result<> writeAt(std::span<const std::byte> data, std::int64_t offset);

    // Writes all of data at the current position.
    Result<> write(std::span<const std::byte> data);

    // Asks the system to put the file's data on stable storage.
    Result<> flush();

    // Closes the handle now; the result tells whether the system accepted the close.
    Result<> close();

    bool isOpen() const;

    // The size in bytes of the open file, or -1 when the query fails.
    std::int64_t size() const;

    // Takes over an open handle; path names the file in error texts.
#ifdef _WIN32
    File(void* handle, std::string path);
#else
    File(int fd, std::string path);
#endif

private:
    // The per-system steps of the transfers above, one system call's worth each
    // (at most what one call moves): the bytes moved, 0 at the end of the file for
    // a read. A write without offset writes at the current position. A write
    // that moves nothing is an error. Errors: the system's, as "read <path>" or
    // "write <path>".
    Result<std::size_t> readSomeAt(std::span<std::byte> buffer, std::int64_t offset);
    Result<std::size_t> writeSome(std::span<const std::byte> data, std::optional<std::int64_t> offset);
    // The system's error for a negative offset, as "<operation> <path>".
    std::unexpected<Error> negativeOffset(const char* operation) const;

#ifdef _WIN32
    void* handle_ = nullptr;
#else
    int fd_ = -1;
#endif
    std::string path_;
};

// The size in bytes from a metadata query of path, or -1 when the query fails.
std::int64_t fileSize(const std::string& path);

// Whether a metadata query of path succeeds: any kind of directory entry counts.
bool fileExists(const std::string& path);

// The whole content of a file.
Result<std::vector<std::byte>> readWholeFile(const std::string& path);

// The whole content of a regular file, opened as by File::openRegular.
Result<std::vector<std::byte>> readRegularFile(const std::string& path);

// The same for a file that must hold at most maxBytes bytes (a store's small
// settings file, say): a larger one is refused before anything is read, and no
// more than maxBytes + 1 bytes are read of one that grows meanwhile, so memory
// stays within the bound whatever sits at path. Error for a larger file:
// "read <path>: файл больше <maxBytes> байт"; otherwise those of readRegularFile.
Result<std::vector<std::byte>> readRegularFile(const std::string& path, std::int64_t maxBytes);

// What a directory entry is, looked at without following a symbolic link or
// reparse point: nothing there, a regular file, or anything else.
enum class EntryKind { none, regular, other };
EntryKind entryKind(const std::string& path);

// Creates or truncates path and writes all of data (permission bits `mode` when created).
Result<> writeWholeFile(const std::string& path, std::span<const std::byte> data, unsigned mode = 0644);

// Creates path and every missing parent with the permission bits `mode`; an
// existing folder is fine. Every folder it makes is on stable storage when it
// returns (its parent synced); a failed sync is its error.
Result<> createDirectories(const std::string& path, unsigned mode = 0755);

// Removes path and everything below it; a missing path is fine. When path is a
// folder holding an entry named lastChild, that entry goes after all the others.
Result<> removeTree(const std::string& path, std::string_view lastChild = {});

// Removes the file at path; a missing file is fine. On Windows a removal that
// meets a scanner's hold gets the short waits above.
Result<> removeFile(const std::string& path);

// Removes the folder at path when it is empty: true once it is gone (a missing
// folder is fine), false when it still holds entries (it then stays as it is).
// On Windows a file removed just before lingers while a scanner still has it
// open, so a folder that is not empty, or held, gets the short waits above.
// Errors: the system's.
Result<bool> removeFolder(const std::string& path);

// Replaces `from` by `to` in one step when both lie in the same folder: `to` is
// either the old file or the new one, never a mixture. The rename is on stable
// storage when it returns (its folder synced); `from`'s data is not flushed here.
Result<> replaceFile(const std::string& from, const std::string& to);

// Puts the names in folder (the entries made, renamed or removed there) on stable
// storage. A file system that cannot sync a folder at all (POSIX: EINVAL;
// Windows: ERROR_INVALID_FUNCTION or ERROR_NOT_SUPPORTED, as a network share may
// answer) passes. Errors: the system's, as "sync <folder>".
Result<> syncFolder(const std::string& folder);

// A new whole content for a file, written to a temporary file beside it (its
// name + ".tmp") and swapped in by commit, so that an interruption at any moment
// leaves either the old file or the new one, never a truncated or half-written
// one. The temporary file is removed when the commit fails or never happens.
class ReplacingFile {
public:
    // Creates (or truncates) the temporary file; the new file gets the permission
    // bits `mode`. Errors: those of File::create for the temporary name.
    static Result<ReplacingFile> create(const std::string& path, unsigned mode = 0644);

    ReplacingFile(ReplacingFile&& other) noexcept;
    ReplacingFile& operator=(ReplacingFile&&) = delete;
    ~ReplacingFile();

    // Where the new content is written, from its first byte on.
    File& file() { return file_; }

    // Puts the new content on stable storage and swaps it in for the file.
    // Errors: the flush, close and rename errors; the temporary file is gone then.
    Result<> commit();

private:
    ReplacingFile(File file, std::string path);
    File file_;
    std::string path_;
    bool pending_ = true;
};

// The questions that a write asks first, asked without opening anything for
// writing, so that a protected folder or a watcher sees no write from a command
// that changes nothing (the game check). Each gives the error, text and cause,
// that the write itself would meet first, or nothing where nothing is seen in its
// way.
//
// writableNow: File::openReadWrite of the existing file at path (its test seam
// included). POSIX: the access check of the effective ids for reading and
// writing (a file's own missing write permission is Cause::readOnly, as there).
// Windows: the read-only attribute; and another program that has the file open
// for reading or shares nothing with others, found by an open for reading alone
// that shares everything but reading (with the short waits for scanners), is
// taken as holding it against writing. Not asked on Windows: the file's
// permissions (a protected folder without an administrator's rights); and a
// reader that shares writing is taken as a hold though the open would pass.
Result<> writableNow(const std::string& path);

// replaceableNow: replaceWholeFile(path, ...). POSIX: the folder's permission to
// make the temporary file and rename it in place of path. Windows: path's
// read-only attribute and a hold found as writableNow finds it, as the rename
// reports them; the folder's permissions are not asked. A missing path is fine:
// the replacement makes it.
Result<> replaceableNow(const std::string& path);

// Makes data the whole content of path through a ReplacingFile. On success the
// new content and its name are both on stable storage.
Result<> replaceWholeFile(const std::string& path, std::span<const std::byte> data, unsigned mode = 0644);

// The bytes that an unprivileged program may still write on the volume that holds
// `folder`. Errors: the system's.
Result<std::uint64_t> freeDiskBytes(const std::string& folder);

// Sets the last-access and last-modification times of path to `unixSeconds`
// (seconds since 1970-01-01 00:00:00 UTC); the creation time stays.
Result<> setFileTimes(const std::string& path, std::int64_t unixSeconds);

// The full path of the running executable, as the system reports it.
std::optional<std::string> executablePath();

#ifdef _WIN32
// path as the W calls take it: an absolute path through longPathForm; a relative
// one unchanged, unless the whole path that the system makes of it with the
// current folder is long, which then comes back whole in the long form. Null for
// a path holding a NUL, as u16 gives.
U16 systemPath(std::string_view path);

// The error "<operation> <path>: <system text>" of the system's error code, with
// its Cause, as every call above reports one.
Error systemFileError(const char* operation, const std::string& path, unsigned long code);
#endif
