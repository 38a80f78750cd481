// A small streaming writer of canonical PCM WAV files (RIFF, a 16-byte "fmt " chunk, one "data"
// chunk): 8-bit unsigned or 16-bit signed little-endian samples, any channel count. The sizes in the
// header are written as 0 and filled in by finish(), so a render of unknown length can stream out; on a
// pipe or a FIFO, which cannot be gone back over, they stay 0xFFFFFFFF, "up to the end". A file takes
// its name only when finish() succeeds: a render that fails half-way leaves nothing behind.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>

#include "tools/common/tool_files.h"

namespace zelk {

class WavWriter {
public:
    WavWriter() = default;
    WavWriter(const WavWriter&) = delete;
    WavWriter& operator=(const WavWriter&) = delete;
    ~WavWriter() = default;  // removes the unfinished file when finish() was not called

    // Creates path and writes the header; bits 8 or 16, channels 1..8, rate 1..1000000. Returns 0 with
    // error() set when the arguments are out of range or the file cannot be created.
    int open(const std::string& path, int rate, int channels, int bits);
    // Appends whole frames of sample bytes, already in the file's format. 0 on a write failure or
    // when the data chunk would pass the 4 GiB limit of the format.
    int write(const void* bytes, size_t byteCount);
    // Pads the data to an even length, fills in the two chunk sizes, closes the file and gives it its name.
    int finish();

    uint64_t dataBytes() const { return dataBytes_; }
    const std::string& error() const { return error_; }

private:
    int fail(const std::string& what);
    OutputFile out_;
    std::FILE* file_ = nullptr;  // out_'s stream while open
    std::string path_;
    uint64_t dataBytes_ = 0;
    std::string error_;
};

}  // namespace zelk
