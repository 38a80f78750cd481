// Where a capture goes, chosen by the output's name: a video file through Debian's ffmpeg (.mp4: H.264
// and AAC; .webm: VP9 and Opus; .mkv: H.264 and lossless FLAC), the frames and the sound piped to it as
// raw data, or a folder of numbered PNG frames and a WAV. Either way nothing takes the output's name
// until it is complete: the work goes to a name with ".partial-<pid>" beside it, renamed at the end and
// removed on any failure.
#pragma once
#include <sys/types.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace zelk {

struct CaptureFormat {
    int width = 0, height = 0;  // pixels of each frame
    int fps = 0;                // frames per second
    int rate = 0;               // sound frames per second, 16-bit stereo
    int quality = -1;           // the encoder's constant-quality factor, -1 for its default here
    const std::atomic<int>* stop = nullptr;  // non-zero: a write waiting for ffmpeg gives up when interrupted
};

class CaptureOutput {
public:
    virtual ~CaptureOutput() = default;  // without finish(): everything written is removed
    // One frame: width × height RGB pixels, rows from the bottom (as OpenGL reads them).
    virtual int writeFrame(const uint8_t* pixels) = 0;
    // The sound that belongs to the frame just written: 16-bit stereo little-endian frames.
    virtual int writeSound(const uint8_t* bytes, size_t byteCount) = 0;
    // Completes the output and gives it its name.
    virtual int finish() = 0;
    // Removes what was written; finish() is not possible afterwards. Safe to call more than once.
    virtual void discard() = 0;
    const std::string& error() const { return error_; }

protected:
    // Keeps the text, removes what was written, answers 0.
    int fail(const std::string& what)
    {
        error_ = what;
        discard();
        return 0;
    }
    std::string error_;
};

enum class OutputKind { kUnknown, kFolder, kMp4, kWebm, kMkv };

// By the name: .mp4, .webm, .mkv (any case); a name ending in "/", an existing folder or a name without
// an extension is a folder; anything else is unknown.
OutputKind outputKindOf(const std::string& path);

// Whether a program of that name is on PATH and executable.
bool programOnPath(const char* name);

// Creates the output's working file or folder (the frames' pipe to ffmpeg for a video). Null with
// *error set when it cannot be made: no ffmpeg, an unwritable place, a folder that is not empty.
std::unique_ptr<CaptureOutput> openCaptureOutput(OutputKind kind, const std::string& path,
                                                 const CaptureFormat& format, std::string* error);

}  // namespace zelk
