#pragma once

#include <cstdint>

// The 64 round constants of SHA-256, shared by both compressors; 16-byte aligned
// so the SHA-NI code loads them four at a time.
extern const std::uint32_t sha256RoundConstants[64];
