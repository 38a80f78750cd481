// The embedded-file table, generated at build time from resources/zelk.rc and the files it names.
#pragma once
#include <cstdint>

namespace zelk {

struct EmbeddedFile {
    const char* name;  // "Files\" and the file's own name, as callers ask for it
    int resourceId;    // the id of its "FILES" resource
    uint32_t length;   // bytes; the layer trusts this, not the size the resource section reports
};

extern const EmbeddedFile kEmbeddedFiles[];
extern const int kEmbeddedFileCount;

}  // namespace zelk
