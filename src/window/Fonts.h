// The window's seven fonts, created once and kept for the whole run.
// Window thread only.
#pragma once

#include <windows.h>

#include <string_view>

// CreateFontW with the cell height in logical units, the weight, the Russian
// character set and ClearType quality. Null when the system refuses.
HFONT mkFont(int height, int weight, std::string_view face);

struct FontSet {
    HFONT fontTitle = nullptr;  // 54, 300, "Segoe UI Light"
    HFONT fontKicker = nullptr; // 14, 600, "Segoe UI Semibold"
    HFONT fontBody = nullptr;   // 17, 400, "Segoe UI"
    HFONT fontLabel = nullptr;  // 17, 600, "Segoe UI Semibold"
    HFONT fontButton = nullptr; // 18, 600, "Segoe UI Semibold"
    HFONT fontSmall = nullptr;  // 13, 400, "Segoe UI"
    HFONT fontLogo = nullptr;   // 20, 600, "Segoe UI Semibold"
};

// The seven fonts, made in the order above. Never released: they end with the process.
FontSet makeFonts();
