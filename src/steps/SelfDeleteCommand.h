#pragma once

#include "platform/Path.h"
#include "platform/Unicode.h"

#include <string>
#include <string_view>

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
// The command processor's paths stop short of MAX_PATH (260) UTF-16 units, its
// terminating zero included.
inline constexpr std::size_t commandProcessorPathUnits = 260;

// The executable's path as the value of selfDeleteVariable: from the command
// processor's limit on, the "\\?\" form of the file layer (Path.h), which its
// del and "if exist" take whole; a shorter path as it is, which every processor
// takes (not all of them know the prefix).
inline std::string selfDeletePath(std::string_view executable)
{
    if (utf16FromUtf8(executable).size() < commandProcessorPathUnits)
        return std::string(executable);
    return longPathForm(executable);
}

inline std::string selfDeleteCommand()
{
    const std::string path = std::string("\"!") + selfDeleteVariable + "!\"";
    return "cmd.exe /V:ON /C for /L %i in (1,1,15) do (ping 127.0.0.1 -n 3 >nul & del /f /q " + path +
        " >nul 2>&1 & if not exist " + path + " exit)";
}
