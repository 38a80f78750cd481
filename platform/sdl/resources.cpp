/*
 * Searches the embedded table in order for a matching number and type; the first match gives its
 * data, none gives null.
 */
#include "platform/resources.h"

#include "platform/sdl/embedded_resources.h"

#include <cstring>

namespace plat {

const unsigned char* loadResource(const char* type, int id)
{
    for (int i = 0; i < kEmbeddedResourceCount; ++i) {
        const EmbeddedResource& r = kEmbeddedResources[i];
        if (r.id == id && std::strcmp(r.type, type) == 0) return r.data;
    }
    return nullptr;
}

}  // namespace plat
