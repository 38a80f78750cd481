// Platform contract: named auto-reset events, as the engine's threads hand over with them. Portable,
// written once: a process-wide registry, so two opens of one name give the same event.
#pragma once
#include <cstdint>

namespace plat {

using Event = struct EventObject*;

// Creates the named event, auto-reset and not signalled, or opens it if it exists (its state kept).
// Each create or open gives a handle to close.
Event createEvent(const char* name);
// Opens an existing event by name; null when there is none.
Event openEvent(const char* name);
bool setEvent(Event event);
void closeEvent(Event event);

enum class WaitResult { kSignalled, kTimedOut, kFailed };
// Waits until the event is signalled (and resets it, waking one waiter) or `ms` milliseconds pass.
WaitResult waitForEvent(Event event, uint32_t ms);

}  // namespace plat
