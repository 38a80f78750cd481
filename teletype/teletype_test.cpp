// The teletype with the embedded font (16 × 32 cells, a 16 × 8 grid on the 256 × 256 screen) and
// beep: which cell each character shows, the alpha rule, line feed, wrap, scroll, the cursor's blink,
// and one beep per new character on a voice of a started module.
#include "teletype/teletype.h"

#include "teletype/teletype_local.h"
#include "files/file_layer.h"
#include "files/image_file.h"
#include "zss/zss.h"

#include <gtest/gtest.h>

#include <cstring>
#include <algorithm>
#include <memory>
#include <vector>

namespace {

using namespace zelk;

constexpr int kW = 256;
constexpr int kCellW = 16, kCellH = 32;
constexpr int kSpace = 85;    // black and transparent, as the cleared screen is
constexpr int kNoCell = -1;   // matches no cell of the font

class Teletype : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        teletypeType(nullptr, 0.0f, 0);
        font.reset(loadImageFile("SystemFont.jpg"));
    }
    void SetUp() override
    {
        ASSERT_NE(font, nullptr);
        takeFont(*font);
        teletypeType(nullptr, kNoCursor, 0);
    }

    static constexpr float kCursorShown = 0.1f, kNoCursor = 0.3f;

    // The font's cell n under the alpha rule, pixel (x, y) of it.
    static void fontTexel(int n, int x, int y, uint8_t out[4])
    {
        const unsigned char* p = font->pixels() + (static_cast<size_t>(y) * font->width() + n * kCellW + x) * 3;
        out[0] = p[0];
        out[1] = p[1];
        out[2] = p[2];
        out[3] = static_cast<uint8_t>(std::min(255, p[0] + p[1]));
    }

    // Which font cell the screen's text cell (column, row) holds.
    static int cellAt(const uint8_t* screen, int column, int row)
    {
        auto pixel = [&](int x, int y) { return screen + ((row * kCellH + y) * kW + column * kCellW + x) * 4; };
        for (int n = 0; n < kGlyphCount; ++n) {
            bool same = true;
            for (int y = 0; y < kCellH && same; ++y)
                for (int x = 0; x < kCellW && same; ++x) {
                    uint8_t expected[4];
                    fontTexel(n, x, y, expected);
                    same = std::memcmp(pixel(x, y), expected, 4) == 0;
                }
            if (same) return n;
        }
        return kNoCell;
    }

    static inline std::unique_ptr<RgbImage> font;
};

TEST_F(Teletype, EachCharacterShowsItsCellOfTheFontStrip)
{
    ASSERT_EQ(font->width(), 1376);
    ASSERT_EQ(font->height(), 32);
    EXPECT_EQ(teletype.glyphWidth, kCellW);
    EXPECT_EQ(teletype.glyphHeight, kCellH);
    EXPECT_EQ(teletype.columns, 16);
    EXPECT_EQ(teletype.rows, 8);
    const struct {
        const char* characters;
        int firstCell;
    } groups[] = {
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZ", 0},
        {"abcdefghijklmnopqrstuvwxyz", 26},
        {"0123456789", 52},
        {"-=\\_+|[]{};':\",./<>?`~", 62},
        {" ", kSpace},
    };
    for (const auto& g : groups) {
        for (int i = 0; g.characters[i]; ++i) {
            const char text[2] = {g.characters[i], 0};
            teletypeType(nullptr, kNoCursor, 0);
            const uint8_t* screen = teletypeType(text, kNoCursor, 0);
            EXPECT_EQ(cellAt(screen, 0, 0), g.firstCell + i) << "'" << text << "'";
        }
    }
    EXPECT_EQ(cellAt(teletypeType(nullptr, kCursorShown, 0), 0, 0), kCursorCell);
}

TEST_F(Teletype, AlphaIsRedPlusGreenCappedAt255)
{
    const struct {
        uint8_t r, g, b, alpha;
    } cases[] = {
        {255, 0, 0, 255}, {0, 0, 0, 0},     {100, 100, 255, 200}, {200, 100, 0, 255},
        {0, 0, 255, 0},   {128, 127, 9, 255}, {1, 0, 0, 1},       {0, 37, 200, 37},
    };
    // A strip of 86 cells of 1 × 1 pixel: cell n holds case n.
    RgbImage strip(kGlyphCount, 1);
    std::memset(strip.pixels(), 0, kGlyphCount * 3);
    for (size_t n = 0; n < std::size(cases); ++n) {
        strip.pixels()[n * 3 + 0] = cases[n].r;
        strip.pixels()[n * 3 + 1] = cases[n].g;
        strip.pixels()[n * 3 + 2] = cases[n].b;
    }
    takeFont(strip);
    EXPECT_EQ(teletype.columns, 256);
    EXPECT_EQ(teletype.rows, 256);
    for (size_t n = 0; n < std::size(cases); ++n) {
        const char text[2] = {kGlyphOrder[n], 0};
        teletypeType(nullptr, kNoCursor, 0);
        const uint8_t* p = teletypeType(text, kNoCursor, 0);
        EXPECT_EQ(p[0], cases[n].r) << n;
        EXPECT_EQ(p[1], cases[n].g) << n;
        EXPECT_EQ(p[2], cases[n].b) << n;
        EXPECT_EQ(p[3], cases[n].alpha) << n;
    }
}

TEST_F(Teletype, LineFeedWrapAndScroll)
{
    constexpr int A = 0, B = 1, P = 15, a = 26, b = 27, h = 33, i = 34, Cursor = kCursorCell, Space = kSpace;
    struct Cell {
        int column, row, cell;
    };
    const struct Case {
        const char* text;
        int cursorColumn, cursorRow;
        std::vector<Cell> cells;
    } cases[] = {
        {"AB", 2, 0, {{0, 0, A}, {1, 0, B}, {2, 0, Space}, {0, 1, Space}}},
        // The line feed rubs out the cursor drawn in its cell.
        {"\n", 0, 1, {{0, 0, Space}, {0, 1, Space}}},
        {"A\nB", 1, 1, {{0, 0, A}, {1, 0, Space}, {0, 1, B}}},
        // The 16th character fills column 15 and moves on to the next line; a line feed then makes an
        // empty line.
        {"ABCDEFGHIJKLMNOP", 0, 1, {{15, 0, P}, {0, 1, Space}}},
        {"ABCDEFGHIJKLMNOP\n", 0, 2, {{15, 0, P}, {0, 1, Space}, {0, 2, Space}}},
        {"ABCDEFGHIJKLMNOPA", 1, 1, {{15, 0, P}, {0, 1, A}}},
        // Eight lines fill the screen; the ninth scrolls it up by one text row.
        {"a\nb\nc\nd\ne\nf\ng\nh", 1, 7, {{0, 0, a}, {0, 7, h}}},
        {"a\nb\nc\nd\ne\nf\ng\nh\ni", 1, 7, {{0, 0, b}, {0, 6, h}, {0, 7, i}, {1, 7, Space}}},
        {"a\nb\nc\nd\ne\nf\ng\nh\n", 0, 7, {{0, 0, b}, {0, 6, h}, {0, 7, Space}}},
        // Wrapping on the last row scrolls too.
        {"a\nb\nc\nd\ne\nf\ng\nABCDEFGHIJKLMNOPB", 1, 7, {{0, 0, b}, {15, 6, P}, {0, 7, B}}},
        // A character the font lacks draws nothing (the cursor stays) but takes its cell.
        {"\tA\x80", 3, 0, {{0, 0, Cursor}, {1, 0, A}, {2, 0, Space}}},
    };
    for (const Case& c : cases) {
        teletypeType(nullptr, kCursorShown, 0);
        const uint8_t* screen = teletypeType(c.text, kNoCursor, 0);
        EXPECT_EQ(teletype.cursorColumn, c.cursorColumn) << c.text;
        EXPECT_EQ(teletype.cursorRow, c.cursorRow) << c.text;
        for (const Cell& e : c.cells) EXPECT_EQ(cellAt(screen, e.column, e.row), e.cell) << c.text << " at " << e.column << ", " << e.row;
    }
}

TEST_F(Teletype, TheScrollMovesEveryPixelRowUpByOneTextRowAndClearsTheLastTextRow)
{
    // Seven lines and 15 characters of the eighth: the screen is full up to its last cell.
    const uint8_t* screen = teletypeType("a\nb\nc\nd\ne\nf\ng\nhhhhhhhhhhhhhhh", kNoCursor, 0);
    const std::vector<uint8_t> before(screen, screen + kW * kW * 4);
    screen = teletypeType("i", kNoCursor, 0);  // fills column 15 of the last row, wraps and scrolls
    for (int y = 0; y < kW - kCellH; ++y) {
        // The last cell of the old row 7 held the space of the cursor; it now holds the 'i'.
        const int width = y >= 6 * kCellH ? 15 * kCellW : kW;
        ASSERT_EQ(std::memcmp(screen + y * kW * 4, before.data() + (y + kCellH) * kW * 4, width * 4), 0) << "row " << y;
    }
    EXPECT_EQ(cellAt(screen, 15, 6), 34);
    EXPECT_EQ(cellAt(screen, 0, 7), kSpace) << "the cursor's space";
    for (int y = kW - kCellH; y < kW; ++y)
        for (int x = kCellW * 4; x < kW * 4; ++x) ASSERT_EQ(screen[y * kW * 4 + x], 0) << "row " << y;
}

TEST_F(Teletype, TheCursorBlocksTheFirstQuarterSecondOfEveryHalfSecond)
{
    const struct {
        float time;
        int cell;
    } cases[] = {{0.0f, kCursorCell}, {0.1f, kCursorCell}, {0.24f, kCursorCell}, {0.26f, kSpace}, {0.3f, kSpace},
                 {0.49f, kSpace},    {0.6f, kCursorCell}, {0.8f, kSpace},      {1000.1f, kCursorCell}, {1000.4f, kSpace}};
    for (const auto& c : cases) {
        // After a clear only the cursor's cell is not transparent.
        const uint8_t* screen = teletypeType(nullptr, c.time, 0);
        EXPECT_EQ(cellAt(screen, 0, 0), c.cell) << c.time;
        bool restEmpty = true;
        for (int y = 0; y < kW; ++y)
            for (int x = 0; x < kW; ++x)
                if ((x >= kCellW || y >= kCellH) && std::memcmp(screen + (y * kW + x) * 4, "\0\0\0\0", 4) != 0) restEmpty = false;
        EXPECT_TRUE(restEmpty) << c.time;
        // After a text it follows the last character.
        screen = teletypeType("ab", c.time, 0);
        EXPECT_EQ(cellAt(screen, 2, 0), c.cell) << c.time;
    }
}

// The sound system with the show's module started, so beeps get voices (none is mixed, so each
// keeps its voice and the count of sound-effect voices is the count of beeps).
class TeletypeBeep : public Teletype {
protected:
    void SetUp() override
    {
        Teletype::SetUp();
        ASSERT_EQ(zssMixerInit(kMix16Stereo, 1, 44100, 64), 1);
        const unsigned char* bytes = openFile("Files\\ZORODO03.IT");
        ASSERT_NE(bytes, nullptr);
        module = zssLoadIt(bytes, fileSize("Files\\ZORODO03.IT"), 0);
        closeFile(bytes);
        ASSERT_NE(module, nullptr);
        zssStartModule(module);
    }
    void TearDown() override
    {
        zssStopModule();
        zssMixerRelease();
        zssFreeModule(module);
    }
    int beeps() const
    {
        int n = 0;
        for (int v = 0; v < module->voiceCount; ++v) {
            const ZSSVoice& voice = module->voices[v];
            if (voice.state == kVoiceFree || voice.note != -1) continue;
            EXPECT_EQ(voice.data, teletype.beepSample);
            EXPECT_EQ(voice.length, 1764);
            EXPECT_EQ(voice.frequency, 22050);
            EXPECT_EQ(voice.instrumentVolume, 10);
            EXPECT_EQ(voice.panOffset, 32);
            EXPECT_EQ(voice.sampleFlags, 0);
            ++n;
        }
        return n;
    }
    ZSSModule* module = nullptr;
};

TEST_F(TeletypeBeep, TheNewCharactersBeepOnceEachLineFeedsAndUnknownOnesIncluded)
{
    const struct {
        const char* text;
        int32_t newCharacters;
        int beeps;
    } cases[] = {
        {"AB\n", 3, 3}, {"AB\n", 1, 1}, {"AB", 0, 0},     {"AB", 99, 2},
        {"\t", 1, 1},   {"AB", -3, 0},  {"", 4, 0},     {nullptr, 5, 0},  {"zelk zelk zelk.\n\n", 2, 2},
    };
    for (const auto& c : cases) {
        zssStartModule(module);  // every voice free again
        teletypeType(c.text, kNoCursor, c.newCharacters);
        EXPECT_EQ(beeps(), c.beeps) << (c.text ? c.text : "null") << " with " << c.newCharacters << " new";
    }
}

}  // namespace
