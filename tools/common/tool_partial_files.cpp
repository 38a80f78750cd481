// The slots of the files an interrupt removes (tool_partial_files.h).
#include "tools/common/tool_partial_files.h"

#include <atomic>

#include "tools/common/tool_system.h"

namespace zelk {

namespace {

constexpr int kPartialSlots = 4;
std::atomic<const char*> partialFiles[kPartialSlots];
static_assert(std::atomic<const char*>::is_always_lock_free, "the signal handler reads the slots");

}  // namespace

void removeWatchedFiles(void (*remove)(const char* path))
{
    for (std::atomic<const char*>& slot : partialFiles)
        if (const char* path = slot.load()) remove(path);
}

// Stores the pointer, not a copy: the text must stay alive and unmoved until forgetPartialFile.
// With all slots taken the answer is -1 and the file goes unwatched.
int watchPartialFile(const char* path)
{
    for (int i = 0; i < kPartialSlots; ++i) {
        // A failed exchange overwrites empty with the slot's content, so it is reset for each
        // slot.
        const char* empty = nullptr;
        if (partialFiles[i].compare_exchange_strong(empty, path)) return i;
    }
    return -1;
}

void forgetPartialFile(int slot)
{
    // Accepts the -1 of an unwatched file and does nothing.
    if (slot >= 0 && slot < kPartialSlots) partialFiles[slot] = nullptr;
}

}  // namespace zelk
