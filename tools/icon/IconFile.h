// File formats for the rendered icon: the Windows .ico that the resource compiler
// puts into the executable, and PNG for looking at the pictures.
//
// Any thread; pure functions of their inputs.
#pragma once

#include "base/Error.h"
#include "icon/IconArt.h"

#include <cstdint>
#include <span>
#include <vector>

// One .ico holding every image in the given order, each a 32-bit BGRA bitmap with
// its 1-bit AND mask (set where the pixel is less than half opaque). Sizes 1 to 256
// pixels; 256 is written as 0 in the directory, as the format requires.
std::vector<std::uint8_t> encodeIco(std::span<const Image> images);

// An 8-bit RGBA PNG of one image. Fails only when zlib cannot compress the rows
// (it is out of memory); the error text is zlib's.
Result<std::vector<std::uint8_t>> encodePng(const Image& image);
