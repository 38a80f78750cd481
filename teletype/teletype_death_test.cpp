// Fonts whose glyph cell cannot be laid out on the screen are refused before anything is drawn.
#include "teletype/teletype_local.h"

#include <gtest/gtest.h>

#include <cstring>
#include <utility>

namespace {

using namespace zelk;

TEST(TeletypeDeath, AFontWhoseCellDoesNotFitTheScreenIsRefused)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const struct {
        int width, height;
        const char* why;
    } cases[] = {
        {85, 32, "narrower than the glyph count: cells 0 pixels wide"},
        {0, 32, "no columns at all"},
        {86 * 16, 257, "taller than the screen"},
        {86 * 257, 32, "cells wider than the screen"},
    };
    for (const auto& c : cases) {
        RgbImage strip(c.width, c.height);
        if (c.width > 0) std::memset(strip.pixels(), 0, static_cast<size_t>(c.width) * c.height * 3);
        EXPECT_EXIT(takeFont(strip), ::testing::ExitedWithCode(1), "Zarnok Mirevault Demo Error: Could not load font TGA")
            << c.why;
    }
    // The edges that still fit: one-pixel cells, and cells as tall and as wide as the screen.
    for (const auto& size : {std::pair{86, 1}, std::pair{86, 256}, std::pair{86 * 256, 1}}) {
        RgbImage strip(size.first, size.second);
        std::memset(strip.pixels(), 0, static_cast<size_t>(size.first) * size.second * 3);
        takeFont(strip);
        EXPECT_GE(teletype.columns, 1);
        EXPECT_GE(teletype.rows, 1);
    }
}

}  // namespace
