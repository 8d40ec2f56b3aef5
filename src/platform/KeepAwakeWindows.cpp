#include "platform/KeepAwake.h"

#include "platform/win32/WinCalls.h"

namespace {

// The objects alive on this thread: the request is the thread's own.
thread_local int held = 0;

} // namespace

KeepAwake::KeepAwake()
{
    if (held++ == 0)
        sys::SetThreadExecutionState(ES_CONTINUOUS | ES_SYSTEM_REQUIRED);
}

KeepAwake::~KeepAwake()
{
    if (--held == 0)
        sys::SetThreadExecutionState(ES_CONTINUOUS);
}
