#include "files/file_layer.h"

#include "files/embedded_files.h"
#include "platform/paths.h"
#include "platform/resources.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace zelk {
namespace {

struct OpenFile {
    const unsigned char* data;
    OpenFile* next;
    // 1: data is resource memory, never freed; 0: a heap buffer read from disk, freed on close.
    int32_t ownsData;
    // Bytes behind data as opened, which a disk file may no longer have when its size is asked again.
    uint32_t length;
};

OpenFile* openFiles = nullptr;

bool sameNameIgnoringCase(const char* a, const char* b)
{
    for (; *a && *b; ++a, ++b) {
        unsigned char ca = static_cast<unsigned char>(*a), cb = static_cast<unsigned char>(*b);
        if (ca >= 'A' && ca <= 'Z') ca += 'a' - 'A';
        if (cb >= 'A' && cb <= 'Z') cb += 'a' - 'A';
        if (ca != cb) return false;
    }
    return *a == *b;
}

const EmbeddedFile* findEmbedded(const char* name)
{
    for (int i = 0; i < kEmbeddedFileCount; ++i) {
        if (sameNameIgnoringCase(name, kEmbeddedFiles[i].name)) return &kEmbeddedFiles[i];
    }
    return nullptr;
}

// Only regular files count: a directory would read as zeros and a FIFO would block the open for ever.
// Anything larger than kMaxDiskFileBytes is refused before it is read (the show's files are kilobytes).
bool diskLength(const char* diskPath, uint32_t* length)
{
    struct stat st;
    if (stat(diskPath, &st) != 0 || !S_ISREG(st.st_mode)) return false;
    if (static_cast<uint64_t>(st.st_size) > kMaxDiskFileBytes) return false;
    *length = static_cast<uint32_t>(st.st_size);
    return true;
}

const unsigned char* pushRecord(const unsigned char* data, int32_t ownsData, uint32_t length)
{
    OpenFile* record = static_cast<OpenFile*>(std::malloc(sizeof(OpenFile)));
    if (!record) return nullptr;
    *record = {data, openFiles, ownsData, length};
    openFiles = record;
    return data;
}

const unsigned char* openDiskFile(const char* name)
{
    char path[kFileNameSize];
    if (!plat::diskName(name, path, sizeof path)) return nullptr;
    uint32_t length = 0;
    if (!diskLength(path, &length)) return nullptr;
    std::FILE* f = std::fopen(path, "rb");
    if (!f) return nullptr;
    // malloc(0) may give null; one spare byte keeps an empty file openable and its pointer unique.
    unsigned char* buffer = static_cast<unsigned char*>(std::malloc(length + 1));
    if (!buffer) {
        std::fclose(f);
        return nullptr;
    }
    size_t got = std::fread(buffer, 1, length, f);
    std::fclose(f);
    // A file that shrank between the size query and the read keeps its tail zeroed, never stale memory.
    std::memset(buffer + got, 0, length + 1 - got);
    if (!pushRecord(buffer, 0, length)) {
        std::free(buffer);
        return nullptr;
    }
    return buffer;
}

}  // namespace

const unsigned char* openFile(const char* name)
{
    if (const EmbeddedFile* e = findEmbedded(name)) {
        const unsigned char* data = plat::loadResource("FILES", e->resourceId);
        return data ? pushRecord(data, 1, e->length) : nullptr;
    }
    return openDiskFile(name);
}

void closeFile(const void* data)
{
    for (OpenFile** link = &openFiles; *link; link = &(*link)->next) {
        OpenFile* record = *link;
        if (record->data != data) continue;
        if (record->ownsData == 0) std::free(const_cast<unsigned char*>(record->data));
        *link = record->next;
        std::free(record);
        return;
    }
}

uint32_t fileSize(const char* name)
{
    if (const EmbeddedFile* e = findEmbedded(name)) return e->length;
    char path[kFileNameSize];
    uint32_t length = 0;
    if (!plat::diskName(name, path, sizeof path) || !diskLength(path, &length)) return 0;
    return length;
}

unsigned char* loadWholeFile(const char* shortName, uint32_t* length)
{
    *length = 0;
    char name[kFileNameSize];
    int n = std::snprintf(name, sizeof name, "Files\\%s", shortName);
    if (n < 0 || static_cast<size_t>(n) >= sizeof name) return nullptr;

    uint32_t size = fileSize(name);
    if (size == 0) return nullptr;
    const unsigned char* data = openFile(name);
    if (!data) return nullptr;
    // The newest record is the one just opened; a disk file may have shrunk since its size was read.
    if (openFiles->length < size) size = openFiles->length;
    unsigned char* copy = size ? static_cast<unsigned char*>(std::malloc(size)) : nullptr;
    if (copy) {
        std::memcpy(copy, data, size);
        *length = size;
    }
    closeFile(data);
    return copy;
}

int openFileCount()
{
    int n = 0;
    for (OpenFile* r = openFiles; r; r = r->next) ++n;
    return n;
}

}  // namespace zelk
