/*
 * Creates the GDI fonts that the painter draws with: makeFonts calls mkFont once per font, and a
 * failed call leaves only that handle null.
 */
#include "window/Fonts.h"

#include "platform/Unicode.h"
#include "platform/win32/WinCalls.h"

HFONT mkFont(int height, int weight, std::string_view face)
{
    U16 wideFace = u16(face);
    // A face that is not installed does not fail here: GDI picks the nearest match.
    return sys::CreateFontW(height, 0, 0, 0, weight, 0, 0, 0, RUSSIAN_CHARSET, OUT_DEFAULT_PRECIS,
                            CLIP_DEFAULT_PRECIS, CLEARTYPE_QUALITY, DEFAULT_PITCH | FF_DONTCARE, wideFace.w());
}

FontSet makeFonts()
{
    FontSet fonts;
    fonts.fontTitle = mkFont(54, 300, "Segoe UI Light");
    fonts.fontKicker = mkFont(14, 600, "Segoe UI Semibold");
    fonts.fontBody = mkFont(17, 400, "Segoe UI");
    fonts.fontLabel = mkFont(17, 600, "Segoe UI Semibold");
    fonts.fontButton = mkFont(18, 600, "Segoe UI Semibold");
    fonts.fontSmall = mkFont(13, 400, "Segoe UI");
    fonts.fontLogo = mkFont(20, 600, "Segoe UI Semibold");
    return fonts;
}
