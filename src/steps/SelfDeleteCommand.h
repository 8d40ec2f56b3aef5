#pragma once

#include <string>

// The variable of the command processor's environment that carries the path of
// the executable to delete.
inline constexpr const char* selfDeleteVariable = "RUSIFIKATOR_SELF";

// The command line of the deleting command processor: up to fifteen passes of a
// two-second pause, a forced delete and a test whether the file is gone.
//
// The path is read as !NAME! with delayed expansion (/V:ON), which happens after
// the loop has put its counter into the body: a "%i" in a folder name is inserted
// as it is and never taken for the loop variable. The processor inserts a value
// once and does not read it again, so "%", "!" and "^" in the path stay as they are.
inline std::string selfDeleteCommand()
{
    const std::string path = std::string("\"!") + selfDeleteVariable + "!\"";
    return "cmd.exe /V:ON /C for /L %i in (1,1,15) do (ping 127.0.0.1 -n 3 >nul & del /f /q " + path +
        " >nul 2>&1 & if not exist " + path + " exit)";
}
