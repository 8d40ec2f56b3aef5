// Reading of the program's JSON records (the manifest and the uninstall record)
// with the rules that both share: an object member is matched to a field by its
// key, exactly first and otherwise ignoring letter case; members that no field
// names are ignored; an absent member or a null leaves the field empty; a value
// of the wrong kind (text for a number, a fraction or an out-of-range number for
// a signed 64-bit integer) is an error that names the member.
// Thread-safe: no shared state.
#pragma once

#include "base/Error.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

using Json = nlohmann::ordered_json;

// How many objects and arrays may enclose one another; the records need four.
inline constexpr int maxJsonDepth = 16;

// Parses text as one JSON value, in time linear in its length: a member repeated
// in one object keeps its first place and takes its last value. Error: "ошибка
// JSON: <the reader's reason>", or "ошибка JSON: значения вложены глубже 16
// уровней" for a value inside more than maxJsonDepth objects and arrays (the
// reading stops there; a syntax error further on may be reported instead).
Result<Json> parseJson(std::span<const std::byte> text);

// The pieces that a reader of its own (on the reader's SAX events) shares with
// parseJson, so that its errors read the same.
std::unexpected<Error> jsonSyntaxError(const std::exception& reason);
std::unexpected<Error> jsonTooDeepError();
// "ошибка JSON: <where> — ожидалось <wanted>, а не <the kind's name>".
std::unexpected<Error> jsonWrongKind(Json::value_t kind, std::string_view where, std::string_view wanted);
// "ошибка JSON: <where> — число вне диапазона 64-битного целого".
std::unexpected<Error> jsonOutOfRange(std::string_view where);

// The member of object that key names: the exact key if present, else the last
// member whose key equals it ignoring ASCII letter case; null when there is none
// (or object is not an object).
const Json* findMember(const Json& object, std::string_view key);

// Field readers: `where` names the value in an error ("variants.full[0].size").
// A null value (or none) leaves out unchanged.
Result<> readInt64(const Json* value, std::string_view where, std::int64_t& out);
Result<> readText(const Json* value, std::string_view where, std::string& out);

// Checks that value is an object, an array (or null). Errors name `where`.
Result<bool> expectObject(const Json* value, std::string_view where);
Result<bool> expectArray(const Json* value, std::string_view where);
