// What a screen reader learns about the window: the painted controls of the
// current card, in reading order, with their names, states and values, built
// from the same snapshot and zones that the painter used. Plain values, so the
// rules are tested natively on every system; the system's accessible object
// (AccessibleObject.h) only translates them. Window thread only.
#pragma once

#include "window/WindowState.h"

#include <string>
#include <vector>

enum class AccRole { text, pushButton, checkBox, staticText, progressBar };

// One control as the reader sees it. Texts are UTF-8; an empty text is none.
struct AccItem {
    AccRole role = AccRole::staticText;
    std::string name;
    std::string description;
    std::string value;
    std::string action; // the name of its default action
    int zoneId = zoneNone; // the click that its default action makes
    rect r;                // client pixels
    bool checked = false;
    bool unavailable = false; // a control that a click would not reach now
    bool invisible = false;   // not on the picture now (empty status, no bar)
    bool readOnly = false;
    bool hot = false; // under the pointer
};

// The children of the client area. Their number and order depend only on the
// mode, so a child's position (from 1) names it for the card's whole life.
std::vector<AccItem> accessibleItems(const WindowSnapshot& state, const zoneList& zones);

enum class AccEvent { nameChange, valueChange, stateChange };
struct AccChange {
    AccEvent event;
    int child; // position from 1
};

// What a reader must be told between two lists of the same card: each child
// whose name, value or state changed. Moving the pointer is no news: the
// hover look is not compared.
std::vector<AccChange> accessibleChanges(const std::vector<AccItem>& before, const std::vector<AccItem>& after);

// The rule a reader's press follows, the same as a click's: only a control whose
// zone is on the last picture, and only while the window takes clicks (`refusing`
// is set while an operation runs or while a dialog or box of ours disables the
// window).
bool readerMayPress(const zoneList& zones, int id, bool refusing);
