// Renders the window's picture for a few typical states into PNG files, for
// people: the README shows them, and a designer can look at a change without
// clicking through the installer. Windows build; runs under Wine as well.
//
//   rus-screenshots OUTPUT_FOLDER
#include "platform/File.h"
#include "platform/Path.h"
#include "platform/Unicode.h"
#include "window/Fonts.h"
#include "window/Frame.h"

#include <windows.h>
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// Writes the most significant byte first, the byte order PNG uses for its numbers: 0x00000190
// (400) becomes 00 01 90 on top of a leading 00, whatever the machine's own byte order.
void putBig32(std::vector<std::byte>& out, std::uint32_t v)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<std::byte>(v >> shift));
}

// Appends one PNG chunk: length, four-letter type, data, CRC. The length counts the data alone,
// while the CRC covers type and data, which is why those two are first joined in body. Empty data
// is valid: IEND gets length 0 and a CRC over its four letters.
void putChunk(std::vector<std::byte>& out, const char* type, const std::vector<std::byte>& data)
{
    putBig32(out, static_cast<std::uint32_t>(data.size()));
    std::vector<std::byte> body;
    for (int i = 0; i < 4; ++i)
        body.push_back(static_cast<std::byte>(type[i]));
    body.insert(body.end(), data.begin(), data.end());
    out.insert(out.end(), body.begin(), body.end());
    putBig32(out, crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size())));
}

// An opaque RGB PNG from top-down 32-bit BGRX pixels.
std::vector<std::byte> encodePng(int width, int height, const std::uint32_t* pixels)
{
    std::vector<unsigned char> raw;
    // Each row takes one filter byte plus three bytes per pixel, so a 2 by 2 picture needs 2 * (1
    // + 6) = 14 bytes.
    raw.reserve(static_cast<std::size_t>(height) * (1 + 3 * width));
    for (int y = 0; y < height; ++y) {
        raw.push_back(0); // no filter
        for (int x = 0; x < width; ++x) {
            // Rows follow each other without padding, because 32-bit pixels always fill whole
            // DWORDs. A pixel of 0x00112233 is stored as 11 22 33, red first; the top byte is
            // dropped.
            std::uint32_t p = pixels[y * width + x];
            raw.push_back(static_cast<unsigned char>(p >> 16));
            raw.push_back(static_cast<unsigned char>(p >> 8));
            raw.push_back(static_cast<unsigned char>(p));
        }
    }
    // packedSize goes in as the buffer's capacity, the worst case for this input, and comes back
    // as the length really used; the resize then cuts off the unused tail so that it does not end
    // up in IDAT.
    uLongf packedSize = compressBound(static_cast<uLong>(raw.size()));
    std::vector<std::byte> packed(packedSize);
    compress2(reinterpret_cast<Bytef*>(packed.data()), &packedSize, raw.data(), static_cast<uLong>(raw.size()), 9);
    packed.resize(packedSize);

    std::vector<std::byte> png;
    for (unsigned char c : {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A})
        png.push_back(static_cast<std::byte>(c));
    std::vector<std::byte> header;
    putBig32(header, static_cast<std::uint32_t>(width));
    putBig32(header, static_cast<std::uint32_t>(height));
    for (unsigned char c : {8, 2, 0, 0, 0}) // 8-bit RGB, deflate, no filter, no interlace
        header.push_back(static_cast<std::byte>(c));
    putChunk(png, "IHDR", header);
    putChunk(png, "IDAT", packed);
    putChunk(png, "IEND", {});
    return png;
}

struct Shot {
    const char* file;
    WindowSnapshot state;
};

// Later states are copies of earlier ones, so a change to empty or chosen carries over to the
// pictures built from them. Copies of chosen reset hot, or they would keep the Browse button
// highlighted.
std::vector<Shot> shots()
{
    std::vector<Shot> list;
    WindowSnapshot empty;
    empty.tick = 20;
    list.push_back({"install-empty.png", empty});

    WindowSnapshot chosen = empty;
    chosen.exePath = "D:\\Игры & моды\\Marrowtide Grimsail Everdusk\\MTGrimsail.exe";
    chosen.hot = zoneBrowse;
    list.push_back({"install-path-hover.png", chosen});

    WindowSnapshot busy = chosen;
    busy.hot = zoneNone;
    busy.busy = true;
    busy.tick = 30;
    busy.statusText = "Русификация: DataPC_voice_eng.vpak";
    busy.progress = 45;
    list.push_back({"install-busy.png", busy});

    WindowSnapshot finished = chosen;
    finished.hot = zoneNone;
    finished.finished = true;
    finished.statusText = "Готово! Игра полностью на русском языке. Йо-хо-хо и бутылка рома!";
    finished.statusKind = statusSuccess;
    finished.progress = 100;
    list.push_back({"install-finished.png", finished});

    WindowSnapshot error = chosen;
    error.hot = zoneNone;
    error.optActors = true;
    error.statusText = "Ошибка: файл DataPC_sound_eng.vpak изменён другим модом — сначала верните оригинал";
    error.statusKind = statusError;
    list.push_back({"install-error.png", error});

    // Starts from the defaults rather than from empty or chosen, so it carries no game path.
    WindowSnapshot restore;
    restore.uninstallMode = true;
    restore.tick = 3; // the logo's glitch
    restore.hot = zonePrimary;
    list.push_back({"restore.png", restore});
    return list;
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc != 2) {
        std::fputs("usage: rus-screenshots OUTPUT_FOLDER\n", stderr);
        return 2;
    }
    std::string folder = utf8FromUtf16(reinterpret_cast<const char16_t*>(argv[1]));
    if (auto made = createDirectories(folder); !made) {
        std::fprintf(stderr, "%s\n", made.error().text.c_str());
        return 1;
    }
    FontSet fonts = makeFonts();
    HDC screen = GetDC(nullptr);
    HDC dc = CreateCompatibleDC(screen);
    ReleaseDC(nullptr, screen);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = clientWidth;
    // With a positive height the rows would be stored bottom-up and encodePng would write the
    // picture upside down.
    info.bmiHeader.biHeight = -clientHeight; // top-down
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP dib = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ kept = SelectObject(dc, dib);
    int status = 0;
    for (const Shot& shot : shots()) {
        zoneList zones;
        renderFrame(dc, clientWidth, clientHeight, shot.state, fonts, zones);
        // GDI may queue drawing calls; they must be finished before the bitmap's memory is read
        // directly through bits.
        GdiFlush();
        auto png = encodePng(clientWidth, clientHeight, static_cast<const std::uint32_t*>(bits));
        std::string path = joinPath(folder, shot.file);
        if (auto written = writeWholeFile(path, png); !written) {
            std::fprintf(stderr, "%s\n", written.error().text.c_str());
            // A failed write does not stop the loop: the remaining pictures are still attempted
            // and the exit code becomes 1.
            status = 1;
        }
    }
    // A bitmap cannot be deleted while it is selected into a device context, so the previous one
    // goes back first. Deleting the DIB also frees the memory behind bits.
    SelectObject(dc, kept);
    DeleteObject(dib);
    DeleteDC(dc);
    return status;
}
