// Where each control of the window lies, what it is called and the smaller line
// under it: the one description that the painters draw from and the screen
// reader's tree (AccessibleTree.h) reads, so the two never disagree. Places are
// client pixels for a client area `W` wide; the window's is always clientWidth.
// Portable plain values.
#pragma once

#include "window/WindowState.h"

// The client area is always this size.
inline constexpr int clientWidth = 760;
inline constexpr int clientHeight = 620;

// One element of the picture. For a clickable control `r` is also its zone.
struct Control {
    int id = zoneNone;      // its zone and action; zoneNone for what takes no click
    rect r;                 // client pixels
    const char* label = ""; // what it shows, and what a reader calls it
    const char* hint = "";  // the smaller line under or in it, a reader's description
};

// The primary button's words in place of its label: while an operation runs, and
// once it is done (painted behind a check mark).
inline constexpr const char* waitingLabel = "ПОДОЖДИТЕ…";
inline constexpr const char* finishedLabel = "ГОТОВО";
inline constexpr const char* finishedMarked = "✓  ГОТОВО";

// The card that both card painters fill.
constexpr rect cardRect(int W)
{
    return rect{64, 208, 64 + (W - 128), 208 + 292};
}

// The primary button of either card: 380 pixels wide, centred in the card, its
// foot `lift` pixels above the card's.
constexpr rect primaryButton(const rect& card, int lift)
{
    int centre = (card.left + card.right) / 2;
    return rect{centre - 190, card.bottom - lift - 54, centre + 190, card.bottom - lift};
}

struct InstallCardLayout {
    Control caption;     // "ПУТЬ К ИГРЕ", letter-spaced above the field
    Control path;        // the field's box; its hint is what it shows while empty
    rect pathText;       // where the path or the hint is written
    Control browse;      // "Обзор…"
    Control uninstaller; // the toggles: the zone, switch at its left, 2 pixels down
    Control actors;
    Control primary;
};

constexpr InstallCardLayout installCard(const rect& card)
{
    int x = card.left;
    int y = card.top;
    int w = card.right - card.left;
    return InstallCardLayout{
        Control{zoneNone, rect{x + 32, y + 22, x + w - 32, y + 40}, "ПУТЬ К ИГРЕ"},
        Control{zoneNone, rect{x + 32, y + 46, x + w - 156, y + 90}, "Путь к игре",
                "Укажите MTGrimsail.exe в папке игры…"},
        rect{x + 48, y + 46, x + w - 170, y + 90},
        Control{zoneBrowse, rect{x + w - 142, y + 46, x + w - 32, y + 90}, "Обзор…"},
        Control{zoneUninstaller, rect{x + 32, y + 114, x + 32 + 560, y + 160}, "Создать анинсталлер",
                "рядом с игрой появится «Удалить русификацию.exe»"},
        Control{zoneActors, rect{x + 32, y + 166, x + 32 + 560, y + 212}, "Только голоса актёров 2013",
                "без нейроозвучки — недостающие реплики останутся английскими"},
        Control{zonePrimary, primaryButton(card, 22), "УСТАНОВИТЬ РУСИФИКАЦИЮ"},
    };
}

struct RestoreCardLayout {
    Control firstLine;
    Control secondLine;
    Control primary;
};

constexpr RestoreCardLayout restoreCard(const rect& card)
{
    int x = card.left;
    int y = card.top;
    int w = card.right - card.left;
    return RestoreCardLayout{
        Control{zoneNone, rect{x, y + 64, x + w, y + 92}, "Будет восстановлен английский оригинал игры."},
        Control{zoneNone, rect{x, y + 96, x + w, y + 122}, "Резервная копия и сам анинсталлер будут удалены."},
        Control{zonePrimary, primaryButton(card, 52), "ВОССТАНОВИТЬ ОРИГИНАЛ"},
    };
}

struct StatusLayout {
    rect line;      // the status line
    rect track;     // the progress bar's track
    rect figure;    // its percent figure
    Control bar;    // track and figure together, as a reader sees the bar
};

constexpr StatusLayout statusLayout(int W)
{
    int cx = W / 2;
    return StatusLayout{
        rect{72, 514, W - 72, 538},
        rect{cx - 180, 548, cx + 180, 554},
        rect{cx + 192, 541, cx + 240, 561},
        Control{zoneNone, rect{cx - 180, 541, cx + 240, 561}, "Ход работы"},
    };
}
