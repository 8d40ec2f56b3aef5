// The platform's entry: the arguments as UTF-8, then the common start.
#include "main/Startup.h"

#include <string>
#include <vector>

#ifdef _WIN32
#include "platform/Unicode.h"

#include <windows.h>

#include <cstdlib>

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int)
{
    // The runtime has split the command line by the platform's standard rules.
    std::vector<std::string> args;
    for (int i = 1; i < __argc; ++i)
        args.push_back(utf8FromUtf16(reinterpret_cast<const char16_t*>(__wargv[i])));
    return startProgram(args, embeddedStore());
}
#else
int main(int argc, char** argv)
{
    std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    return startProgram(args, embeddedStore());
}
#endif
