// The JSON text of a string as the program's records write it: quotation mark,
// backslash and control characters escaped (\n, \r, \t, else \u00XX), and also
// <, > and & (\u003c, \u003e, \u0026) and U+2028, U+2029, so the text is safe to
// embed anywhere; other characters as raw UTF-8, each byte of malformed UTF-8 as
// \ufffd. Thread-safe.
#pragma once

#include <string>
#include <string_view>

void appendJsonString(std::string& out, std::string_view text);

// Whether text is well-formed UTF-8, so that appendJsonString writes it back
// unchanged rather than with \ufffd in place of some bytes.
bool isValidUtf8(std::string_view text);
