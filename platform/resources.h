// Platform contract: read-only resources embedded in the executable, by type name and numeric id.
#pragma once
#include <cstddef>

namespace plat {

// The resource's bytes, valid for the life of the process, or null when there is none. On Windows this is
// FindResource, LoadResource and LockResource on the program's own module; null if any of them fails.
const unsigned char* loadResource(const char* type, int id);

}  // namespace plat
