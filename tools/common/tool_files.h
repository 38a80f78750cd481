// Files as the command-line tools read and write them; "-" names standard input or output. Inputs: a
// regular file of at most a stated size, checked before a byte is read, so a device, a directory or a
// huge sparse file is refused at once. Outputs: a regular file (or a new name) is written under a
// temporary name beside it and renamed over it only when complete, so a failed or interrupted run
// never leaves a file that looks finished; a link is followed and its target is what gets replaced; a
// device, a FIFO or a socket is written where it is, since replacing it would harm it; a folder is
// refused.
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

    // Opens path for writing as above. 0 with error() set when it cannot be.
    int open(const std::string& path);
    // The stream to write to while open.
    std::FILE* stream() const { return file_; }
    // Whether what was written can be gone back over (a file the stream started at the beginning of);
    // not so for a pipe, a FIFO or a terminal.
    bool seekable() const { return seekable_; }
    // Flushes and closes the file and, for a partial file, renames it to its name. 0 with error() set
    // on any failure (the partial file is removed then).
    int commit();

    // Closes and removes the partial file; commit() is not possible afterwards.
    void discard();

    const std::string& error() const { return error_; }

private:
    int fail(const std::string& why);
    std::FILE* file_ = nullptr;
    bool seekable_ = false;
    bool standard_ = false;  // standard output, which is never closed here
    std::string path_;       // as given, for the messages
    std::string error_;
    std::string target_;     // what gets the finished file: path_, or the file its link points at
    std::string temporary_;  // the partial file beside target_, empty when written in place
    int watchSlot_ = -1;
};

}  // namespace zelk
