// Bounded reads and all-or-nothing writes for the tools.
#include "tools/common/tool_files.h"

#include "tools/common/tool_system.h"

#include <cerrno>
#include <cstring>

namespace zelk {

namespace {

const char kStandardStream[] = "-";

}  // namespace

int readInputFile(const std::string& path, uint64_t maxBytes, std::vector<uint8_t>* bytes, std::string* error)
{
    std::string why;
    const int read = path == kStandardStream ? readStandardInput(maxBytes, bytes, &why)
                                             : readRegularFile(path, maxBytes, bytes, &why);
    if (!read) *error = "cannot read " + (path == kStandardStream ? std::string("standard input") : path) + ": " + why;
    return read;
}

OutputFile::~OutputFile()
{
    discard();
}

int OutputFile::fail(const std::string& why)
{
    error_ = path_ + ": " + why;
    discard();
    return 0;
}

void OutputFile::discard()
{
    if (file_ && !standard_) std::fclose(file_);
    file_ = nullptr;
    standard_ = false;
    forgetPartialFile(watchSlot_);
    watchSlot_ = -1;
    if (!temporary_.empty()) removeFile(temporary_);
    temporary_.clear();
}

int OutputFile::open(const std::string& path)
{
    discard();
    path_ = path;
    std::string why;
    if (path == kStandardStream) {
        path_ = "standard output";
        file_ = binaryStandardOutput();
        standard_ = true;
    } else {
        PathKind kind;
        if (!resolvePath(path, &target_, &kind, &why)) return fail(why);
        if (kind == PathKind::kFolder) return fail("it is a directory");
        if (kind == PathKind::kSpecial) {
            file_ = openInPlace(target_, &why);
            if (!file_) return fail(why);
        } else {
            // Beside the target, so the rename stays on one file system; the process id keeps two runs apart.
            temporary_ = target_ + ".partial-" + std::to_string(processId());
            watchSlot_ = watchPartialFile(temporary_.c_str());
            file_ = createNewFile(temporary_, &why);
            if (!file_) {
                // Not created, so not ours to remove.
                forgetPartialFile(watchSlot_);
                watchSlot_ = -1;
                temporary_.clear();
                return fail(why);
            }
        }
    }
    // Only a stream at the start of a file can be gone back over to fill in what is known at the end.
    seekable_ = std::ftell(file_) == 0;
    return 1;
}

int OutputFile::commit()
{
    if (!file_) return fail("not open");
    const bool written = std::fflush(file_) == 0 && !std::ferror(file_);
    const std::string writeError = std::strerror(errno);
    // Standard output stays open for the process's own last words; the flush has found what closing
    // it would.
    const bool closed = standard_ || std::fclose(file_) == 0;
    const std::string closeError = std::strerror(errno);
    file_ = nullptr;
    if (!written) return fail(writeError);
    if (!closed) return fail(closeError);
    std::string why;
    if (!temporary_.empty() && !replaceFile(temporary_, target_, &why)) return fail(why);
    forgetPartialFile(watchSlot_);
    watchSlot_ = -1;
    temporary_.clear();
    return 1;
}

}  // namespace zelk
