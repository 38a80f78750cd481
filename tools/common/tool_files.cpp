// Bounded reads and all-or-nothing writes for the tools.
#include "tools/common/tool_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace zelk {

int readInputFile(const std::string& path, uint64_t maxBytes, std::vector<uint8_t>* bytes, std::string* error)
{
    auto fail = [&](const std::string& why) {
        *error = "cannot read " + path + ": " + why;
        bytes->clear();
        return 0;
    };
    // O_NONBLOCK: opening a FIFO must not wait for a writer; the type check below refuses it anyway.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return fail(std::strerror(errno));
    struct stat st;
    if (::fstat(fd, &st) != 0) {
        const int e = errno;
        ::close(fd);
        return fail(std::strerror(e));
    }
    if (S_ISDIR(st.st_mode)) {
        ::close(fd);
        return fail("it is a directory");
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        return fail("not a regular file");
    }
    const uint64_t size = static_cast<uint64_t>(st.st_size);
    if (size > maxBytes) {
        ::close(fd);
        return fail("larger than " + std::to_string(maxBytes) + " bytes");
    }
    bytes->resize(size);
    uint64_t at = 0;
    while (at < size) {
        const ssize_t got = ::read(fd, bytes->data() + at, static_cast<size_t>(std::min<uint64_t>(size - at, 1 << 20)));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            const int e = errno;
            ::close(fd);
            return fail(std::strerror(e));
        }
        if (got == 0) break;
        at += static_cast<uint64_t>(got);
    }
    ::close(fd);
    // A file that shrank while it was read is read as far as it went; one that grew keeps its size.
    bytes->resize(at);
    return 1;
}

OutputFile::~OutputFile()
{
    discard();
}

void OutputFile::discard()
{
    if (file_) std::fclose(file_);
    file_ = nullptr;
    if (!temporary_.empty()) ::unlink(temporary_.c_str());
    temporary_.clear();
}

int OutputFile::open(const std::string& path)
{
    discard();
    path_ = path;
    struct stat st;
    if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        error_ = path + ": it is a directory";
        return 0;
    }
    // Beside the target, so the rename stays on one file system; the process id keeps two runs apart.
    temporary_ = path + ".partial-" + std::to_string(::getpid());
    const int fd = ::open(temporary_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0 || !(file_ = ::fdopen(fd, "wb"))) {
        error_ = path + ": " + std::strerror(errno);
        if (fd >= 0) ::close(fd);
        temporary_.clear();
        return 0;
    }
    return 1;
}

int OutputFile::commit()
{
    if (!file_) {
        error_ = path_ + ": not open";
        return 0;
    }
    const bool written = std::fflush(file_) == 0 && !std::ferror(file_);
    const int e = errno;
    const bool closed = std::fclose(file_) == 0;
    file_ = nullptr;
    if (!written || !closed) {
        error_ = path_ + ": " + std::strerror(written ? errno : e);
        discard();
        return 0;
    }
    if (::rename(temporary_.c_str(), path_.c_str()) != 0) {
        error_ = path_ + ": " + std::strerror(errno);
        discard();
        return 0;
    }
    temporary_.clear();
    return 1;
}

}  // namespace zelk
