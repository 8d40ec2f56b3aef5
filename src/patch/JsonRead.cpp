/*
 * Turns JSON text into a document tree and picks typed fields out of it. parseJson runs the
 * library's event reader into DomBuilder, which grows the tree through a stack of open containers
 * and stops at the depth limit or at a syntax error. Callers then look a member up with findMember
 * and pass the pointer, null or not, straight to a field reader or an expect function, so an
 * absent member needs no check of its own.
 */
#include "patch/JsonRead.h"

#include "base/Text.h"
#include "patch/Texts.h"

#include <limits>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace {

// Both integer kinds share one word, since the signed and unsigned split comes from the library
// and not from the JSON text. Null and binary values fall to the general word.
const char* kindName(Json::value_t kind)
{
    switch (kind) {
    case Json::value_t::string:
        return "строка";
    case Json::value_t::boolean:
        return "логическое значение";
    case Json::value_t::array:
        return "массив";
    case Json::value_t::object:
        return "объект";
    case Json::value_t::number_float:
        return "дробное число";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
        return "число";
    default:
        return "значение";
    }
}

std::unexpected<Error> wrongKind(const Json& value, std::string_view where, std::string_view wanted)
{
    return jsonWrongKind(value.type(), where, wanted);
}

// Builds the document from the reader's events. Members go to the end of their
// object as they come, and only an object that repeats a key is rebuilt once it
// ends: looking each key up as it comes would cost time quadratic in the members.
class DomBuilder {
public:
    explicit DomBuilder(Json& root)
        : root_(root)
    {
    }

    bool tooDeep() const { return tooDeep_; }
    const std::optional<Error>& syntaxError() const { return syntaxError_; }

    bool null() { return add(Json()); }
    bool boolean(bool value) { return add(Json(value)); }
    bool number_integer(Json::number_integer_t value) { return add(Json(value)); }
    bool number_unsigned(Json::number_unsigned_t value) { return add(Json(value)); }
    bool number_float(Json::number_float_t value, const std::string&) { return add(Json(value)); }
    bool string(std::string& value) { return add(Json(std::move(value))); }
    bool binary(Json::binary_t& value) { return add(Json::binary(std::move(value))); }
    bool start_object(std::size_t) { return open(Json::value_t::object); }
    bool start_array(std::size_t) { return open(Json::value_t::array); }
    bool key(std::string& key)
    {
        key_ = std::move(key);
        return true;
    }
    bool end_object()
    {
        // Inner objects end before outer ones, so the values moved here are already settled. The
        // rebuild changes the addresses of the members, which is harmless only because none of
        // them is still open.
        keepLastOfEachKey(*open_.back()->get_ptr<Json::object_t*>());
        open_.pop_back();
        return true;
    }
    bool end_array()
    {
        open_.pop_back();
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e)
    {
        syntaxError_ = jsonSyntaxError(e).error();
        // False stops the reader. parseJson learns the reason from the stored error, not from the
        // reader's return value.
        return false;
    }

private:
    // Places value where the document stands; the place it now has.
    Json* place(Json&& value)
    {
        // The stack is empty only for the document's outermost value, which replaces the root
        // itself.
        if (open_.empty()) {
            root_ = std::move(value);
            return &root_;
        }
        Json& parent = *open_.back();
        if (parent.is_array()) {
            auto& items = *parent.get_ptr<Json::array_t*>();
            items.push_back(std::move(value));
            return &items.back();
        }
        auto& members = *parent.get_ptr<Json::object_t*>();
        // The base vector's emplace_back is called on purpose: the ordered map's own insertion
        // searches the existing keys first, which is the quadratic cost avoided here. A repeated
        // key therefore stays in twice until end_object().
        members.Container::emplace_back(std::move(key_), std::move(value));
        return &members.back().second;
    }

    bool add(Json&& value)
    {
        place(std::move(value));
        return true;
    }

    bool open(Json::value_t kind)
    {
        // With 16 containers open a 17th is refused, while a plain value inside the 16th still
        // passes, because add() does not count.
        if (open_.size() >= static_cast<std::size_t>(maxJsonDepth)) {
            tooDeep_ = true;
            return false;
        }
        // Only the innermost open value grows, so the places of those around it hold.
        open_.push_back(place(Json(kind)));
        return true;
    }

    // A key repeated keeps its first place and takes its last value.
    static void keepLastOfEachKey(Json::object_t& members)
    {
        if (members.size() < 2)
            return;
        // The views point into the members' own keys, so members must not change while this set is
        // in use.
        std::unordered_set<std::string_view> keys;
        bool repeated = false;
        for (const auto& member : members)
            repeated = !keys.insert(member.first).second || repeated;
        if (!repeated)
            return;
        Json::object_t kept;
        // Maps each key to its position in kept; a position stays right when kept reallocates,
        // where a pointer would not. For a:1, b:2, a:3 the third member finds position 0 and the
        // result is a:3, b:2. The keys are copied into kept, not moved, because these views still
        // refer to the originals.
        std::unordered_map<std::string_view, std::size_t> at;
        for (auto& [key, value] : members) {
            auto [found, fresh] = at.try_emplace(key, kept.size());
            if (fresh)
                kept.Container::emplace_back(key, std::move(value));
            else
                kept.Container::operator[](found->second).second = std::move(value);
        }
        members = std::move(kept);
    }

    Json& root_;
    std::vector<Json*> open_; // the objects and arrays not yet ended, outermost first
    std::string key_;         // the key of the member whose value comes next
    bool tooDeep_ = false;
    std::optional<Error> syntaxError_;
};

} // namespace

std::unexpected<Error> jsonSyntaxError(const std::exception& e)
{
    std::string reason = e.what();
    // The library puts its exception name in brackets before the reason:
    // "[json.exception.parse_error.101] parse error" becomes "parse error". A text without that
    // prefix is kept whole.
    if (auto bracket = reason.find("] "); reason.starts_with("[json.exception") && bracket != std::string::npos)
        reason.erase(0, bracket + 2);
    return fail(jsonSyntax(reason));
}

std::unexpected<Error> jsonTooDeepError()
{
    return fail(jsonTooDeep(maxJsonDepth));
}

std::unexpected<Error> jsonWrongKind(Json::value_t kind, std::string_view where, std::string_view wanted)
{
    return fail(jsonKind(where, wanted, kindName(kind)));
}

std::unexpected<Error> jsonOutOfRange(std::string_view where)
{
    return fail(jsonNumberRange(where));
}

Result<Json> parseJson(std::span<const std::byte> text)
{
    const char* begin = reinterpret_cast<const char*>(text.data());
    // The reader parses without recursion, but copying, comparing or destroying a
    // value recurses once per level: a value nested deeper than any file of ours
    // goes is refused as soon as it is met.
    Json value;
    DomBuilder builder(value);
    // The result is ignored because both ways of stopping leave their mark in the builder, which
    // is asked next. Text left over after the value counts as a syntax error, as does empty text.
    Json::sax_parse(begin, begin + text.size(), &builder);
    if (builder.syntaxError())
        return std::unexpected(*builder.syntaxError());
    if (builder.tooDeep())
        return jsonTooDeepError();
    return value;
}

// The result points into object and holds only while object is neither changed nor destroyed.
const Json* findMember(const Json& object, std::string_view key)
{
    if (!object.is_object())
        return nullptr;
    // An inexact match is only remembered, since the exact key may still follow. Looking for
    // "size" among "Size", "SIZE" gives the latter, but a "size" anywhere wins.
    const Json* folded = nullptr;
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (it.key() == key)
            return &it.value();
        if (equalsIgnoringAsciiCase(it.key(), key))
            folded = &it.value();
    }
    return folded;
}

Result<> readInt64(const Json* value, std::string_view where, std::int64_t& out)
{
    if (!value || value->is_null())
        return {};
    // The library's integer test is also true for unsigned values, hence the second condition.
    // Parsed text gives negative numbers here and the others in the unsigned branch.
    if (value->is_number_integer() && !value->is_number_unsigned()) {
        out = value->get<std::int64_t>();
        return {};
    }
    if (value->is_number_unsigned()) {
        std::uint64_t u = value->get<std::uint64_t>();
        // 9223372036854775807 is the largest value accepted; one more is out of range. An integer
        // too large even for 64 unsigned bits reaches us as a floating-point value and ends as a
        // wrong kind below.
        if (u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            out = static_cast<std::int64_t>(u);
            return {};
        }
        return jsonOutOfRange(where);
    }
    return wrongKind(*value, where, "целое число");
}

Result<> readText(const Json* value, std::string_view where, std::string& out)
{
    if (!value || value->is_null())
        return {};
    if (!value->is_string())
        return wrongKind(*value, where, "строка");
    out = value->get_ref<const std::string&>();
    return {};
}

// Three outcomes: true means value may be dereferenced and walked, false means absent or null and
// the caller skips it, and any other kind is an error.
Result<bool> expectObject(const Json* value, std::string_view where)
{
    if (!value || value->is_null())
        return false;
    if (!value->is_object())
        return wrongKind(*value, where, "объект");
    return true;
}

// Same three outcomes as expectObject, with an array wanted.
Result<bool> expectArray(const Json* value, std::string_view where)
{
    if (!value || value->is_null())
        return false;
    if (!value->is_array())
        return wrongKind(*value, where, "массив");
    return true;
}
