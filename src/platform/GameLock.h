// One program per game. An install or a restore holds a GameLock on the game
// folder from before it reads anything there until its last write, so that a
// second copy of the program (a double click twice, the window and the command
// line, the uninstaller copy beside a running installer) is refused before it
// changes anything.
//
// The lock belongs to the folder itself, not to the spelling of its path: case,
// "..", links, junctions and short names all reach the same lock. It lives only
// as long as the process that holds it (the system releases it when the process
// ends, however it ends), so a killed program never blocks the next run, and it
// leaves no file in the game folder.
//
// A second take of a held lock fails, also within one process. A GameLock belongs
// to one thread at a time.
#pragma once

#include "base/Error.h"

#include <string>

class GameLock {
public:
    // Takes the lock on the folder at path. Errors: Cause::held when another
    // holder has it now; the system's errors of opening the folder otherwise
    // (Cause::missing when there is none).
    static Result<GameLock> take(const std::string& folder);

    GameLock(GameLock&& other) noexcept;
    GameLock& operator=(GameLock&& other) noexcept;
    GameLock(const GameLock&) = delete;
    GameLock& operator=(const GameLock&) = delete;
    ~GameLock(); // releases the lock

private:
#ifdef _WIN32
    explicit GameLock(void* handle);
    void* handle_ = nullptr;
#else
    explicit GameLock(int fd);
    int fd_ = -1;
#endif
};
