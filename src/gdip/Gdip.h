// Drawing primitives: anti-aliased shapes through GDI+'s flat interface and text
// through GDI, on one device context. Every system procedure is reached through
// the lazily bound table (sys::), so nothing here is a load-time import.
//
// Coordinates and sizes are signed 32-bit device pixels, x to the right and y
// downward; (x, y, w, h) covers x to x + w and y to y + h. Text colours are
// 0xRRGGBB, fill colours 0xAARRGGBB (GDI+ ARGB). No operation reports an error:
// a failed system call leaves its element out of the picture.
//
// Window thread only: GDI+ is started by the first newGfx of the process and the
// start-up token is written there.
#pragma once

#include <windows.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

struct GpGraphics;
struct GpPath;

// 0xRRGGBB to the system's text-colour order 0x00BBGGRR.
constexpr COLORREF bgr(std::uint32_t c)
{
    return ((c & 0xFF) << 16) | (c & 0xFF00) | (c >> 16);
}

// An opaque fill colour from a text colour.
constexpr std::uint32_t argb(std::uint32_t c)
{
    return 0xFF000000u | c;
}

struct PathDeleter {
    void operator()(GpPath* path) const;
};
// A GDI+ path, deleted by its owner.
using pathPtr = std::unique_ptr<GpPath, PathDeleter>;

// Appends to the path's current figure the arc of the ellipse inscribed in
// (x, y, w, h) from `start` turning by `sweep` degrees (clockwise on screen).
void arcI(GpPath* path, int x, int y, int w, int h, float start, float sweep);

// The rounded-rectangle figure under the alternate fill mode. r < 1: the plain
// rectangle. Otherwise r is clamped to w / 2, then to h / 2 (truncating), so an
// r of half the shorter side makes a pill.
pathPtr roundPath(int x, int y, int w, int h, int r);

// A GDI+ graphics object on one device context, for one paint: anti-aliased
// (smoothing mode 4) with pixel offset mode half (4), so integer edges fall on
// pixel edges. Released by done() or, at the latest, by its destructor.
class gfx {
public:
    gfx() = default;
    explicit gfx(GpGraphics* graphics)
        : graphics_(graphics)
    {
    }
    gfx(gfx&& other) noexcept
        : graphics_(other.graphics_)
    {
        other.graphics_ = nullptr;
    }
    gfx& operator=(gfx&& other) noexcept;
    gfx(const gfx&) = delete;
    gfx& operator=(const gfx&) = delete;
    ~gfx() { done(); }

    // Deletes the graphics object; later shape calls draw nothing.
    void done();
    GpGraphics* handle() const { return graphics_; }

    void fillRound(int x, int y, int w, int h, int r, std::uint32_t colour) const;
    // A linear gradient over exactly (x, y, w, h): mode 0 runs colour1 at the left
    // to colour2 at the right, mode 1 colour1 at the top to colour2 at the bottom;
    // every channel, alpha included, changes linearly.
    void fillRoundGrad(int x, int y, int w, int h, int r, std::uint32_t colour1, std::uint32_t colour2,
                       int mode) const;
    // A ring of thickness t inside (x, y, w, h): the outer figure of fillRound and
    // an inner figure inset by t whose corners are concentric with the outer ones.
    void strokeRound(int x, int y, int w, int h, int r, int t, std::uint32_t colour) const;
    void fillEllipse(int x, int y, int w, int h, std::uint32_t colour) const;

private:
    GpGraphics* graphics_ = nullptr;
};

// Starts GDI+ once per process (a failed start is tried again next time) and
// makes the graphics object for dc. Its handle is null when either fails.
gfx newGfx(HDC dc);

// DrawTextW flags that the painters use.
enum : unsigned {
    fmtTopLeft = 32,            // DT_SINGLELINE
    fmtTopCentre = 33,          // DT_SINGLELINE | DT_CENTER
    fmtMiddleLeft = 36,         // DT_SINGLELINE | DT_VCENTER
    fmtMiddleCentre = 37,       // DT_SINGLELINE | DT_VCENTER | DT_CENTER
    fmtPath = 16420,            // DT_SINGLELINE | DT_VCENTER | DT_PATH_ELLIPSIS
    fmtStatus = 32801,          // DT_SINGLELINE | DT_CENTER | DT_END_ELLIPSIS
    fmtNoPrefix = DT_NOPREFIX,  // for texts from outside: "&" is a letter, not a mnemonic
};

// Text in a rectangle: selects the font (left selected), sets the text colour
// and draws with DrawTextW. A text holding NUL draws nothing.
void txt(HDC dc, std::string_view text, int left, int top, int right, int bottom, HFONT font,
         std::uint32_t colour, unsigned format);

// One line with s extra pixels between letters, centred on cx with its top at y:
// the spaced width is (n - 1) * s + the measured width. The device context's
// character spacing is 0 before and after.
void txtTracked(HDC dc, std::string_view text, int cx, int y, HFONT font, std::uint32_t colour, int s);
