// The teletype's state and the steps its tests drive directly.
#pragma once
#include "jpeg/image.h"

#include <cstdint>

namespace zelk {

// The characters of the font strip's cells, left to right. The line feed's cell holds the solid
// block of the cursor.
inline constexpr char kGlyphOrder[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZ"
    "abcdefghijklmnopqrstuvwxyz"
    "0123456789"
    "-=\\_+|[]{};':\",./<>?`~"
    "\n ";
inline constexpr int kGlyphCount = sizeof kGlyphOrder - 1;
static_assert(kGlyphCount == 86, "26 + 26 + 10 letters and digits, 22 punctuation, cursor, space");
inline constexpr int kCursorCell = 84;

// All of it lives from the first call to the end of the process.
struct Teletype {
    uint8_t* screen = nullptr;        // kTeletypeScreenPixels RGBA pixels
    uint8_t* fontPixels = nullptr;    // the font strip as RGBA, fontWidth pixels a row
    int32_t fontWidth = 0, fontHeight = 0;
    int32_t glyphWidth = 0, glyphHeight = 0;  // one cell: fontWidth / kGlyphCount by fontHeight
    int32_t columns = 0, rows = 0;            // the text grid, fixed when the font is taken
    int32_t cursorColumn = 0, cursorRow = 0;  // where the next character goes
    unsigned char* beepSample = nullptr;      // a private copy of "Beep.pcm", signed 8-bit mono
    int32_t beepLength = 0;                   // bytes
    int32_t beepRate = 22050;                 // Hz
    int32_t initialised = 0;
};
extern Teletype teletype;

// The font from a decoded strip: red, green and blue copied, alpha = min(255, red + green), so the
// lit glyphs are opaque and the black background transparent. Lays the grid out on the overlay
// texture size of this moment and homes the cursor. A strip whose cell does not fit the screen (fewer
// columns than glyphs, taller than the screen, a cell wider than it) ends the program with "Could not
// load font TGA"; a buffer that cannot be had with "Could not allocate memory for teletype font data".
void takeFont(const RgbImage& strip);

}  // namespace zelk
