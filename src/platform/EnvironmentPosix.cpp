#include "platform/Environment.h"

#include "platform/File.h"

#include <unistd.h>

#include <cstdlib>
#include <string_view>

std::optional<std::string> environmentVariable(const std::string& name)
{
    if (const char* value = std::getenv(name.c_str()))
        return std::string(value);
    return std::nullopt;
}

namespace {

// A user id as the passwd file writes it: decimal digits alone, at most 2^32 - 1.
std::optional<std::uint32_t> parseUserId(std::string_view text)
{
    if (text.empty() || text.size() > 10)
        return std::nullopt;
    std::uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
    }
    if (value > UINT32_MAX)
        return std::nullopt;
    return static_cast<std::uint32_t>(value);
}

// The line's fields up to the sixth: name, password, uid, gid, comment, home.
// False for a line with fewer than six.
bool splitFields(std::string_view line, std::string_view (&fields)[6])
{
    for (std::size_t i = 0; i < 6; ++i) {
        std::size_t colon = line.find(':');
        if (colon == std::string_view::npos && i < 5)
            return false;
        fields[i] = line.substr(0, colon);
        line = colon == std::string_view::npos ? std::string_view{} : line.substr(colon + 1);
    }
    return true;
}

} // namespace

std::optional<std::string> passwdHome(std::string_view text, std::uint32_t uid)
{
    while (!text.empty()) {
        std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        // Comments, and the "+" and "-" lines of the old NIS compatibility,
        // which name no local user.
        if (line.empty() || line[0] == '#' || line[0] == '+' || line[0] == '-')
            continue;
        std::string_view fields[6];
        if (!splitFields(line, fields) || parseUserId(fields[2]) != uid)
            continue;
        // The first line of the user decides, as the C library's own reader does;
        // a home that is not an absolute path, or holds a NUL, tells nothing.
        std::string_view home = fields[5];
        if (home.empty() || home[0] != '/' || home.find('\0') != std::string_view::npos)
            return std::nullopt;
        return std::string(home);
    }
    return std::nullopt;
}

std::optional<std::string> passwdFileHome(const std::string& path, std::uint32_t uid)
{
    auto bytes = readRegularFile(path, maxPasswdBytes);
    if (!bytes)
        return std::nullopt;
    return passwdHome({reinterpret_cast<const char*>(bytes->data()), bytes->size()}, uid);
}

std::optional<std::string> homeFolder()
{
    if (auto home = environmentVariable("HOME"); home && !home->empty())
        return home;
    return passwdFileHome("/etc/passwd", static_cast<std::uint32_t>(getuid()));
}
