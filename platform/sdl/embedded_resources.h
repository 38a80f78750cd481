// The Linux stand-in for the executable's resource section: a table generated at build time from
// resources/zelk.rc (the script windres compiles for Windows), with the data files compiled in.
#pragma once
#include <cstdint>

namespace plat {

struct EmbeddedResource {
    const char* type;
    int id;
    const unsigned char* data;
    uint32_t size;
};

extern const EmbeddedResource kEmbeddedResources[];
extern const int kEmbeddedResourceCount;

}  // namespace plat
