// The process's environment and the user's home folder. Thread-safe as long as
// nothing changes the environment meanwhile (the program never does).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The value of the environment variable `name` (UTF-8); none when it is unset.
std::optional<std::string> environmentVariable(const std::string& name);

#ifndef _WIN32
// $HOME as the shell keeps it; else the home folder of the user's line of
// /etc/passwd; none when neither tells. The Linux program is linked statically
// and so asks no name service: in a static program that call would need the
// build machine's own C library at run time. A user whom only a directory
// service knows and who has no HOME gets none.
std::optional<std::string> homeFolder();

// The passwd file is read only up to 16 MiB (a machine with a hundred thousand
// local users); a larger one tells no home.
inline constexpr std::int64_t maxPasswdBytes = std::int64_t{16} << 20;

// The home folder (the sixth field) of the first line of a passwd file's text
// whose user id (the third) is uid; none when no line has it, or its home is not
// an absolute path. Comment lines and the "+"/"-" lines of NIS compatibility are
// skipped. Time linear in the text's size; nothing is kept but the answer.
std::optional<std::string> passwdHome(std::string_view text, std::uint32_t uid);

// The same for the passwd file at path (a regular file of at most
// maxPasswdBytes); none when it cannot be read.
std::optional<std::string> passwdFileHome(const std::string& path, std::uint32_t uid);
#endif
