// A drive that hardly answers, as an offline share, a sleeping network drive or
// a disk spinning up: a FUSE file system whose every access waits a given number
// of seconds, the caller inside its system call meanwhile, and then answers. It
// holds a Steam folder with many game folders, so that a search through it has
// many accesses to make. Each access is first noted as one line in the log file,
// so that a test knows when a program has reached the drive. Ends on SIGTERM or
// an unmount; accesses still waiting then fail with EIO.
// Usage: rus-deaddrive LOG-FILE MOUNT-POINT SECONDS
#define FUSE_USE_VERSION 31

#include <errno.h>
#include <fuse.h>
#include <fuse_lowlevel.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

enum { games = 24 };

static const char* logPath;
static int delaySeconds;

static const char* const folders[] = {"/Steam", "/Steam/steamapps", "/Steam/steamapps/common"};

// Waits the access's time; false when the file system ends meanwhile.
static int noteAndWait(const char* what, const char* path)
{
    FILE* log = fopen(logPath, "a");
    if (log) {
        fprintf(log, "%s %s\n", what, path);
        fclose(log);
    }
    // Looked at a few times a second: fuse's own signal handlers set the flag,
    // and only one of the waiting threads gets the signal itself.
    struct fuse_session* session = fuse_get_session(fuse_get_context()->fuse);
    time_t end = time(NULL) + delaySeconds;
    while (time(NULL) < end) {
        if (fuse_session_exited(session))
            return 0;
        usleep(100 * 1000);
    }
    return 1;
}

// 1 for a folder of the drive, 0 for none; the game folders hold nothing.
static int isFolder(const char* path)
{
    for (size_t i = 0; i < sizeof folders / sizeof folders[0]; ++i)
        if (strcmp(path, folders[i]) == 0)
            return 1;
    int n = 0;
    char rest = 0;
    return sscanf(path, "/Steam/steamapps/common/Game %d%c", &n, &rest) == 1 && n >= 1 && n <= games;
}

static int deadGetattr(const char* path, struct stat* st, struct fuse_file_info* file)
{
    (void)file;
    // The mount point itself answers at once, so that the system can mount it.
    if (strcmp(path, "/") != 0 && !noteAndWait("getattr", path))
        return -EIO;
    if (strcmp(path, "/") != 0 && !isFolder(path))
        return -ENOENT;
    memset(st, 0, sizeof *st);
    st->st_mode = S_IFDIR | 0755;
    st->st_nlink = 2;
    return 0;
}

static int deadOpendir(const char* path, struct fuse_file_info* file)
{
    (void)file;
    if (!noteAndWait("opendir", path))
        return -EIO;
    return strcmp(path, "/") == 0 || isFolder(path) ? 0 : -ENOENT;
}

static int deadReaddir(const char* path, void* buffer, fuse_fill_dir_t fill, off_t offset,
                       struct fuse_file_info* file, enum fuse_readdir_flags flags)
{
    (void)offset, (void)file, (void)flags;
    if (!noteAndWait("readdir", path))
        return -EIO;
    fill(buffer, ".", NULL, 0, 0);
    fill(buffer, "..", NULL, 0, 0);
    if (strcmp(path, "/") == 0) {
        fill(buffer, "Steam", NULL, 0, 0);
    } else if (strcmp(path, "/Steam") == 0) {
        fill(buffer, "steamapps", NULL, 0, 0);
    } else if (strcmp(path, "/Steam/steamapps") == 0) {
        fill(buffer, "common", NULL, 0, 0);
    } else if (strcmp(path, "/Steam/steamapps/common") == 0) {
        for (int i = 1; i <= games; ++i) {
            char name[32];
            snprintf(name, sizeof name, "Game %02d", i);
            fill(buffer, name, NULL, 0, 0);
        }
    }
    return 0;
}

static int deadOpen(const char* path, struct fuse_file_info* file)
{
    (void)file;
    return noteAndWait("open", path) ? -ENOENT : -EIO;
}

static int deadAccess(const char* path, int mask)
{
    (void)mask;
    if (!noteAndWait("access", path))
        return -EIO;
    return strcmp(path, "/") == 0 || isFolder(path) ? 0 : -ENOENT;
}

static int deadStatfs(const char* path, struct statvfs* st)
{
    if (!noteAndWait("statfs", path))
        return -EIO;
    memset(st, 0, sizeof *st);
    st->f_bsize = 4096;
    st->f_namemax = 255;
    return 0;
}

static const struct fuse_operations operations = {
    .getattr = deadGetattr,
    .open = deadOpen,
    .statfs = deadStatfs,
    .opendir = deadOpendir,
    .readdir = deadReaddir,
    .access = deadAccess,
};

int main(int argc, char** argv)
{
    if (argc != 4 || atoi(argv[3]) < 0) {
        fprintf(stderr, "usage: rus-deaddrive LOG-FILE MOUNT-POINT SECONDS\n");
        return 2;
    }
    logPath = argv[1];
    delaySeconds = atoi(argv[3]);
    // In the foreground, one thread per access, so that each caller waits alone.
    char* args[] = {argv[0], "-f", "-o", "fsname=deaddrive", argv[2], NULL};
    return fuse_main(5, args, &operations, NULL);
}
