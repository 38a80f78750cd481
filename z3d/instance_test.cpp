/*
 * Drives a Z3DInstance through its settings, texts, message handler, device listing and profiling,
 * then checks the material and texture records. The listing takes its display as a plain function
 * pointer, which carries no state, so fakeModeAt and growingModeAt read file-level variables that
 * a test must set before it calls listDisplayDevices. The handler and the profiling counters live
 * in z3dShared, outside the instance, so values written there outlast the test that wrote them. A
 * successful listing is given back through releaseDeviceList.
 */
#include "z3d/instance.h"
#include "z3d/instance_local.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace zelk;

TEST(Instance, StartsWithTheDefaultSettingsAndNoError)
{
    Z3DInstance instance;
    EXPECT_STREQ(instance.getLastError(), "No Error");
    EXPECT_STREQ(instance.title, "Zarnok Z3D Application");
    EXPECT_EQ(instance.width, 640);
    EXPECT_EQ(instance.height, 480);
    EXPECT_EQ(instance.bitsPerPixel, 16);
    EXPECT_EQ(instance.getWindow(), nullptr);
    EXPECT_EQ(instance.nextTextureName, 1);
    EXPECT_EQ(instance.device.name[0], '\0');
    EXPECT_EQ(instance.device.resolutions, nullptr);
    EXPECT_EQ(instance.device.resolutionCount, 0);
    // The reset marker equals no real texture or material, and is not null either.
    EXPECT_NE(instance.currentTexture, nullptr);
    EXPECT_NE(instance.currentMaterial, nullptr);
    Z3DTexture* t = instance.createTexture();
    EXPECT_NE(instance.currentTexture, t);
    instance.deleteTexture(t);
    Z3DResolution mode;
    // Packs the three defaults into one number, 6400000 + 4800 + 16 = 6404816, so one comparison
    // covers them.
    EXPECT_EQ(mode.width * 10000 + mode.height * 10 + mode.bitsPerPixel, 640 * 10000 + 480 * 10 + 16);
}

TEST(Instance, SetErrorStoresTheTextAndAnswersZeroGetLastErrorGivesTheBufferItself)
{
    Z3DInstance instance;
    EXPECT_EQ(instance.setError("Timed out waiting for render"), 0);
    EXPECT_STREQ(instance.getLastError(), "Timed out waiting for render");
    // Compares addresses, not text: the caller gets a view of lastError that the next setError
    // overwrites.
    EXPECT_EQ(instance.getLastError(), instance.lastError);
    const std::string longText(100, 'e');
    instance.setError(longText.c_str());
    // Of the 100 characters 63 are kept, so an overlong message is shortened and still ends
    // properly.
    EXPECT_EQ(std::string(instance.getLastError()), longText.substr(0, 63));
}

TEST(Instance, SetTitleCutsLongTextsTo63Characters)
{
    struct Case {
        std::string in, stored;
    } cases[] = {
        {"Zelk", "Zelk"},
        {"", ""},
        {std::string(63, 't'), std::string(63, 't')},
        {std::string(64, 't'), std::string(63, 't')},
        {std::string(500, 'u'), std::string(63, 'u')},
    };
    for (const Case& c : cases) {
        Z3DInstance instance;
        instance.setTitle(c.in.c_str());
        EXPECT_EQ(std::string(instance.title), c.stored);
        EXPECT_STREQ(instance.getLastError(), "No Error");  // the buffer next to it is untouched
    }
}

intptr_t someHandler(plat::Window, uint32_t, uintptr_t, intptr_t) { return 7; }

TEST(Instance, TheMessageHandlerServesEveryInstance)
{
    Z3DInstance a, b;
    a.setMessageHandler(someHandler);
    EXPECT_EQ(z3dShared.messageHandler, &someHandler);
    // Setting null through b removes the handler that a installed, because both write the same
    // z3dShared field. It also leaves no handler behind for later tests.
    b.setMessageHandler(nullptr);
    EXPECT_EQ(z3dShared.messageHandler, nullptr);
}

// Made-up displays for the device listing: each is the list of bits per pixel of its modes, the mode
// number i having the size 100 + i by 200 + i.
const std::vector<int>* fakeDisplay = nullptr;

bool fakeModeAt(int index, plat::DisplayMode* mode)
{
    // Returning false is what ends a walk over the modes, so it must come before the vector is
    // indexed.
    if (index < 0 || index >= static_cast<int>(fakeDisplay->size())) return false;
    *mode = plat::DisplayMode{100 + index, 200 + index, (*fakeDisplay)[static_cast<size_t>(index)]};
    return true;
}

TEST(Devices, ModesWithSixteenOrMoreBitsAreListedInOrderWithRepeats)
{
    struct Case {
        std::vector<int> bits;
        std::vector<int> listed;  // mode numbers expected in the list
    } cases[] = {
        {{32}, {0}},
        {{8, 16, 32, 24, 8, 15, 16}, {1, 2, 3, 6}},
        {{32, 32, 32}, {0, 1, 2}},
    };
    // In the second case modes 0 and 4 have 8 bits and mode 5 has 15, just under the limit, which
    // leaves 1, 2, 3 and 6. The third case shows that equal depths are not merged.
    for (const Case& c : cases) {
        // Points into the case itself, which outlives every call made in this round of the loop.
        fakeDisplay = &c.bits;
        Z3DInstance instance;
        Z3DDeviceInfo* devices = nullptr;
        int32_t count = 0;
        ASSERT_EQ(listDisplayDevices(instance, fakeModeAt, &devices, &count), 1);
        ASSERT_EQ(count, 1);
        ASSERT_NE(devices, nullptr);
        EXPECT_STREQ(devices[0].name, "Default");
        ASSERT_EQ(devices[0].resolutionCount, static_cast<int>(c.listed.size()));
        for (size_t i = 0; i < c.listed.size(); ++i) {
            const Z3DResolution& r = devices[0].resolutions[i];
            int n = c.listed[i];
            EXPECT_EQ(r.width, 100 + n);
            // The size encodes the mode number, so mode 6 must appear as 106 by 206 and an entry
            // out of order is noticed even when the depths are equal.
            EXPECT_EQ(r.height, 200 + n);
            EXPECT_EQ(r.bitsPerPixel, c.bits[static_cast<size_t>(n)]);
        }
        EXPECT_STREQ(instance.getLastError(), "No Error");
        releaseDeviceList(devices, count);
    }
}

TEST(Devices, ADisplayWithoutDirectColourModesFailsAndLeavesNullAndZero)
{
    const std::vector<int> paletteOnly{8, 4, 8, 15}, noModes{};
    for (const std::vector<int>* display : {&paletteOnly, &noModes}) {
        fakeDisplay = display;
        Z3DInstance instance;
        // A non-null pointer and a count of 5 go in so that the failure path has to overwrite
        // both. The pointer is a mere marker and is not followed.
        Z3DDeviceInfo* devices = reinterpret_cast<Z3DDeviceInfo*>(&instance);
        int32_t count = 5;
        EXPECT_EQ(listDisplayDevices(instance, fakeModeAt, &devices, &count), 0);
        EXPECT_EQ(devices, nullptr);
        EXPECT_EQ(count, 0);
        EXPECT_STREQ(instance.getLastError(), "No direct colour resolutions found for device");
    }
}

// A display whose list grows between the counting walk and the filling walk.
int growingCalls = 0;
bool growingModeAt(int index, plat::DisplayMode* mode)
{
    // The counting walk makes three calls, true for 0 and 1 and false for 2, all with two modes
    // available. From the fourth call on there are five, so a filling walk that ran until false
    // would write five entries into room for two.
    int available = growingCalls++ < 3 ? 2 : 5;
    if (index >= available) return false;
    *mode = plat::DisplayMode{640, 480, 32};
    return true;
}

TEST(Devices, TheListNeverTakesMoreEntriesThanWereCounted)
{
    // Starts the call count afresh, so the test also works when it is repeated in one process.
    growingCalls = 0;
    Z3DInstance instance;
    Z3DDeviceInfo* devices = nullptr;
    int32_t count = 0;
    ASSERT_EQ(listDisplayDevices(instance, growingModeAt, &devices, &count), 1);
    EXPECT_EQ(devices[0].resolutionCount, 2);
    releaseDeviceList(devices, count);
}

TEST(Profiling, RatesAreCountsPerSecondOverTheWallClock)
{
    Z3DInstance instance;
    // A leftover count, there to show that startProfiling clears it.
    z3dShared.frameCount = 99;
    instance.startProfiling();
    EXPECT_EQ(z3dShared.frameCount, 0);
    EXPECT_EQ(z3dShared.polygonCount, 0);
    const int32_t start = z3dShared.profileStart;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    z3dShared.frameCount = 10;
    z3dShared.polygonCount = 25000;
    instance.stopProfiling();
    const int32_t elapsed = z3dShared.profileStop - start;
    // Leaves 5 ms of slack under the sleep for a coarse clock, and makes sure that the divisions
    // below are not by zero.
    ASSERT_GE(elapsed, 45);
    // The rate is worked out from the measured time, since the sleep may overrun: 10 frames in
    // exactly 50 ms would be 200 per second.
    EXPECT_DOUBLE_EQ(instance.getFramesPerSecond(), 10 * 1000.0 / elapsed);
    EXPECT_DOUBLE_EQ(instance.getPolygonsPerSecond(), 25000 * 1000.0 / elapsed);
    EXPECT_EQ(z3dShared.frameCount, 10);  // stopping leaves the counters

    // Floating-point division: no time at all gives an infinite rate, or not a number with no count.
    z3dShared.profileStop = z3dShared.profileStart;
    // Ten frames over 0 ms divide to infinity; the zero polygon count further down gives 0 / 0,
    // which is not a number.
    EXPECT_TRUE(std::isinf(instance.getFramesPerSecond()));
    z3dShared.polygonCount = 0;
    EXPECT_TRUE(std::isnan(instance.getPolygonsPerSecond()));

    // Across the wrap of the 32-bit millisecond clock.
    z3dShared.profileStart = INT32_MAX - 499;
    // From INT32_MAX - 499 it is 499 ms to the maximum, 1 more to INT32_MIN and 500 beyond, 1000
    // ms in all. So 30 frames give 30 per second, provided the difference wraps as 32-bit
    // arithmetic does.
    z3dShared.profileStop = INT32_MIN + 500;
    z3dShared.frameCount = 30;
    EXPECT_DOUBLE_EQ(instance.getFramesPerSecond(), 30.0);
}

TEST(Material, HasTheDefaultsAndStoresShininessTimes128InItsLowByte)
{
    Z3DMaterial m;
    EXPECT_EQ(m.getAmbient().red, 64);
    EXPECT_EQ(m.getAmbient().alpha, 255);
    EXPECT_EQ(m.getDiffuse().green, 192);
    EXPECT_EQ(m.getSpecular().blue, 0);
    EXPECT_EQ(m.getSpecular().alpha, 255);
    EXPECT_EQ(m.getEmission().red, 0);
    EXPECT_EQ(m.shininess, 0);
    struct Case {
        float in;
        int stored;
    } cases[] = {
        {0.5f, 64},   // passed to OpenGL as 32
        {1.0f, 128},  // passed as 64
        {0.0f, 0},
        {0.999f, 127},
        {2.5f, 64},   // 320 keeps its low 8 bits
        {-0.5f, 192}, // -64 in two's complement
        {1e20f, 0},   // does not fit in 32 bits
        {std::nanf(""), 0},
    };
    // One material takes the cases in turn, so 1e20, coming after a stored 192, shows that a value
    // out of range writes 0 instead of keeping the old one.
    for (const Case& c : cases) {
        m.setShininess(c.in);
        EXPECT_EQ(m.shininess, c.stored) << c.in;
        EXPECT_EQ(m.shininess >> 1, c.stored >> 1);
    }
    m.setDiffuse(Colour{1, 2, 3, 4});
    // Gives each channel its own decimal digit, 1 + 20 + 300 + 4000, so swapped channels would
    // change the sum.
    EXPECT_EQ(m.getDiffuse().red + m.getDiffuse().green * 10 + m.getDiffuse().blue * 100 + m.getDiffuse().alpha * 1000, 4321);
}

TEST(Texture, SetImageMarksDirtyOnlyAfterAnUpload)
{
    uint8_t pixels[4 * 4 * 4] = {};
    Z3DTexture fresh;
    EXPECT_EQ(fresh.glName, -1);
    fresh.setImage(Z3DSize{4, 4}, pixels, 1);
    // With glName still -1 there is no uploaded image to go stale, so setImage leaves the mark
    // alone.
    EXPECT_EQ(fresh.dirty, 0);
    EXPECT_EQ(fresh.getSize().width, 4);
    EXPECT_EQ(fresh.getPixels(), pixels);
    EXPECT_EQ(fresh.mipmapped, 1);

    Z3DTexture drawn;
    drawn.glName = 3;  // as the renderer leaves it after the first upload
    drawn.setImage(Z3DSize{2, 2}, pixels, 0);
    EXPECT_EQ(drawn.dirty, 1);

    // Unlike setImage, invalidate does not look at glName, so even this texture that was never
    // uploaded gets marked.
    fresh.invalidate();
    EXPECT_EQ(fresh.dirty, 1);
}

TEST(Texture, CopySharesTheNameAndThePixelsAndDeletionLeavesThePixels)
{
    Z3DInstance instance;
    // Sixteen bytes hold the 2 × 2 texels of four bytes each.
    uint8_t* pixels = new uint8_t[16]{9, 9, 9, 9};
    Z3DTexture* t = instance.createTexture();
    t->setImage(Z3DSize{2, 2}, pixels, 0);
    t->glName = 5;
    t->dirty = 1;
    Z3DTexture* copy = instance.copyTexture(t);
    EXPECT_EQ(copy->glName, 5);
    EXPECT_EQ(copy->dirty, 1);
    EXPECT_EQ(copy->getPixels(), pixels);
    EXPECT_EQ(copy->getSize().height, 2);
    instance.deleteTexture(t);
    instance.deleteTexture(copy);
    // Read after both textures are gone: had either released the block, this would touch freed
    // memory and the delete[] below would be a second release.
    EXPECT_EQ(pixels[0], 9);  // still the caller's, still there
    delete[] pixels;
    instance.deleteTexture(nullptr);
}

}  // namespace
