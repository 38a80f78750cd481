// Files as the command-line tools read and write them. Inputs: a regular file of at most a stated size,
// checked before a byte is read and then read in blocks, so a device, a directory or a huge sparse file
// is refused at once. Outputs: written under a temporary name beside the target and renamed over it
// only when complete, so a failed run never leaves a file that looks finished.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace zelk {

// Reads all of path into bytes. Returns 1, or 0 with error set to one line that names the file.
int readInputFile(const std::string& path, uint64_t maxBytes, std::vector<uint8_t>* bytes, std::string* error);

class OutputFile {
public:
    OutputFile() = default;
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    ~OutputFile();  // without commit(): the partial file is removed

    // Creates the temporary file beside path. 0 with error() set when it cannot be created.
    int open(const std::string& path);
    // The stream to write to while open.
    std::FILE* stream() const { return file_; }
    // Flushes, closes and renames the file to its name. 0 with error() set on any failure (the partial
    // file is removed then).
    int commit();

    // Closes and removes the partial file; commit() is not possible afterwards.
    void discard();

    const std::string& error() const { return error_; }

private:
    std::FILE* file_ = nullptr;
    std::string path_, temporary_, error_;
};

}  // namespace zelk
