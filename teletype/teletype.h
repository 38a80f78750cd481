// The teletype: a small text terminal drawn in software into an RGBA screen that the effect shows as
// the texture of its 2-D overlay. Glyphs are fixed-size cells cut from the embedded font strip
// "SystemFont.jpg", opaque where the font is lit; every newly typed character plays the key-click beep
// "Beep.pcm" through the sound system. Main thread only. The first call sets it up; its failures end
// the program through errorExit.
#pragma once
#include <cstdint>

namespace zelk {

// The screen: rows of W pixels from the top, H rows, W × H the overlay texture size read at each use,
// each pixel red, green, blue, alpha. Every size the overlay accepts fits.
inline constexpr int kTeletypeScreenPixels = 65536;

// With a text: types it at the cursor. A line feed ends the line, a full line wraps, typing past the
// last row scrolls the screen up by one text row; a character the font does not have takes its cell
// without drawing. The last `newCharacters` characters of the text (all of them if it is longer, none
// if it is 0 or less) are new and each plays the beep; the ones before are retyped silently. With null: clears the screen to
// transparent black and homes the cursor. Either way the block cursor is then drawn at the cursor
// during the first 0.25 s of every 0.5 s of `time` (seconds), a space during the rest.
// Answers the screen's pixels, which stay valid and unchanged until the next call.
// Set-up failures: "TeletypeScreen malloc failed", "Could not load teletype sound effect", "Could not
// load font TGA" (also for a font whose glyph cell does not fit the screen), "Could not allocate
// memory for teletype font data".
uint8_t* teletypeType(const char* text, float time, int32_t newCharacters);

}  // namespace zelk
