// Shared by the web backend's files: what they ask of the page (web/page.js), which owns the DOM,
// WebGL and Web Audio on the browser's own thread. The program itself runs on threads of its own
// (the main thread is a worker), so each call here is proxied to the browser's thread.
#pragma once
#include <cstddef>
#include <cstdint>

namespace zelk::web {

// Commands of a GL frame list, in 32-bit words (web/gl.cpp writes them, page.js glFrame reads them).
inline constexpr uint32_t kGlClear = 1;         // mask, clear r g b a, clear depth
inline constexpr uint32_t kGlViewport = 2;      // x y w h
inline constexpr uint32_t kGlTexImage = 3;      // name level w h, then w × h RGBA texels
inline constexpr uint32_t kGlTexParameter = 4;  // name pname value
inline constexpr uint32_t kGlDraw = 5;          // 13 words of state, count, count × 11 floats

struct PixelRead {
    int x, y, width, height;
    int channels;  // 3 or 4
    int alignment;
    uint8_t* pixels;
};

// Draws the words on the page's canvas and, with `read`, reads the pixels back; returns when done.
// `frameEnd` counts a shown frame (the swap).
void drawGlFrame(const uint32_t* words, size_t count, const PixelRead* read, bool frameEnd);
// The GL state back to its initial values, for a new context.
void glContextReset();
// The swap: the frame so far goes to the page.
void glFrameEnd();

// Frames shown so far (swaps), and the fixed step's rate from the page's address (0: real time).
int64_t framesShown();
int fixedStepFps();

// The page's canvas: its size, and making a WebGL 2 context on it (false when the browser has none).
void setCanvasSize(int width, int height);
bool createCanvasContext();

}  // namespace zelk::web
