// The teletype screen: glyph cells copied opaque from the font strip, line feed, wrap and scroll on a
// grid fixed at set-up, the blinking block cursor, the key-click beep.
#include "teletype/teletype.h"

#include "teletype/teletype_local.h"
#include "files/file_layer.h"
#include "files/image_file.h"
#include "shell/shell.h"
#include "z3d/overlay.h"
#include "zss/zss.h"

#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

namespace zelk {

Teletype teletype;

namespace {

constexpr int kBytesPerPixel = 4;
constexpr int kBeepBits = 8;
constexpr int kBeepVolume = 10;  // of 256
constexpr int kBeepPan = 0;      // centre
constexpr float kBlinkPeriod = 0.5f;  // seconds; the block shows in the first half of each

// Cell of each character code, -1 for one the font does not have; the first cell wins.
constexpr std::array<int8_t, 256> kCellOf = [] {
    std::array<int8_t, 256> cells{};
    cells.fill(-1);
    for (int n = kGlyphCount - 1; n >= 0; --n) cells[static_cast<unsigned char>(kGlyphOrder[n])] = static_cast<int8_t>(n);
    return cells;
}();

// The screen's row length and row count, read at each use.
int32_t screenWidth() { return getOverlayTextureSize().width; }
int32_t screenHeight() { return getOverlayTextureSize().height; }

// Copies cell n of the font, all four bytes of every pixel, to the text grid's (column, row).
void drawCell(int n, int32_t column, int32_t row)
{
    const Teletype& tt = teletype;
    const size_t span = static_cast<size_t>(tt.glyphWidth) * kBytesPerPixel;
    const size_t w = static_cast<size_t>(screenWidth());
    const uint8_t* from = tt.fontPixels + static_cast<size_t>(n) * span;
    uint8_t* to = tt.screen + (static_cast<size_t>(row) * tt.glyphHeight * w + static_cast<size_t>(column) * tt.glyphWidth) * kBytesPerPixel;
    for (int32_t y = 0; y < tt.glyphHeight; ++y) {
        std::memcpy(to, from, span);
        from += static_cast<size_t>(tt.fontWidth) * kBytesPerPixel;
        to += w * kBytesPerPixel;
    }
}

void drawGlyph(char c, int32_t column, int32_t row)
{
    const int n = kCellOf[static_cast<unsigned char>(c)];
    if (n >= 0) drawCell(n, column, row);
}

void clearScreen() { std::memset(teletype.screen, 0, static_cast<size_t>(kTeletypeScreenPixels) * kBytesPerPixel); }

// Everything moves up one text row (the source and destination overlap); the freed rows at the
// bottom become transparent.
void scrollUp()
{
    const size_t w = static_cast<size_t>(screenWidth()), h = static_cast<size_t>(screenHeight());
    const size_t shift = static_cast<size_t>(teletype.glyphHeight) * w * kBytesPerPixel;
    const size_t kept = (h * w * kBytesPerPixel) - shift;
    std::memmove(teletype.screen, teletype.screen + shift, kept);
    std::memset(teletype.screen + kept, 0, shift);
}

void beep()
{
    // A beep the sound system refuses (no module playing yet) is simply not heard.
    zssPlaySample(teletype.beepSample, kBeepBits, teletype.beepLength, teletype.beepRate, kBeepVolume, kBeepPan);
}

void typeCharacter(char c, bool audible)
{
    Teletype& tt = teletype;
    if (audible) beep();
    bool lineBreak = false;
    if (c == '\n') {
        drawGlyph(' ', tt.cursorColumn, tt.cursorRow);  // rubs out a cursor drawn here before
        lineBreak = true;
    } else {
        drawGlyph(c, tt.cursorColumn, tt.cursorRow);
        ++tt.cursorColumn;
    }
    if (tt.cursorColumn >= tt.columns || lineBreak) {
        tt.cursorColumn = 0;
        if (++tt.cursorRow >= tt.rows) {
            scrollUp();
            --tt.cursorRow;
        }
    }
}

void setUp()
{
    Teletype& tt = teletype;
    tt.screen = new (std::nothrow) uint8_t[static_cast<size_t>(kTeletypeScreenPixels) * kBytesPerPixel];
    if (!tt.screen) errorExit("TeletypeScreen malloc failed");
    clearScreen();

    tt.beepRate = 22050;
    uint32_t length = 0;
    tt.beepSample = loadWholeFile("Beep.pcm", &length);
    if (!tt.beepSample) errorExit("Could not load teletype sound effect");
    tt.beepLength = static_cast<int32_t>(length);

    RgbImage* strip = loadImageFile("SystemFont.jpg");
    if (!strip) errorExit("Could not load font TGA");
    takeFont(*strip);
    delete strip;
    tt.initialised = 1;
}

}  // namespace

void takeFont(const RgbImage& strip)
{
    Teletype& tt = teletype;
    tt.fontWidth = strip.width();
    tt.fontHeight = strip.height();
    tt.glyphWidth = static_cast<int32_t>(static_cast<uint32_t>(tt.fontWidth) / kGlyphCount);
    tt.glyphHeight = tt.fontHeight;
    // A cell of width 0 would divide by zero below, and one taller or wider than the screen would
    // scroll by a negative size or draw past the screen's end.
    const int32_t w = screenWidth(), h = screenHeight();
    if (tt.glyphWidth < 1 || tt.glyphWidth > w || tt.glyphHeight < 1 || tt.glyphHeight > h)
        errorExit("Could not load font TGA");

    delete[] tt.fontPixels;
    const size_t pixels = static_cast<size_t>(tt.fontWidth) * static_cast<size_t>(tt.fontHeight);
    tt.fontPixels = new (std::nothrow) uint8_t[pixels * kBytesPerPixel];
    if (!tt.fontPixels) errorExit("Could not allocate memory for teletype font data");
    const unsigned char* rgb = strip.pixels();
    for (size_t i = 0; i < pixels; ++i) {
        uint8_t* p = tt.fontPixels + i * kBytesPerPixel;
        p[0] = rgb[i * 3 + 0];
        p[1] = rgb[i * 3 + 1];
        p[2] = rgb[i * 3 + 2];
        // The font is red on black: its brightness is its coverage. Blue does not count.
        const int alpha = p[0] + p[1];
        p[3] = static_cast<uint8_t>(alpha > 255 ? 255 : alpha);
    }

    tt.cursorRow = 0;
    tt.cursorColumn = 0;
    tt.columns = w / tt.glyphWidth;
    tt.rows = h / tt.glyphHeight;
}

uint8_t* teletypeType(const char* text, float time, int32_t newCharacters)
{
    Teletype& tt = teletype;
    if (!tt.initialised) setUp();
    if (text) {
        const size_t length = std::strlen(text);
        const size_t beeping = newCharacters <= 0 ? 0 : static_cast<size_t>(newCharacters);
        const size_t silent = beeping >= length ? 0 : length - beeping;
        for (size_t i = 0; i < length; ++i) typeCharacter(text[i], i >= silent);
    } else {
        clearScreen();
        tt.cursorColumn = 0;
        tt.cursorRow = 0;
    }
    const float phase = time / kBlinkPeriod;
    if (phase - std::trunc(phase) < 0.5f) drawCell(kCursorCell, tt.cursorColumn, tt.cursorRow);
    else drawGlyph(' ', tt.cursorColumn, tt.cursorRow);
    return tt.screen;
}

}  // namespace zelk
