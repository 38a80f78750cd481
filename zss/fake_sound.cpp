/*
 * Replaces the platform's sound backend for tests: it keeps the ring buffer in ordinary memory,
 * records the calls made to it and fails at one chosen step. installFakeSound clears the shared
 * state and hands over the function table; from there a device creates buffers, and a ring buffer
 * gives out the notify object. Nothing plays, so a test moves the cursor itself and signals a
 * boundary through passBoundary. Events are passed on to the platform's backend, so waiting on
 * them really blocks. The cursor and the unlock count can be used across threads, while the rest
 * of the state has no lock.
 */
#include "zss/fake_sound.h"

#include "zss/device_list.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace zelk::test {
namespace {

// Set the failure step and device list before the code under test starts, and read the recorded
// lists when no other thread is adding to them.
FakeSound state;
// Kept outside FakeSound because an atomic cannot be assigned, and installFakeSound resets the
// state by assignment.
std::atomic<uint32_t> cursor{0};
std::mutex unlockMutex;
std::condition_variable unlocked;
int unlocks = 0;  // guarded by unlockMutex

// One step fails at a time. Most methods record their call before asking, so a failed attempt
// still appears in the list.
bool failsAt(FakeFailure step) { return state.failure == step; }

class FakeNotify final : public plat::SoundNotify {
public:
    bool setNotificationPositions(int count, const plat::NotifyPosition* positions) override
    {
        state.calls.push_back("setNotificationPositions");
        if (failsAt(FakeFailure::notificationPositions)) return false;
        // Copied, so the caller's array need not outlive the call. On failure the earlier
        // positions stay.
        state.positions.assign(positions, positions + count);
        return true;
    }
    void release() override
    {
        state.notifyReleased = true;
        // There is no reference count: one release ends the object, and the pointer must not be
        // used afterwards.
        delete this;
    }
};

class FakeBuffer final : public plat::SoundBuffer {
public:
    explicit FakeBuffer(bool primary) : primary(primary) {}
    bool getCaps() override
    {
        state.calls.push_back("getCaps");
        return !failsAt(FakeFailure::getCaps);
    }
    bool setFormat(const plat::WaveFormat& format) override
    {
        state.calls.push_back("setFormat");
        state.primaryFormat = format;
        // A ring buffer refuses a format, yet the attempt is still recorded in primaryFormat.
        return primary && !failsAt(FakeFailure::setFormat);
    }
    plat::SoundNotify* queryNotify() override
    {
        state.calls.push_back("queryNotify");
        if (primary || failsAt(FakeFailure::queryNotify)) return nullptr;
        return new FakeNotify;
    }
    bool lock(uint32_t offset, uint32_t bytes, plat::LockedRegions* regions) override
    {
        state.locks.push_back({offset, bytes});
        uint32_t size = static_cast<uint32_t>(state.ring.size());
        if (failsAt(FakeFailure::lock) || primary || offset >= size || bytes > size) return false;
        // A lock past the end of the ring wraps. With 1000 bytes, offset 900 and length 300, the
        // first region is 100 bytes at 900 and the second 200 bytes at the start. Without a wrap
        // the second region is null and empty.
        uint32_t first = std::min(bytes, size - offset);
        *regions = {state.ring.data() + offset, first, bytes > first ? state.ring.data() : nullptr, bytes - first};
        return true;
    }
    bool unlock(const plat::LockedRegions&) override
    {
        // The regions need no copying back, since the caller wrote straight into state.ring; an
        // unlock is just counted.
        if (primary) return false;
        {
            std::lock_guard hold(unlockMutex);
            ++unlocks;
        }
        unlocked.notify_all();
        return true;
    }
    bool playLooping() override
    {
        state.calls.push_back("play");
        return !failsAt(FakeFailure::play);
    }
    bool stop() override
    {
        state.calls.push_back("stop");
        if (failsAt(FakeFailure::stop)) return false;
        // Signals the positions registered for the stop, and only when the test asked for it. A
        // failed stop returns before this and signals nothing.
        if (state.stopSignals)
            for (const plat::NotifyPosition& p : state.positions)
            if (p.offset == plat::kNotifyAtStop) plat::soundBackend().setEvent(p.event);
        return true;
    }
    bool getCurrentPosition(uint32_t* playCursor) override
    {
        *playCursor = cursor.load();
        return true;
    }
    void release() override
    {
        // state.ring stays filled after the release, so a test can still look at what was written.
        ++state.buffersReleased;
        delete this;
    }

private:
    bool primary;
};

class FakeDeviceObject final : public plat::SoundDevice {
public:
    bool setCooperativeLevelPriority(plat::Window window) override
    {
        state.calls.push_back("setCooperativeLevel");
        state.cooperativeWindow = window;
        return !failsAt(FakeFailure::cooperativeLevel);
    }
    plat::SoundError createSoundBuffer(const plat::BufferDescription& d, plat::SoundBuffer** buffer) override
    {
        *buffer = nullptr;
        bool primary = d.flags & plat::kBufferPrimary;
        state.calls.push_back(primary ? "createPrimary" : "createRing");
        if (primary) {
            state.primaryFlags = d.flags;
            if (failsAt(FakeFailure::createPrimary)) return plat::SoundError::unknown;
        } else {
            state.ringDescription = d;
            // The description keeps just a pointer to the format, which may be gone after the
            // call, so the format itself is copied too.
            if (d.format) state.ringFormat = *d.format;
            if (failsAt(FakeFailure::createRing)) return state.failureError;
            // Filled with a non-zero byte so that parts not yet written can be told from written
            // silence.
            state.ring.assign(d.bytes, 0xAA);
        }
        *buffer = new FakeBuffer(primary);
        ++state.buffersMade;
        return plat::SoundError::none;
    }
    void release() override
    {
        state.deviceReleased = true;
        delete this;
    }
};

bool enumerate(plat::SoundDeviceFound found, void* context)
{
    for (size_t i = 0; i < state.devices.size(); ++i) {
        plat::SoundDeviceId id{};
        // The index is stored plus one, and createDevice takes the one off again: the second
        // device has 2 and is reported as opened 1. The id is a local, so the callback must copy
        // it to keep it.
        id.bytes[0] = static_cast<uint8_t>(i + 1);
        if (!found(state.devices[i].description.c_str(), state.devices[i].hasId ? &id : nullptr, context)) break;
    }
    // A failure is reported after the devices have been delivered, so the caller sees both a list
    // and an error.
    return !failsAt(FakeFailure::enumerate);
}

plat::SoundError createDevice(const plat::SoundDeviceId* id, plat::SoundDevice** device)
{
    *device = nullptr;
    state.calls.push_back("createDevice");
    // -1 records that no id was given. It is set before the failure check, so a failed opening
    // also shows which device was tried.
    state.deviceOpened = id ? id->bytes[0] - 1 : -1;
    if (failsAt(FakeFailure::createDevice)) return state.failureError;
    *device = new FakeDeviceObject;
    return plat::SoundError::none;
}

plat::SoundEvent createEvent()
{
    state.calls.push_back("createEvent");
    if (failsAt(FakeFailure::createEvent)) return nullptr;
    // Counted here and in closeEvent so that a test can compare the two numbers for leaks.
    ++state.eventsMade;
    return plat::soundBackend().createEvent();
}

void closeEvent(plat::SoundEvent event)
{
    ++state.eventsClosed;
    plat::soundBackend().closeEvent(event);
}

bool setEvent(plat::SoundEvent event) { return plat::soundBackend().setEvent(event); }

plat::EventPair waitForEither(plat::SoundEvent first, plat::SoundEvent second)
{
    return plat::soundBackend().waitForEither(first, second);
}

const plat::SoundBackend fakeBackend{enumerate, createDevice, createEvent, setEvent, closeEvent, waitForEither};

}  // namespace

void FakeSound::passBoundary()
{
    // Signals the first registered position and leaves the cursor alone, so set the cursor
    // beforehand. Without positions it does nothing.
    if (!positions.empty()) plat::soundBackend().setEvent(positions.front().event);
}

FakeSound& fakeSound() { return state; }

void setFakeCursor(uint32_t at) { cursor = at; }

bool waitForUnlocks(int count)
{
    std::unique_lock hold(unlockMutex);
    // The count runs from installFakeSound, not from this call, so a number already reached
    // returns at once. After ten seconds it gives up and returns false instead of hanging the
    // test.
    return unlocked.wait_for(hold, std::chrono::seconds(10), [&] { return unlocks >= count; });
}

void installFakeSound()
{
    state = FakeSound{};
    cursor = 0;
    {
        std::lock_guard hold(unlockMutex);
        unlocks = 0;
    }
    // Last, so that no call arrives through the table while the state is still being reset.
    zssUseBackend(&fakeBackend);
}

void removeFakeSound() { zssUseBackend(nullptr); }

}  // namespace zelk::test
