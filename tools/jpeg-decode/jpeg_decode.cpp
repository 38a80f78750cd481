// jpeg-decode: decodes a JPEG file with the system's decoder and writes it as binary PPM, printing the
// decoder's trace (and on failure its chain of error lines) on standard output.
#include "jpeg/decoder.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

const char kUsage[] =
    "Usage: jpeg-decode [--quiet] IN.jpg OUT.ppm\n"
    "Decodes a baseline JFIF JPEG file with the system's decoder and writes it as binary PPM (P6).\n"
    "Prints the decoder's trace on standard output unless --quiet is given.\n"
    "Exits 0 on success; 1 on failure, after the decoder's chain of error lines on standard output.\n";

// With --quiet only the failure lines are kept, to be printed if the decode fails.
std::string quietErrors;

int keepErrors(const char* text)
{
    if (std::strncmp(text, "Error", 5) == 0) quietErrors += text;
    return 0;
}

// The whole file straight into the decoder's buffer, so the input is held once. A stream whose size
// cannot be told in advance (a pipe) goes through a growing copy first.
enum ReadResult { kRead, kCannotRead, kTooLarge, kNoMemory };

ReadResult readFile(const char* path, std::unique_ptr<zelk::MemoryBuffer>& buffer)
{
    std::FILE* f = std::fopen(path, "rb");
    if (!f) return kCannotRead;
    long size = std::fseek(f, 0, SEEK_END) == 0 ? std::ftell(f) : -1;
    if (size >= 0 && std::fseek(f, 0, SEEK_SET) == 0) {
        if (size > 0x7FFFFFFF) {
            std::fclose(f);
            return kTooLarge;
        }
        buffer = std::make_unique<zelk::MemoryBuffer>(static_cast<int>(size));
        if (size > 0 && !buffer->data()) {
            std::fclose(f);
            return kNoMemory;
        }
        bool ok = std::fread(buffer->data(), 1, static_cast<size_t>(size), f) == static_cast<size_t>(size) &&
                  std::fgetc(f) == EOF && !std::ferror(f);
        std::fclose(f);
        return ok ? kRead : kCannotRead;
    }
    std::clearerr(f);
    std::vector<unsigned char> bytes;
    unsigned char chunk[65536];
    size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, f)) > 0) bytes.insert(bytes.end(), chunk, chunk + got);
    bool ok = !std::ferror(f);
    std::fclose(f);
    if (!ok) return kCannotRead;
    if (bytes.size() > 0x7FFFFFFF) return kTooLarge;
    buffer = std::make_unique<zelk::MemoryBuffer>(static_cast<int>(bytes.size()));
    if (!bytes.empty() && !buffer->data()) return kNoMemory;
    if (!bytes.empty()) std::memcpy(buffer->data(), bytes.data(), bytes.size());
    return kRead;
}

bool writePpm(const char* path, const zelk::RgbImage& image)
{
    std::FILE* f = std::fopen(path, "wb");
    if (!f) return false;
    std::fprintf(f, "P6\n%d %d\n255\n", image.width(), image.height());
    size_t bytes = static_cast<size_t>(image.width()) * image.height() * 3;
    bool ok = std::fwrite(image.pixels(), 1, bytes, f) == bytes;
    return std::fclose(f) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv)
{
    bool quiet = false;
    const char* paths[2] = {nullptr, nullptr};
    int count = 0;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (std::strcmp(argv[i], "--quiet") == 0) {
            quiet = true;
        } else if (argv[i][0] == '-' && argv[i][1] != '\0') {
            std::fprintf(stderr, "jpeg-decode: unknown option %s\n%s", argv[i], kUsage);
            return 1;
        } else if (count < 2) {
            paths[count++] = argv[i];
        } else {
            std::fprintf(stderr, "jpeg-decode: too many arguments\n%s", kUsage);
            return 1;
        }
    }
    if (count != 2) {
        std::fputs(kUsage, stderr);
        return 1;
    }

    std::unique_ptr<zelk::MemoryBuffer> buffer;
    switch (readFile(paths[0], buffer)) {
    case kRead: break;
    case kCannotRead: std::fprintf(stderr, "jpeg-decode: cannot read %s\n", paths[0]); return 1;
    case kTooLarge: std::fprintf(stderr, "jpeg-decode: %s is too large\n", paths[0]); return 1;
    case kNoMemory: std::fprintf(stderr, "jpeg-decode: out of memory\n"); return 1;
    }

    if (quiet) zelk::messageSink.writeText = keepErrors;
    zelk::RgbImage* image = nullptr;
    if (!zelk::decodeJpegImage(*buffer, &image)) {
        std::fputs(quietErrors.c_str(), stdout);
        std::fprintf(stderr, "jpeg-decode: %s could not be decoded (status %d)\n", paths[0],
                     zelk::messageSink.status);
        return 1;
    }
    bool written = writePpm(paths[1], *image);
    delete image;
    if (!written) {
        std::fprintf(stderr, "jpeg-decode: cannot write %s\n", paths[1]);
        return 1;
    }
    return 0;
}
