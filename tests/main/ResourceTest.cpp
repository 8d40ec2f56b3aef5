// The real executable's resources, read the way Windows reads them: the icon that
// the window and Explorer show, and the version page of the file's properties.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Converts the path once and keeps it in a static string, so the returned pointer stays valid for
// every later caller.
const wchar_t* exePath()
{
    static std::wstring path = [] {
        std::string utf8 = RUS_EXECUTABLE;
        // A UTF-8 text never has fewer bytes than its UTF-16 form has units, so the byte count
        // plus one for the terminator is always enough room.
        std::wstring wide(utf8.size() + 1, L'\0');
        int n = MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), -1, wide.data(), static_cast<int>(wide.size()));
        // With -1 as the input length, n counts the terminator, which is dropped here. A failed
        // conversion gives 0 and leaves an empty path.
        wide.resize(n > 0 ? n - 1 : 0);
        return wide;
    }();
    return path.c_str();
}

struct ModuleCloser {
    HMODULE module;
    ~ModuleCloser()
    {
        if (module)
            FreeLibrary(module);
    }
};

// Owns an icon made for the test. The ASSERT macros return from the middle of a test, and the
// destructor still frees the icon then.
struct IconCloser {
    HICON icon;
    ~IconCloser()
    {
        if (icon)
            DestroyIcon(icon);
    }
};

#pragma pack(push, 2)
// Packing to 2 bytes gives the 14 bytes of the stored layout: 4 + 2 * 2 + 4 + 2. Natural alignment
// would pad the struct to 16, and every entry after the first would be read from the wrong place.
struct GroupIconEntry {
    BYTE width, height, colours, reserved;
    WORD planes, bits;
    DWORD bytes;
    WORD id;
};
struct GroupIconHeader {
    WORD reserved, type, count;
};
#pragma pack(pop)

// Returns a copy of a resource's bytes, or an empty vector if it cannot be found or locked;
// callers check the size before reading.
std::vector<BYTE> resourceBytes(HMODULE module, LPCWSTR name, LPCWSTR type)
{
    HRSRC found = FindResourceW(module, name, type);
    if (!found)
        return {};
    HGLOBAL loaded = LoadResource(module, found);
    auto data = static_cast<const BYTE*>(LockResource(loaded));
    if (!data)
        return {};
    return {data, data + SizeofResource(module, found)};
}

// GoogleTest builds a new fixture for each test, so each one opens the executable itself, and
// owner_ releases it when the fixture is destroyed.
class ExecutableResources : public ::testing::Test {
protected:
    void SetUp() override
    {
        // These flags map the file as data for reading resources, without running any of its code.
        module_ = LoadLibraryExW(exePath(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
        ASSERT_NE(module_, nullptr) << "cannot open " << RUS_EXECUTABLE << ", error " << GetLastError();
        owner_.module = module_;
    }

    HMODULE module_ = nullptr;
    ModuleCloser owner_{nullptr};
};

TEST_F(ExecutableResources, IconGroupOneHoldsSixSizesAt32Bits)
{
    std::vector<BYTE> group = resourceBytes(module_, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(14) /* RT_GROUP_ICON */);
    ASSERT_GE(group.size(), sizeof(GroupIconHeader));
    GroupIconHeader header;
    std::memcpy(&header, group.data(), sizeof header);
    EXPECT_EQ(header.reserved, 0);
    EXPECT_EQ(header.type, 1);
    ASSERT_EQ(header.count, 6);
    // Nothing may follow the last entry: 6 + 6 * 14 = 90 bytes in all.
    ASSERT_EQ(group.size(), sizeof header + header.count * sizeof(GroupIconEntry));

    std::vector<int> sizes;
    for (int i = 0; i < header.count; ++i) {
        GroupIconEntry entry;
        // Copied rather than cast: the first entry starts at byte 6, so its DWORD lies at byte 14,
        // off a 4-byte boundary.
        std::memcpy(&entry, group.data() + sizeof header + i * sizeof entry, sizeof entry);
        // The width is stored in one byte, which cannot hold 256; the format writes 0 for it.
        int size = entry.width == 0 ? 256 : entry.width;
        SCOPED_TRACE("size " + std::to_string(size));
        sizes.push_back(size);
        EXPECT_EQ(entry.height, entry.width);
        EXPECT_EQ(entry.bits, 32);

        // The image itself: a bitmap of this size whose length the group states,
        // and one that Windows turns into an icon of that size.
        std::vector<BYTE> image = resourceBytes(module_, MAKEINTRESOURCEW(entry.id), MAKEINTRESOURCEW(3) /* RT_ICON */);
        ASSERT_EQ(image.size(), entry.bytes);
        BITMAPINFOHEADER bitmap;
        ASSERT_GE(image.size(), sizeof bitmap);
        std::memcpy(&bitmap, image.data(), sizeof bitmap);
        EXPECT_EQ(bitmap.biWidth, size);
        // An icon's bitmap header counts the colour rows and the mask rows together, so the 48
        // pixel image states a height of 96.
        EXPECT_EQ(bitmap.biHeight, 2 * size);
        EXPECT_EQ(bitmap.biBitCount, 32);

        IconCloser icon{CreateIconFromResourceEx(image.data(), static_cast<DWORD>(image.size()), TRUE, 0x00030000,
                                                 size, size, LR_DEFAULTCOLOR)};
        ASSERT_NE(icon.icon, nullptr);
        ICONINFO info{};
        ASSERT_TRUE(GetIconInfo(icon.icon, &info));
        BITMAP colour{};
        GetObjectW(info.hbmColor, sizeof colour, &colour);
        EXPECT_EQ(colour.bmWidth, size);
        EXPECT_EQ(colour.bmHeight, size);
        // GetIconInfo makes new copies of both bitmaps, which IconCloser does not cover.
        DeleteObject(info.hbmColor);
        DeleteObject(info.hbmMask);
    }
    // The order of the entries in the group is free, so the sizes are sorted before they are
    // compared.
    std::sort(sizes.begin(), sizes.end());
    EXPECT_EQ(sizes, (std::vector<int>{16, 32, 48, 64, 128, 256}));
}

TEST_F(ExecutableResources, WindowIconLoadsAsTheWindowLoadsIt)
{
    // Zero sizes with LR_DEFAULTSIZE ask for the system's own icon size, which varies, so only
    // success is checked. Without LR_SHARED the icon is the caller's to destroy.
    IconCloser icon{static_cast<HICON>(LoadImageW(module_, MAKEINTRESOURCEW(1), IMAGE_ICON, 0, 0, LR_DEFAULTSIZE))};
    ASSERT_NE(icon.icon, nullptr) << "error " << GetLastError();

    // The system picks the size it asks for out of the group, large ones included.
    for (int size : {16, 256}) {
        IconCloser sized{static_cast<HICON>(LoadImageW(module_, MAKEINTRESOURCEW(1), IMAGE_ICON, size, size, 0))};
        ASSERT_NE(sized.icon, nullptr) << "size " << size;
        ICONINFO info{};
        ASSERT_TRUE(GetIconInfo(sized.icon, &info));
        BITMAP colour{};
        GetObjectW(info.hbmColor, sizeof colour, &colour);
        EXPECT_EQ(colour.bmWidth, size);
        EXPECT_EQ(colour.bmBitsPixel, 32) << "size " << size;
        DeleteObject(info.hbmColor);
        DeleteObject(info.hbmMask);
    }
}

// Looks a string up in the block for language 0419 and code page 04B0, which is 1200 in decimal,
// the same pair that the test reads from the translation table. A string that is absent comes back
// as "<missing>", so the failed comparison shows it.
std::wstring versionString(const std::vector<BYTE>& info, const std::wstring& name)
{
    void* value = nullptr;
    UINT length = 0;
    std::wstring key = L"\\StringFileInfo\\041904B0\\" + name;
    if (!VerQueryValueW(info.data(), key.c_str(), &value, &length) || !value)
        return L"<missing>";
    return static_cast<const wchar_t*>(value);
}

std::string utf8(const std::wstring& wide)
{
    // The first call only measures, terminator included, so the string is made one shorter. The
    // second call's terminator then falls on the string's own closing null; empty text gives n = 1
    // and an empty result.
    int n = WideCharToMultiByte(CP_UTF8, 0, wide.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string out(n > 0 ? n - 1 : 0, '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.c_str(), -1, out.data(), n, nullptr, nullptr);
    return out;
}

TEST(ExecutableVersion, NamesTheProductInRussian)
{
    DWORD ignored = 0;
    DWORD size = GetFileVersionInfoSizeW(exePath(), &ignored);
    ASSERT_GT(size, 0u) << "no version resource, error " << GetLastError();
    std::vector<BYTE> info(size);
    ASSERT_TRUE(GetFileVersionInfoW(exePath(), 0, size, info.data()));

    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    // The pointers that VerQueryValueW hands out lead into info, so the buffer must outlive them.
    ASSERT_TRUE(VerQueryValueW(info.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
    ASSERT_GE(length, sizeof *fixed);
    EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
    // The high word is the major number and the low word the minor one: 0x00040000 is 4.0.
    EXPECT_EQ(fixed->dwFileVersionMS, 0x00040000u);
    EXPECT_EQ(fixed->dwFileVersionLS, 0u);
    EXPECT_EQ(fixed->dwProductVersionMS, 0x00040000u);
    EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_APP));

    WORD* translation = nullptr;
    ASSERT_TRUE(VerQueryValueW(info.data(), L"\\VarFileInfo\\Translation", reinterpret_cast<void**>(&translation),
                               &length));
    // Four bytes are two WORDs, so the file declares exactly one pair of language and code page.
    ASSERT_EQ(length, 4u);
    EXPECT_EQ(translation[0], 0x0419) << "Russian";
    EXPECT_EQ(translation[1], 1200) << "UTF-16";

    // Compared as UTF-8 so that a failure prints readable text; the letters must
    // have survived the resource compiler as they are.
    EXPECT_EQ(utf8(versionString(info, L"ProductVersion")), "4.0");
    EXPECT_EQ(utf8(versionString(info, L"FileVersion")), "4.0");
    EXPECT_EQ(utf8(versionString(info, L"ProductName")), "Русификатор Marrowtide Grimsail Everdusk");
    EXPECT_EQ(utf8(versionString(info, L"FileDescription")), "Русификатор озвучки Marrowtide Grimsail Everdusk");
    EXPECT_EQ(utf8(versionString(info, L"OriginalFilename")), "rusifikator.exe");
}

}  // namespace
