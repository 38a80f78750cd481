// The WAV writer: a 44-byte header, then the data as given; sizes patched in at the end.
#include "tools/common/wav_writer.h"

#include <cerrno>
#include <cstring>

namespace zelk {
namespace {

constexpr size_t kHeaderBytes = 44;
// The RIFF size counts everything after its first 8 bytes: 36 header bytes, the data and any pad
// byte. The last 1 taken off leaves room for that pad: the limit is 4294967258, and an odd
// 4294967259 would pad to 4294967260 and wrap the 32-bit size to 0.
constexpr uint64_t kMaxDataBytes = 0xFFFFFFFFull - (kHeaderBytes - 8) - 1;  // RIFF size fits 32 bits
// The sizes of a stream that cannot be gone back over (a pipe, a FIFO): "as long as it runs", as
// streaming writers of the format put it.
constexpr uint32_t kUnknownSize = 0xFFFFFFFF;

// Stores the low 16 bits of v, low byte first whatever the host's byte order; higher bits are
// dropped.
void put16(uint8_t* at, uint32_t v)
{
    at[0] = static_cast<uint8_t>(v);
    at[1] = static_cast<uint8_t>(v >> 8);
}
// Low half first: 44100 (0xAC44) becomes 44 AC 00 00.
void put32(uint8_t* at, uint32_t v)
{
    put16(at, v & 0xFFFF);
    put16(at + 2, v >> 16);
}

}  // namespace

// Returns 0 so that a caller can set the error and give up in one statement.
int WavWriter::fail(const std::string& what)
{
    error_ = path_ + ": " + what;
    return 0;
}

int WavWriter::open(const std::string& path, int rate, int channels, int bits)
{
    // Set before the checks, since fail() puts it in front of the reason.
    path_ = path;
    if (file_) return fail("already open");
    if (bits != 8 && bits != 16) return fail("a WAV file here holds 8-bit or 16-bit samples");
    if (channels < 1 || channels > 8) return fail("channel count out of range");
    if (rate < 1 || rate > 1000000) return fail("sample rate out of range");
    if (!out_.open(path)) {
        error_ = out_.error();
        return 0;
    }
    file_ = out_.stream();
    // Bytes of one frame over all channels: 16-bit stereo gives 4, so 44100 Hz makes a byte rate
    // of 176400.
    const uint32_t blockAlign = static_cast<uint32_t>(channels * bits / 8);
    uint8_t h[kHeaderBytes] = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' '};
    put32(h + 16, 16);
    put16(h + 20, 1);  // PCM
    put16(h + 22, static_cast<uint32_t>(channels));
    put32(h + 24, static_cast<uint32_t>(rate));
    put32(h + 28, static_cast<uint32_t>(rate) * blockAlign);
    put16(h + 32, blockAlign);
    put16(h + 34, static_cast<uint32_t>(bits));
    std::memcpy(h + 36, "data", 4);
    // Offsets 4 and 40 hold the two sizes; where finish() can seek back they stay 0 until then.
    if (!out_.seekable()) {
        put32(h + 4, kUnknownSize);
        put32(h + 40, kUnknownSize);
    }
    if (std::fwrite(h, 1, sizeof h, file_) != sizeof h) return fail(std::strerror(errno));
    dataBytes_ = 0;
    return 1;
}

int WavWriter::write(const void* bytes, size_t byteCount)
{
    if (!file_) return fail("not open");
    // Checked before anything is written, so a refused block leaves the data and its count as they
    // were.
    if (dataBytes_ + byteCount > kMaxDataBytes) return fail("more data than a WAV file can hold");
    if (std::fwrite(bytes, 1, byteCount, file_) != byteCount) return fail(std::strerror(errno));
    dataBytes_ += byteCount;
    return 1;
}

int WavWriter::finish()
{
    if (!file_) return fail("not open");
    bool ok = true;
    // The pad byte goes out on a pipe too, but is never counted in dataBytes_.
    if (dataBytes_ & 1) ok = std::fputc(0, file_) != EOF;
    if (out_.seekable()) {
        uint8_t size[4];
        // With 3 data bytes padded is 4: the RIFF size becomes 40, while the data size below stays
        // 3.
        const uint64_t padded = dataBytes_ + (dataBytes_ & 1);
        put32(size, static_cast<uint32_t>(kHeaderBytes - 8 + padded));
        ok = ok && std::fseek(file_, 4, SEEK_SET) == 0 && std::fwrite(size, 1, 4, file_) == 4;
        put32(size, static_cast<uint32_t>(dataBytes_));
        ok = ok && std::fseek(file_, 40, SEEK_SET) == 0 && std::fwrite(size, 1, 4, file_) == 4;
    }
    // Cleared before the outcome is known, so a later write() or finish() reports "not open"
    // whether this one succeeded or not.
    file_ = nullptr;
    if (!ok) {
        // Taken before discard(), whose own calls could change errno.
        const std::string why = std::strerror(errno);
        out_.discard();
        return fail(why);
    }
    if (!out_.commit()) {
        error_ = out_.error();
        return 0;
    }
    return 1;
}

}  // namespace zelk
