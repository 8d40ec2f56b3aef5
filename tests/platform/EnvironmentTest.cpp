// The home folder from the passwd file, read by the program itself (the static
// Linux program asks no name service).
#include "platform/Environment.h"
#include "platform/File.h"
#include "platform/Path.h"

#include "TestFiles.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

using namespace std::literals;

const char passwd[] = "# local users\n"
                      "root:x:0:0:root:/root:/bin/bash\n"
                      "+nisuser::::::\n"
                      "-:1000:::::\n"
                      "short:x:1001:1001\n"
                      "noshell:x:1002:1002:No Shell:/home/noshell\n"
                      "deck:x:1000:1000:Steam Deck User,,,:/home/deck:/bin/bash\n"
                      "twice:x:1000:1000::/home/second:/bin/sh\n"
                      "relative:x:1003:1003::home/rel:/bin/sh\n"
                      "empty:x:1004:1004:::/bin/sh\n"
                      "letters:x:10x5:1005::/home/letters:/bin/sh\n"
                      "big:x:4294967296:1::/home/big:/bin/sh\n"
                      "max:x:4294967295:1::/home/max:/bin/sh\n"
                      "\n"
                      "игрок:x:1006:1006:Игрок:/home/игрок & 100%:/bin/zsh"; // no newline at the end

struct HomeCase {
    std::uint32_t uid;
    std::optional<std::string> home;
};

const HomeCase homeCases[] = {
    {0, "/root"},
    {1000, "/home/deck"}, // the first line of the user; the NIS lines name nobody
    {1001, std::nullopt}, // fewer than six fields
    {1002, "/home/noshell"},
    {1003, std::nullopt}, // a relative home tells nothing
    {1004, std::nullopt}, // nor an empty one
    {1005, std::nullopt}, // "10x5" is no user id
    {0xFFFFFFFFu, "/home/max"},
    {1006, "/home/игрок & 100%"},
    {4242, std::nullopt},
};

TEST(Environment, HomeFolderFromThePasswdFile)
{
    TempDir dir;
    std::string path = joinPath(dir.path(), "passwd");
    ASSERT_TRUE(writeWholeFile(path, bytesOf(passwd)));
    for (const HomeCase& c : homeCases) {
        EXPECT_EQ(passwdHome(passwd, c.uid), c.home) << c.uid;
        EXPECT_EQ(passwdFileHome(path, c.uid), c.home) << c.uid;
    }
    // A uid past 2^32 - 1 must not wrap around onto another user's line.
    EXPECT_EQ(passwdHome("big:x:4294967296:1::/home/big:/bin/sh\n", 0), std::nullopt);
    EXPECT_EQ(passwdHome("nul:x:7:7::/home/a\0b:/bin/sh\n"sv, 7), std::nullopt);
    EXPECT_EQ(passwdHome("", 0), std::nullopt);
    EXPECT_EQ(passwdFileHome(joinPath(dir.path(), "missing"), 0), std::nullopt);
}

TEST(Environment, APasswdFileLargerThanItsBoundTellsNothing)
{
    TempDir dir;
    std::string path = joinPath(dir.path(), "passwd");
    std::string text = "root:x:0:0:root:/root:/bin/bash\n";
    text.resize(static_cast<std::size_t>(maxPasswdBytes) + 1, '#');
    ASSERT_TRUE(writeWholeFile(path, bytesOf(text)));
    EXPECT_EQ(passwdFileHome(path, 0), std::nullopt);
    // A folder or a pipe at its place is not read at all.
    EXPECT_EQ(passwdFileHome(dir.path(), 0), std::nullopt);
}

} // namespace
