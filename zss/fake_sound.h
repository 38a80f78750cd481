// For tests: a sound platform that plays nothing. It reports the devices a test gives it, records every
// call the driver makes, keeps a ring in memory whose play cursor the test moves, and can be told to
// fail any one step. Its events are the platform's real ones, so the feeding thread really waits.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/sound.h"

namespace zelk::test {

struct FakeDevice {
    std::string description;
    bool hasId;
};

enum class FakeFailure {
    none,
    enumerate,
    createDevice,
    cooperativeLevel,
    createRing,
    createPrimary,
    getCaps,
    setFormat,
    queryNotify,
    createEvent,
    notificationPositions,
    lock,
    play,
    stop,
};

struct FakeLock {
    uint32_t offset;
    uint32_t bytes;
};

struct FakeSound {
    std::vector<FakeDevice> devices;
    FakeFailure failure = FakeFailure::none;
    plat::SoundError failureError = plat::SoundError::unknown;  // for createDevice and createRing
    bool stopSignals = true;  // whether stopping the ring signals its stop position

    // What the driver did, in order of the calls ("createDevice", "createRing", ...).
    std::vector<std::string> calls;
    int deviceOpened = -1;  // index into devices of the id given, -1 for the default device
    plat::Window cooperativeWindow = nullptr;
    plat::BufferDescription ringDescription{};
    plat::WaveFormat ringFormat{};
    plat::WaveFormat primaryFormat{};
    uint32_t primaryFlags = 0;
    std::vector<plat::NotifyPosition> positions;
    std::vector<FakeLock> locks;
    std::vector<uint8_t> ring;  // the ring's bytes
    int eventsMade = 0;
    int eventsClosed = 0;
    int buffersMade = 0;
    int buffersReleased = 0;
    bool deviceReleased = false;
    bool notifyReleased = false;

    // Signals the event of the first notification position, as a ring passing a boundary does.
    void passBoundary();
};

// The fake in use (reset by installFakeSound) and the backend that reads it.
FakeSound& fakeSound();
void installFakeSound();
void removeFakeSound();

// What the ring's getCurrentPosition answers (0 at first); any thread.
void setFakeCursor(uint32_t cursor);
// Waits (up to 10 s, so a broken driver fails rather than hangs) until the ring was unlocked `count`
// times in all, the silent fill included; false if it was not.
bool waitForUnlocks(int count);

}  // namespace zelk::test
