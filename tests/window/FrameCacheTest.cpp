// A frame drawn from the cached backdrop is the very picture that one full pass
// draws, pixel for pixel, in every state the window can show.
#include "gdip/DibCanvas.h"
#include "window/Frame.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Collects the pixels row by row, so that (x, y) lands at y * width + x, the layout that
// firstDifference counts on.
std::vector<std::uint32_t> pixels(const canvas::DibCanvas& canvas)
{
    // GDI may hold drawing calls back in a batch, so they are flushed before the pixels are read.
    canvas.flush();
    std::vector<std::uint32_t> rgb;
    for (int y = 0; y < canvas.height(); ++y) {
        for (int x = 0; x < canvas.width(); ++x)
            rgb.push_back(canvas.at(x, y));
    }
    return rgb;
}

// Names the first differing pixel, or gives an empty string when there is none. The index is
// turned back with clientWidth: clientWidth + 3 becomes (3, 1). Both pictures must be of one size
// and clientWidth wide, since b is read at a's indices.
std::string firstDifference(const std::vector<std::uint32_t>& a, const std::vector<std::uint32_t>& b)
{
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i] != b[i])
            return "at (" + std::to_string(i % clientWidth) + ", " + std::to_string(i / clientWidth) + ")";
    }
    return {};
}

} // namespace

TEST(FrameCache, CachedFramesEqualFullPassesInEveryState)
{
    FontSet fonts = makeFonts();
    WindowSnapshot base;
    base.exePath = "D:\\Игры & моды\\Marrowtide Grimsail Everdusk\\Очень длинная папка\\MTGrimsail.exe";

    // The order matters: one cache meets the states in turn, so a backdrop wrongly kept from an
    // earlier look shows as a difference in a later one.
    std::vector<std::pair<const char*, WindowSnapshot>> cases;
    // Starts from a copy of base, so a case carries nothing over from the one before it.
    auto add = [&](const char* what, auto change) {
        WindowSnapshot s = base;
        change(s);
        cases.emplace_back(what, s);
    };
    add("idle, glitch tick", [](WindowSnapshot& s) { s.tick = 0; s.exePath.clear(); });
    add("clean logo, hover browse", [](WindowSnapshot& s) { s.tick = 8; s.hot = zoneBrowse; });
    add("hover toggle, both on", [](WindowSnapshot& s) { s.hot = zoneActors; s.optActors = true; });
    add("hover primary", [](WindowSnapshot& s) { s.hot = zonePrimary; s.tick = 50; });
    add("pressed away from primary", [](WindowSnapshot& s) { s.pressed = zonePrimary; s.hot = zoneUninstaller; });
    add("busy with shimmer", [](WindowSnapshot& s) {
        s.busy = true; s.tick = 20; s.progress = 45; s.statusText = "Русификация: DataPC_voice_eng.vpak";
    });
    add("busy and finished", [](WindowSnapshot& s) { s.busy = true; s.finished = true; s.progress = 2; });
    add("finished", [](WindowSnapshot& s) {
        s.finished = true; s.progress = 100; s.statusKind = statusSuccess; s.statusText = "Готово!";
    });
    // A very long status with an ampersand, which Windows text drawing can take as a mnemonic
    // mark; both ways of drawing must render it alike.
    add("error", [](WindowSnapshot& s) {
        s.statusKind = statusError;
        s.statusText = std::string("Ошибка: ") + std::string(300, 'x') + " & more";
    });
    add("busy, next percent", [](WindowSnapshot& s) {
        s.busy = true; s.tick = 21; s.progress = 46; s.statusText = "Русификация: DataPC_voice_eng.vpak";
    });
    add("both options off, hover on the first", [](WindowSnapshot& s) {
        s.optUninstaller = false; s.hot = zoneUninstaller; s.progress = 1;
    });
    add("both options on, busy", [](WindowSnapshot& s) { s.optActors = true; s.busy = true; s.progress = 100; });
    add("restore", [](WindowSnapshot& s) { s.uninstallMode = true; s.tick = 95; });
    add("restore, hover, progress", [](WindowSnapshot& s) { s.uninstallMode = true; s.hot = zonePrimary; s.progress = 65; });
    add("restore finished", [](WindowSnapshot& s) { s.uninstallMode = true; s.finished = true; });

    FrameCache cache; // one cache across the states, as the window keeps it
    canvas::DibCanvas full(clientWidth, clientHeight);
    canvas::DibCanvas cached(clientWidth, clientHeight);
    for (const auto& [what, state] : cases) {
        zoneList fullZones;
        // Starts with a stray zone, because renderFrame must replace the list, not append to it.
        // If the stray stayed, the idle install card would give five zones against four and the
        // size check would stop the test.
        zoneList cachedZones = {{9, {0, 0, 1, 1}}};
        // Without a cache argument the picture is drawn in one full pass, the reference for the
        // cached frame.
        renderFrame(full.dc(), clientWidth, clientHeight, state, fonts, fullZones);
        renderFrame(cached.dc(), clientWidth, clientHeight, state, fonts, cachedZones, &cache);
        std::vector<std::uint32_t> expected = pixels(full);
        EXPECT_EQ(firstDifference(expected, pixels(cached)), "") << what;
        ASSERT_EQ(cachedZones.size(), fullZones.size()) << what;
        for (std::size_t i = 0; i < fullZones.size(); ++i) {
            EXPECT_EQ(cachedZones[i].id, fullZones[i].id) << what;
            EXPECT_EQ(cachedZones[i].r.left, fullZones[i].r.left) << what;
            EXPECT_EQ(cachedZones[i].r.bottom, fullZones[i].r.bottom) << what;
        }
    }
}

// With no device context to be compatible with, the cache cannot make its bitmaps,
// as in a passing shortage of GDI objects. That frame is drawn whole, and the next
// frame of the same look draws its backdrop anew instead of copying an empty one.
TEST(FrameCache, ABackgroundThatFailedToDrawIsNotKept)
{
    FontSet fonts = makeFonts();
    // Used unchanged for the failed frame and the later one: a different look would need a new
    // backdrop anyway and would prove nothing.
    WindowSnapshot state;
    state.exePath = "C:\\Games\\MTGrimsail.exe";
    state.progress = 30;
    state.statusText = "Русификация: DataPC_voice_eng.vpak";

    FrameCache cache;
    zoneList zones;
    // The failure is reported as null; renderFrame then meets it through the same cache and must
    // still get through the frame.
    EXPECT_EQ(cache.background(nullptr, clientWidth, clientHeight, state, fonts), nullptr);
    renderFrame(nullptr, clientWidth, clientHeight, state, fonts, zones, &cache);
    EXPECT_EQ(zones.size(), 4u) << "the failed frame still lays out its zones";

    canvas::DibCanvas full(clientWidth, clientHeight);
    canvas::DibCanvas cached(clientWidth, clientHeight);
    renderFrame(full.dc(), clientWidth, clientHeight, state, fonts, zones);
    // The same cache object, now with a usable device context; a new one would start empty and
    // hide a badly kept backdrop.
    renderFrame(cached.dc(), clientWidth, clientHeight, state, fonts, zones, &cache);
    EXPECT_EQ(firstDifference(pixels(full), pixels(cached)), "");
}
