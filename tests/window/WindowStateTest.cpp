// The picture's state: every field of it repaints when it changes, and the
// backdrop's cache key keeps apart every two states whose backdrops differ.
#include "window/WindowState.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

struct Change {
    std::string field;
    std::function<void(WindowSnapshot&)> apply;
};

// One change of each field of the picture's state.
std::vector<Change> everyPictureChange()
{
    return {
        {"uninstallMode", [](WindowSnapshot& s) { s.uninstallMode = !s.uninstallMode; }},
        {"busy", [](WindowSnapshot& s) { s.busy = !s.busy; }},
        {"finished", [](WindowSnapshot& s) { s.finished = !s.finished; }},
        {"hot", [](WindowSnapshot& s) { s.hot = zoneBrowse; }},
        {"pressed", [](WindowSnapshot& s) { s.pressed = zoneActors; }},
        {"optUninstaller", [](WindowSnapshot& s) { s.optUninstaller = !s.optUninstaller; }},
        {"optActors", [](WindowSnapshot& s) { s.optActors = !s.optActors; }},
        {"exePath", [](WindowSnapshot& s) { s.exePath = "C:\\Игры\\MTGrimsail.exe"; }},
        {"statusText", [](WindowSnapshot& s) { s.statusText = "Проверка файлов игры"; }},
        {"statusKind", [](WindowSnapshot& s) { s.statusKind = statusError; }},
        {"progress", [](WindowSnapshot& s) { s.progress = 42; }},
    };
}

} // namespace

// samePicture compares the picture's state as a whole, so each of its fields
// repaints; what is not drawn does not.
TEST(WindowState, EveryFieldOfThePictureRepaints)
{
    for (const Change& change : everyPictureChange()) {
        WindowSnapshot before;
        WindowSnapshot after = before;
        change.apply(after);
        EXPECT_FALSE(samePicture(before, after)) << change.field;
    }
    WindowSnapshot ticked;
    ticked.tick = 7;
    ticked.enabled = false;
    EXPECT_TRUE(samePicture(WindowSnapshot{}, ticked)) << "the shimmer's tick and the enabled state are not drawn";
}

// The key keeps one backdrop per look of the primary button, per card and per
// setting of the install card's toggles, and no more.
TEST(WindowState, BackdropKeyFoldsOnlyWhatTheBackdropDoesNotDraw)
{
    auto keyOf = [](auto change) {
        BackdropState s;
        change(s);
        return backdropKey(s);
    };
    struct Case {
        const char* what;
        std::function<void(BackdropState&)> a, b;
        bool sameKey;
    };
    auto none = [](BackdropState&) {};
    std::vector<Case> cases = {
        {"hover on another control is drawn live", none, [](BackdropState& s) { s.hot = zoneBrowse; }, true},
        {"press on another control is drawn live", none, [](BackdropState& s) { s.pressed = zoneUninstaller; }, true},
        {"hover on the primary button", none, [](BackdropState& s) { s.hot = zonePrimary; }, false},
        {"press on the primary button", [](BackdropState& s) { s.hot = zonePrimary; },
         [](BackdropState& s) { s.hot = zonePrimary; s.pressed = zonePrimary; }, false},
        {"a press shows the same wherever the mouse is", [](BackdropState& s) { s.pressed = zonePrimary; },
         [](BackdropState& s) { s.pressed = zonePrimary; s.hot = zonePrimary; }, true},
        {"busy shows waiting whatever the mouse", [](BackdropState& s) { s.busy = true; },
         [](BackdropState& s) { s.busy = true; s.hot = zonePrimary; s.finished = true; }, true},
        {"finished shows one look whatever the mouse", [](BackdropState& s) { s.finished = true; },
         [](BackdropState& s) { s.finished = true; s.pressed = zonePrimary; }, true},
        {"busy and finished differ", [](BackdropState& s) { s.busy = true; },
         [](BackdropState& s) { s.finished = true; }, false},
        {"the install card's toggles", none, [](BackdropState& s) { s.optActors = true; }, false},
        {"the other toggle", none, [](BackdropState& s) { s.optUninstaller = false; }, false},
        {"the restore card has no toggles", [](BackdropState& s) { s.uninstallMode = true; },
         [](BackdropState& s) { s.uninstallMode = true; s.optActors = true; s.optUninstaller = false; }, true},
        {"the two cards", none, [](BackdropState& s) { s.uninstallMode = true; }, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(keyOf(c.a) == keyOf(c.b), c.sameKey) << c.what;
}
