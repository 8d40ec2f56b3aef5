#include "patch/UninstallRecord.h"

#include "patch/JsonRead.h"
#include "patch/JsonWrite.h"

#include <charconv>
#include <string_view>

namespace {

void appendInt(std::string& out, std::int64_t value)
{
    char digits[24];
    auto [end, ec] = std::to_chars(digits, digits + sizeof digits, value);
    out.append(digits, end);
}

// A line break and the indentation of nesting level `level`.
void newLine(std::string& out, int level)
{
    out += '\n';
    out.append(static_cast<std::size_t>(level), ' ');
}

void appendRuns(std::string& out, const std::vector<run>& runs, int level)
{
    if (runs.empty()) {
        out += "[]";
        return;
    }
    out += '[';
    for (std::size_t i = 0; i < runs.size(); ++i) {
        if (i > 0)
            out += ',';
        newLine(out, level + 1);
        out += '{';
        newLine(out, level + 2);
        out += "\"o\": ";
        appendInt(out, runs[i].Off);
        out += ',';
        newLine(out, level + 2);
        out += "\"l\": ";
        appendInt(out, runs[i].Len);
        newLine(out, level + 1);
        out += '}';
    }
    newLine(out, level);
    out += ']';
}

void appendValue(std::string& out, const std::string& text, int)
{
    appendJsonString(out, text);
}

void appendValue(std::string& out, const std::vector<run>& runs, int level)
{
    appendRuns(out, runs, level);
}

// An object whose members are the map's entries; std::map already holds its keys
// in ascending byte order, which is the order the record is written in.
template <class Value>
void appendMap(std::string& out, const std::map<std::string, Value>& map, int level)
{
    if (map.empty()) {
        out += "{}";
        return;
    }
    out += '{';
    bool first = true;
    for (const auto& [key, value] : map) {
        if (!first)
            out += ',';
        first = false;
        newLine(out, level + 1);
        appendJsonString(out, key);
        out += ": ";
        appendValue(out, value, level + 1);
    }
    newLine(out, level);
    out += '}';
}

// Where an error points: the map's member name and, for a map value, its key.
std::string memberAt(std::string_view map, const std::string& key)
{
    return std::string(map) + "[\"" + key + "\"]";
}

Result<> readRuns(const Json& value, const std::string& where, std::vector<run>& out)
{
    if (!TRY(expectArray(&value, where)))
        return {};
    for (std::size_t i = 0; i < value.size(); ++i) {
        const std::string at = where + "[" + std::to_string(i) + "]";
        run r;
        if (TRY(expectObject(&value[i], at))) {
            TRY(readInt64(findMember(value[i], "o"), at + ".o", r.Off));
            TRY(readInt64(findMember(value[i], "l"), at + ".l", r.Len));
        }
        out.push_back(r);
    }
    return {};
}

Result<> readTextMap(const Json* value, std::string_view where, std::map<std::string, std::string>& out)
{
    if (!TRY(expectObject(value, where)))
        return {};
    for (auto it = value->begin(); it != value->end(); ++it)
        TRY(readText(&it.value(), memberAt(where, it.key()), out[it.key()]));
    return {};
}

} // namespace

std::string writeUninstallRecord(const uninstallData& record)
{
    std::string out = "{";
    newLine(out, 1);
    out += "\"game_dir\": ";
    appendJsonString(out, record.GameDir);
    out += ',';
    newLine(out, 1);
    out += "\"runs\": ";
    appendMap(out, record.Runs, 1);
    out += ',';
    newLine(out, 1);
    out += "\"full\": ";
    appendMap(out, record.Full, 1);
    out += ',';
    newLine(out, 1);
    out += "\"sha\": ";
    appendMap(out, record.Sha, 1);
    newLine(out, 0);
    out += '}';
    return out;
}

Result<uninstallData> parseUninstallRecord(std::span<const std::byte> text)
{
    Json root = TRY(parseJson(text));

    uninstallData record;
    if (!TRY(expectObject(&root, "uninstall.json")))
        return record;
    TRY(readText(findMember(root, "game_dir"), "game_dir", record.GameDir));
    const Json* runs = findMember(root, "runs");
    if (TRY(expectObject(runs, "runs")))
        for (auto it = runs->begin(); it != runs->end(); ++it)
            TRY(readRuns(it.value(), memberAt("runs", it.key()), record.Runs[it.key()]));
    TRY(readTextMap(findMember(root, "full"), "full", record.Full));
    TRY(readTextMap(findMember(root, "sha"), "sha", record.Sha));
    return record;
}
