// The game folder as the install and the restore both meet it: where it is, the
// lock that keeps a second copy of the program out of it, the digest of its
// archives and the words for an archive that cannot be written. Free functions,
// callable from any thread; only lockGame's caller owns what it returns.
#pragma once

#include "base/Error.h"
#include "patch/Texts.h"
#include "platform/GameLock.h"

#include <string>
#include <string_view>

// The lock on the game folder; anotherCopyText when another copy holds it, else
// the system's error of opening the folder. Install and Uninstall both hold it
// from before they read the game folder until their last write, lastWrites
// included.
Result<GameLock> lockGame(const std::string& game);

// The error for an archive or file `name` that cannot be opened or made for
// writing: readOnlyFileText for a file marked read-only (Cause::readOnly),
// writingRefusedText where the system refuses the access (Cause::refused),
// otherwise noAccessText; the cause stays the system's.
Error writingRefused(std::string_view name, const Error& error);

// The folder of exePath ("." when it has none), provided it holds the marker
// archive; else notGameFolderText.
Result<std::string> gameDir(const std::string& exePath);

// SHA-256 of the whole file as 64 lower-case hex digits, read in blocks; the
// system's open and read errors unchanged.
Result<std::string> shaFile(const std::string& path);

// The name shown in progress messages: the last path element of name, cut to its
// first 26 bytes plus "…" when longer.
std::string shortName(std::string_view name);
