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

// What the picture's backdrop shows: the card, the primary button's look and the
// toggles. A control's state that the backdrop draws belongs here, and then
// counts both for the repaint (samePicture) and for the backdrop's cache
// (backdropKey) with no list to keep.
struct BackdropState {
    bool uninstallMode = false;
    bool busy = false;
    bool finished = false;
    int hot = zoneNone;
    int pressed = zoneNone;
    bool optUninstaller = true;
    bool optActors = false;

    auto operator<=>(const BackdropState&) const = default;
};

// What the picture draws live over the backdrop. A control's state that only
// the live layer draws belongs here.
struct LiveState {
    std::string exePath; // UTF-8
    std::string statusText; // UTF-8
    int statusKind = statusNeutral;
    int progress = 0; // percent

    bool operator==(const LiveState&) const = default;
};

// Everything one picture depends on.
struct PictureState : BackdropState, LiveState {
    bool operator==(const PictureState&) const = default;
};

// The picture's state with what the window's rules read besides, copied at the
// start of a paint. The status fields are copied together under the status
// mutex; the rest belongs to the window's thread or is read from atomics.
struct WindowSnapshot : PictureState {
    std::uint32_t tick = 0; // the busy card's shimmer, which animates on its own timer
    // False while the system has disabled the window for a dialog or a box of
    // ours: the mouse cannot reach it, so neither may a reader's press.
    bool enabled = true;
};

// Whether two snapshots give the same picture: every field of PictureState.
inline bool samePicture(const WindowSnapshot& a, const WindowSnapshot& b)
{
    return static_cast<const PictureState&>(a) == static_cast<const PictureState&>(b);
}

// The backdrop's cache key: the backdrop's state with what the backdrop does not
// draw folded away, so that equal pictures share one backdrop. The primary
// button shows one look of waiting (busy), finished, pressed, hover or normal,
// the hover and press of the other controls are drawn live, and the restore
// card has no toggles. Every other field counts as it is: a field added to
// BackdropState is never folded away by mistake, only kept apart.
BackdropState backdropKey(const BackdropState& state);
