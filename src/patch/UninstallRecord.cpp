#include "patch/UninstallRecord.h"

#include "base/Text.h"
#include "patch/JsonRead.h"
#include "patch/JsonWrite.h"

#include <charconv>
#include <deque>
#include <limits>
#include <optional>
#include <string_view>
#include <unordered_map>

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

// The reading is done on the JSON reader's events, straight into the record: a
// document of the whole text would take many times the text's size and time for
// records whose runs lists run to millions. It keeps the rules of the field
// readers (JsonRead.h) as they apply to a parsed document:
// - a key repeated in one object keeps its first place and takes its last value;
// - a field takes the member of its exact name, else the last member, by first
//   place, whose name equals it ignoring letter case; other members are read past
//   whatever they hold;
// - of the errors of the values that the fields take, the first in the order of
//   the fields ("game_dir", "runs", "full", "sha"), and within a map in the order
//   of its members, is the one reported.

// A field's candidates in one object: every distinct key that names the field
// ignoring case, by first place, each with the value its last appearance gave.
template <class Value>
class Candidates {
public:
    explicit Candidates(std::string_view field)
        : field_(field)
    {
    }

    bool names(std::string_view key) const { return equalsIgnoringAsciiCase(key, field_); }

    // The value of a member with this key, made empty again if the key came before.
    Value& fresh(std::string_view key)
    {
        for (auto& [known, value] : keys_) {
            if (known == key)
                return value = Value();
        }
        return keys_.emplace_back(std::string(key), Value()).second;
    }

    // The member that the field takes; nullptr when there is none.
    Value* chosen()
    {
        Value* folded = nullptr;
        for (auto& [key, value] : keys_) {
            if (key == field_)
                return &value;
            folded = &value;
        }
        return folded;
    }

private:
    std::string_view field_;
    std::deque<std::pair<std::string, Value>> keys_; // a deque: a value keeps its place as keys come
};

struct TextValue {
    std::string text;
    std::optional<Error> error;
};

struct RunsValue {
    std::vector<run> runs;
    std::optional<Error> error; // the first, by place
};

// A map ("runs", "full", "sha"): its members by first place, each with its last
// value, and its own error when it is no object.
template <class Value>
struct MapValue {
    using Member = std::pair<std::string, Value>;
    const char* field = "";
    std::deque<Member> members; // a deque: a member keeps its place as others come
    std::unordered_map<std::string_view, std::size_t> at;
    std::optional<Error> error;

    Member& fresh(std::string key)
    {
        auto found = at.find(key);
        if (found != at.end()) {
            members[found->second].second = Value();
            return members[found->second];
        }
        Member& added = members.emplace_back(std::move(key), Value());
        at.emplace(added.first, members.size() - 1);
        return added;
    }
};

using RunsMember = MapValue<RunsValue>::Member;
using TextMember = MapValue<TextValue>::Member;

// "o" or "l" of one run: only the key in lower and in upper case name it.
struct RunPart {
    struct Value {
        bool given = false;
        std::int64_t number = 0;
        std::optional<Error> error;
    };
    Value exact;
    Value folded;

    const Value& chosen() const { return exact.given ? exact : folded; }
};

// What the value that comes next is, by where the reading stands.
enum class Slot {
    ignored,  // read past
    root,     // the whole text
    gameDir,  // a "game_dir" candidate
    runsMap,  // a "runs" candidate
    textMap,  // a "full" or "sha" candidate
    runsList, // a member of "runs"
    runsItem, // an element of a runs list
    runPart,  // "o" or "l" of a run
    text,     // a member of "full" or "sha"
};

class RecordReader {
public:
    bool null() { return value(Json::value_t::null); }
    bool boolean(bool) { return value(Json::value_t::boolean); }
    bool number_integer(Json::number_integer_t n) { return value(Json::value_t::number_integer, n); }
    bool number_unsigned(Json::number_unsigned_t n)
    {
        if (n > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return value(Json::value_t::number_unsigned, 0, true);
        return value(Json::value_t::number_unsigned, static_cast<std::int64_t>(n));
    }
    bool number_float(Json::number_float_t, const std::string&) { return value(Json::value_t::number_float); }
    bool string(std::string& text)
    {
        text_ = &text;
        return value(Json::value_t::string);
    }
    bool binary(Json::binary_t&) { return value(Json::value_t::binary); }
    bool start_object(std::size_t) { return value(Json::value_t::object); }
    bool start_array(std::size_t) { return value(Json::value_t::array); }
    bool key(std::string& key);
    bool end_object();
    bool end_array()
    {
        open_.pop_back();
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e)
    {
        syntaxError_ = jsonSyntaxError(e).error();
        return false;
    }

    // The record, or the first error by the order of the fields.
    Result<uninstallData> finish();

private:
    // An object or array being read: what it is and what it fills.
    struct Open {
        Slot what;
        void* target = nullptr;
        std::size_t items = 0; // elements so far, of a runs list
    };

    bool value(Json::value_t kind, std::int64_t number = 0, bool outOfRange = false);
    Slot slotOfNext() const;
    Slot take(Json::value_t kind, std::int64_t number, bool outOfRange);
    std::string itemWhere() const;

    std::vector<Open> open_;
    Slot slot_ = Slot::ignored; // for the value of the member whose key came last
    void* target_ = nullptr;    // what that value fills
    std::string* text_ = nullptr;
    bool tooDeep_ = false;
    std::optional<Error> syntaxError_;

    bool isObject_ = false;
    std::optional<Error> rootError_;
    Candidates<TextValue> gameDir_{"game_dir"};
    Candidates<MapValue<RunsValue>> runs_{"runs"};
    Candidates<MapValue<TextValue>> full_{"full"};
    Candidates<MapValue<TextValue>> sha_{"sha"};
    // The run being read (runs never hold one another) and where it sits.
    RunPart o_, l_;
    RunsMember* list_ = nullptr;
    std::size_t index_ = 0;
    const char* partName_ = ""; // ".o" or ".l": the part being read
};

// A text value: null leaves it empty; anything but a string is an error at where().
template <class Where>
void readTextValue(TextValue& out, Json::value_t kind, std::string* text, const Where& where)
{
    if (kind == Json::value_t::string)
        out.text = std::move(*text);
    else if (kind != Json::value_t::null)
        out.error = jsonWrongKind(kind, where(), "строка").error();
}

void keepFirst(std::optional<Error>& first, const Error& error)
{
    if (!first)
        first = error;
}

bool RecordReader::key(std::string& key)
{
    Open& in = open_.back();
    slot_ = Slot::ignored;
    switch (in.what) {
    case Slot::root:
        if (gameDir_.names(key)) {
            slot_ = Slot::gameDir;
            target_ = &gameDir_.fresh(key);
        } else if (runs_.names(key)) {
            slot_ = Slot::runsMap;
            target_ = &runs_.fresh(key);
        } else if (full_.names(key) || sha_.names(key)) {
            bool full = full_.names(key);
            auto& map = full ? full_.fresh(key) : sha_.fresh(key);
            map.field = full ? "full" : "sha";
            slot_ = Slot::textMap;
            target_ = &map;
        }
        break;
    case Slot::runsMap:
        slot_ = Slot::runsList;
        target_ = &static_cast<MapValue<RunsValue>*>(in.target)->fresh(std::move(key));
        break;
    case Slot::textMap:
        slot_ = Slot::text;
        target_ = &static_cast<MapValue<TextValue>*>(in.target)->fresh(std::move(key));
        break;
    case Slot::runsItem:
        if (key == "o" || key == "O" || key == "l" || key == "L") {
            bool isO = key == "o" || key == "O";
            RunPart& part = isO ? o_ : l_;
            RunPart::Value& given = key == "o" || key == "l" ? part.exact : part.folded;
            given = RunPart::Value{true, 0, std::nullopt};
            partName_ = isO ? ".o" : ".l";
            slot_ = Slot::runPart;
            target_ = &given;
        }
        break;
    default:
        break;
    }
    return true;
}

std::string RecordReader::itemWhere() const
{
    return memberAt("runs", list_->first) + "[" + std::to_string(index_) + "]";
}

bool RecordReader::value(Json::value_t kind, std::int64_t number, bool outOfRange)
{
    const bool opens = kind == Json::value_t::object || kind == Json::value_t::array;
    // Nothing is kept that deep, but the reading stops there all the same, as
    // parseJson's does, so that both refuse the same texts.
    if (opens && open_.size() >= static_cast<std::size_t>(maxJsonDepth)) {
        tooDeep_ = true;
        return false;
    }
    Slot what = take(kind, number, outOfRange);
    text_ = nullptr;
    if (opens)
        open_.push_back({what, target_});
    slot_ = Slot::ignored;
    return true;
}

Slot RecordReader::slotOfNext() const
{
    if (open_.empty())
        return Slot::root;
    switch (open_.back().what) {
    case Slot::runsList:
        return Slot::runsItem;
    case Slot::ignored:
        return Slot::ignored;
    default:
        return slot_; // an object of ours: its member's key told
    }
}

// Puts the value where it belongs; for an object or array, what it is to be.
Slot RecordReader::take(Json::value_t kind, std::int64_t number, bool outOfRange)
{
    const Slot slot = slotOfNext();
    const bool isNull = kind == Json::value_t::null;
    switch (slot) {
    case Slot::root:
        isObject_ = kind == Json::value_t::object;
        if (!isObject_ && !isNull)
            rootError_ = jsonWrongKind(kind, "uninstall.json", "объект").error();
        return isObject_ ? Slot::root : Slot::ignored;
    case Slot::gameDir:
        readTextValue(*static_cast<TextValue*>(target_), kind, text_, [] { return std::string("game_dir"); });
        return Slot::ignored;
    case Slot::runsMap:
        if (kind == Json::value_t::object)
            return slot;
        if (!isNull)
            static_cast<MapValue<RunsValue>*>(target_)->error = jsonWrongKind(kind, "runs", "объект").error();
        return Slot::ignored;
    case Slot::textMap: {
        auto& map = *static_cast<MapValue<TextValue>*>(target_);
        if (kind == Json::value_t::object)
            return slot;
        if (!isNull)
            map.error = jsonWrongKind(kind, map.field, "объект").error();
        return Slot::ignored;
    }
    case Slot::runsList: {
        auto& member = *static_cast<RunsMember*>(target_);
        if (kind == Json::value_t::array)
            return slot;
        if (!isNull)
            member.second.error = jsonWrongKind(kind, memberAt("runs", member.first), "массив").error();
        return Slot::ignored;
    }
    case Slot::runsItem: {
        Open& list = open_.back();
        list_ = static_cast<RunsMember*>(list.target);
        index_ = list.items++;
        if (kind == Json::value_t::object) {
            o_ = RunPart();
            l_ = RunPart();
            return slot;
        }
        if (!isNull)
            keepFirst(list_->second.error, jsonWrongKind(kind, itemWhere(), "объект").error());
        list_->second.runs.push_back(run{});
        return Slot::ignored;
    }
    case Slot::runPart: {
        auto& part = *static_cast<RunPart::Value*>(target_);
        if (outOfRange)
            part.error = jsonOutOfRange(itemWhere() + partName_).error();
        else if (kind == Json::value_t::number_integer || kind == Json::value_t::number_unsigned)
            part.number = number;
        else if (!isNull)
            part.error = jsonWrongKind(kind, itemWhere() + partName_, "целое число").error();
        return Slot::ignored;
    }
    case Slot::text: {
        auto& member = *static_cast<TextMember*>(target_);
        const char* field = static_cast<MapValue<TextValue>*>(open_.back().target)->field;
        readTextValue(member.second, kind, text_, [&] { return memberAt(field, member.first); });
        return Slot::ignored;
    }
    case Slot::ignored:
        break;
    }
    return Slot::ignored;
}

bool RecordReader::end_object()
{
    if (open_.back().what == Slot::runsItem) {
        const RunPart::Value& o = o_.chosen();
        const RunPart::Value& l = l_.chosen();
        if (o.error)
            keepFirst(list_->second.error, *o.error);
        else if (l.error)
            keepFirst(list_->second.error, *l.error);
        list_->second.runs.push_back(run{o.number, l.number});
    }
    open_.pop_back();
    return true;
}

template <class Value, class Take>
Result<> readMap(Candidates<MapValue<Value>>& candidates, const Take& take)
{
    MapValue<Value>* map = candidates.chosen();
    if (!map)
        return {};
    if (map->error)
        return std::unexpected(*map->error);
    for (auto& [name, value] : map->members) {
        if (value.error)
            return std::unexpected(*value.error);
        take(name, value);
    }
    return {};
}

Result<uninstallData> RecordReader::finish()
{
    if (syntaxError_)
        return std::unexpected(*syntaxError_);
    if (tooDeep_)
        return jsonTooDeepError();
    if (rootError_)
        return std::unexpected(*rootError_);
    uninstallData record;
    if (!isObject_)
        return record;
    if (TextValue* dir = gameDir_.chosen()) {
        if (dir->error)
            return std::unexpected(*dir->error);
        record.GameDir = std::move(dir->text);
    }
    TRY(readMap(runs_, [&](const std::string& name, RunsValue& value) { record.Runs[name] = std::move(value.runs); }));
    TRY(readMap(full_, [&](const std::string& name, TextValue& value) { record.Full[name] = std::move(value.text); }));
    TRY(readMap(sha_, [&](const std::string& name, TextValue& value) { record.Sha[name] = std::move(value.text); }));
    return record;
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
    const char* begin = reinterpret_cast<const char*>(text.data());
    RecordReader reader;
    Json::sax_parse(begin, begin + text.size(), &reader);
    return reader.finish();
}
