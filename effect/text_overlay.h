// The text the show types over the effect: a fixed schedule of messages, each typed at 8 characters
// a second from its start time, and the text due at a given moment, kept in two buffers so a frame can
// tell whether it changed. Main thread only.
#pragma once
#include "z3d/instance.h"

#include <cstdint>

namespace zelk {

inline constexpr int kTextBufferSize = 1024;   // characters, the terminator included
inline constexpr int kMessageLimit = 255;      // characters of one message that can ever show
inline constexpr float kSecondsPerCharacter = 0.125f;

struct ScheduledMessage {
    float start;  // effect time, seconds
    const char* text;
};
inline constexpr int kScheduleLength = 9;
extern const ScheduledMessage kSchedule[kScheduleLength];

// The overlay's engine objects (kept for the whole run) and the text of this frame and the last.
struct TextOverlay {
    Z3DTexture* overlayTexture = nullptr;    // the teletype screen, given new pixels when the text changes
    Z3DMaterial* overlayMaterial = nullptr;  // white ambient, diffuse and emission: the texels unlit
    Z3DObject* overlay = nullptr;            // the rectangle just beyond the camera's near plane
    // Starts as a one-character placeholder, so that the first frame sees a change.
    char currentText[kTextBufferSize] = "a";
    char previousText[kTextBufferSize] = "";
};

// currentText moves to previousText, and currentText is emptied.
void beginTextFrame(TextOverlay& text);

// n = (now − start) / secondsPerCharacter, truncated toward zero. Nothing for a negative n; otherwise
// the first min(n, length of the message, kMessageLimit) characters of the message are appended to
// currentText, as many of them as its buffer has room for.
void typeMessage(TextOverlay& text, const char* message, float secondsPerCharacter, float start, float now);

// Whether currentText differs from previousText.
bool textChanged(const TextOverlay& text);

// beginTextFrame, then every message of the schedule typed in order for effect time t.
void typeSchedule(TextOverlay& text, float t);

}  // namespace zelk
