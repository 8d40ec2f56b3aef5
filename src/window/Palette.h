// The window's colours, 0xRRGGBB; the painter adds the opacity where it fills
// (argb), and the icon generator (tools/icon) draws the same gold on the same
// background. No system header: the build machine's compiler builds the
// generator too.
#pragma once

#include <cstdint>

namespace palette {

inline constexpr std::uint32_t backgroundTop = 0x0A0C12;
inline constexpr std::uint32_t backgroundBottom = 0x141922;
inline constexpr std::uint32_t border = 0x272E3C;
inline constexpr std::uint32_t pale = 0xFFE092;
inline constexpr std::uint32_t lightGold = 0xF2D27C;
inline constexpr std::uint32_t gold = 0xD9B44A;
inline constexpr std::uint32_t darkGold = 0x9C7A28;
inline constexpr std::uint32_t textLight = 0xECEEF2;
inline constexpr std::uint32_t textMuted = 0x8A90A0;
inline constexpr std::uint32_t textFaint = 0x565C68;

} // namespace palette
