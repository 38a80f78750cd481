// Status texts, pre-initialisation, and the mixer's behaviour before it is initialised (this program
// never initialises it, so that state stays observable).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "zss/zss.h"

namespace {

using namespace zelk;

// Checks the status texts against a written-out list, the settings before and after zssPreInit,
// and that zssMix leaves its buffer alone while the mixer is not initialised. The tests share the
// library's global state, so their order matters: the defaults have to be read before the first
// zssPreInit call. The zssMixerInit calls here are all meant to fail, which keeps the mixer
// uninitialised to the end.
TEST(ZssStatus, TextsByCode)
{
    const struct {
        int code;
        const char* text;
    } cases[] = {
        {0, "[ZSS] No error"},
        {1, "[ZSS] Insufficient memory"},
        {2, "[ZSS] File not found or invalid filename"},
        {3, "[ZSS] DPMI fatal service error"},
        {4, "[ZSS] User abort"},
        {5, "[ZSS] General convenience function error"},
        {16, "[ZSS] IT module is pre-V2.02"},
        {17, "[ZSS] IT module is not instrument enabled"},
        {18, "[ZSS] IT module must use linear slides"},
        {19, "[ZSS] IT module must not use old effects"},
        {20, "[ZSS] IT module must not use compatible Gxx"},
        {21, "[ZSS] IT module must contain orders to play"},
        {22, "[ZSS] IT module is damaged or truncated"},
        {32, "[ZSS] Bad device selection"},
        {33, "[ZSS] Soundcard not found or initialisation error"},
        {34, "[ZSS] Requested data type not supported by device"},
        {35, "[ZSS] Requested IRQ or DMA not supported by device"},
        {36, "[ZSS] Pre-initialisation out of range"},
        {37, "[ZSS] Parameter outside valid range"},
        {48, "[ZSS] Direct Sound failure"},
        {49, "[ZSS] No Sound driver error"},
    };
    // Marks the codes that have a row above, so the loop below can check the remaining ones and a
    // text added to the table without a row here is noticed.
    std::vector<bool> listed(kZssStatusCount, false);
    for (const auto& c : cases) {
        EXPECT_STREQ(zssErrorText[c.code], c.text) << "code " << c.code;
        listed[c.code] = true;
    }
    for (int code = 0; code < kZssStatusCount; ++code) {
        // Stops the test at a null pointer, which a table with too few entries would contain.
        ASSERT_NE(zssErrorText[code], nullptr) << "code " << code;
        if (!listed[code]) {
            EXPECT_STREQ(zssErrorText[code], "") << "code " << code;
        }
    }
}

TEST(ZssPreInit, DefaultsBeforePreInit)
{
    // Runs first in this program: nothing has pre-initialised yet.
    EXPECT_EQ(zssSettings.silentTickLimit, 256);
    EXPECT_EQ(zssSettings.bufferLengthMs, 1000);
    EXPECT_EQ(zssSettings.echoShift, 2);
    EXPECT_EQ(zssSettings.blockSpan, 0);
}

TEST(ZssPreInit, ClampsEachSettingAndClearsTheStatus)
{
    // The rows cover values below, inside, above and exactly on the limits. The last argument
    // differs from the others: 8192 is kept, but 8193 and -1 both become 0.
    const struct {
        int in[4];
        int out[4];
    } cases[] = {
        {{0, 50, 9, 9000}, {1, 200, 4, 0}},
        {{300, 400, 1, 2048}, {300, 400, 1, 2048}},
        {{200000, 20000, 0, -1}, {100000, 10000, 1, 0}},
        {{-5, 10000, 4, 8192}, {1, 10000, 4, 8192}},
        {{100000, 200, 2, 8193}, {100000, 200, 2, 0}},
    };
    for (const auto& c : cases) {
        // Starts from an error code so that the 0 expected below must come from zssPreInit.
        zssStatus = 48;
        EXPECT_EQ(zssPreInit(c.in[0], c.in[1], c.in[2], c.in[3]), 1);
        EXPECT_EQ(zssStatus, 0);
        EXPECT_EQ(zssSettings.silentTickLimit, c.out[0]);
        EXPECT_EQ(zssSettings.bufferLengthMs, c.out[1]);
        EXPECT_EQ(zssSettings.echoShift, c.out[2]);
        EXPECT_EQ(zssSettings.blockSpan, c.out[3]);
    }
}

TEST(ZssMixBeforeInit, WritesNothingSoTheDriversSilenceStays)
{
    // A 16-bit driver fills its ring with zero bytes before the mixer knows the format; the mixer
    // must not overwrite them with another format's silence.
    std::vector<uint8_t> ring(64, 0x00);
    zssMix(static_cast<int>(ring.size()), ring.data());
    EXPECT_EQ(ring, std::vector<uint8_t>(64, 0x00));
    // 0x80 is silence for unsigned 8-bit sound. This second buffer also catches a mixer that
    // writes zeros, which the first one could not show.
    std::vector<uint8_t> ring8(64, 0x80);
    zssMix(static_cast<int>(ring8.size()), ring8.data());
    EXPECT_EQ(ring8, std::vector<uint8_t>(64, 0x80));
}

TEST(ZssMixerInit, RejectsSettingsItCannotWorkWith)
{
    // One bad value per row: formats just outside 0..3, rates of 0 and just outside 1000..100000,
    // and no voices.
    const struct {
        int format, rate, voices;
    } cases[] = {{-1, 44100, 32}, {4, 44100, 32}, {3, 0, 32}, {3, 999, 32}, {3, 100001, 32}, {3, 44100, 0}};
    for (const auto& c : cases) {
        zssStatus = 0;
        EXPECT_EQ(zssMixerInit(c.format, 1, c.rate, c.voices), 0);
        EXPECT_EQ(zssStatus, kZssParameterRange);
    }
    // After the refused calls the mixer must still count as uninitialised. 0x11 is neither kind of
    // silence, so a write of either would show.
    std::vector<uint8_t> ring(16, 0x11);
    zssMix(16, ring.data());
    EXPECT_EQ(ring, std::vector<uint8_t>(16, 0x11));
}

}  // namespace
