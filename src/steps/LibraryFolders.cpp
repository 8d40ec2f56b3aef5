#include "steps/LibraryFolders.h"

#include "base/Text.h"

#include <algorithm>
#include <optional>

namespace {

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

} // namespace

void forEachLibraryFolder(std::string_view text, const std::function<bool(std::string)>& use)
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

std::vector<std::string> parseLibraryFolders(std::string_view text)
{
    std::vector<std::string> folders;
    forEachLibraryFolder(text, [&](std::string folder) {
        folders.push_back(std::move(folder));
        return true;
    });
    return folders;
}
