// The tools' operating-system calls on Windows: the twin of tool_system_posix.cpp, chosen by CMake.
// Failures read as the Linux build's do where the C library knows the error (its errno texts are the
// same), so the Windows user of the tools gets the same messages. startChild is zelk-capture's
// alone (Xvfb and ffmpeg), which the Windows build has not.
#include "tools/common/tool_system.h"
#include "tools/common/tool_partial_files.h"

#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace zelk {

namespace {

constexpr size_t kReadBlock = 1 << 20;

std::string errnoText() { return std::strerror(errno); }

// The C library's text for the errno a Windows error stands for; the system's own text for the rest.
std::string lastErrorText()
{
    const DWORD code = GetLastError();
    struct Known {
        DWORD code;
        int number;
    };
    static const Known kKnown[] = {
        {ERROR_FILE_NOT_FOUND, ENOENT},  {ERROR_PATH_NOT_FOUND, ENOENT},   {ERROR_INVALID_NAME, ENOENT},
        {ERROR_ACCESS_DENIED, EACCES},   {ERROR_SHARING_VIOLATION, EACCES}, {ERROR_LOCK_VIOLATION, EACCES},
        {ERROR_FILE_EXISTS, EEXIST},     {ERROR_ALREADY_EXISTS, EEXIST},   {ERROR_DISK_FULL, ENOSPC},
        {ERROR_HANDLE_DISK_FULL, ENOSPC}, {ERROR_NOT_ENOUGH_MEMORY, ENOMEM}, {ERROR_OUTOFMEMORY, ENOMEM},
        {ERROR_WRITE_PROTECT, EROFS},    {ERROR_FILENAME_EXCED_RANGE, ENAMETOOLONG},
    };
    for (const Known& k : kKnown)
        if (k.code == code) return std::strerror(k.number);
    char text[256];
    DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, text,
                                  sizeof text, nullptr);
    while (length > 0 && (text[length - 1] == '\n' || text[length - 1] == '\r' || text[length - 1] == '.')) --length;
    return length > 0 ? std::string(text, length) : "error " + std::to_string(code);
}

// Reads fd into bytes until its end or `most` bytes; 0 with *error set on a read error.
int readUpTo(int fd, uint64_t most, std::vector<uint8_t>* bytes, std::string* error)
{
    for (;;) {
        const size_t at = bytes->size();
        if (at >= most) return 1;
        const size_t block = static_cast<size_t>(std::min<uint64_t>(most - at, kReadBlock));
        if (bytes->capacity() < at + block) bytes->reserve(std::max(at + block, 2 * bytes->capacity()));
        bytes->resize(at + block);
        const int got = ::_read(fd, bytes->data() + at, static_cast<unsigned>(block));
        bytes->resize(at + static_cast<size_t>(std::max(got, 0)));
        if (got < 0) {
            *error = errnoText();
            bytes->clear();
            return 0;
        }
        if (got == 0) return 1;
    }
}

// A handle of the C library over a Windows handle, as a binary stream; the handle is closed when
// that fails.
std::FILE* streamOf(HANDLE handle, std::string* error)
{
    const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_WRONLY | _O_BINARY);
    if (fd < 0) {
        *error = errnoText();
        CloseHandle(handle);
        return nullptr;
    }
    std::FILE* file = ::_fdopen(fd, "wb");
    if (!file) {
        *error = errnoText();
        ::_close(fd);
    }
    return file;
}

// The console's handler runs on a thread of its own while the main program may still be writing: a
// file created here may be deleted while open (FILE_SHARE_DELETE), and goes once the process ends and
// its handle with it.
BOOL WINAPI onInterrupt(DWORD)
{
    removeWatchedFiles([](const char* path) { DeleteFileA(path); });
    // Not handled: the next handler, the system's, ends the process as Ctrl-C does.
    return FALSE;
}

}  // namespace

int resolvePath(const std::string& path, std::string* target, PathKind* kind, std::string* error)
{
    *target = path;
    const DWORD attributes = GetFileAttributesA(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const DWORD code = GetLastError();
        if (code != ERROR_FILE_NOT_FOUND && code != ERROR_PATH_NOT_FOUND) {
            SetLastError(code);
            *error = lastErrorText();
            return 0;
        }
        *kind = PathKind::kMissing;
        return 1;
    }
    // The file behind a link, and whether it is a disk file at all (NUL and CON are not).
    const HANDLE handle = CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        // A link to nothing yet is written as its own name; a device that cannot be asked (CON) or a
        // file held by another program is written in place, which says why if it fails.
        if (attributes & FILE_ATTRIBUTE_DIRECTORY) *kind = PathKind::kFolder;
        else *kind = attributes & FILE_ATTRIBUTE_REPARSE_POINT ? PathKind::kMissing : PathKind::kSpecial;
        return 1;
    }
    const DWORD type = GetFileType(handle);
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
        char final[MAX_PATH + 8];
        const DWORD length = GetFinalPathNameByHandleA(handle, final, sizeof final, VOLUME_NAME_DOS);
        if (length > 0 && length < sizeof final) {
            // "\\?\C:\..." names the same file as "C:\...", which the C library takes.
            const std::string name(final, length);
            *target = name.rfind("\\\\?\\", 0) == 0 ? name.substr(4) : name;
        }
    }
    CloseHandle(handle);
    const DWORD kept = GetFileAttributesA(target->c_str());
    if (type != FILE_TYPE_DISK) *kind = PathKind::kSpecial;
    else if ((kept == INVALID_FILE_ATTRIBUTES ? attributes : kept) & FILE_ATTRIBUTE_DIRECTORY) *kind = PathKind::kFolder;
    else *kind = PathKind::kRegular;
    return 1;
}

std::FILE* createNewFile(const std::string& path, std::string* error)
{
    auto create = [&] {
        return CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    };
    HANDLE handle = create();
    if (handle == INVALID_HANDLE_VALUE && GetLastError() == ERROR_FILE_EXISTS && DeleteFileA(path.c_str()))
        handle = create();
    if (handle == INVALID_HANDLE_VALUE) {
        *error = lastErrorText();
        return nullptr;
    }
    std::FILE* file = streamOf(handle, error);
    if (!file) DeleteFileA(path.c_str());
    return file;
}

std::FILE* openInPlace(const std::string& path, std::string* error)
{
    const HANDLE handle = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        *error = lastErrorText();
        return nullptr;
    }
    return streamOf(handle, error);
}

// Standard output is a text stream on Windows, which would turn every byte 10 of a picture into 13 10.
std::FILE* binaryStandardOutput()
{
    std::fflush(stdout);
    ::_setmode(::_fileno(stdout), _O_BINARY);
    return stdout;
}

int replaceFile(const std::string& from, const std::string& to, std::string* error)
{
    // The C library's rename refuses an existing target on Windows.
    if (MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING)) return 1;
    *error = lastErrorText();
    return 0;
}

void removeFile(const std::string& path) { DeleteFileA(path.c_str()); }

int processId() { return static_cast<int>(GetCurrentProcessId()); }

int readRegularFile(const std::string& path, uint64_t maxBytes, std::vector<uint8_t>* bytes, std::string* error)
{
    bytes->clear();
    // The C library cannot open a folder, so it is told apart before.
    const DWORD attributes = GetFileAttributesA(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        *error = "it is a directory";
        return 0;
    }
    const int fd = ::_open(path.c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT);
    if (fd < 0) {
        *error = errnoText();
        return 0;
    }
    struct _stat64 st;
    std::string why;
    if (::_fstat64(fd, &st) != 0) why = errnoText();
    else if ((st.st_mode & _S_IFMT) == _S_IFDIR) why = "it is a directory";
    else if ((st.st_mode & _S_IFMT) != _S_IFREG) why = "not a regular file";
    else if (static_cast<uint64_t>(st.st_size) > maxBytes) why = "larger than " + std::to_string(maxBytes) + " bytes";
    if (!why.empty()) {
        ::_close(fd);
        *error = why;
        return 0;
    }
    // Sized up front from the file, as in the Linux build.
    const uint64_t size = static_cast<uint64_t>(st.st_size);
    bytes->reserve(static_cast<size_t>(size));
    const int read = readUpTo(fd, size, bytes, error);
    ::_close(fd);
    return read;
}

int readStandardInput(uint64_t maxBytes, std::vector<uint8_t>* bytes, std::string* error)
{
    bytes->clear();
    ::_setmode(0, _O_BINARY);
    // One byte past the limit tells a larger input from one of exactly the limit.
    if (!readUpTo(0, maxBytes + 1, bytes, error)) return 0;
    if (bytes->size() <= maxBytes) return 1;
    bytes->clear();
    *error = "larger than " + std::to_string(maxBytes) + " bytes";
    return 0;
}

void removePartialFilesOnInterrupt() { SetConsoleCtrlHandler(onInterrupt, TRUE); }

}  // namespace zelk
