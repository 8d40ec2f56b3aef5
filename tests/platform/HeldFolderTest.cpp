// A held folder removes only inside the folder it opened: a link in its place,
// at the start or put there meanwhile, never leads a removal elsewhere.
#include "platform/HeldFolder.h"

#include "TestFiles.h"
#include "platform/Path.h"

#include <gtest/gtest.h>

#include <filesystem>

TEST(HeldFolder, RemovesItsEntriesAndItselfOnceEmpty)
{
    TempDir dir;
    const std::string folder = dir / "ZELTO_backup игра & 100%";
    ASSERT_TRUE(createDirectories(folder));
    ASSERT_TRUE(writeWholeFile(joinPath(folder, "orig_a.bin"), bytesOf("a")));
    ASSERT_TRUE(writeWholeFile(joinPath(folder, "photo.jpg"), bytesOf("p")));

    auto held = HeldFolder::open(folder);
    ASSERT_TRUE(held) << held.error().text;
    EXPECT_FALSE(isLinkOrJunction(folder));
    EXPECT_EQ(held->entryKind("orig_a.bin"), EntryKind::regular);
    ASSERT_TRUE(held->removeEntry("orig_a.bin"));
    EXPECT_TRUE(held->removeEntry("orig_a.bin")) << "a missing entry is fine";
    EXPECT_EQ(held->entryKind("orig_a.bin"), EntryKind::none);
    auto gone = held->removeSelf();
    ASSERT_TRUE(gone) << gone.error().text;
    EXPECT_FALSE(*gone) << "the player's photo keeps the folder";
    EXPECT_TRUE(fileExists(joinPath(folder, "photo.jpg")));

    auto again = HeldFolder::open(folder + "/");
    ASSERT_TRUE(again) << again.error().text;
    ASSERT_TRUE(again->removeEntry("photo.jpg"));
    gone = again->removeSelf();
    ASSERT_TRUE(gone) << gone.error().text;
    EXPECT_TRUE(*gone);
    EXPECT_FALSE(fileExists(folder));

    auto missing = HeldFolder::open(folder);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().cause, Cause::missing);
    const std::string file = dir / "plain";
    ASSERT_TRUE(writeWholeFile(file, bytesOf("x")));
    auto notAFolder = HeldFolder::open(file);
    ASSERT_FALSE(notAFolder);
    EXPECT_EQ(notAFolder.error().text, "open " + file + ": не папка (ссылка или файл)");
}

#ifndef _WIN32
// Symbolic links, made with what `ln -s` makes. (Wine 8, under which the Windows
// build's tests run, makes no junctions or folder links for a program to meet.)
TEST(HeldFolder, NeverRemovesThroughALink)
{
    TempDir dir;
    const std::string elsewhere = dir / "elsewhere";
    ASSERT_TRUE(createDirectories(elsewhere));
    ASSERT_TRUE(writeWholeFile(joinPath(elsewhere, "orig_a.bin"), bytesOf("theirs")));

    // A link in the folder's place is refused, with or without a trailing separator.
    const std::string link = dir / "ZELTO_backup";
    std::filesystem::create_directory_symlink(fsPath(elsewhere), fsPath(link));
    EXPECT_TRUE(isLinkOrJunction(link));
    EXPECT_TRUE(isLinkOrJunction(link + "/"));
    for (const std::string& path : {link, link + "/", link + "/."}) {
        auto held = HeldFolder::open(path);
        ASSERT_FALSE(held) << path;
        EXPECT_EQ(held.error().text, "open " + link + ": не папка (ссылка или файл)") << path;
    }

    // A link put in its place after it was opened: the removals stay in the folder held.
    const std::string real = dir / "real";
    std::filesystem::remove(fsPath(link));
    ASSERT_TRUE(createDirectories(link));
    ASSERT_TRUE(writeWholeFile(joinPath(link, "orig_a.bin"), bytesOf("ours")));
    auto held = HeldFolder::open(link);
    ASSERT_TRUE(held) << held.error().text;
    std::filesystem::rename(fsPath(link), fsPath(real));
    std::filesystem::create_directory_symlink(fsPath(elsewhere), fsPath(link));
    ASSERT_TRUE(held->removeEntry("orig_a.bin"));
    EXPECT_FALSE(fileExists(joinPath(real, "orig_a.bin")));
    EXPECT_EQ(readWholeFile(joinPath(elsewhere, "orig_a.bin")), bytesOf("theirs"));
    auto gone = held->removeSelf();
    EXPECT_FALSE(gone) << "what stands there now is not the folder held";
    EXPECT_TRUE(fileExists(real));
    EXPECT_TRUE(isLinkOrJunction(link));
    EXPECT_EQ(readWholeFile(joinPath(elsewhere, "orig_a.bin")), bytesOf("theirs"));

    // An entry that is a link goes itself; what it points to stays.
    auto inReal = HeldFolder::open(real);
    ASSERT_TRUE(inReal);
    std::filesystem::create_symlink(fsPath(joinPath(elsewhere, "orig_a.bin")), fsPath(joinPath(real, "orig_b.bin")));
    EXPECT_EQ(inReal->entryKind("orig_b.bin"), EntryKind::other);
    ASSERT_TRUE(inReal->removeEntry("orig_b.bin"));
    EXPECT_FALSE(std::filesystem::is_symlink(fsPath(joinPath(real, "orig_b.bin"))));
    EXPECT_EQ(readWholeFile(joinPath(elsewhere, "orig_a.bin")), bytesOf("theirs"));
}
#endif
