// The window's state as the picture and the hit-testing see it. Portable: the
// input rules and the snapshot are plain values, tested natively on every system.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// A rectangle in client pixels, laid out as the system's RECT.
struct rect {
    std::int32_t left = 0;
    std::int32_t top = 0;
    std::int32_t right = 0;
    std::int32_t bottom = 0;
};

// Zone and action ids: 0 is never registered and stands for no zone.
enum : int {
    zoneNone = 0,
    zoneBrowse = 1,      // "Обзор…" (install card)
    zoneUninstaller = 2, // toggle "Создать анинсталлер" (install card)
    zoneActors = 3,      // toggle "Только голоса актёров 2013" (install card)
    zonePrimary = 4,     // the primary button of either card
};

// One clickable control of the last picture: its left and top edges belong to it,
// its right and bottom edges do not.
struct zone {
    int id = zoneNone;
    rect r;
};

using zoneList = std::vector<zone>;

// statusKind values.
enum : int { statusNeutral = 0, statusError = 1, statusSuccess = 2 };

// Everything one picture depends on, copied at the start of a paint. The status
// fields are copied together under the status mutex; the rest belongs to the
// window's thread or is read from atomics.
struct WindowSnapshot {
    bool uninstallMode = false;
    std::uint32_t tick = 0;
    bool busy = false;
    bool finished = false;
    // False while the system has disabled the window for a dialog or a box of
    // ours: the mouse cannot reach it, so neither may a reader's press.
    bool enabled = true;
    int hot = zoneNone;
    int pressed = zoneNone;
    std::string exePath; // UTF-8
    bool optUninstaller = true;
    bool optActors = false;
    std::string statusText; // UTF-8
    int statusKind = statusNeutral;
    int progress = 0; // percent
};
