#include "steps/FindGame.h"

#include "base/Text.h"
#include "patch/JsonRead.h"
#include "platform/File.h"
#include "platform/Path.h"

#include <algorithm>
#include <atomic>
#include <functional>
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
        // A file saved by an editor may begin with a byte order mark: no part of any token.
        if (text_.starts_with("\xEF\xBB\xBF"))
            at_ = 3;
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

// Reads past the rest of an object whose opening brace has been read, keeping
// nothing: only a count of the braces still open.
void skipObject(VdfLexer& lexer)
{
    for (std::size_t open = 1; open > 0;) {
        VdfToken token = lexer.next();
        if (token.kind == VdfToken::end)
            return;
        if (token.kind == VdfToken::open)
            ++open;
        if (token.kind == VdfToken::close)
            --open;
    }
}

// One member of the object being read: a key with a text, or a key whose object
// comes next from the lexer; or the object's closing brace, or the end of the text.
struct VdfMember {
    enum Kind { text, object, endOfObject, endOfText } kind = endOfText;
    std::string key;
    std::string value; // for text
};

VdfMember nextMember(VdfLexer& lexer)
{
    for (;;) {
        VdfToken key = lexer.next();
        if (key.kind == VdfToken::end)
            return {};
        if (key.kind == VdfToken::close)
            return {VdfMember::endOfObject, {}, {}};
        if (key.kind == VdfToken::open) { // an object without a key: nothing to name it by
            skipObject(lexer);
            continue;
        }
        VdfToken value = lexer.next();
        switch (value.kind) {
        case VdfToken::text: return {VdfMember::text, std::move(key.value), std::move(value.value)};
        case VdfToken::open: return {VdfMember::object, std::move(key.value), {}};
        case VdfToken::close: return {VdfMember::endOfObject, {}, {}}; // a key without a value ends the object
        case VdfToken::end: return {};
        }
        return {};
    }
}

bool endsObject(const VdfMember& member)
{
    return member.kind == VdfMember::endOfObject || member.kind == VdfMember::endOfText;
}

bool isLibraryNumber(std::string_view key)
{
    return !key.empty() && std::ranges::all_of(key, [](char c) { return c >= '0' && c <= '9'; });
}

// `use` takes each library folder as soon as it is read and tells whether to read on.
using LibraryUse = std::function<bool(std::string)>;

// The first non-empty "path" text of one library's object, read to its end.
// False when `use` asked to read no further.
bool readLibrary(VdfLexer& lexer, const LibraryUse& use)
{
    bool found = false;
    for (VdfMember member = nextMember(lexer); !endsObject(member); member = nextMember(lexer)) {
        if (member.kind == VdfMember::object) {
            skipObject(lexer);
        } else if (!found && equalsIgnoringAsciiCase(member.key, "path") && !member.value.empty()) {
            if (!use(std::move(member.value)))
                return false;
            found = true;
        }
    }
    return true;
}

// The libraries of a "libraryfolders" object, read to its end: a numbered text in
// the old layout, a numbered object in the new one.
bool readLibraries(VdfLexer& lexer, const LibraryUse& use)
{
    for (VdfMember member = nextMember(lexer); !endsObject(member); member = nextMember(lexer)) {
        bool numbered = isLibraryNumber(member.key);
        if (member.kind == VdfMember::object && numbered) {
            if (!readLibrary(lexer, use))
                return false;
        } else if (member.kind == VdfMember::object) {
            skipObject(lexer);
        } else if (numbered && !member.value.empty() && !use(std::move(member.value))) {
            return false;
        }
    }
    return true;
}

// Hands each library folder that text lists to `use`, in the file's order. The
// reader keeps one token at a time and a count of open braces, so its memory
// does not grow with the number of objects in the text.
void forEachLibraryFolder(std::string_view text, const LibraryUse& use)
{
    VdfLexer lexer(text);
    for (VdfMember member = nextMember(lexer); member.kind != VdfMember::endOfText; member = nextMember(lexer)) {
        // A stray closing brace at the top ends nothing: reading goes on after it.
        if (member.kind != VdfMember::object)
            continue;
        if (!equalsIgnoringAsciiCase(member.key, "libraryfolders"))
            skipObject(lexer);
        else if (!readLibraries(lexer, use))
            return;
    }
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

// A path the search may visit: absolute (a relative one would depend on the
// current folder) and free of NUL, which the system calls take for the path's
// end, so that they would look at another folder than the one named.
bool isUsable(std::string_view path)
{
    return isAbsolute(path) && path.find('\0') == std::string_view::npos;
}

// The content of a store file; none when it is missing, unreadable, not a regular
// file (a pipe, a device, a link) or larger than maxStoreFileBytes.
std::optional<std::vector<std::byte>> readStoreFile(const std::string& path)
{
    auto content = readRegularFile(path, maxStoreFileBytes);
    if (!content)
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

// The folders called `name` in parent. Windows' file systems ignore letter case,
// so there it is the one path; on Linux every folder whose name equals it
// ignoring ASCII letter case, by name, since older Steam for Linux wrote
// "SteamApps" and the client still opens such libraries.
std::vector<std::string> foldersNamed(const std::string& parent, std::string_view name)
{
    if constexpr (nativePathStyle == PathStyle::windows) {
        return {joinPath(parent, name)};
    } else {
        std::vector<std::string> found;
        for (const std::string& entry : sortedNames(parent, true)) {
            if (equalsIgnoringAsciiCase(entry, name))
                found.push_back(joinPath(parent, entry));
        }
        return found;
    }
}

// One search: the game folders found so far, each once, and the libraries
// searched. Every step first looks at the stop flag.
class Search {
public:
    explicit Search(const std::atomic<bool>* stop)
        : stop_(stop)
    {
    }

    void offer(const std::string& folder)
    {
        if (!isUsable(folder) || stopped())
            return;
        std::string exe = joinPath(folder, gameExeName);
        if (!fileExists(exe) || !fileExists(joinPath(folder, markerArchiveName)))
            return;
        if (seen_.insert(folderIdentity(folder)).second)
            exes_.push_back(std::move(exe));
    }

    void searchSteam(const std::vector<std::string>& roots)
    {
        for (const std::string& root : roots) {
            if (!isUsable(root))
                continue;
            // The root is a library itself; the file lists it again in the new layout.
            searchLibrary(root);
            for (const std::string& steamapps : foldersNamed(root, "steamapps")) {
                if (stopped())
                    return;
                auto vdf = readStoreFile(joinPath(steamapps, "libraryfolders.vdf"));
                if (!vdf)
                    continue;
                std::string_view text(reinterpret_cast<const char*>(vdf->data()), vdf->size());
                std::size_t listed = 0;
                forEachLibraryFolder(text, [&](std::string library) {
                    searchLibrary(library);
                    return ++listed < maxSteamLibraries && !stopped();
                });
            }
        }
    }

    void searchEpic(const std::vector<std::string>& manifestFolders)
    {
        for (const std::string& folder : manifestFolders) {
            for (const std::string& name : sortedNames(folder, false)) {
                if (stopped())
                    return;
                if (!endsWithIgnoringAsciiCase(name, ".item"))
                    continue;
                if (auto manifest = readStoreFile(joinPath(folder, name))) {
                    if (auto location = epicInstallLocation(*manifest))
                        offer(*location);
                }
            }
        }
    }

    std::vector<std::string> take() { return std::move(exes_); }

private:
    bool stopped() const { return stop_ && stop_->load(std::memory_order_relaxed); }

    // The games of one Steam library, the folders of its steamapps/common; a
    // library reached before (through a link, say) is passed over.
    void searchLibrary(const std::string& library)
    {
        if (!isUsable(library))
            return;
        for (const std::string& steamapps : foldersNamed(library, "steamapps")) {
            for (const std::string& common : foldersNamed(steamapps, "common")) {
                if (stopped() || !librariesSeen_.insert(folderIdentity(common)).second)
                    continue;
                for (const std::string& name : sortedNames(common, true))
                    offer(joinPath(common, name));
            }
        }
    }

    const std::atomic<bool>* stop_;
    std::set<std::string> seen_;
    std::set<std::string> librariesSeen_;
    std::vector<std::string> exes_;
};

// Takes the member InstallLocation of a JSON object from the parser's events,
// keeping nothing else: memory stays that of one token however many values the
// text holds. Like findMember, the exact key counts first, else the last one
// that equals it ignoring letter case.
class InstallLocationReader : public nlohmann::json_sax<Json> {
public:
    std::optional<std::string> location() const
    {
        const std::optional<std::string>& chosen = exact_ ? exact_ : similar_;
        if (!topIsObject_ || !chosen || chosen->empty())
            return std::nullopt;
        return chosen;
    }

    bool null() override { return member(nullptr); }
    bool boolean(bool) override { return member(nullptr); }
    bool number_integer(number_integer_t) override { return member(nullptr); }
    bool number_unsigned(number_unsigned_t) override { return member(nullptr); }
    bool number_float(number_float_t, const string_t&) override { return member(nullptr); }
    bool string(string_t& text) override { return member(&text); }
    bool binary(binary_t&) override { return member(nullptr); }
    bool start_object(std::size_t) override
    {
        if (depth_ == 0)
            topIsObject_ = true;
        member(nullptr);
        ++depth_;
        return true;
    }
    bool start_array(std::size_t) override
    {
        member(nullptr);
        ++depth_;
        return true;
    }
    bool end_object() override { return leave(); }
    bool end_array() override { return leave(); }
    bool key(string_t& name) override
    {
        if (depth_ == 1)
            key_ = name;
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

private:
    // A value has begun; when it is a member of the top object named like
    // InstallLocation, its text (empty text when it is not text) is kept.
    bool member(const std::string* text)
    {
        if (depth_ != 1)
            return true;
        if (key_ == "InstallLocation")
            exact_ = text ? *text : std::string();
        else if (equalsIgnoringAsciiCase(key_, "InstallLocation"))
            similar_ = text ? *text : std::string();
        return true;
    }

    bool leave()
    {
        --depth_;
        return true;
    }

    std::size_t depth_ = 0;
    bool topIsObject_ = false;
    std::string key_;
    std::optional<std::string> exact_;
    std::optional<std::string> similar_;
};

std::string joinAll(std::string path, std::initializer_list<std::string_view> elements, PathStyle style)
{
    for (std::string_view element : elements)
        path = joinPath(path, element, style);
    return path;
}

} // namespace

std::vector<std::string> parseLibraryFolders(std::string_view text)
{
    std::vector<std::string> folders;
    forEachLibraryFolder(text, [&](std::string folder) {
        folders.push_back(std::move(folder));
        return true;
    });
    return folders;
}

std::optional<std::string> epicInstallLocation(std::span<const std::byte> text)
{
    InstallLocationReader reader;
    auto begin = reinterpret_cast<const char*>(text.data());
    if (!Json::sax_parse(begin, begin + text.size(), &reader))
        return std::nullopt;
    return reader.location();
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

std::vector<std::string> findGameIn(const StoreLocations& where, const std::atomic<bool>* stop)
{
    Search search(stop);
    search.searchSteam(where.steamRoots);
    for (const std::string& folder : where.gameFolders)
        search.offer(folder);
    search.searchEpic(where.epicManifestFolders);
    return search.take();
}

Result<std::vector<std::string>> findGame(const std::atomic<bool>* stop)
{
    return catchAll([stop]() -> Result<std::vector<std::string>> {
        return withoutDriveErrorBoxes([stop] { return findGameIn(storeLocations(), stop); });
    });
}

std::string dialogStartFolder(const std::string& chosenExe, const std::function<std::vector<std::string>()>& find)
{
    if (!chosenExe.empty())
        return dirPart(chosenExe);
    std::vector<std::string> found = find();
    return found.empty() ? std::string() : dirPart(found.front());
}
