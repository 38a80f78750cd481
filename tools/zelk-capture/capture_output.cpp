#include "tools/zelk-capture/capture_output.h"

#include "tools/common/tool_system.h"
#include "tools/common/wav_writer.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

namespace zelk {

namespace fs = std::filesystem;

namespace {

constexpr int kChannels = 2;
constexpr int kSampleBits = 16;
constexpr int kBytesPerPixel = 3;
constexpr int64_t kSoundPacketBytes = 4096;  // ffmpeg's raw PCM packet: 1024 frames of 16-bit stereo
constexpr int64_t kHeldSoundPackets = 4;
constexpr int64_t kMostHeldFrames = 64;
// How often a write that waits for ffmpeg looks whether it should still wait.
constexpr int kWriteLookMs = 100;
// ffmpeg says something only when it fails (-loglevel error, -xerror); then it stops reading, and it
// ends only once its inputs are closed. A write still waiting this long after such a word gives up.
constexpr int kGiveUpMs = 1000;

std::string partialName(const std::string& path) { return path + ".partial-" + std::to_string(::getpid()); }

std::string lowerExtension(const std::string& path)
{
    std::string e = fs::path(path).extension().string();
    std::transform(e.begin(), e.end(), e.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return e;
}

// ---- PNG ------------------------------------------------------------------------------------------

void put32(std::vector<uint8_t>& out, uint32_t v)
{
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(v >> shift));
}

void chunk(std::vector<uint8_t>& out, const char* type, const uint8_t* data, size_t size)
{
    put32(out, static_cast<uint32_t>(size));
    const size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data, data + size);
    put32(out, static_cast<uint32_t>(crc32(0, out.data() + start, static_cast<uInt>(size + 4))));
}

// An 8-bit RGB PNG, rows top first, each with the "up" filter (the frames are mostly smooth
// vertically, and it costs one subtraction a byte).
bool encodePng(int width, int height, const uint8_t* bottomUp, std::vector<uint8_t>& out)
{
    const size_t row = static_cast<size_t>(width) * kBytesPerPixel;
    std::vector<uint8_t> raw((row + 1) * static_cast<size_t>(height));
    for (int y = 0; y < height; ++y) {
        const uint8_t* line = bottomUp + static_cast<size_t>(height - 1 - y) * row;
        const uint8_t* above = y ? line + row : nullptr;
        uint8_t* to = raw.data() + static_cast<size_t>(y) * (row + 1);
        to[0] = 2;  // up
        for (size_t i = 0; i < row; ++i) to[1 + i] = static_cast<uint8_t>(line[i] - (above ? above[i] : 0));
    }
    uLongf packedSize = compressBound(static_cast<uLong>(raw.size()));
    std::vector<uint8_t> packed(packedSize);
    if (compress2(packed.data(), &packedSize, raw.data(), static_cast<uLong>(raw.size()), Z_BEST_SPEED) != Z_OK)
        return false;

    static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    out.assign(kSignature, kSignature + 8);
    std::vector<uint8_t> header;
    put32(header, static_cast<uint32_t>(width));
    put32(header, static_cast<uint32_t>(height));
    header.insert(header.end(), {8, 2, 0, 0, 0});  // 8 bits, RGB, deflate, adaptive filters, no interlace
    chunk(out, "IHDR", header.data(), header.size());
    chunk(out, "IDAT", packed.data(), packedSize);
    chunk(out, "IEND", nullptr, 0);
    return true;
}

// ---- A folder of PNG frames and a WAV ----------------------------------------------------------

class FolderOutput final : public CaptureOutput {
public:
    ~FolderOutput() override { discard(); }

    int open(const std::string& path, const CaptureFormat& format)
    {
        format_ = format;
        path_ = path;
        while (path_.size() > 1 && path_.back() == '/') path_.pop_back();
        std::error_code e;
        if (fs::exists(path_, e) && !fs::is_directory(path_, e)) return fail(path_ + ": exists and is not a folder");
        if (fs::is_directory(path_, e) && !fs::is_empty(path_, e))
            return fail(path_ + ": the folder is not empty");
        work_ = partialName(path_);
        if (::mkdir(work_.c_str(), 0777) != 0) {
            const std::string why = std::strerror(errno);
            work_.clear();
            return fail(path_ + ": " + why);
        }
        if (!wav_.open(work_ + "/sound.wav", format.rate, kChannels, kSampleBits)) return fail(wav_.error());
        return 1;
    }

    int writeFrame(const uint8_t* pixels) override
    {
        if (!encodePng(format_.width, format_.height, pixels, png_)) return fail("cannot compress a frame");
        char name[32];
        std::snprintf(name, sizeof name, "/frame-%06d.png", frames_);
        const std::string file = work_ + name;
        std::FILE* f = std::fopen(file.c_str(), "wb");
        if (!f) return fail(file + ": " + std::strerror(errno));
        const bool written = std::fwrite(png_.data(), 1, png_.size(), f) == png_.size();
        if (std::fclose(f) != 0 || !written) return fail(file + ": " + std::strerror(errno));
        ++frames_;
        return 1;
    }

    int writeSound(const uint8_t* bytes, size_t byteCount) override
    {
        return wav_.write(bytes, byteCount) ? 1 : fail(wav_.error());
    }

    int finish() override
    {
        if (!wav_.finish()) return fail(wav_.error());
        std::error_code e;
        if (fs::is_directory(path_, e)) fs::remove(path_, e);  // empty, as open found it
        if (::rename(work_.c_str(), path_.c_str()) != 0) return fail(path_ + ": " + std::strerror(errno));
        work_.clear();
        return 1;
    }

    void discard() override
    {
        if (work_.empty()) return;
        std::error_code e;
        fs::remove_all(work_, e);
        work_.clear();
    }

private:
    CaptureFormat format_;
    std::string path_, work_;
    WavWriter wav_;
    std::vector<uint8_t> png_;
    int frames_ = 0;
};

// ---- A video file through ffmpeg -------------------------------------------------------------

// Frames on ffmpeg's standard input and the sound on its descriptor 3, both raw. ffmpeg reads its two
// inputs on threads of their own, so writing them in turn, a frame then its sound, never stalls it.
class VideoOutput final : public CaptureOutput {
public:
    ~VideoOutput() override { discard(); }

    int open(OutputKind kind, const std::string& path, const CaptureFormat& format)
    {
        format_ = format;
        // A link is followed, and its target replaced; a device or a FIFO is refused, as a video file
        // is finished by going back over it.
        PathKind what;
        std::string why;
        if (!resolvePath(path, &path_, &what, &why)) return fail(path + ": " + why);
        if (what == PathKind::kFolder) return fail(path + ": it is a folder");
        if (what == PathKind::kSpecial) return fail(path + ": not a regular file");
        work_ = partialName(path_);
        // The place must take a file before ffmpeg is started, so a bad name fails at once.
        std::FILE* probe = createNewFile(work_, &why);
        if (!probe) {
            work_.clear();
            return fail(path + ": " + why);
        }
        std::fclose(probe);
        if (!programOnPath("ffmpeg"))
            return fail(path + ": writing " + lowerExtension(path) + " needs ffmpeg, which is not installed (Debian package ffmpeg)");

        // ffmpeg reads on in the frames only with sound ahead of them, and at most kMostHeldFrames frames
        // are held back for it: with less sound per frame than that needs, the two would wait on each
        // other for ever, so such a rate and frame rate are refused before anything starts.
        const int64_t soundPerFrame = std::max<int64_t>(1, int64_t{format.rate} * kChannels * 2 / format.fps);
        if (kHeldSoundPackets * kSoundPacketBytes / soundPerFrame + 1 > kMostHeldFrames) {
            const int64_t leastPerFrame = kHeldSoundPackets * kSoundPacketBytes / kMostHeldFrames + 1;
            const int64_t leastRate = (leastPerFrame * format.fps + kChannels * 2 - 1) / (kChannels * 2);
            return fail(path + ": --rate " + std::to_string(format.rate) + " is too low for --fps " +
                        std::to_string(format.fps) + " in a video file (at least " + std::to_string(leastRate) +
                        " Hz); a folder takes any");
        }

        int video[2], sound[2], said[2];
        if (::pipe2(video, O_CLOEXEC) != 0) return fail(std::string("pipe: ") + std::strerror(errno));
        if (::pipe2(sound, O_CLOEXEC) != 0 || ::pipe2(said, O_CLOEXEC | O_NONBLOCK) != 0) {
            ::close(video[0]);
            ::close(video[1]);
            return fail(std::string("pipe: ") + std::strerror(errno));
        }
        // The child's end of its messages blocks as a terminal would.
        ::fcntl(said[1], F_SETFL, 0);
        // A second of sound fits in its pipe, so a frame never waits for ffmpeg to take sound.
        ::fcntl(sound[1], F_SETPIPE_SZ, 1 << 20);
        // Our ends do not block: a write that waits looks every kWriteLookMs whether ffmpeg is still
        // there and the capture not interrupted.
        ::fcntl(video[1], F_SETFL, O_NONBLOCK);
        ::fcntl(sound[1], F_SETFL, O_NONBLOCK);

        // Frames on its standard input, the sound on descriptor 3, its messages to us; nothing on
        // its standard output.
        pid_ = startChild(arguments(kind), {{0, video[0]}, {3, sound[0]}, {1, -1}, {2, said[1]}}, &why);
        ::close(video[0]);
        ::close(sound[0]);
        ::close(said[1]);
        videoPipe_ = video[1];
        soundPipe_ = sound[1];
        messagePipe_ = said[0];
        if (pid_ < 0) return fail("cannot start ffmpeg: " + why);
        rows_.resize(static_cast<size_t>(format.height));
        // ffmpeg takes its sound in packets of kSoundPacketBytes and will not read on in the frames
        // without it, so the frames are held back until a few packets and a quarter second of sound
        // are ahead of them.
        frameBytes_ = static_cast<size_t>(format.width) * static_cast<size_t>(format.height) * kBytesPerPixel;
        const int64_t packets = kHeldSoundPackets * kSoundPacketBytes / soundPerFrame + 1;
        const int64_t quarterSecond = format.fps / 4 + 1;
        lead_ = static_cast<int>(std::min<int64_t>(kMostHeldFrames, std::max(packets, quarterSecond)));
        delayed_.resize(static_cast<size_t>(lead_) * frameBytes_);
        return 1;
    }

    int writeFrame(const uint8_t* pixels) override
    {
        if (lead_ == 0) return sendFrame(pixels);
        if (held_ == lead_) {
            if (!sendFrame(held(next_))) return 0;
        } else {
            ++held_;
        }
        std::memcpy(held(next_), pixels, frameBytes_);
        next_ = (next_ + 1) % lead_;
        return 1;
    }

    int writeSound(const uint8_t* bytes, size_t byteCount) override
    {
        iovec one{const_cast<uint8_t*>(bytes), byteCount};
        return writeAll(soundPipe_, &one, 1) ? 1 : failWrite();
    }

    int finish() override
    {
        for (int i = 0; i < held_; ++i)
            if (!sendFrame(held((next_ + lead_ - held_ + i) % lead_))) return 0;
        held_ = 0;
        closePipes();
        // ffmpeg finishes the file once its inputs end; what it says meanwhile is passed on.
        while (messagePipe_ >= 0 && !stopped()) {
            pollfd wait{messagePipe_, POLLIN, 0};
            if (::poll(&wait, 1, kWriteLookMs) > 0) passOnMessages();
        }
        if (stopped()) return fail("interrupted");
        const int status = reap();
        if (status != 0) return fail("ffmpeg failed (status " + std::to_string(status) + ")");
        if (::rename(work_.c_str(), path_.c_str()) != 0) return fail(path_ + ": " + std::strerror(errno));
        work_.clear();
        return 1;
    }

    void discard() override
    {
        closePipes();
        closeMessages();
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            reap();
        }
        if (!work_.empty()) ::unlink(work_.c_str());
        work_.clear();
    }

private:
    uint8_t* held(int slot) { return delayed_.data() + static_cast<size_t>(slot) * frameBytes_; }

    int sendFrame(const uint8_t* pixels)
    {
        // Rows top first, straight from the frame: the iovecs walk it backwards.
        const size_t row = static_cast<size_t>(format_.width) * kBytesPerPixel;
        for (int y = 0; y < format_.height; ++y)
            rows_[static_cast<size_t>(y)] = {const_cast<uint8_t*>(pixels) + static_cast<size_t>(format_.height - 1 - y) * row, row};
        for (size_t first = 0; first < rows_.size();) {
            const size_t count = std::min<size_t>(rows_.size() - first, IOV_MAX);
            if (!writeAll(videoPipe_, &rows_[first], count)) return failWrite();
            first += count;
        }
        return 1;
    }

    std::vector<std::string> arguments(OutputKind kind) const
    {
        const std::string size = std::to_string(format_.width) + "x" + std::to_string(format_.height);
        std::vector<std::string> a = {
            // -xerror: ffmpeg ends on its first error (a full disk, say) instead of going on without
            // taking its input, which would leave the capture waiting on the pipe for ever.
            "ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-xerror", "-y",
            // Both inputs are fully described here, so ffmpeg need not read ahead in them to size them up:
            // it would wait for sound that only comes with the frames it is not taking yet.
            "-probesize", "32", "-analyzeduration", "0",
            "-f", "rawvideo", "-pix_fmt", "rgb24", "-video_size", size, "-framerate", std::to_string(format_.fps),
            "-i", "pipe:0",
            "-probesize", "32", "-analyzeduration", "0", "-thread_queue_size", "4096",
            "-f", "s16le", "-ar", std::to_string(format_.rate), "-ac", "2", "-i", "pipe:3",
            "-map", "0:v", "-map", "1:a", "-pix_fmt", "yuv420p"};
        auto quality = [&](int fallback) { return std::to_string(format_.quality >= 0 ? format_.quality : fallback); };
        if (kind == OutputKind::kWebm) {
            a.insert(a.end(), {"-c:v", "libvpx-vp9", "-crf", quality(32), "-b:v", "0", "-row-mt", "1",
                               "-deadline", "good", "-cpu-used", "4", "-c:a", "libopus", "-b:a", "128k", "-f", "webm"});
        } else {
            a.insert(a.end(), {"-c:v", "libx264", "-preset", "medium", "-crf", quality(20)});
            if (kind == OutputKind::kMkv) a.insert(a.end(), {"-c:a", "flac", "-f", "matroska"});
            else a.insert(a.end(), {"-c:a", "aac", "-b:a", "192k", "-movflags", "+faststart", "-f", "mp4"});
        }
        a.push_back(work_);
        return a;
    }

    bool stopped() const { return format_.stop && *format_.stop; }

    // Waits until fd takes data again. false when ffmpeg has ended (its end of the pipe is closed, or
    // it is gone), has failed and stopped reading, or the capture was interrupted.
    bool waitWritable(int fd)
    {
        for (;;) {
            if (stopped()) return false;
            pollfd wait[2] = {{fd, POLLOUT, 0}, {messagePipe_, POLLIN, 0}};
            const int ready = ::poll(wait, messagePipe_ >= 0 ? 2 : 1, kWriteLookMs);
            if (ready < 0 && errno != EINTR) return false;
            if (ready > 0 && wait[1].revents) passOnMessages();
            if (ready > 0 && wait[0].revents) return !(wait[0].revents & (POLLERR | POLLHUP | POLLNVAL));
            if (ffmpegEnded()) return false;
            if (failed_ && std::chrono::steady_clock::now() - failedAt_ >= std::chrono::milliseconds(kGiveUpMs))
                return false;
        }
    }

    // Copies what ffmpeg has said to our standard error. Whether it said anything.
    bool passOnMessages()
    {
        bool said = false;
        char text[4096];
        for (;;) {
            const ssize_t got = messagePipe_ >= 0 ? ::read(messagePipe_, text, sizeof text) : -1;
            if (got > 0) {
                std::fwrite(text, 1, static_cast<size_t>(got), stderr);
                said = true;
                if (!failed_) failedAt_ = std::chrono::steady_clock::now();
                failed_ = true;
                continue;
            }
            if (got == 0) closeMessages();  // ffmpeg has closed it: it is ending
            return said;
        }
    }

    void closeMessages()
    {
        if (messagePipe_ >= 0) ::close(messagePipe_);
        messagePipe_ = -1;
    }

    bool writeAll(int fd, iovec* parts, size_t count)
    {
        while (count > 0) {
            if (stopped()) return false;
            const ssize_t n = ::writev(fd, parts, static_cast<int>(count));
            if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
                if (!waitWritable(fd)) return false;
                continue;
            }
            if (n <= 0) return false;
            size_t done = static_cast<size_t>(n);
            while (count > 0 && done >= parts->iov_len) {
                done -= parts->iov_len;
                ++parts;
                --count;
            }
            if (count > 0) {
                parts->iov_base = static_cast<uint8_t*>(parts->iov_base) + done;
                parts->iov_len -= done;
            }
        }
        return true;
    }

    int failWrite()
    {
        // Its inputs closed, ffmpeg ends; what it says on the way is passed on.
        closePipes();
        for (int waited = 0; !ffmpegEnded() && waited < kGiveUpMs; waited += kWriteLookMs) {
            pollfd wait{messagePipe_, POLLIN, 0};
            if (::poll(&wait, messagePipe_ >= 0 ? 1 : 0, kWriteLookMs) > 0) passOnMessages();
        }
        passOnMessages();
        if (pid_ > 0) ::kill(pid_, SIGKILL);
        const int status = reap();
        return fail("ffmpeg stopped taking data (status " + std::to_string(status) + ")");
    }

    void closePipes()
    {
        if (videoPipe_ >= 0) ::close(videoPipe_);
        if (soundPipe_ >= 0) ::close(soundPipe_);
        videoPipe_ = soundPipe_ = -1;
    }

    // Whether ffmpeg has ended; its status is kept for reap().
    bool ffmpegEnded()
    {
        if (pid_ <= 0) return true;
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) != pid_) return false;
        pid_ = -1;
        ended_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return true;
    }

    // ffmpeg's exit status (128 + signal when a signal ended it), -1 when there was none to wait for.
    int reap()
    {
        if (pid_ <= 0) return ended_;
        int status = 0;
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
        pid_ = -1;
        ended_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return ended_;
    }


    CaptureFormat format_;
    std::string path_, work_;
    pid_t pid_ = -1;
    int ended_ = -1;  // ffmpeg's status once it has been waited for
    int videoPipe_ = -1, soundPipe_ = -1;
    int messagePipe_ = -1;  // ffmpeg's standard error, read here and passed on
    bool failed_ = false;   // ffmpeg has said something, which it does only when it fails
    std::chrono::steady_clock::time_point failedAt_;
    std::vector<iovec> rows_;
    size_t frameBytes_ = 0;
    int lead_ = 0;               // frames held back
    int held_ = 0, next_ = 0;    // how many are held; the slot of the next one (the oldest when all are)
    std::vector<uint8_t> delayed_;
};

}  // namespace

OutputKind outputKindOf(const std::string& path)
{
    if (path.empty()) return OutputKind::kUnknown;
    const std::string e = lowerExtension(path);
    if (e == ".mp4") return OutputKind::kMp4;
    if (e == ".webm") return OutputKind::kWebm;
    if (e == ".mkv") return OutputKind::kMkv;
    std::error_code error;
    if (path.back() == '/' || fs::is_directory(path, error) || e.empty()) return OutputKind::kFolder;
    return OutputKind::kUnknown;
}

bool programOnPath(const char* name)
{
    const char* path = std::getenv("PATH");
    if (!path) return false;
    for (const char* at = path;; ++at) {
        const char* end = std::strchr(at, ':');
        std::string folder(at, end ? end : at + std::strlen(at));
        if (folder.empty()) folder.push_back('.');  // an empty entry is the working folder
        if (::access((folder + "/" + name).c_str(), X_OK) == 0) return true;
        if (!end) return false;
        at = end;
    }
}

std::unique_ptr<CaptureOutput> openCaptureOutput(OutputKind kind, const std::string& path,
                                                 const CaptureFormat& format, std::string* error)
{
    if (kind == OutputKind::kFolder) {
        auto out = std::make_unique<FolderOutput>();
        if (out->open(path, format)) return out;
        *error = out->error();
        return nullptr;
    }
    auto out = std::make_unique<VideoOutput>();
    if (out->open(kind, path, format)) return out;
    *error = out->error();
    return nullptr;
}

}  // namespace zelk
