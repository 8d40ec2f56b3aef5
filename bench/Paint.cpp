// The cost of one frame of the window: render off screen and copy, for the idle
// install card and for the busy card with the progress bar's shimmer, and the
// GDI objects held before and after many frames. Windows build (runs under Wine).
//
//   rus-paint-bench [FRAMES]
#include "window/Fonts.h"
#include "window/Frame.h"

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

double medianMs(HDC target, const FontSet& fonts, const WindowSnapshot& base, int frames, bool animate,
                FrameCache* cache)
{
    std::vector<double> times;
    zoneList zones;
    WindowSnapshot state = base;
    for (int i = 0; i < frames; ++i) {
        if (animate)
            state.tick = base.tick + static_cast<std::uint32_t>(i);
        auto start = std::chrono::steady_clock::now();
        renderFrame(target, clientWidth, clientHeight, state, fonts, zones, cache);
        GdiFlush();
        times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    int frames = argc > 1 ? std::atoi(argv[1]) : 1000;
    FontSet fonts = makeFonts();
    // The target is a window-sized bitmap as the window's own device context would be.
    HDC screen = GetDC(nullptr);
    HDC target = CreateCompatibleDC(screen);
    HBITMAP bitmap = CreateCompatibleBitmap(screen, clientWidth, clientHeight);
    ReleaseDC(nullptr, screen);
    HGDIOBJ kept = SelectObject(target, bitmap);

    WindowSnapshot idle;
    idle.tick = 20; // clean logo
    WindowSnapshot busy = idle;
    busy.busy = true;
    busy.exePath = "D:\\Игры\\Marrowtide Grimsail Everdusk\\MTGrimsail.exe";
    busy.statusText = "Русификация: DataPC_voice_eng.vpak";
    busy.progress = 45;

    DWORD before = GetGuiResources(GetCurrentProcess(), GR_GDIOBJECTS);
    std::printf("frames per case: %d; median ms of one frame (render + copy)\n", frames);
    std::printf("%-28s %10s %10s\n", "", "window", "uncached");
    {
        FrameCache cache; // as the window keeps it
        double idleMs = medianMs(target, fonts, idle, frames, false, &cache);
        double idleFull = medianMs(target, fonts, idle, frames / 10 + 1, false, nullptr);
        std::printf("%-28s %10.2f %10.2f\n", "idle install card", idleMs, idleFull);
        double busyMs = medianMs(target, fonts, busy, frames, true, &cache);
        double busyFull = medianMs(target, fonts, busy, frames / 10 + 1, true, nullptr);
        std::printf("%-28s %10.2f %10.2f\n", "busy card with shimmer", busyMs, busyFull);
    }
    DWORD after = GetGuiResources(GetCurrentProcess(), GR_GDIOBJECTS);
    std::printf("GDI objects before / after: %lu / %lu (0 / 0: not counted by this system)\n", before, after);

    SelectObject(target, kept);
    DeleteObject(bitmap);
    DeleteDC(target);
    return 0;
}
