// The names that may come from outside (a backup record) into a path: only a
// plain file name names a file inside the folder it is joined to, on every system
// the program runs on. Lexical only; thread-safe.
#pragma once

#include <string_view>

// Whether name is a plain file name: not empty, not "." or "..", no / or \, no
// colon (a drive such as "C:" or an alternate data stream), no control character,
// no trailing dot or blank (Windows drops them, so the name would mean another
// file), and no Windows device name such as "nul.vpak" or "COM1".
bool isPlainFileName(std::string_view name);
