// Hints to the system about how memory will be used. Thread-safe.
#pragma once

#include <cstddef>
#include <span>

// Asks the system to back the buffer with large pages where it can, so that
// filling a large buffer for the first time takes a page fault per 2 MiB rather
// than per 4 KiB. Only the buffer's whole large pages are affected, and only pages
// not yet touched gain; call it before the first write. A hint: where the system
// has no such thing (Windows without special rights) or declines, nothing
// changes, and nothing is reported.
void adviseLargePages(std::span<std::byte> buffer);

// Tells the system that these read-only bytes, backed by a file (the embedded
// store), will not be read again soon: their resident pages leave the process's
// memory and are read from the file again when touched. Only whole pages inside
// the span are affected, and what they hold never changes (Linux: MADV_PAGEOUT,
// which also leaves anonymous memory, a test's store, as it is; Windows: the
// pages leave the working set). A hint: where the system declines, nothing
// changes, and nothing is reported.
void releaseResidentPages(std::span<const std::byte> bytes);
