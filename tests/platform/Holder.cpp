// A helper of the Windows tests: another program that holds what the program
// under test needs, as a virus scanner, the running game or a second copy would.
//
//   rus-holder file PATH none|read READY RELEASE
//       opens the existing file PATH for reading, sharing nothing ("none") or
//       reading only ("read"), creates the file READY, and closes PATH once the
//       file RELEASE exists (or after a minute).
//   rus-holder lock FOLDER READY
//       takes the game lock on FOLDER, creates READY and waits a minute or until
//       it is killed.
//   rus-holder process PID
//       returns once the process PID has ended (at once when there is none),
//       or fails after four minutes.
//
// Exit code 0 when it held (or the process ended), 1 when it could not, 2 for
// wrong arguments.
#include "platform/File.h"
#include "platform/GameLock.h"
#include "platform/Unicode.h"

#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr DWORD patienceMs = 60000;

bool markReady(const std::string& path)
{
    return writeWholeFile(path, {}).has_value();
}

int holdFile(const std::string& path, const std::string& share, const std::string& ready, const std::string& release)
{
    DWORD mode = share == "read" ? FILE_SHARE_READ : 0;
    U16 name = systemPath(path);
    HANDLE h = CreateFileW(name.w(), GENERIC_READ, mode, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        std::fprintf(stderr, "%s\n", systemFileError("open", path, GetLastError()).text.c_str());
        return 1;
    }
    File owner(h, path);
    if (!markReady(ready))
        return 1;
    for (DWORD waited = 0; waited < patienceMs && !fileExists(release); waited += 5)
        Sleep(5);
    return 0;
}

int holdLock(const std::string& folder, const std::string& ready)
{
    auto lock = GameLock::take(folder);
    if (!lock) {
        std::fprintf(stderr, "%s\n", lock.error().text.c_str());
        return 1;
    }
    if (!markReady(ready))
        return 1;
    Sleep(patienceMs);
    return 0;
}

int awaitProcess(const std::string& id)
{
    HANDLE h = OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(std::stoul(id)));
    if (!h)
        return GetLastError() == ERROR_INVALID_PARAMETER ? 0 : 1; // no such process: it has ended
    DWORD waited = WaitForSingleObject(h, 4 * patienceMs);
    CloseHandle(h);
    if (waited != WAIT_OBJECT_0) {
        std::fprintf(stderr, "process %s has not ended\n", id.c_str());
        return 1;
    }
    return 0;
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i)
        args.push_back(utf8FromUtf16(reinterpret_cast<const char16_t*>(argv[i])));
    if (args.size() == 5 && args[0] == "file")
        return holdFile(args[1], args[2], args[3], args[4]);
    if (args.size() == 3 && args[0] == "lock")
        return holdLock(args[1], args[2]);
    if (args.size() == 2 && args[0] == "process" && !args[1].empty() &&
        args[1].find_first_not_of("0123456789") == std::string::npos)
        return awaitProcess(args[1]);
    std::fprintf(stderr, "usage: rus-holder file PATH none|read READY RELEASE | lock FOLDER READY | process PID\n");
    return 2;
}
