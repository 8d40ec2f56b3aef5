#include "platform/Device.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <climits>
#include <cstdio>
#include <cstdlib>

namespace {

// The first character of a sysfs attribute, or 0 when it cannot be read.
char firstCharOf(const std::string& path)
{
    std::FILE* file = std::fopen(path.c_str(), "re");
    if (!file)
        return 0;
    int c = std::fgetc(file);
    std::fclose(file);
    return c == EOF ? 0 : static_cast<char>(c);
}

} // namespace

DeviceFacts deviceOf(const std::string& path)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return {};
    unsigned major = ::major(st.st_dev);
    unsigned minor = ::minor(st.st_dev);
    DeviceFacts facts;
    facts.key = std::to_string(major) + ":" + std::to_string(minor);
    // Major 0 is no block device: FUSE, a network file system, tmpfs, a btrfs
    // subvolume. The system does not say how they read.
    if (major == 0)
        return facts;
    std::string sys = "/sys/dev/block/" + facts.key;
    char rotational = firstCharOf(sys + "/queue/rotational");
    if (rotational == 0) {
        // A partition has no queue of its own: its parent device's counts.
        char resolved[PATH_MAX];
        if (::realpath(sys.c_str(), resolved))
            rotational = firstCharOf(std::string(resolved) + "/../queue/rotational");
    }
    if (rotational == '0')
        facts.penalty = SeekPenalty::none;
    else if (rotational == '1')
        facts.penalty = SeekPenalty::seeks;
    return facts;
}
