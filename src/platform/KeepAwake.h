// Keeps the system from sleeping while an operation writes the player's files.
// A laptop on battery with a short sleep timeout would otherwise pause an install
// on a hard disk part-way, with the window showing the same percent until the
// player wakes it. The display may still turn off.
//
// On Windows the object asks for ES_CONTINUOUS | ES_SYSTEM_REQUIRED for its
// thread (SetThreadExecutionState, through the procedure table) and clears that
// request (ES_CONTINUOUS alone) when it goes, on every way out of its scope.
// Objects nest on one thread: the outermost one makes and clears the request,
// so an operation made of two (a restore, then an install) can hold one across
// both. Elsewhere it does nothing. A system that refuses the request is not an
// error: the operation goes on as before.
//
// The request belongs to the thread that made it: an object is made and
// destroyed on one thread, which holds it while the other threads it waits for
// (the flushes behind the writes) work.
#pragma once

class KeepAwake {
public:
    KeepAwake();
    ~KeepAwake();
    KeepAwake(const KeepAwake&) = delete;
    KeepAwake& operator=(const KeepAwake&) = delete;
};
