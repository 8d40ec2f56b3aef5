#include "window/AccessibleTree.h"

#include "base/Text.h"
#include "window/Layout.h"

#include <algorithm>

namespace {

// The controls' places as the painters lay them out on the client area; a
// clickable control's rectangle is also its zone.
constexpr InstallCardLayout installPlace = installCard(cardRect(clientWidth));
constexpr RestoreCardLayout restorePlace = restoreCard(cardRect(clientWidth));
constexpr StatusLayout statusPlace = statusLayout(clientWidth);

constexpr const char* pressName = "Нажать";

bool hasZone(const zoneList& zones, int id)
{
    return std::any_of(zones.begin(), zones.end(), [id](const zone& z) { return z.id == id; });
}

AccItem control(AccRole role, std::string name, const Control& place, const WindowSnapshot& s,
                const zoneList& zones)
{
    AccItem item;
    item.role = role;
    item.name = std::move(name);
    item.zoneId = place.id;
    item.r = place.r;
    item.unavailable = !readerMayPress(zones, place.id, s.busy || !s.enabled);
    item.hot = s.hot == place.id;
    item.action = pressName;
    return item;
}

AccItem toggle(const Control& place, bool on, const WindowSnapshot& s, const zoneList& zones)
{
    AccItem item = control(AccRole::checkBox, place.label, place, s, zones);
    item.description = place.hint;
    item.checked = on;
    item.action = on ? "Выключить" : "Включить";
    return item;
}

AccItem text(std::string line, const rect& r)
{
    AccItem item;
    item.role = AccRole::staticText;
    item.name = std::move(line);
    item.r = r;
    item.readOnly = true;
    return item;
}

// The primary button is named by what it shows: its label, or the word that
// replaces the label while an operation runs or once it is done.
std::string primaryName(const WindowSnapshot& s, const char* label)
{
    if (s.busy)
        return waitingLabel;
    if (s.finished)
        return finishedLabel;
    return label;
}

void addStatusAndBar(std::vector<AccItem>& items, const WindowSnapshot& s)
{
    AccItem status = text(s.statusText, statusPlace.line);
    status.invisible = s.statusText.empty();
    items.push_back(status);

    AccItem bar;
    bar.role = AccRole::progressBar;
    bar.name = statusPlace.bar.label;
    bar.r = statusPlace.bar.r;
    bar.readOnly = true;
    bar.invisible = s.progress <= 0;
    if (s.progress > 0)
        bar.value = fill("%d%%", {decimal(s.progress)});
    items.push_back(bar);
}

// Compares the flags whose change is announced as a state change. readOnly is left out because
// each position on a card has a fixed one.
bool sameState(const AccItem& a, const AccItem& b)
{
    return a.checked == b.checked && a.unavailable == b.unavailable && a.invisible == b.invisible;
}

} // namespace

std::vector<AccItem> accessibleItems(const WindowSnapshot& s, const zoneList& zones)
{
    std::vector<AccItem> items;
    if (s.uninstallMode) {
        const RestoreCardLayout& place = restorePlace;
        items.push_back(text(place.firstLine.label, place.firstLine.r));
        items.push_back(text(place.secondLine.label, place.secondLine.r));
        items.push_back(
            control(AccRole::pushButton, primaryName(s, place.primary.label), place.primary, s, zones));
    } else {
        const InstallCardLayout& place = installPlace;
        AccItem path;
        path.role = AccRole::text;
        path.name = place.path.label;
        path.value = s.exePath;
        if (s.exePath.empty())
            path.description = place.path.hint;
        path.r = place.path.r;
        path.readOnly = true;
        items.push_back(path);
        items.push_back(control(AccRole::pushButton, place.browse.label, place.browse, s, zones));
        items.push_back(toggle(place.uninstaller, s.optUninstaller, s, zones));
        items.push_back(toggle(place.actors, s.optActors, s, zones));
        items.push_back(
            control(AccRole::pushButton, primaryName(s, place.primary.label), place.primary, s, zones));
    }
    addStatusAndBar(items, s);
    return items;
}

std::vector<AccChange> accessibleChanges(const std::vector<AccItem>& before, const std::vector<AccItem>& after)
{
    std::vector<AccChange> changes;
    // Lists of different length belong to different cards, or the earlier one is still empty.
    // Positions would not match then, so nothing is reported.
    if (before.size() != after.size())
        return changes;
    for (std::size_t i = 0; i < after.size(); ++i) {
        // One child can give up to three changes. When an operation starts on the install card,
        // child 5, the primary button, gets a new name and, if it was available, a new state.
        int child = static_cast<int>(i) + 1;
        if (before[i].name != after[i].name)
            changes.push_back({AccEvent::nameChange, child});
        if (before[i].value != after[i].value)
            changes.push_back({AccEvent::valueChange, child});
        if (!sameState(before[i], after[i]))
            changes.push_back({AccEvent::stateChange, child});
    }
    return changes;
}

bool readerMayPress(const zoneList& zones, int id, bool refusing)
{
    return id != zoneNone && !refusing && hasZone(zones, id);
}
