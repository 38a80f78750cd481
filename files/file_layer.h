// The file layer: the show's data files by name ("Files\Beep.pcm"), embedded resource first, disk file
// below the working directory second. Main thread only; the open-file list is not locked.
// Nothing here shows a message or ends the process: every failure is a null result (0 for sizes).
#pragma once
#include <cstddef>
#include <cstdint>

namespace zelk {

// The whole contents of the named file, read-only, or null. On disk only regular files of at most
// kMaxDiskFileBytes are read; a directory, a device or a larger file is not found. Every successful open adds a record, so
// each open is matched by one closeFile of the pointer it returned.
const unsigned char* openFile(const char* name);

// Releases a pointer from openFile: the newest record holding it is removed, and a disk file's buffer
// freed. Any other pointer is ignored.
void closeFile(const void* data);

// Length in bytes of the named file; 0 when it does not exist or would not be opened.
uint32_t fileSize(const char* name);

// A private heap copy of "Files\" + shortName (free it with std::free), its length in *length; null and
// a length of 0 when the file is missing, empty, or the name does not fit.
unsigned char* loadWholeFile(const char* shortName, uint32_t* length);

// Number of records in the open-file list; for tests and leak checks.
int openFileCount();

// Full names are built in buffers of this size: "Files\" plus up to 249 characters.
inline constexpr size_t kFileNameSize = 256;

// The largest disk file the layer reads whole: far above the show's files, far below the memory a
// stray multi-gigabyte file would take.
inline constexpr uint64_t kMaxDiskFileBytes = 256u << 20;

}  // namespace zelk
