#include "patch/JsonRead.h"

#include <limits>

namespace {

const char* kindName(const Json& value)
{
    switch (value.type()) {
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
    return fail("ошибка JSON: " + std::string(where) + " — ожидалось " + std::string(wanted) + ", а не " +
                kindName(value));
}

bool equalsIgnoringCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z')
            x = static_cast<char>(x + 32);
        if (y >= 'A' && y <= 'Z')
            y = static_cast<char>(y + 32);
        if (x != y)
            return false;
    }
    return true;
}

} // namespace

Result<Json> parseJson(std::span<const std::byte> text)
{
    const char* begin = reinterpret_cast<const char*>(text.data());
    // The reader itself parses without recursion, but copying or comparing a value
    // recurses once per level, and an object's members are copied when it grows.
    // A value nested deeper than any record goes is dropped as it is read and the
    // whole text refused.
    bool tooDeep = false;
    auto limitDepth = [&](int depth, Json::parse_event_t event, Json&) {
        bool opens = event == Json::parse_event_t::object_start || event == Json::parse_event_t::array_start;
        if (opens && depth >= maxJsonDepth)
            tooDeep = true;
        return !tooDeep;
    };
    // The reader reports a syntax error only by throwing; it is caught here and
    // goes on as an error value.
    try {
        Json value = Json::parse(begin, begin + text.size(), limitDepth);
        if (tooDeep)
            return fail("ошибка JSON: значения вложены глубже " + std::to_string(maxJsonDepth) + " уровней");
        return value;
    } catch (const Json::exception& e) {
        std::string reason = e.what();
        if (auto bracket = reason.find("] "); reason.starts_with("[json.exception") && bracket != std::string::npos)
            reason.erase(0, bracket + 2);
        return fail("ошибка JSON: " + reason);
    }
}

const Json* findMember(const Json& object, std::string_view key)
{
    if (!object.is_object())
        return nullptr;
    const Json* folded = nullptr;
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (it.key() == key)
            return &it.value();
        if (equalsIgnoringCase(it.key(), key))
            folded = &it.value();
    }
    return folded;
}

Result<> readInt64(const Json* value, std::string_view where, std::int64_t& out)
{
    if (!value || value->is_null())
        return {};
    if (value->is_number_integer() && !value->is_number_unsigned()) {
        out = value->get<std::int64_t>();
        return {};
    }
    if (value->is_number_unsigned()) {
        std::uint64_t u = value->get<std::uint64_t>();
        if (u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            out = static_cast<std::int64_t>(u);
            return {};
        }
        return fail("ошибка JSON: " + std::string(where) + " — число вне диапазона 64-битного целого");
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

Result<bool> expectObject(const Json* value, std::string_view where)
{
    if (!value || value->is_null())
        return false;
    if (!value->is_object())
        return wrongKind(*value, where, "объект");
    return true;
}

Result<bool> expectArray(const Json* value, std::string_view where)
{
    if (!value || value->is_null())
        return false;
    if (!value->is_array())
        return wrongKind(*value, where, "массив");
    return true;
}
