/*
 * Signalling sets one event's flag under the mutex and wakes the waiter, which tests both its
 * flags before sleeping, so a signal sent ahead of the wait is kept.
 */
#include "platform/common/sound_events.h"

#include <condition_variable>
#include <mutex>
#include <new>

struct plat::SoundEventObject {
    bool signalled = false;  // guarded by eventMutex
};

namespace plat::portable {
namespace {

std::mutex eventMutex;
std::condition_variable eventChanged;

}  // namespace

SoundEvent createSoundEvent() { return new (std::nothrow) SoundEventObject; }

bool setSoundEvent(SoundEvent event)
{
    if (!event) return false;
    {
        std::lock_guard lock(eventMutex);
        event->signalled = true;
    }
    eventChanged.notify_all();
    return true;
}

void closeSoundEvent(SoundEvent event) { delete event; }

EventPair waitForEitherSoundEvent(SoundEvent first, SoundEvent second)
{
    if (!first || !second) return EventPair::failed;
    std::unique_lock lock(eventMutex);
    eventChanged.wait(lock, [&] { return first->signalled || second->signalled; });
    // With both signalled, first wins and second stays set for the next call.
    SoundEvent fired = first->signalled ? first : second;
    fired->signalled = false;
    return fired == first ? EventPair::first : EventPair::second;
}

}  // namespace plat::portable
