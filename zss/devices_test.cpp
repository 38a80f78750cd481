// The device list and name table, over a fake platform that reports the devices each test gives it.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/paths.h"
#include "zss/device_list.h"
#include "zss/fake_sound.h"
#include "zss/test_allocator.h"
#include "zss/zss.h"

namespace {

using namespace zelk;

using test::FakeFailure;

std::vector<test::FakeDevice>& fakeDevices = test::fakeSound().devices;

class ZssDevices : public ::testing::Test {
protected:
    void SetUp() override
    {
        test::installFakeSound();
        zssFreeDevices();
        zssDevices.soundDeviceSelected = -1;
        zssStatus = 0;
    }
    void TearDown() override
    {
        zssFreeDevices();
        test::removeFakeSound();
    }
};

TEST_F(ZssDevices, NoSoundHeadsTheListOfThePlatformsDevices)
{
    fakeDevices = {{"Primary Sound Driver", false}, {"Speakers", true}};
    ASSERT_EQ(zssEnumerateDevices(), 1);
    EXPECT_EQ(zssDeviceCount(), 3);
    EXPECT_EQ(zssHasDevices(), 1);
    EXPECT_STREQ(zssDeviceName(0), "No Sound");
    EXPECT_STREQ(zssDeviceName(1), "Primary Sound Driver");
    EXPECT_STREQ(zssDeviceName(2), "Speakers");
    ASSERT_NE(zssDeviceNode(0), nullptr);
    EXPECT_EQ(zssDeviceNode(0)->guid, nullptr);
    ASSERT_NE(zssDeviceNode(1)->guid, nullptr);
    EXPECT_EQ(zssDeviceNode(1)->guid->bytes[0], 2);
    EXPECT_EQ(zssDeviceNode(2), nullptr);
    EXPECT_EQ(zssStatus, 0);
}

TEST_F(ZssDevices, WithoutAnyDeviceNoSoundIsTheOnlyEntry)
{
    fakeDevices = {};
    ASSERT_EQ(zssEnumerateDevices(), 1);
    EXPECT_EQ(zssDeviceCount(), 1);
    EXPECT_EQ(zssHasDevices(), 0);
    EXPECT_STREQ(zssDeviceName(0), "No Sound");
}

// Every slot is as wide as the longest name (at least "No Sound") plus its terminator. With long names
// the table is much bigger than its pointers; under the address sanitiser an undersized block shows.
TEST_F(ZssDevices, SlotsWidenToTheLongestName)
{
    const struct {
        std::vector<test::FakeDevice> devices;
        size_t slot;
    } cases[] = {
        {{{"A", false}}, 9},
        {{{"A", false}, {std::string(40, 'x'), true}, {"B", true}}, 41},
        {{{std::string(300, 'y'), false}, {std::string(299, 'z'), true}}, 301},
    };
    for (const auto& c : cases) {
        fakeDevices = c.devices;
        ASSERT_EQ(zssEnumerateDevices(), 1);
        int count = zssDeviceCount();
        ASSERT_EQ(count, static_cast<int>(c.devices.size()) + 1);
        for (int k = 1; k < count; ++k) {
            EXPECT_EQ(static_cast<size_t>(zssDeviceName(k) - zssDeviceName(k - 1)), c.slot);
            EXPECT_EQ(zssDeviceName(k), c.devices[k - 1].description);
        }
        // The slots follow the pointers, and the last one ends the block.
        const char* block = reinterpret_cast<const char*>(zssDevices.soundDeviceNames);
        EXPECT_EQ(zssDeviceName(0), block + count * sizeof(char*));
        std::memset(const_cast<char*>(zssDeviceName(count - 1)), '#', c.slot);
    }
}

TEST_F(ZssDevices, NamesOutsideTheTableAreTheBadDeviceText)
{
    fakeDevices = {{"Primary Sound Driver", false}};
    EXPECT_STREQ(zssDeviceName(0), "[ZSS] Bad device selection");  // not enumerated yet
    ASSERT_EQ(zssEnumerateDevices(), 1);
    for (int index : {-1, zssDeviceCount(), 1000})
        EXPECT_STREQ(zssDeviceName(index), "[ZSS] Bad device selection") << index;
}

TEST_F(ZssDevices, SelectionTakesOnlyEntriesOfTheTable)
{
    fakeDevices = {{"Primary Sound Driver", false}, {"Speakers", true}};
    EXPECT_EQ(zssSetDevice(0), 0);  // nothing enumerated: no entry exists
    ASSERT_EQ(zssEnumerateDevices(), 1);
    EXPECT_EQ(zssSetDevice(2), 1);
    EXPECT_EQ(zssDevices.soundDeviceSelected, 2);
    zssStatus = 21;
    for (int index : {-1, 3, 99}) {
        EXPECT_EQ(zssSetDevice(index), 0) << index;
        EXPECT_EQ(zssDevices.soundDeviceSelected, 2);
        EXPECT_EQ(zssStatus, 21);
    }
    EXPECT_EQ(zssSetDevice(0), 1);
    EXPECT_EQ(zssDevices.soundDeviceSelected, 0);
}

TEST_F(ZssDevices, AFailedPlatformEnumerationIsStatus48AndKeepsNothing)
{
    fakeDevices = {{"Primary Sound Driver", false}};
    test::fakeSound().failure = FakeFailure::enumerate;
    EXPECT_EQ(zssEnumerateDevices(), 0);
    EXPECT_EQ(zssStatus, 48);
    EXPECT_EQ(zssDeviceCount(), -1);
    EXPECT_EQ(zssDevices.soundDeviceList, nullptr);
}

// Each allocation of the enumeration in turn fails: status 1, result 0, and nothing allocated before
// the failure is left behind.
TEST_F(ZssDevices, AFailedAllocationReleasesThePartialList)
{
    fakeDevices = {{"Primary Sound Driver", false}, {"Speakers", true}, {"Headphones", true}};
    // Per device with an id: node, description, id; without: node, description; then the name table.
    const int allocations = 2 + 3 + 3 + 1;
    zssEnumerateDevices();  // the log file is opened once and stays known
    zssFreeDevices();
    for (int n = 1; n <= allocations; ++n) {
        zssStatus = 0;
        int64_t before = test::liveAllocations();
        test::failNothrowAllocation(n);
        EXPECT_EQ(zssEnumerateDevices(), 0) << n;
        test::failNothrowAllocation(0);
        EXPECT_EQ(zssStatus, 1) << n;
        EXPECT_EQ(zssDeviceCount(), -1) << n;
        EXPECT_EQ(zssDevices.soundDeviceList, nullptr) << n;
        EXPECT_EQ(test::liveAllocations(), before) << n;
    }
    test::failNothrowAllocation(allocations + 1);
    EXPECT_EQ(zssEnumerateDevices(), 1);
    test::failNothrowAllocation(0);
}

TEST_F(ZssDevices, EachDeviceFoundIsLogged)
{
    fakeDevices = {{"Primary Sound Driver", false}, {"Speakers", true}};
    ASSERT_EQ(zssEnumerateDevices(), 1);
    ASSERT_NE(plat::logFilePath(0), nullptr);
    std::ifstream log(plat::logFilePath(0));
    std::stringstream text;
    text << log.rdbuf();
    EXPECT_NE(text.str().find("Found device : Primary Sound Driver\nFound device : Speakers\n"), std::string::npos)
        << text.str();
}

}  // namespace
