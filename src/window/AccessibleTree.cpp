/*
 * Builds the list of controls a reader is told about from a window snapshot and the zones, and
 * compares two such lists for changes. accessibleItems picks the card by uninstallMode and fills
 * it through small builders; the status line and the bar close both cards. Whatever is not on the
 * picture is flagged invisible instead of being left out, so the restore card always has five
 * items and the install card seven.
 */
#include "window/AccessibleTree.h"

#include "base/Text.h"

#include <algorithm>

namespace {

// The controls' places, as the card painters lay them out on the 760 x 620
// client area; a clickable control's rectangle is also its zone.
constexpr rect pathField{96, 254, 540, 298};
constexpr rect browseButton{554, 254, 664, 298};
constexpr rect firstToggle{96, 322, 656, 368};
constexpr rect secondToggle{96, 374, 656, 420};
constexpr rect installButton{190, 424, 570, 478};
constexpr rect restoreFirstLine{64, 272, 696, 300};
constexpr rect restoreSecondLine{64, 304, 696, 330};
constexpr rect restoreButton{190, 394, 570, 448};
constexpr rect statusLine{72, 514, 688, 538};
constexpr rect progressBar{200, 541, 620, 561}; // the track and the percent figure

constexpr const char* pressName = "Нажать";

bool hasZone(const zoneList& zones, int id)
{
    return std::any_of(zones.begin(), zones.end(), [id](const zone& z) { return z.id == id; });
}

// Availability comes from readerMayPress, so a control reads as unavailable while s.busy is set,
// even if its zone is still in the list.
AccItem control(AccRole role, std::string name, int id, rect r, const WindowSnapshot& s, const zoneList& zones)
{
    AccItem item;
    item.role = role;
    item.name = std::move(name);
    item.zoneId = id;
    item.r = r;
    item.unavailable = !readerMayPress(zones, id, s.busy);
    item.hot = s.hot == id;
    item.action = pressName;
    return item;
}

AccItem toggle(std::string label, std::string hint, bool on, int id, rect r, const WindowSnapshot& s,
               const zoneList& zones)
{
    AccItem item = control(AccRole::checkBox, std::move(label), id, r, s, zones);
    item.description = std::move(hint);
    item.checked = on;
    // Names what a press would do, so it is the opposite of the present state.
    item.action = on ? "Выключить" : "Включить";
    return item;
}

AccItem text(std::string line, rect r)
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
        return "ПОДОЖДИТЕ…";
    if (s.finished)
        return "ГОТОВО";
    return label;
}

void addStatusAndBar(std::vector<AccItem>& items, const WindowSnapshot& s)
{
    AccItem status = text(s.statusText, statusLine);
    status.invisible = s.statusText.empty();
    items.push_back(status);

    AccItem bar;
    bar.role = AccRole::progressBar;
    bar.name = "Ход работы";
    bar.r = progressBar;
    bar.readOnly = true;
    // At zero or below the bar is hidden and its value stays empty. A step from 0 to 5 therefore
    // changes both its value and its state.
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
        items.push_back(text("Будет восстановлен английский оригинал игры.", restoreFirstLine));
        items.push_back(text("Резервная копия и сам анинсталлер будут удалены.", restoreSecondLine));
        items.push_back(control(AccRole::pushButton, primaryName(s, "ВОССТАНОВИТЬ ОРИГИНАЛ"), zonePrimary,
                                restoreButton, s, zones));
    } else {
        AccItem path;
        path.role = AccRole::text;
        path.name = "Путь к игре";
        path.value = s.exePath;
        // The prompt goes into the description, so the value is only ever the path itself.
        // Descriptions are not compared by accessibleChanges; a newly chosen path is announced
        // through the value.
        if (s.exePath.empty())
            path.description = "Укажите MTGrimsail.exe в папке игры…";
        path.r = pathField;
        path.readOnly = true;
        items.push_back(path);
        items.push_back(control(AccRole::pushButton, "Обзор…", zoneBrowse, browseButton, s, zones));
        items.push_back(toggle("Создать анинсталлер", "рядом с игрой появится «Удалить русификацию.exe»",
                               s.optUninstaller, zoneUninstaller, firstToggle, s, zones));
        items.push_back(toggle("Только голоса актёров 2013",
                               "без нейроозвучки — недостающие реплики останутся английскими", s.optActors,
                               zoneActors, secondToggle, s, zones));
        items.push_back(control(AccRole::pushButton, primaryName(s, "УСТАНОВИТЬ РУСИФИКАЦИЮ"), zonePrimary,
                                installButton, s, zones));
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

bool readerMayPress(const zoneList& zones, int id, bool busy)
{
    // The path field, texts and bar carry zoneNone, so they are refused before the zones are
    // searched.
    return id != zoneNone && !busy && hasZone(zones, id);
}
