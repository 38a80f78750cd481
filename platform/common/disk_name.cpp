/*
 * Copies a name with its terminator, turning backslashes into the host's separator, or writes
 * nothing when it does not fit.
 */
#include "platform/paths.h"

#include <cstring>

namespace plat {

bool diskName(const char* name, char* out, size_t capacity)
{
    size_t n = std::strlen(name);
    if (n + 1 > capacity) return false;
    for (size_t i = 0; i <= n; ++i) out[i] = name[i] == '\\' ? kPathSeparator : name[i];
    return true;
}

}  // namespace plat
