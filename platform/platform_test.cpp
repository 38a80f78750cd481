/*
 * Checks small platform services against their contracts: disk names, the performance counter,
 * embedded resources and the wall clock. Timing is tested against ranges, because the length of a
 * sleep varies with the host and its load.
 */
#include "platform/paths.h"
#include "platform/resources.h"
#include "platform/system.h"
#include "platform/wall_clock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

namespace {

TEST(DiskName, MapsBackslashesToTheHostSeparator)
{
    // Taken from the host's own constant, so one table serves every platform; where the separator
    // is a backslash the names come back unchanged.
    const std::string sep(1, plat::kPathSeparator);
    struct Case {
        const char* name;
        std::string expected;
    } cases[] = {
        {"Files\\Beep.pcm", "Files" + sep + "Beep.pcm"},
        {"Files\\sub\\x.jpg", "Files" + sep + "sub" + sep + "x.jpg"},
        {"plain", "plain"},
        {"", ""},
    };
    for (const Case& c : cases) {
        char out[64];
        ASSERT_TRUE(plat::diskName(c.name, out, sizeof out)) << c.name;
        EXPECT_EQ(out, c.expected);
    }
}

TEST(DiskName, RefusesNamesThatDoNotFit)
{
    // The terminator counts towards the capacity: seven characters need 8 bytes and just fit,
    // eight need 9 and are refused.
    char out[8];
    EXPECT_TRUE(plat::diskName("1234567", out, sizeof out));
    EXPECT_FALSE(plat::diskName("12345678", out, sizeof out));
}

TEST(PerformanceCounter, HasAFrequencyAndNeverGoesBack)
{
    int64_t frequency = 0, a = 0, b = 0;
    ASSERT_TRUE(plat::queryPerformanceFrequency(&frequency));
    EXPECT_GE(frequency, 1000000);  // at least microsecond resolution
    ASSERT_TRUE(plat::queryPerformanceCounter(&a));
    ASSERT_TRUE(plat::queryPerformanceCounter(&b));
    // Equal readings pass, since both calls may fall within one tick.
    EXPECT_GE(b, a);
}

TEST(Resources, FilesAreFoundByTypeAndId)
{
    // Four ids must be found; the two misses below each change one part of the key, first the id,
    // then the type.
    for (int id = 500; id <= 503; ++id) EXPECT_NE(plat::loadResource("FILES", id), nullptr) << id;
    EXPECT_EQ(plat::loadResource("FILES", 504), nullptr);
    EXPECT_EQ(plat::loadResource("OTHER", 500), nullptr);
}

TEST(WallClock, CountsMillisecondsFromProcessStart)
{
    int32_t a = plat::wallClockMilliseconds();
    EXPECT_GE(a, 0);
    EXPECT_LT(a, 600000);  // the test program has not run for ten minutes yet
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    int32_t b = plat::wallClockMilliseconds();
    EXPECT_GE(b - a, 55);  // allow for a coarse sleep granularity
    EXPECT_LT(b - a, 5000);
}

}  // namespace
