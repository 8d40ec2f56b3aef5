// Ending the process at once, without waiting for its other threads: for an owner
// whose helper thread is held inside a system call that does not return (a
// drive that does not answer) and that holds nothing to write or release by
// hand. No exit handler, static destructor or library detach runs; the system
// closes the process's handles. Any thread.
#pragma once

[[noreturn]] void quickExit(int code);
