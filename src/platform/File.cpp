// The file layer's policies, written once over the per-system steps.
#include "platform/File.h"

#include "platform/DiskRecord.h"
#include "platform/DiskStops.h"
#include "platform/FileSteps.h"
#include "platform/Path.h"

#include <algorithm>
#include <string>
#include <utility>
#ifdef RUS_DISK_STOPS
#include <map>
#include <mutex>
#endif

namespace {

// Reads until a read gives 0 bytes; the reported size only picks the first buffer, so a file that
// grows or shrinks meanwhile still comes back as it was read.
Result<std::vector<std::byte>> readAll(File& file)
{
    std::vector<std::byte> content;
    std::int64_t size = file.size();
    // One byte beyond the reported size shows the end without a second allocation.
    content.resize(size > 0 ? static_cast<std::size_t>(size) + 1 : 4096);
    std::size_t filled = 0;
    for (;;) {
        // A full buffer must grow before the next read: an empty span could take no bytes, and 0
        // bytes counts as the end.
        if (filled == content.size())
            content.resize(content.size() * 2);
        std::size_t n = TRY(file.read(std::span(content).subspan(filled)));
        if (n == 0)
            break;
        filled += n;
    }
    content.resize(filled);
    return content;
}

std::unexpected<Error> tooLarge(const std::string& path, std::int64_t maxBytes)
{
    return fail("read " + path + ": файл больше " + std::to_string(maxBytes) + " байт");
}

} // namespace

// The limit is checked twice: against the reported size before anything is allocated, and against
// the bytes really read, since the file may grow after it was asked.
Result<std::vector<std::byte>> readRegularFile(const std::string& path, std::int64_t maxBytes)
{
    File file = TRY(File::openRegular(path));
    std::int64_t size = file.size();
    if (size > maxBytes)
        return tooLarge(path, maxBytes);
    // One byte beyond the reported size shows the end, or that the file grew.
    std::int64_t limit = std::max<std::int64_t>(maxBytes, 0) + 1;
    // With size 10 and maxBytes 100 the buffer starts at 11 bytes and can grow to 22, 44, 88 and
    // at last 101. Content that fills all 101 is over the limit, while exactly 100 bytes leave one
    // free and pass.
    std::vector<std::byte> content(static_cast<std::size_t>(std::min(std::max<std::int64_t>(size, 0) + 1, limit)));
    std::size_t filled = 0;
    for (;;) {
        if (filled == content.size()) {
            if (static_cast<std::int64_t>(filled) >= limit)
                return tooLarge(path, maxBytes);
            std::int64_t doubled = static_cast<std::int64_t>(filled) * 2;
            content.resize(static_cast<std::size_t>(std::min(doubled, limit)));
        }
        std::size_t n = TRY(file.read(std::span(content).subspan(filled)));
        if (n == 0)
            break;
        filled += n;
    }
    content.resize(filled);
    return content;
}

Result<std::vector<std::byte>> readWholeFile(const std::string& path)
{
    File file = TRY(File::openRead(path));
    return readAll(file);
}

Result<std::vector<std::byte>> readRegularFile(const std::string& path)
{
    File file = TRY(File::openRegular(path));
    return readAll(file);
}

// Works on the file itself, with no temporary file and no flush; where the old content must
// outlast a failure, replaceWholeFile is the one to use.
Result<> writeWholeFile(const std::string& path, std::span<const std::byte> data, unsigned mode)
{
    File file = TRY(File::create(path, mode));
    TRY(file.write(data));
    return file.close();
}

ReplacingFile::ReplacingFile(File file, std::string path)
    : file_(std::move(file))
    , path_(std::move(path))
{
}

// Clears pending_ in the source, so that only the new owner's destructor removes the temporary
// file.
ReplacingFile::ReplacingFile(ReplacingFile&& other) noexcept
    : file_(std::move(other.file_))
    , path_(std::move(other.path_))
    , pending_(std::exchange(other.pending_, false))
{
}

// Unless commit went through, the temporary file goes: closed first, since a system may refuse to
// remove an open file. Errors are dropped because a destructor cannot return them.
ReplacingFile::~ReplacingFile()
{
    if (!pending_)
        return;
    (void)file_.close();
    (void)removeFile(path_ + ".tmp");
}

// The temporary name depends on path alone, so two replacements of the same path must not run at
// once.
Result<ReplacingFile> ReplacingFile::create(const std::string& path, unsigned mode)
{
    File file = TRY(File::create(path + ".tmp", mode));
    return ReplacingFile(std::move(file), path);
}

// The order matters: the data reach stable storage before the rename gives them the final name, so
// that a power cut cannot leave that name on content not yet written. When a step fails, pending_
// stays set and the destructor clears up.
Result<> ReplacingFile::commit()
{
    TRY(file_.flush());
    TRY(file_.close());
    TRY(replaceFile(path_ + ".tmp", path_));
    pending_ = false;
    return {};
}

Result<> replaceWholeFile(const std::string& path, std::span<const std::byte> data, unsigned mode)
{
    ReplacingFile replacing = TRY(ReplacingFile::create(path, mode));
    TRY(replacing.file().write(data));
    return replacing.commit();
}

#ifdef RUS_DISK_STOPS
namespace {
// Negative admits every change, 0 refuses every one, a positive value counts down to 0.
std::int64_t changesLeft = -1;
std::int64_t changesAdmitted = 0;
} // namespace

void stopDiskChangesAfter(std::int64_t count)
{
    changesLeft = count;
    changesAdmitted = 0;
}

std::int64_t diskChangesAdmitted()
{
    return changesAdmitted;
}

// After stopDiskChangesAfter(2) two calls pass while changesLeft goes 2, 1, 0; the third and later
// ones fail, and changesAdmitted stays at 2.
Result<> admitDiskChange(const char* operation, const std::string& path)
{
    if (changesLeft == 0)
        return fail(std::string(operation) + " " + path + ": остановлено");
    if (changesLeft > 0)
        --changesLeft;
    ++changesAdmitted;
    return {};
}

namespace {
// Guards the notes below, as changes may be noted from several threads.
std::mutex recordLock;
bool recording = false;
std::vector<DiskChange> recorded;
// Where the writes at the position have reached in each file since its creation.
std::map<std::string, std::int64_t> appendAt;
} // namespace

void recordDiskChanges(bool on)
{
    std::lock_guard hold(recordLock);
    recording = on;
    if (on) {
        recorded.clear();
        appendAt.clear();
    }
}

// Hands out the live list without taking recordLock: later notes change it and a fresh record
// empties it, so read it only while nothing is being noted.
const std::vector<DiskChange>& recordedDiskChanges()
{
    return recorded;
}

void noteDiskChange(DiskChange::Kind kind, const std::string& path, const std::string& to)
{
    std::lock_guard hold(recordLock);
    if (!recording)
        return;
    // A created or truncated file is empty, so its writes at the position count from 0 again.
    if (kind == DiskChange::Kind::create)
        appendAt[path] = 0;
    if (kind == DiskChange::Kind::rename)
        appendAt.erase(path);
    recorded.push_back({kind, path, to, 0, {}});
}

void noteDiskWrite(const std::string& path, std::span<const std::byte> data, std::int64_t offset)
{
    std::lock_guard hold(recordLock);
    if (!recording)
        return;
    recorded.push_back({DiskChange::Kind::write, path, {}, offset, {data.begin(), data.end()}});
}

// Writes of 100 and then 50 bytes are noted at offsets 0 and 100, and the count stands at 150. The
// inner block lets go of recordLock before noteDiskWrite takes it; a std::mutex must not be locked
// twice by one thread.
void noteDiskAppend(const std::string& path, std::span<const std::byte> data)
{
    std::int64_t offset = 0;
    {
        std::lock_guard hold(recordLock);
        if (!recording)
            return;
        std::int64_t& at = appendAt[path];
        offset = at;
        at += static_cast<std::int64_t>(data.size());
    }
    noteDiskWrite(path, data, offset);
}

namespace {
std::optional<std::string> executablePretended;
std::string writingRefused;
Cause writingRefusedCause = Cause::held;
std::set<std::string> readingRefused;
std::set<std::string> removalRefused;
std::optional<std::uint64_t> freeBytesPretended;
} // namespace

void refuseWritingTo(const std::string& path, Cause cause)
{
    writingRefused = path;
    writingRefusedCause = cause;
}

// Paths are compared as plain text, so a test must spell the path just as the file layer gets it.
Result<> admitWriteAccess(const std::string& path)
{
    if (!writingRefused.empty() && path == writingRefused)
        return fail("open " + path + ": отказано в доступе", writingRefusedCause);
    return {};
}

void refuseReadingOf(std::set<std::string> paths)
{
    readingRefused = std::move(paths);
}

Result<> admitReadAccess(const std::string& path)
{
    if (readingRefused.contains(path))
        return fail("open " + path + ": файл занят другой программой", Cause::held);
    return {};
}

void refuseRemovingOf(std::set<std::string> paths)
{
    removalRefused = std::move(paths);
}

Result<> admitRemoval(const std::string& path)
{
    if (removalRefused.contains(path))
        return fail("remove " + path + ": файл занят другой программой", Cause::held);
    return {};
}

void pretendFreeDiskBytes(std::optional<std::uint64_t> bytes)
{
    freeBytesPretended = bytes;
}

std::optional<std::uint64_t> pretendedFreeDiskBytes()
{
    return freeBytesPretended;
}

void pretendExecutablePath(std::optional<std::string> path)
{
    executablePretended = std::move(path);
}

std::optional<std::string> pretendedExecutablePath()
{
    return executablePretended;
}
#endif

// One step may bring fewer bytes than asked: if 60 of 100 arrive, the next asks for 40 at offset +
// 60. Success means the whole buffer is filled, so the end of the file before that is an error. An
// empty buffer succeeds without reading.
Result<> File::readAt(std::span<std::byte> buffer, std::int64_t offset)
{
    if (offset < 0)
        return negativeOffset("read");
    for (std::size_t done = 0; done < buffer.size();) {
        std::size_t n = TRY(readSomeAt(buffer.subspan(done), offset + static_cast<std::int64_t>(done)));
        if (n == 0)
            return fail("read " + path_ + ": неожиданный конец файла");
        done += n;
    }
    return {};
}

// Admitted once per call, however many pieces the system takes, and noted only when all are
// written: a write that fails midway leaves no note.
Result<> File::writeAt(std::span<const std::byte> data, std::int64_t offset)
{
    TRY(admitDiskChange("write", path_));
    if (offset < 0)
        return negativeOffset("write");
    for (std::size_t done = 0; done < data.size();)
        done += TRY(writeSome(data.subspan(done), offset + static_cast<std::int64_t>(done)));
    noteDiskWrite(path_, data, offset);
    return {};
}

Result<> File::write(std::span<const std::byte> data)
{
    TRY(admitDiskChange("write", path_));
    // No offset is given, so each piece goes to the file's position; noteDiskAppend therefore
    // works out the offset itself.
    for (std::size_t done = 0; done < data.size();)
        done += TRY(writeSome(data.subspan(done), std::nullopt));
    noteDiskAppend(path_, data);
    return {};
}

// Makes missing parents first by recursion: for a/b/c with only a there, a/b is made and its name
// synced, then a/b/c. A folder that already stands is success and keeps its mode.
Result<> createDirectories(const std::string& path, unsigned mode)
{
    std::string clean = cleanPath(path);
    switch (fileSteps::followed(clean)) {
    case fileSteps::Standing::folder:
        return {};
    case fileSteps::Standing::other:
        return fileSteps::notAFolder("mkdir", clean);
    case fileSteps::Standing::nothing:
        break;
    }
    std::string parent = dirPart(clean);
    // Ends the recursion at a path that is its own parent, such as a root, and at the current
    // folder.
    if (parent != clean && parent != ".")
        TRY(createDirectories(parent, mode));
    TRY(admitDiskChange("mkdir", clean));
    TRY(fileSteps::makeFolder(clean, mode));
    noteDiskChange(DiskChange::Kind::makeFolder, clean);
    // The new folder's name lives in its parent: once that is on stable storage, a
    // power cut cannot take the folder away from what is written into it next.
    return syncFolder(parent);
}

// Depth first, as only an empty folder can be removed. The first error stops the work and leaves
// the rest standing; a path that is already gone is success, so a call after an interruption can
// carry on.
Result<> removeTree(const std::string& path, std::string_view lastChild)
{
    fileSteps::Standing standing = TRY(fileSteps::forRemoval(path));
    if (standing == fileSteps::Standing::nothing)
        return {};
    if (standing == fileSteps::Standing::other) {
        TRY(admitDiskChange("remove", path));
        TRY(fileSteps::removeEntry(path));
        noteDiskChange(DiskChange::Kind::remove, path);
        return {};
    }
    std::vector<std::string> children = TRY(fileSteps::children(path));
    if (!lastChild.empty()) {
        std::string last = joinPath(path, lastChild);
        // Moves lastChild behind the others: children a, b, c with lastChild a go as b, c, a. If
        // removing another one fails, lastChild is still there. A name not among the children
        // changes nothing.
        std::stable_partition(children.begin(), children.end(),
                              [&](const std::string& child) { return child != last; });
    }
    // lastChild is not passed down: it orders the direct children of path alone.
    for (const std::string& child : children)
        TRY(removeTree(child));
    TRY(admitDiskChange("remove", path));
    TRY(fileSteps::removeEmptyFolder(path));
    noteDiskChange(DiskChange::Kind::dropFolder, path);
    return {};
}
