// Named auto-reset events over one mutex and condition variable per event. An event exists while any
// handle to it is open, as a kernel keeps a named object; the record itself stays in the registry and is
// used again by the next create of the name, so an event made and closed every frame allocates nothing
// after the first time.
#include "platform/events.h"

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <new>
#include <string>
#include <string_view>

struct plat::EventObject {
    std::string name;
    int handles = 0;  // 0: the event does not exist (closed by its last handle)
    bool signalled = false;
    std::mutex mutex;
    std::condition_variable changed;
};

namespace plat {
namespace {

std::mutex registryMutex;
// Never torn down: a thread may still close its handle while the process ends.
std::map<std::string, EventObject*, std::less<>>& registry()
{
    static auto* events = new std::map<std::string, EventObject*, std::less<>>;
    return *events;
}

Event find(const char* name, bool create)
{
    if (!name) return nullptr;
    std::lock_guard lock(registryMutex);
    auto found = registry().find(std::string_view(name));
    EventObject* event = found != registry().end() ? found->second : nullptr;
    if (!event) {
        if (!create) return nullptr;
        event = new (std::nothrow) EventObject;
        if (!event) return nullptr;
        event->name = name;
        registry()[name] = event;
    }
    std::lock_guard eventLock(event->mutex);
    if (event->handles == 0) {
        if (!create) return nullptr;
        event->signalled = false;  // a new event under an old name
    }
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
    std::lock_guard eventLock(event->mutex);
    if (event->handles > 0 && --event->handles == 0) event->signalled = false;
}

WaitResult waitForEvent(Event event, uint32_t ms)
{
    if (!event) return WaitResult::kFailed;
    std::unique_lock lock(event->mutex);
    if (!event->changed.wait_for(lock, std::chrono::milliseconds(ms), [&] { return event->signalled; }))
        return WaitResult::kTimedOut;
    event->signalled = false;  // auto-reset: this waiter takes the signal
    return WaitResult::kSignalled;
}

}  // namespace plat
