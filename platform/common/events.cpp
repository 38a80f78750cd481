// Named auto-reset events over one mutex and condition variable per event. The registry keeps an event
// while any handle to it is open, as a kernel keeps a named object.
#include "platform/events.h"

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>

struct plat::EventObject {
    std::string name;
    int handles = 0;
    bool signalled = false;
    std::mutex mutex;
    std::condition_variable changed;
};

namespace plat {
namespace {

std::mutex registryMutex;
std::map<std::string, EventObject*>& registry()
{
    static std::map<std::string, EventObject*> events;
    return events;
}

Event find(const char* name, bool create)
{
    if (!name) return nullptr;
    std::lock_guard lock(registryMutex);
    auto found = registry().find(name);
    EventObject* event = found != registry().end() ? found->second : nullptr;
    if (!event) {
        if (!create) return nullptr;
        event = new EventObject;
        event->name = name;
        registry()[name] = event;
    }
    std::lock_guard eventLock(event->mutex);
    ++event->handles;
    return event;
}

}  // namespace

Event createEvent(const char* name) { return find(name, true); }
Event openEvent(const char* name) { return find(name, false); }

bool setEvent(Event event)
{
    if (!event) return false;
    {
        std::lock_guard lock(event->mutex);
        event->signalled = true;
    }
    event->changed.notify_one();
    return true;
}

void closeEvent(Event event)
{
    if (!event) return;
    std::lock_guard lock(registryMutex);
    bool last;
    {
        std::lock_guard eventLock(event->mutex);
        last = --event->handles == 0;
    }
    if (!last) return;
    registry().erase(event->name);
    delete event;
}

WaitResult waitForEvent(Event event, uint32_t ms)
{
    if (!event) return WaitResult::failed;
    std::unique_lock lock(event->mutex);
    if (!event->changed.wait_for(lock, std::chrono::milliseconds(ms), [&] { return event->signalled; }))
        return WaitResult::timedOut;
    event->signalled = false;  // auto-reset: this waiter takes the signal
    return WaitResult::signalled;
}

}  // namespace plat
