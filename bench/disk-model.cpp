// A disk of our own for benchmarks: a FUSE passthrough file system over a
// folder, with direct I/O so that nothing is cached by the system, whose every
// request takes the service time of a modelled drive before it is answered.
//
//   rus-disk-model BACKING MOUNTPOINT --preset hdd|ssd|hdd-nocache --stats FILE [fuse options]
//
// The drive has one head (requests are served one at a time, in arrival
// order). A request that goes on where the last one ended costs its transfer
// only; one elsewhere costs an access first: on the hard disk a seek by the
// distance (minSeek + (maxSeek - minSeek) * sqrt(distance / capacity)) and half a
// revolution, or, for a short gap ahead, the time the gap takes to pass under
// the head when that is less; on the SSD a fixed access time. After a read the
// drive reads ahead into one segment while it is idle; a read that goes on
// within what it has read ahead costs nothing but the link's transfer, and any
// other request drops the segment (so a second stream defeats it). Writes go
// to a small write cache: they are answered once they fit into it and reach
// the medium in order on the same head; fsync waits for the cache to empty.
// Without a write cache (hdd-nocache) a write is answered once it is on the
// medium.
//
// The files of BACKING lie one after another (in sorted path order) from 30 %
// of the stroke on, new files after them, each at its first write. Or, as a
// file system that allocates in extents lays them (hdd-nocache), from the
// start of the stroke in extents of 64 MiB: each file of BACKING in extents one
// after another, and every extent that a write reaches first after them, so
// that files written at the same time interleave their extents.
//
// At unmount it writes to --stats one line: the busy time of the head, the
// floor, the number of accesses (requests that did not go on where the last one
// ended), bytes read, bytes written and the number of seeks (accesses that moved
// the head by a seek rather than passing a short gap ahead). The floor is
// what the bytes that were touched cost on this drive, each byte once: per file,
// the union of the ranges read and the union of the ranges written at the
// transfer rate, one access for each, and for every gap between two ranges the
// cheaper of passing it under the head and an access.
#define FUSE_USE_VERSION 31
#include <fuse3/fuse.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct Preset {
    double bandwidth;    // bytes per second at the medium
    double linkBandwidth; // bytes per second from the drive's buffer
    double minSeek;      // seconds, neighbouring tracks
    double maxSeek;      // seconds, the whole stroke
    double halfRotation; // seconds
    double access;       // seconds, a fixed access (SSD); 0 for a hard disk
    double capacity;     // bytes across the stroke
    double readAhead;    // bytes of the drive's read-ahead segment
    double writeCache;   // bytes
    double firstFile;    // where the first file lies, bytes from the stroke's start
    std::int64_t extent; // bytes of an extent; 0: each file in one piece, with room to grow
};

constexpr std::int64_t extentBytes = std::int64_t{64} << 20;

// A 7200 rpm desktop disk and a SATA SSD; the same disk without a write cache,
// its files laid in extents from the start of the stroke.
const Preset hdd{150e6, 550e6, 1e-3, 15e-3, 60.0 / 7200 / 2, 0, 1e12, 2 << 20, 8 << 20, 0.3e12, 0};
const Preset ssd{500e6, 550e6, 0, 0, 0, 80e-6, 1e12, 2 << 20, 8 << 20, 0.3e12, 0};
const Preset hddNoCache{150e6, 550e6, 1e-3, 15e-3, 60.0 / 7200 / 2, 0, 1e12, 2 << 20, 0, 0, extentBytes};

Preset model = hdd;
std::string backing;
std::string statsPath;

double seekCost(double distance)
{
    if (model.access > 0)
        return model.access;
    return model.minSeek + (model.maxSeek - model.minSeek) * std::sqrt(std::min(1.0, distance / model.capacity)) +
           model.halfRotation;
}

// The cost of moving the head from `from` to `to` before a transfer; `seeked`,
// when given, tells whether that takes a seek rather than passing a gap ahead.
double positionCost(double from, double to, bool* seeked = nullptr)
{
    if (seeked)
        *seeked = false;
    if (from == to)
        return 0;
    double gap = to - from;
    double access = seekCost(std::fabs(gap));
    if (gap > 0 && model.access == 0 && gap / model.bandwidth <= access)
        return gap / model.bandwidth;
    if (seeked)
        *seeked = true;
    return access;
}

using Ranges = std::map<std::int64_t, std::int64_t>; // start -> end, disjoint

void addRange(Ranges& ranges, std::int64_t start, std::int64_t end)
{
    if (end <= start)
        return;
    auto it = ranges.upper_bound(start);
    if (it != ranges.begin() && std::prev(it)->second >= start)
        --it;
    while (it != ranges.end() && it->first <= end) {
        start = std::min(start, it->first);
        end = std::max(end, it->second);
        it = ranges.erase(it);
    }
    ranges[start] = end;
}

double floorOf(const Ranges& ranges)
{
    if (ranges.empty())
        return 0;
    double cost = seekCost(model.capacity / 1000);
    std::int64_t last = -1;
    for (auto [start, end] : ranges) {
        if (last >= 0)
            cost += positionCost(double(last), double(start));
        cost += double(end - start) / model.bandwidth;
        last = end;
    }
    return cost;
}

struct FileState {
    double base = 0;             // without extents: where the file's first byte lies
    std::vector<double> extents; // with extents: where each of the file's extents lies
    Ranges read;                 // on the drive, in bytes from the stroke's start
    Ranges written;
};

class Drive {
public:
    void layOut()
    {
        next_ = model.firstFile;
        std::vector<std::string> paths;
        for (auto& e : std::filesystem::recursive_directory_iterator(backing))
            if (e.is_regular_file())
                paths.push_back(e.path().string());
        std::sort(paths.begin(), paths.end());
        for (const std::string& p : paths) {
            struct stat st {};
            if (stat(p.c_str(), &st) == 0)
                place(st.st_ino, double(st.st_size));
        }
    }

    // Blocks until the modelled drive has served the request.
    // `now` is when the request arrived, before the passthrough's own work.
    void serve(ino_t ino, bool write, std::int64_t offset, std::int64_t length, Clock::time_point now)
    {
        Clock::time_point done;
        {
            std::lock_guard lock(mutex_);
            FileState& file = files_.count(ino) ? files_[ino] : place(ino, double(length + offset));
            Clock::time_point start = std::max(now, headFree_);
            // A request that crosses into another extent is two transfers.
            for (std::int64_t at = offset, end = offset + length; at < end;) {
                std::int64_t piece = end - at;
                if (model.extent > 0)
                    piece = std::min(piece, model.extent - at % model.extent);
                start = transfer(file, write, at, piece, start);
                at += piece;
            }
            done = headFree_;
            if (write) {
                bytesWritten_ += length;
                pending_.push_back({headFree_, double(length)});
                done = cacheRoomAt(now);
            } else {
                bytesRead_ += length;
            }
        }
        std::this_thread::sleep_until(done);
    }

    void drain()
    {
        Clock::time_point until;
        {
            std::lock_guard lock(mutex_);
            until = headFree_;
        }
        std::this_thread::sleep_until(until);
    }

    void writeStats()
    {
        std::lock_guard lock(mutex_);
        double floor = 0;
        for (auto& [ino, file] : files_)
            floor += floorOf(file.read) + floorOf(file.written);
        if (FILE* out = std::fopen(statsPath.c_str(), "w")) {
            std::fprintf(out, "%.3f %.3f %llu %lld %lld %llu\n", busy_, floor, (unsigned long long)accesses_,
                         (long long)bytesRead_, (long long)bytesWritten_, (unsigned long long)seeks_);
            std::fclose(out);
        }
    }

private:
    // One transfer within an extent, from `start` on; when the head is free again.
    Clock::time_point transfer(FileState& file, bool write, std::int64_t offset, std::int64_t length,
                               Clock::time_point start)
    {
        double at = where(file, offset);
        double cost = 0;
        if (!write && segmentValid_ && at >= segmentStart_ && at <= segmentStart_ + model.readAhead) {
            // Read ahead while idle since the last request.
            double idle = std::chrono::duration<double>(start - headFree_).count();
            double ahead = segmentStart_ + std::min(model.readAhead, idle * model.bandwidth);
            double buffered = std::clamp(ahead - at, 0.0, double(length));
            double passed = std::max(0.0, at - ahead); // a gap the head still has to pass
            cost = buffered / model.linkBandwidth + (passed + double(length) - buffered) / model.bandwidth;
        } else {
            bool seeked = false;
            cost = positionCost(head_, at, &seeked) + double(length) / model.bandwidth;
            if (head_ != at)
                ++accesses_;
            if (seeked)
                ++seeks_;
        }
        head_ = at + double(length);
        segmentValid_ = !write && model.readAhead > 0;
        segmentStart_ = head_;
        busy_ += cost;
        headFree_ = start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(cost));
        auto drive = static_cast<std::int64_t>(at);
        addRange(write ? file.written : file.read, drive, drive + length);
        return headFree_;
    }

    // Where the file's byte at `offset` lies on the drive; an extent that
    // nothing reached before is taken now, after every other.
    double where(FileState& file, std::int64_t offset)
    {
        if (model.extent == 0)
            return file.base + double(offset);
        auto index = static_cast<std::size_t>(offset / model.extent);
        while (file.extents.size() <= index) {
            file.extents.push_back(next_);
            next_ += double(model.extent);
        }
        return file.extents[index] + double(offset % model.extent);
    }

    FileState& place(ino_t ino, double size)
    {
        FileState& file = files_[ino];
        if (model.extent > 0) {
            if (size > 0)
                where(file, static_cast<std::int64_t>(size) - 1);
            return file;
        }
        file.base = next_;
        // Room for growth, so that a file written later does not run into the next.
        next_ += std::max(size, 0.0) + double(256 << 20);
        return file;
    }

    // When the write cache has room again for everything but what fits in it.
    Clock::time_point cacheRoomAt(Clock::time_point now)
    {
        while (!pending_.empty() && pending_.front().first <= now)
            pending_.pop_front();
        double held = 0;
        for (auto& p : pending_)
            held += p.second;
        Clock::time_point at = now;
        for (auto& p : pending_) {
            if (held <= model.writeCache)
                break;
            held -= p.second;
            at = p.first;
        }
        return at;
    }

    std::mutex mutex_;
    std::map<ino_t, FileState> files_;
    double next_ = 0; // where the next file or extent goes; layOut starts it
    double head_ = 0;
    bool segmentValid_ = false;
    double segmentStart_ = 0;
    Clock::time_point headFree_ = Clock::now();
    std::deque<std::pair<Clock::time_point, double>> pending_;
    double busy_ = 0;
    std::uint64_t accesses_ = 0; // requests that did not go on where the last one ended
    std::uint64_t seeks_ = 0;    // those of them that moved the head by a seek
    std::int64_t bytesRead_ = 0;
    std::int64_t bytesWritten_ = 0;
};

Drive drive;

std::string real(const char* path)
{
    return backing + path;
}

int err(int r)
{
    return r < 0 ? -errno : r;
}

int opGetattr(const char* path, struct stat* st, fuse_file_info* fi)
{
    if (fi)
        return err(fstat(int(fi->fh), st));
    return err(lstat(real(path).c_str(), st));
}

int opReaddir(const char* path, void* buf, fuse_fill_dir_t fill, off_t, fuse_file_info*, fuse_readdir_flags)
{
    DIR* dir = opendir(real(path).c_str());
    if (!dir)
        return -errno;
    while (dirent* e = readdir(dir)) {
        struct stat st {};
        st.st_ino = e->d_ino;
        st.st_mode = DTTOIF(e->d_type);
        fill(buf, e->d_name, &st, 0, fuse_fill_dir_flags(0));
    }
    closedir(dir);
    return 0;
}

int opOpen(const char* path, fuse_file_info* fi)
{
    int fd = open(real(path).c_str(), fi->flags & ~O_DIRECT);
    if (fd < 0)
        return -errno;
    fi->fh = std::uint64_t(fd);
    fi->direct_io = 1;
    return 0;
}

int opCreate(const char* path, mode_t mode, fuse_file_info* fi)
{
    int fd = open(real(path).c_str(), (fi->flags & ~O_DIRECT) | O_CREAT, mode);
    if (fd < 0)
        return -errno;
    fi->fh = std::uint64_t(fd);
    fi->direct_io = 1;
    return 0;
}

ino_t inodeOf(int fd)
{
    struct stat st {};
    fstat(fd, &st);
    return st.st_ino;
}

int opRead(const char*, char* buf, size_t size, off_t offset, fuse_file_info* fi)
{
    Clock::time_point arrived = Clock::now();
    ssize_t n = pread(int(fi->fh), buf, size, offset);
    if (n < 0)
        return -errno;
    if (n > 0)
        drive.serve(inodeOf(int(fi->fh)), false, offset, n, arrived);
    return int(n);
}

int opWrite(const char*, const char* buf, size_t size, off_t offset, fuse_file_info* fi)
{
    Clock::time_point arrived = Clock::now();
    ssize_t n = pwrite(int(fi->fh), buf, size, offset);
    if (n < 0)
        return -errno;
    drive.serve(inodeOf(int(fi->fh)), true, offset, n, arrived);
    return int(n);
}

int opFsync(const char*, int, fuse_file_info*)
{
    drive.drain();
    return 0;
}

int opRelease(const char*, fuse_file_info* fi)
{
    close(int(fi->fh));
    return 0;
}

int opFlush(const char*, fuse_file_info*)
{
    return 0;
}

int opUnlink(const char* path) { return err(unlink(real(path).c_str())); }
int opRmdir(const char* path) { return err(rmdir(real(path).c_str())); }
int opMkdir(const char* path, mode_t mode) { return err(mkdir(real(path).c_str(), mode)); }
int opRename(const char* from, const char* to, unsigned flags)
{
    if (flags)
        return -EINVAL;
    return err(rename(real(from).c_str(), real(to).c_str()));
}
int opChmod(const char* path, mode_t mode, fuse_file_info*) { return err(chmod(real(path).c_str(), mode)); }
int opTruncate(const char* path, off_t size, fuse_file_info* fi)
{
    if (fi)
        return err(ftruncate(int(fi->fh), size));
    return err(truncate(real(path).c_str(), size));
}
int opUtimens(const char* path, const timespec tv[2], fuse_file_info*)
{
    return err(utimensat(AT_FDCWD, real(path).c_str(), tv, AT_SYMLINK_NOFOLLOW));
}
int opStatfs(const char* path, struct statvfs* st) { return err(statvfs(real(path).c_str(), st)); }
int opAccess(const char* path, int mask) { return err(access(real(path).c_str(), mask)); }

void* opInit(fuse_conn_info* conn, fuse_config* cfg)
{
    cfg->direct_io = 1;
    cfg->kernel_cache = 0;
    cfg->attr_timeout = 1;
    cfg->entry_timeout = 1;
    conn->max_read = 1 << 20; // as the mount option says
    conn->max_write = 1 << 20;
    return nullptr;
}

void opDestroy(void*)
{
    drive.drain();
    drive.writeStats();
}

} // namespace

int main(int argc, char** argv)
{
    std::vector<char*> args{argv[0]};
    static char bigReads[] = "-omax_read=1048576";
    args.push_back(bigReads);
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--preset" && i + 1 < argc) {
            std::string p = argv[++i];
            model = p == "ssd" ? ssd : p == "hdd-nocache" ? hddNoCache : hdd;
        } else if (a == "--stats" && i + 1 < argc) {
            statsPath = argv[++i];
        } else if (backing.empty() && a[0] != '-') {
            backing = std::filesystem::absolute(a).string();
        } else {
            args.push_back(argv[i]);
        }
    }
    if (backing.empty() || statsPath.empty()) {
        std::fprintf(stderr, "usage: rus-disk-model BACKING MOUNTPOINT --preset hdd|ssd|hdd-nocache --stats FILE\n");
        return 2;
    }
    while (backing.size() > 1 && backing.back() == '/')
        backing.pop_back();
    drive.layOut();

    fuse_operations ops{};
    ops.getattr = opGetattr;
    ops.readdir = opReaddir;
    ops.open = opOpen;
    ops.create = opCreate;
    ops.read = opRead;
    ops.write = opWrite;
    ops.fsync = opFsync;
    ops.release = opRelease;
    ops.flush = opFlush;
    ops.unlink = opUnlink;
    ops.rmdir = opRmdir;
    ops.mkdir = opMkdir;
    ops.rename = opRename;
    ops.chmod = opChmod;
    ops.truncate = opTruncate;
    ops.utimens = opUtimens;
    ops.statfs = opStatfs;
    ops.access = opAccess;
    ops.init = opInit;
    ops.destroy = opDestroy;
    return fuse_main(int(args.size()), args.data(), &ops, nullptr);
}
