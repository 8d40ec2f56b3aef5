#include "steps/FindGame.h"

#include "patch/JsonRead.h"
#include "platform/File.h"
#include "platform/Path.h"

#include <algorithm>
#include <set>

namespace {

// --- libraryfolders.vdf -------------------------------------------------------

struct VdfToken {
    enum Kind { open, close, text, end } kind = end;
    std::string value;
};

class VdfLexer {
public:
    explicit VdfLexer(std::string_view text)
        : text_(text)
    {
    }

    VdfToken next()
    {
        while (skipBlanksAndComments()) {
            char c = text_[at_];
            if (c == '{') {
                ++at_;
                return {VdfToken::open, {}};
            }
            if (c == '}') {
                ++at_;
                return {VdfToken::close, {}};
            }
            if (c == '"') {
                ++at_;
                if (auto quoted = readQuoted())
                    return {VdfToken::text, std::move(*quoted)};
                return {}; // an unterminated quote: the text ends there
            }
            std::string bare = readBare();
            // A condition such as [$WIN32] qualifies the value before it; it is not one.
            if (bare.size() >= 2 && bare.front() == '[' && bare.back() == ']')
                continue;
            return {VdfToken::text, std::move(bare)};
        }
        return {};
    }

private:
    static bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }

    // Moves to the next token; false at the end of the text.
    bool skipBlanksAndComments()
    {
        while (at_ < text_.size()) {
            if (isBlank(text_[at_])) {
                ++at_;
            } else if (text_.substr(at_, 2) == "//") {
                while (at_ < text_.size() && text_[at_] != '\n')
                    ++at_;
            } else {
                return true;
            }
        }
        return false;
    }

    std::optional<std::string> readQuoted()
    {
        std::string out;
        while (at_ < text_.size()) {
            char c = text_[at_++];
            if (c == '"')
                return out;
            if (c != '\\' || at_ == text_.size()) {
                out += c;
                continue;
            }
            char escaped = text_[at_++];
            switch (escaped) {
            case '\\': out += '\\'; break;
            case '"': out += '"'; break;
            case 'n': out += '\n'; break;
            case 't': out += '\t'; break;
            default: // a lone backslash, as in a path written unescaped
                out += '\\';
                out += escaped;
            }
        }
        return std::nullopt;
    }

    std::string readBare()
    {
        std::size_t start = at_;
        while (at_ < text_.size() && !isBlank(text_[at_]) && text_[at_] != '{' && text_[at_] != '}' &&
               text_[at_] != '"')
            ++at_;
        return std::string(text_.substr(start, at_ - start));
    }

    std::string_view text_;
    std::size_t at_ = 0;
};

struct VdfNode {
    std::string key;
    std::string value;            // when not an object
    std::vector<VdfNode> members; // when an object
    bool isObject = false;
};

// Objects nested deeper than this are read past, not kept: the file needs three
// levels, and a hostile one must not run the stack out.
constexpr int maxVdfDepth = 32;

// Reads past the rest of an object whose opening brace has been read.
void skipObject(VdfLexer& lexer)
{
    for (int open = 1; open > 0;) {
        VdfToken token = lexer.next();
        if (token.kind == VdfToken::end)
            return;
        if (token.kind == VdfToken::open)
            ++open;
        if (token.kind == VdfToken::close)
            --open;
    }
}

// Reads members up to the closing brace of the object (or the end of the text).
// `closed` tells whether a closing brace ended it.
std::vector<VdfNode> readMembers(VdfLexer& lexer, int depth, bool& closed)
{
    std::vector<VdfNode> members;
    closed = false;
    for (;;) {
        VdfToken key = lexer.next();
        if (key.kind == VdfToken::end)
            return members;
        if (key.kind == VdfToken::close) {
            closed = true;
            return members;
        }
        if (key.kind == VdfToken::open) { // an object without a key: nothing to name it by
            skipObject(lexer);
            continue;
        }
        VdfNode node;
        node.key = std::move(key.value);
        VdfToken value = lexer.next();
        if (value.kind == VdfToken::text) {
            node.value = std::move(value.value);
        } else if (value.kind == VdfToken::open) {
            node.isObject = true;
            if (depth >= maxVdfDepth) {
                skipObject(lexer);
            } else {
                bool inner = false;
                node.members = readMembers(lexer, depth + 1, inner);
            }
        } else {
            if (value.kind == VdfToken::close)
                closed = true;
            members.push_back(std::move(node));
            return members;
        }
        members.push_back(std::move(node));
    }
}

bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b)
{
    return std::ranges::equal(a, b, [](char x, char y) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
        return lower(x) == lower(y);
    });
}

bool isLibraryNumber(std::string_view key)
{
    return !key.empty() && std::ranges::all_of(key, [](char c) { return c >= '0' && c <= '9'; });
}

// --- the search ---------------------------------------------------------------

bool isAbsolute(std::string_view path)
{
    if constexpr (nativePathStyle == PathStyle::windows) {
        auto separator = [](char c) { return c == '\\' || c == '/'; };
        bool drive = path.size() >= 3 && ((path[0] >= 'a' && path[0] <= 'z') || (path[0] >= 'A' && path[0] <= 'Z')) &&
                     path[1] == ':' && separator(path[2]);
        bool share = path.size() >= 3 && separator(path[0]) && separator(path[1]);
        return drive || share;
    } else {
        return path.starts_with('/');
    }
}

// The content of a small store file; none when it is missing, unreadable or too large.
std::optional<std::vector<std::byte>> readStoreFile(const std::string& path)
{
    std::int64_t size = fileSize(path);
    if (size < 0 || size > maxStoreFileBytes)
        return std::nullopt;
    auto content = readWholeFile(path);
    if (!content || static_cast<std::int64_t>(content->size()) > maxStoreFileBytes)
        return std::nullopt;
    return std::move(*content);
}

std::vector<std::string> sortedNames(const std::string& folder, bool folders)
{
    std::vector<std::string> names;
    for (FolderEntry& entry : listFolder(folder)) {
        if (entry.isFolder == folders)
            names.push_back(std::move(entry.name));
    }
    std::ranges::sort(names);
    return names;
}

bool endsWithIgnoringAsciiCase(std::string_view text, std::string_view tail)
{
    return text.size() >= tail.size() && equalsIgnoringAsciiCase(text.substr(text.size() - tail.size()), tail);
}

// The game folders found so far, each once.
class Findings {
public:
    void offer(const std::string& folder)
    {
        if (!isAbsolute(folder))
            return;
        std::string exe = joinPath(folder, gameExeName);
        if (!fileExists(exe) || !fileExists(joinPath(folder, markerArchiveName)))
            return;
        if (seen_.insert(folderIdentity(folder)).second)
            exes_.push_back(std::move(exe));
    }

    std::vector<std::string> take() { return std::move(exes_); }

private:
    std::set<std::string> seen_;
    std::vector<std::string> exes_;
};

void searchSteam(const std::vector<std::string>& roots, Findings& findings)
{
    std::set<std::string> librariesSeen;
    for (const std::string& root : roots) {
        if (!isAbsolute(root))
            continue;
        // The root is a library itself; the file lists it again in the new layout.
        std::vector<std::string> libraries{root};
        if (auto vdf = readStoreFile(joinPath(joinPath(root, "steamapps"), "libraryfolders.vdf"))) {
            std::string_view text(reinterpret_cast<const char*>(vdf->data()), vdf->size());
            std::ranges::move(parseLibraryFolders(text), std::back_inserter(libraries));
        }
        for (const std::string& library : libraries) {
            if (!isAbsolute(library) || !librariesSeen.insert(folderIdentity(library)).second)
                continue;
            std::string common = joinPath(joinPath(library, "steamapps"), "common");
            for (const std::string& name : sortedNames(common, true))
                findings.offer(joinPath(common, name));
        }
    }
}

void searchEpic(const std::vector<std::string>& manifestFolders, Findings& findings)
{
    for (const std::string& folder : manifestFolders) {
        for (const std::string& name : sortedNames(folder, false)) {
            if (!endsWithIgnoringAsciiCase(name, ".item"))
                continue;
            if (auto manifest = readStoreFile(joinPath(folder, name))) {
                if (auto location = epicInstallLocation(*manifest))
                    findings.offer(*location);
            }
        }
    }
}

std::string joinAll(std::string path, std::initializer_list<std::string_view> elements, PathStyle style)
{
    for (std::string_view element : elements)
        path = joinPath(path, element, style);
    return path;
}

} // namespace

std::vector<std::string> parseLibraryFolders(std::string_view text)
{
    VdfLexer lexer(text);
    std::vector<VdfNode> top;
    // A stray closing brace at the top ends nothing: reading goes on after it.
    for (;;) {
        bool closed = false;
        std::ranges::move(readMembers(lexer, 1, closed), std::back_inserter(top));
        if (!closed)
            break;
    }

    std::vector<std::string> folders;
    for (const VdfNode& root : top) {
        if (!root.isObject || !equalsIgnoringAsciiCase(root.key, "libraryfolders"))
            continue;
        for (const VdfNode& library : root.members) {
            if (!isLibraryNumber(library.key))
                continue;
            if (!library.isObject) {
                if (!library.value.empty())
                    folders.push_back(library.value);
                continue;
            }
            for (const VdfNode& member : library.members) {
                if (!member.isObject && equalsIgnoringAsciiCase(member.key, "path") && !member.value.empty()) {
                    folders.push_back(member.value);
                    break;
                }
            }
        }
    }
    return folders;
}

std::optional<std::string> epicInstallLocation(std::span<const std::byte> text)
{
    auto json = parseJson(text);
    if (!json || !json->is_object())
        return std::nullopt;
    const Json* location = findMember(*json, "InstallLocation");
    if (!location || !location->is_string())
        return std::nullopt;
    std::string path = location->get<std::string>();
    if (path.empty())
        return std::nullopt;
    return path;
}

StoreLocations windowsStoreLocations(const RegistryReader& registry, const std::optional<std::string>& programData)
{
    StoreLocations where;
    if (auto steam = registry.text(RegistryRoot::currentUser, "Software\\Valve\\Steam", "SteamPath"))
        where.steamRoots.push_back(cleanPath(*steam, PathStyle::windows));
    if (auto steam = registry.text(RegistryRoot::localMachine, "SOFTWARE\\WOW6432Node\\Valve\\Steam", "InstallPath"))
        where.steamRoots.push_back(cleanPath(*steam, PathStyle::windows));

    const std::string gogGames = "SOFTWARE\\WOW6432Node\\GOG.com\\Games";
    for (const std::string& game : registry.subkeys(RegistryRoot::localMachine, gogGames)) {
        if (auto path = registry.text(RegistryRoot::localMachine, gogGames + "\\" + game, "path"))
            where.gameFolders.push_back(cleanPath(*path, PathStyle::windows));
    }

    if (programData && !programData->empty()) {
        where.epicManifestFolders.push_back(
            joinAll(*programData, {"Epic", "EpicGamesLauncher", "Data", "Manifests"}, PathStyle::windows));
    }
    return where;
}

StoreLocations protonStoreLocations(const std::string& home)
{
    StoreLocations where;
    where.steamRoots.push_back(joinAll(home, {".steam", "steam"}, PathStyle::posix));
    where.steamRoots.push_back(joinAll(home, {".local", "share", "Steam"}, PathStyle::posix));
    return where;
}

std::vector<std::string> findGameIn(const StoreLocations& where)
{
    Findings findings;
    searchSteam(where.steamRoots, findings);
    for (const std::string& folder : where.gameFolders)
        findings.offer(folder);
    searchEpic(where.epicManifestFolders, findings);
    return findings.take();
}

Result<std::vector<std::string>> findGame()
{
    return catchAll([]() -> Result<std::vector<std::string>> { return findGameIn(storeLocations()); });
}

std::string dialogStartFolder(const std::string& chosenExe, const std::function<std::vector<std::string>()>& find)
{
    if (!chosenExe.empty())
        return dirPart(chosenExe);
    std::vector<std::string> found = find();
    return found.empty() ? std::string() : dirPart(found.front());
}
