#include "platform/Device.h"

#include "TestFiles.h"
#include "platform/File.h"

#include <gtest/gtest.h>

// What the system says differs from machine to machine; what holds everywhere
// is that files side by side name one device, and that a path that is not
// there is a device nobody can tell about.
TEST(Device, FilesSideBySideShareTheirDeviceAndAMissingPathIsUnknown)
{
    TempDir dir;
    std::string a = dir / "a.vpak";
    std::string b = dir / "b.vpak";
    ASSERT_TRUE(writeWholeFile(a, bytesOf("a")));
    ASSERT_TRUE(writeWholeFile(b, bytesOf("b")));
    DeviceFacts first = deviceOf(a);
    DeviceFacts second = deviceOf(b);
    EXPECT_FALSE(first.key.empty());
    EXPECT_EQ(first.key, second.key);
    EXPECT_EQ(first.penalty, second.penalty);

    DeviceFacts missing = deviceOf(dir / "нет такого файла.vpak");
    EXPECT_TRUE(missing.key.empty());
    EXPECT_EQ(missing.penalty, SeekPenalty::unknown);
}
