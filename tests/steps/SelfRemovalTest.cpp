#include "steps/SelfRemoval.h"

#include "steps/SelfDeleteCommand.h"

#include "TestFiles.h"
#include "platform/File.h"

#include <gtest/gtest.h>

#include <filesystem>

// The uninstaller is a copy of the installer: exact, whatever its size, over an
// older copy, and never a part of a file under its name.
TEST(CopyFile, ExactCopyOrNothingUnderTheName)
{
    TempDir dir;
    const std::string source = dir / "русификатор.exe";
    const std::string copy = dir / "Удалить русификацию.exe";
    for (std::size_t size : {std::size_t{0}, std::size_t{1}, (std::size_t{3} << 20) + 17}) {
        SCOPED_TRACE(size);
        const auto content = noise(size, 7);
        ASSERT_TRUE(writeWholeFile(source, content));
        ASSERT_TRUE(writeWholeFile(copy, bytesOf("an older uninstaller")));
        ASSERT_TRUE(copyFile(source, copy));
        EXPECT_EQ(*readWholeFile(copy), content);
        EXPECT_FALSE(fileExists(copy + ".tmp"));
    }

    // Copying a file onto itself (the uninstaller started as an installer from the
    // game folder) leaves it whole.
    const auto content = noise(100000, 8);
    ASSERT_TRUE(writeWholeFile(copy, content));
    ASSERT_TRUE(copyFile(copy, copy));
    EXPECT_EQ(*readWholeFile(copy), content);

    // A source that cannot be read creates nothing; a destination folder that is
    // not there is the create error.
    const std::string fresh = dir / "новая копия.exe";
    EXPECT_FALSE(copyFile(dir / "нет такого.exe", fresh));
    EXPECT_FALSE(fileExists(fresh));
    EXPECT_FALSE(fileExists(fresh + ".tmp"));
    EXPECT_FALSE(copyFile(source, dir / "нет папки/копия.exe"));
#ifndef _WIN32
    // A folder opens but does not read: the error comes after the temporary file
    // was made, and it is gone again.
    EXPECT_FALSE(copyFile(dir.path(), fresh));
    EXPECT_FALSE(fileExists(fresh));
    EXPECT_FALSE(fileExists(fresh + ".tmp"));
#endif
}

// The path that the deleting command processor gets: as it is below the
// processor's limit, in the long form from it on, for a drive and for a share.
TEST(SelfDeletePath, LongFormFromTheCommandProcessorsLimitOn)
{
    // start\xxx…x\Удалить русификацию.exe, of `units` UTF-16 units in all.
    auto pathOf = [](const std::string& start, std::size_t units) {
        const std::string name = "\\Удалить русификацию.exe";
        std::size_t fixed = utf16FromUtf8(start).size() + 1 + utf16FromUtf8(name).size();
        return start + "\\" + std::string(units - fixed, 'x') + name;
    };
    for (const std::string start : {"C:", "\\\\server\\share"}) {
        SCOPED_TRACE(start);
        const std::string shortPath = start + "\\Games\\MTG\\Удалить русификацию.exe";
        EXPECT_EQ(selfDeletePath(shortPath), shortPath);
        const std::string below = pathOf(start, 259);
        ASSERT_EQ(utf16FromUtf8(below).size(), 259u);
        EXPECT_EQ(selfDeletePath(below), below) << "still within the limit";
        for (std::size_t units : {260, 264, 400}) {
            const std::string path = pathOf(start, units);
            ASSERT_EQ(utf16FromUtf8(path).size(), units);
            const std::string prefix = start == "C:" ? "\\\\?\\" : "\\\\?\\UNC";
            const std::string rest = start == "C:" ? path : path.substr(1);
            EXPECT_EQ(selfDeletePath(path), prefix + rest) << units;
        }
    }
}
