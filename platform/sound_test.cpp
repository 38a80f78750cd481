// The platform's own device enumeration: it succeeds whatever the machine has, and a list that is not
// empty starts with the default device, which has no id.
#include "platform/sound.h"

#include "platform/failing_new.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

struct Found {
    std::string description;
    bool hasId;
};

bool collect(const char* description, const plat::SoundDeviceId* id, void* context)
{
    static_cast<std::vector<Found>*>(context)->push_back({description, id != nullptr});
    return true;
}

TEST(SoundDevices, EnumerationSucceedsAndTheDefaultComesFirst)
{
    std::vector<Found> found;
    ASSERT_TRUE(plat::soundBackend().enumerateDevices(collect, &found));
    // Run beside a sound server of its own, the test insists on a device.
    if (found.empty() && std::getenv("ZELK_EXPECT_SOUND")) FAIL() << "no device despite a sound server";
    if (found.empty()) GTEST_SKIP() << "no sound output on this machine";
    EXPECT_EQ(found[0].description, "Primary Sound Driver");
    EXPECT_FALSE(found[0].hasId);
    for (size_t i = 1; i < found.size(); ++i) EXPECT_TRUE(found[i].hasId) << found[i].description;
}

bool stopAtFirst(const char*, const plat::SoundDeviceId*, void* context)
{
    ++*static_cast<int*>(context);
    return false;
}

TEST(SoundDevices, TheCallbackEndsTheEnumeration)
{
    int calls = 0;
    ASSERT_TRUE(plat::soundBackend().enumerateDevices(stopAtFirst, &calls));
    EXPECT_LE(calls, 1);
}

bool countAll(const char*, const plat::SoundDeviceId*, void* context)
{
    ++*static_cast<int*>(context);
    return true;
}

// Memory running out in the backend's own records (the device list, the device, the primary buffer)
// is a failure the sound system reports, never an exception: each allocation in turn fails.
TEST(SoundDevices, AFailedAllocationIsAFailureNotAnException)
{
    const plat::SoundBackend& backend = plat::soundBackend();
    int made = 0;
    for (int n = 1;; ++n) {
        SCOPED_TRACE(n);
        plat::failNthNew(n);
        int devices = 0;
        EXPECT_NO_THROW(backend.enumerateDevices(countAll, &devices));
        plat::SoundDevice* device = nullptr;
        EXPECT_NO_THROW(backend.createDevice(nullptr, &device));
        if (devices > 1) {
            const plat::SoundDeviceId id{};  // the first listed device after the default
            plat::SoundDevice* named = nullptr;
            EXPECT_NO_THROW(backend.createDevice(&id, &named));
            if (named) named->release();
        }
        if (device) {
            const plat::BufferDescription primary{plat::kBufferPrimary, 0, nullptr};
            plat::SoundBuffer* buffer = nullptr;
            EXPECT_NO_THROW(device->createSoundBuffer(primary, &buffer));
            if (buffer) buffer->release();
            device->release();
        }
        made = plat::failNthNew(0);
        // Once the allocation that was to fail was never asked for, every one has failed in its turn.
        if (made < n) break;
    }
    std::printf("allocations of an enumeration and three creations: %d\n", made);
}

}  // namespace
