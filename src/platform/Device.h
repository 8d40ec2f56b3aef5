// What the system tells of the device that holds a file: which device it is (so
// that the reading of several files can be planned per device) and whether
// reading it at distant places costs a seek (a hard disk does; an SSD, an NVMe
// drive or a memory file system does not). One implementation per system
// (DevicePosix.cpp: the block device's queue/rotational in sysfs, a partition's
// parent device's; DeviceWindows.cpp: IOCTL_STORAGE_QUERY_PROPERTY with
// StorageDeviceSeekPenaltyProperty on the volume, bound on first use).
//
// Any thread may call; nothing here fails: what the system cannot tell (a
// network share, a FUSE mount, a path that does not exist, a system too old to
// say) is SeekPenalty::unknown, to be judged by the reading itself.
#pragma once

#include <string>

enum class SeekPenalty { none, seeks, unknown };

struct DeviceFacts {
    // Equal for two paths on the same device, as far as the system tells;
    // empty when it cannot tell (then each path counts as a device of its own
    // kind, "unknown", all of them together).
    std::string key;
    SeekPenalty penalty = SeekPenalty::unknown;
};

DeviceFacts deviceOf(const std::string& path);
