/*
 * Checks how a window snapshot and a zone list become the children that a screen reader sees,
 * which differences between two such lists are reported, and when a reader's press counts. The
 * snapshot supplies texts, options and progress, while the zone list decides what can be clicked,
 * so the tests vary the two separately. Small helpers flatten the children into text, so that a
 * whole card is compared at once and in child order.
 */
#include "window/AccessibleTree.h"

#include "window/InstallZones.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <tuple>
#include <vector>

namespace {

// The range stops one short of the end and so drops zonePrimary, which InstallZones.h lists last.
// A zone added after it there would be dropped in its place.
const zoneList finishedInstallZones(installZones.begin(), installZones.end() - 1);
const zoneList restoreZones = {{zonePrimary, {190, 394, 570, 448}}};

// One child as a line: role, name, value and the states that are set.
std::string line(const AccItem& item)
{
    // Indexed by the role's numeric value, so the names must stand in the order of the
    // enumerators; a sixth role would read past the array.
    static const char* roles[] = {"text", "button", "checkbox", "static", "progress"};
    std::string s = std::string(roles[static_cast<int>(item.role)]) + " «" + item.name + "»";
    if (!item.value.empty())
        s += " = " + item.value;
    // The state words come in this fixed order, which the expected strings must follow: a ticked
    // box on a busy card ends in "checked unavailable".
    if (item.checked)
        s += " checked";
    if (item.unavailable)
        s += " unavailable";
    if (item.invisible)
        s += " invisible";
    return s;
}

std::vector<std::string> lines(const WindowSnapshot& s, const zoneList& zones)
{
    std::vector<std::string> out;
    for (const AccItem& item : accessibleItems(s, zones))
        out.push_back(line(item));
    return out;
}

} // namespace

// The card has the same seven children in all three phases. One that cannot be used is flagged,
// not left out, which keeps the child numbers steady.
TEST(AccessibleTree, InstallCardIdleBusyAndFinished)
{
    // The defaults give an empty path, the uninstaller option on and the actors option off; with
    // no status and no progress the last two children are invisible.
    WindowSnapshot idle;
    EXPECT_EQ(lines(idle, installZones), (std::vector<std::string>{
                                             "text «Путь к игре»",
                                             "button «Обзор…»",
                                             "checkbox «Создать анинсталлер» checked",
                                             "checkbox «Только голоса актёров 2013»",
                                             "button «УСТАНОВИТЬ РУСИФИКАЦИЮ»",
                                             "static «» invisible",
                                             "progress «Ход работы» invisible",
                                         }));

    WindowSnapshot busy;
    busy.busy = true;
    busy.exePath = "C:\\Игры\\MTGrimsail.exe";
    busy.optUninstaller = false;
    busy.optActors = true;
    busy.statusText = "Русификация: DataPC_voice_eng.vpak";
    busy.progress = 45;
    // The zones are still on the picture, but no click reaches them.
    EXPECT_EQ(lines(busy, installZones), (std::vector<std::string>{
                                             "text «Путь к игре» = C:\\Игры\\MTGrimsail.exe",
                                             "button «Обзор…» unavailable",
                                             "checkbox «Создать анинсталлер» unavailable",
                                             "checkbox «Только голоса актёров 2013» checked unavailable",
                                             "button «ПОДОЖДИТЕ…» unavailable",
                                             "static «Русификация: DataPC_voice_eng.vpak»",
                                             "progress «Ход работы» = 45%",
                                         }));

    WindowSnapshot finished = busy;
    finished.busy = false;
    finished.finished = true;
    finished.progress = 100;
    finished.statusText = "Готово! Игра полностью на русском языке. Йо-хо-хо и бутылка рома!";
    // The list has no zone for the primary button: it stays as «ГОТОВО» but unavailable, while the
    // controls whose zones remain are usable again.
    EXPECT_EQ(lines(finished, finishedInstallZones),
              (std::vector<std::string>{
                  "text «Путь к игре» = C:\\Игры\\MTGrimsail.exe",
                  "button «Обзор…»",
                  "checkbox «Создать анинсталлер»",
                  "checkbox «Только голоса актёров 2013» checked",
                  "button «ГОТОВО» unavailable",
                  "static «Готово! Игра полностью на русском языке. Йо-хо-хо и бутылка рома!»",
                  "progress «Ход работы» = 100%",
              }));
}

TEST(AccessibleTree, EveryControlIsUnavailableWhileTheWindowIsDisabled)
{
    for (bool restore : {false, true}) {
        WindowSnapshot s;
        s.uninstallMode = restore;
        s.enabled = false; // a dialog or a box of ours is up
        zoneList zones = restore ? zoneList{{zonePrimary, {190, 394, 570, 448}}} : installZones;
        for (const AccItem& item : accessibleItems(s, zones)) {
            if (item.zoneId != zoneNone) {
                EXPECT_TRUE(item.unavailable) << item.name;
                // The third argument is the one that ReaderPressFollowsTheClickRules uses for
                // busy; it blocks the press although the zone is in the list.
                EXPECT_FALSE(readerMayPress(zones, item.zoneId, true)) << item.name;
            }
        }
    }
}

TEST(AccessibleTree, DetailsOfTheInstallCard)
{
    WindowSnapshot s;
    s.hot = zoneActors;
    std::vector<AccItem> items = accessibleItems(s, installZones);
    // Stops on a wrong count, since the fixed indices below could read outside the vector. They
    // start at 0, while the child numbers in ChangesAReaderIsToldOf start at 1: items[3], the
    // actors box, is child 4 there.
    ASSERT_EQ(items.size(), 7u);
    EXPECT_EQ(items[0].description, "Укажите MTGrimsail.exe в папке игры…") << "the placeholder, while no path";
    EXPECT_TRUE(items[0].readOnly);
    EXPECT_EQ(items[2].description, "рядом с игрой появится «Удалить русификацию.exe»");
    // The action names what a press would do, not the present state: the uninstaller option is on
    // by default, so its action switches it off.
    EXPECT_EQ(items[2].action, "Выключить");
    EXPECT_EQ(items[3].action, "Включить");
    EXPECT_EQ(items[1].action, "Нажать");
    EXPECT_TRUE(items[3].hot);
    EXPECT_FALSE(items[2].hot);
    // A clickable control's rectangle is its zone; the reader's press makes that click.
    for (const zone& z : installZones) {
        // Looked up by zone id, not by position, because seven children share four zones.
        auto it = std::find_if(items.begin(), items.end(), [&](const AccItem& i) { return i.zoneId == z.id; });
        ASSERT_NE(it, items.end()) << z.id;
        EXPECT_EQ(std::tie(it->r.left, it->r.top, it->r.right, it->r.bottom),
                  std::tie(z.r.left, z.r.top, z.r.right, z.r.bottom))
            << z.id;
    }
}

TEST(AccessibleTree, RestoreCard)
{
    WindowSnapshot s;
    s.uninstallMode = true;
    s.statusText = "Ошибка: DataPC_voice_eng.vpak: файл изменён";
    s.statusKind = statusError;
    s.progress = 65; // a failed restore keeps its bar
    EXPECT_EQ(lines(s, restoreZones), (std::vector<std::string>{
                                          "static «Будет восстановлен английский оригинал игры.»",
                                          "static «Резервная копия и сам анинсталлер будут удалены.»",
                                          "button «ВОССТАНОВИТЬ ОРИГИНАЛ»",
                                          "static «Ошибка: DataPC_voice_eng.vpak: файл изменён»",
                                          "progress «Ход работы» = 65%",
                                      }));
    // Finished: no zone, so the button is unavailable.
    s.finished = true;
    EXPECT_TRUE(accessibleItems(s, {})[2].unavailable);
}

TEST(AccessibleTree, ChangesAReaderIsToldOf)
{
    WindowSnapshot before;
    before.exePath = "C:\\MTGrimsail.exe";
    std::vector<AccItem> a = accessibleItems(before, installZones);

    // The expected events pair a kind with a child number, in child order, name or value before
    // state. A first status gives two events, because the line gets a name and stops being
    // invisible. When an operation starts, children 2 to 5 become unavailable, and child 5 is
    // renamed to «ПОДОЖДИТЕ…» as well.
    struct Case {
        const char* what;
        void (*change)(WindowSnapshot&);
        std::vector<std::pair<AccEvent, int>> events;
    } cases[] = {
        {"nothing", [](WindowSnapshot&) {}, {}},
        {"pointer only", [](WindowSnapshot& s) { s.hot = zonePrimary; s.pressed = zonePrimary; }, {}},
        {"status", [](WindowSnapshot& s) { s.statusText = "Проверка файлов игры…"; },
         {{AccEvent::nameChange, 6}, {AccEvent::stateChange, 6}}},
        {"progress", [](WindowSnapshot& s) { s.progress = 3; },
         {{AccEvent::valueChange, 7}, {AccEvent::stateChange, 7}}},
        {"option", [](WindowSnapshot& s) { s.optActors = true; }, {{AccEvent::stateChange, 4}}},
        {"path", [](WindowSnapshot& s) { s.exePath = "D:\\MTGrimsail.exe"; }, {{AccEvent::valueChange, 1}}},
        {"operation starts", [](WindowSnapshot& s) { s.busy = true; },
         {{AccEvent::stateChange, 2},
          {AccEvent::stateChange, 3},
          {AccEvent::stateChange, 4},
          {AccEvent::nameChange, 5},
          {AccEvent::stateChange, 5}}},
    };
    for (const Case& c : cases) {
        // A fresh copy per case, so that changes do not add up. An item carries a hot flag, yet
        // the pointer case expects no event.
        WindowSnapshot after = before;
        c.change(after);
        std::vector<std::pair<AccEvent, int>> got;
        for (const AccChange& change : accessibleChanges(a, accessibleItems(after, installZones)))
            got.emplace_back(change.event, change.child);
        EXPECT_EQ(got, c.events) << c.what;
    }
    EXPECT_TRUE(accessibleChanges({}, a).empty()) << "the first list has nothing to compare with";
}

// A press needs its zone in the list now on the picture and a window that is not busy. zoneNone is
// refused even with the full list.
TEST(AccessibleTree, ReaderPressFollowsTheClickRules)
{
    EXPECT_TRUE(readerMayPress(installZones, zoneActors, false));
    EXPECT_FALSE(readerMayPress(installZones, zoneActors, true)) << "nothing while busy";
    EXPECT_FALSE(readerMayPress(finishedInstallZones, zonePrimary, false)) << "no zone on the picture";
    EXPECT_FALSE(readerMayPress(installZones, zoneNone, false));
    EXPECT_FALSE(readerMayPress({}, zoneBrowse, false)) << "before the first paint";
}
