/*
 * Looks up a resource by type and number in the running executable and returns its bytes in place,
 * or null when absent; callers never free them.
 */
#include "platform/resources.h"

#include <windows.h>

namespace plat {

const unsigned char* loadResource(const char* type, int id)
{
    HMODULE self = GetModuleHandleA(nullptr);
    HRSRC found = FindResourceA(self, MAKEINTRESOURCEA(id), type);
    if (!found) return nullptr;
    HGLOBAL loaded = LoadResource(self, found);
    if (!loaded) return nullptr;
    return static_cast<const unsigned char*>(LockResource(loaded));
}

}  // namespace plat
