// The window icon's decoder, on the program's own icon and on files that lie about their contents.
#include "platform/sdl/embedded_resources.h"
#include "platform/sdl/window_icon.h"

#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdint>
#include <vector>

namespace {

uint32_t pixel(const SDL_Surface* s, int x, int y)
{
    return reinterpret_cast<const uint32_t*>(static_cast<const unsigned char*>(s->pixels) + y * s->pitch)[x];
}

std::vector<unsigned char> programIcon()
{
    const plat::EmbeddedResource* icon = plat::programIconResource();
    if (!icon) return {};
    return {icon->data, icon->data + icon->size};
}

void put32(std::vector<unsigned char>& d, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i) d[at + i] = static_cast<unsigned char>(v >> 8 * i);
}

TEST(WindowIcon, TheProgramsIconDecodesWithItsPaletteAndMask)
{
    const std::vector<unsigned char> ico = programIcon();
    ASSERT_FALSE(ico.empty());
    SDL_Surface* s = plat::decodeIcon(ico.data(), ico.size());
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->w, 32);
    EXPECT_EQ(s->h, 32);
    EXPECT_EQ(pixel(s, 0, 0) >> 24, 0u) << "the corner is outside the blob: transparent";
    // The blob's centre is opaque and one of the palette's blues (blue above red).
    const uint32_t centre = pixel(s, 16, 16);
    EXPECT_EQ(centre >> 24, 0xFFu);
    EXPECT_GT(centre & 0xFF, centre >> 16 & 0xFF);
    // Top row first: the picture is not upside down (the balls' field is empty along the bottom edge's
    // middle but not at the upper ball's centre, 10.5, 11.5).
    EXPECT_EQ(pixel(s, 10, 11) >> 24, 0xFFu);
    EXPECT_EQ(pixel(s, 10, 31) >> 24, 0u);
    SDL_FreeSurface(s);
}

TEST(WindowIcon, FilesThatPointPastTheirDataOrAreNotBitmapsAreRefused)
{
    const std::vector<unsigned char> good = programIcon();
    ASSERT_GT(good.size(), 62u);
    struct Case {
        const char* what;
        void (*spoil)(std::vector<unsigned char>&);
    };
    const Case cases[] = {
        {"cut short by one byte", [](std::vector<unsigned char>& d) { d.pop_back(); }},
        {"no directory", [](std::vector<unsigned char>& d) { d.resize(4); }},
        {"not an icon (type 2, a cursor)", [](std::vector<unsigned char>& d) { d[2] = 2; }},
        {"no pictures", [](std::vector<unsigned char>& d) { d[4] = 0; }},
        {"a picture offset past the end", [](std::vector<unsigned char>& d) { put32(d, 18, 0xFFFFFFF0u); }},
        {"a PNG picture", [](std::vector<unsigned char>& d) { d[22] = 0x89, d[23] = 'P', d[24] = 'N', d[25] = 'G'; }},
        {"compressed", [](std::vector<unsigned char>& d) { put32(d, 22 + 16, 1); }},
        {"an odd height", [](std::vector<unsigned char>& d) { put32(d, 22 + 8, 63); }},
        {"taller than its data", [](std::vector<unsigned char>& d) { put32(d, 22 + 8, 128); }},
        {"a width of 0", [](std::vector<unsigned char>& d) { put32(d, 22 + 4, 0); }},
        {"a negative width", [](std::vector<unsigned char>& d) { put32(d, 22 + 4, 0xFFFFFFE0u); }},
        {"3 bits a pixel", [](std::vector<unsigned char>& d) { d[22 + 14] = 3; }},
        {"more colours than 4 bits give", [](std::vector<unsigned char>& d) { put32(d, 22 + 32, 17); }},
        {"a pixel past its palette", [](std::vector<unsigned char>& d) {
             put32(d, 22 + 32, 2);
             d[22 + 40 + 2 * 4] = 0xFF;  // the palette now ends two entries in, where the picture begins
         }},
    };
    for (const Case& c : cases) {
        std::vector<unsigned char> d = good;
        c.spoil(d);
        SDL_Surface* s = plat::decodeIcon(d.data(), d.size());
        EXPECT_EQ(s, nullptr) << c.what;
        SDL_FreeSurface(s);
    }
}

}  // namespace
