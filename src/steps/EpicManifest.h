// The Epic launcher's manifests, one *.item file per installed game. Its text
// comes from the player's disk, so the reader takes any bytes. Portable and
// thread-safe: no shared state.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>

// The member InstallLocation of an Epic launcher manifest (JSON, a UTF-8 byte
// order mark in front allowed); none when the text is not a JSON object or the
// member is missing, empty or not text. Nothing but that member is kept.
std::optional<std::string> epicInstallLocation(std::span<const std::byte> text);
