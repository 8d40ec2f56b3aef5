// The program's icon artwork: a gold "Р" that gives off two sound waves, on the
// window's dark rounded square. Drawn from geometry, so nothing in the repository
// is an image of unknown origin.
//
// Any thread; no state is shared between calls.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

// The sizes, in pixels, of the square images that the icon carries.
inline constexpr std::array<int, 6> iconSizes{16, 32, 48, 64, 128, 256};

// A square picture, rows top to bottom, 4 bytes a pixel: red, green, blue and
// alpha, the colour not multiplied by alpha.
struct Image {
    int size = 0;
    std::vector<std::uint8_t> rgba;

    const std::uint8_t* pixel(int x, int y) const { return &rgba[(static_cast<std::size_t>(y) * size + x) * 4]; }
};

// Renders the artwork at size × size pixels (1 to 1024) with anti-aliased edges.
// The sizes of iconSizes up to 48 have hand-placed geometry whose straight edges
// sit on pixel boundaries; others are scaled from the 256-pixel drawing.
Image renderIcon(int size);
