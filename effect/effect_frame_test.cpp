// The show's set-up and frames with the real engine on the test display: what the set-up builds, and
// that frames after the first allocate nothing, on either thread. A counting operator new sees every
// allocation made through new (the engine, the polygoniser, the platform's queues and events, the
// standard library for them); those made inside the OpenGL driver (Mesa's shader compiler is C++)
// are the driver's business and are told apart by the libraries on the call stack.
#include "shell/shell.h"
#include "effect/effect.h"
#include "effect/replaced_allocator_test.h"
#include "files/file_layer.h"
#include "files/image_file.h"
#include "zss/zss.h"

#include <gtest/gtest.h>

#include <link.h>
#include <execinfo.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

std::atomic<bool> counting{false};
std::atomic<long> allocations{0};
thread_local bool inside = false;  // the stack walk must not count itself

// Where the OpenGL driver's code lies in memory, noted once before counting starts (its libraries
// are all loaded by then: the context exists and has drawn). Asking the loader about each allocation
// instead (dladdr scans the symbol table of the driver's LLVM) costs milliseconds apiece, enough to
// stretch a frame in which Mesa compiles a shader (with a cold shader cache, thousands of
// allocations) past the render time-out.
struct CodeRange {
    uintptr_t begin;
    uintptr_t end;
};
CodeRange driverCode[64];
int driverCodeCount = 0;

int noteDriverCode(dl_phdr_info* object, size_t, void*)
{
    const char* name = object->dlpi_name;
    if (!name || !(std::strstr(name, "_dri.so") || std::strstr(name, "libLLVM") || std::strstr(name, "libGL") ||
                   std::strstr(name, "libgallium")))
        return 0;
    for (int s = 0; s < object->dlpi_phnum && driverCodeCount < 64; ++s) {
        const ElfW(Phdr)& segment = object->dlpi_phdr[s];
        if (segment.p_type != PT_LOAD || !(segment.p_flags & PF_X)) continue;
        const uintptr_t begin = object->dlpi_addr + segment.p_vaddr;
        driverCode[driverCodeCount++] = {begin, begin + segment.p_memsz};
    }
    return 0;
}

bool inDriverCode(void* address)
{
    const auto a = reinterpret_cast<uintptr_t>(address);
    for (int i = 0; i < driverCodeCount; ++i)
        if (a >= driverCode[i].begin && a < driverCode[i].end) return true;
    return false;
}

// Most of the driver's allocations come straight from its own code, so the caller alone decides; the
// rest (through the standard library's out-of-line parts) take a walk up the stack.
bool madeByTheGlDriver(void* caller)
{
    if (inDriverCode(caller)) return true;
    void* frames[64];
    const int n = backtrace(frames, 64);
    for (int i = 0; i < n; ++i)
        if (inDriverCode(frames[i])) return true;
    return false;
}

}  // namespace

void* allocateForTest(std::size_t size, void* caller)
{
    if (counting && !inside) {
        inside = true;
        if (!madeByTheGlDriver(caller)) ++allocations;
        inside = false;
    }
    return std::malloc(size ? size : 1);
}

namespace {

using namespace zelk;

class Show : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(startClock());
        ASSERT_EQ(engine.enumerateDevices(&devices, &deviceCount), 1) << engine.getLastError();
        ASSERT_EQ(engine.init(plat::moduleHandle(), devices[0], devices[0].resolutions[0]), 1) << engine.getLastError();
    }
    void TearDown() override
    {
        EXPECT_EQ(engine.kill(), 1) << engine.getLastError();
        releaseDeviceList(devices, deviceCount);
    }
    Z3DInstance engine;
    Z3DDeviceInfo* devices = nullptr;
    int32_t deviceCount = 0;
    Effect effect;
};

TEST_F(Show, TheSetUpBuildsTheSceneAndFramesAfterTheFirstAllocateNothing)
{
    setupEffect(effect, &engine);

    ASSERT_NE(effect.scene, nullptr);
    EXPECT_EQ(effect.scene->getActiveCamera(), effect.camera);
    EXPECT_EQ(effect.camera->getPosition().z, 250.0f);
    EXPECT_EQ(effect.scene->getObject(0), effect.effectObject);
    EXPECT_TRUE(effect.effectObject->isEnabled());
    EXPECT_EQ(effect.effectObject->usedTriangles, 0);
    for (int i = 0; i < kSurfacePoolSize; i += 333) {
        EXPECT_EQ(effect.vertexPool[i], effect.effectObject->getVertex(i));
        EXPECT_TRUE(effect.vertexPool[i]->isEnabled());
        EXPECT_EQ(effect.vertexPool[i]->getNormal().z, 1.0f);
        const Z3DTriangle* t = effect.trianglePool[i];
        EXPECT_EQ(t, effect.effectObject->getTriangle(i));
        EXPECT_TRUE(t->isEnabled());
        EXPECT_EQ(t->getTexture(), effect.surfaceTexture);
        EXPECT_EQ(t->getColour(2).green, 255);
        EXPECT_EQ(t->getColour(2).alpha, 255);
    }
    const Z3DLight* light = effect.effectObject->getLight(0);
    EXPECT_TRUE(light->isEnabled());
    EXPECT_EQ(light->type, Directional);
    EXPECT_EQ(light->ambient.red, 50);
    EXPECT_EQ(light->diffuse.red, 255);

    // The texture is the image, opaque, row for row.
    RgbImage* image = loadImageFile("zelk2.jpg");
    ASSERT_NE(image, nullptr);
    const Z3DTexture* texture = effect.surfaceTexture;
    ASSERT_EQ(texture->size.width, image->width());
    ASSERT_EQ(texture->size.height, image->height());
    EXPECT_EQ(texture->mipmapped, 1);
    const int last = image->width() * image->height() - 1;
    for (int i : {0, 1, 257, last}) {
        for (int c = 0; c < 3; ++c) EXPECT_EQ(texture->pixels[i * 4 + c], image->pixels()[i * 3 + c]) << i;
        EXPECT_EQ(texture->pixels[i * 4 + 3], 255);
    }
    delete image;

    EXPECT_EQ(effect.spawnTemplates[0].position.x, -50.0f);
    EXPECT_EQ(effect.spawnTemplates[1].position.x, 50.0f);
    EXPECT_EQ(effect.spawnTemplates[1].position.y, 20.0f);
    for (const Ball& b : effect.balls) EXPECT_EQ(b.active, 0);

    // The overlay comes after the blob.
    EXPECT_EQ(effect.scene->getObject(1), effect.text.overlay);
    EXPECT_EQ(effect.scene->objectCount, 2);

    // The beeps get voices of the show's module (mixed by no one here).
    ASSERT_EQ(zssMixerInit(kMix16Stereo, 1, 44100, 64), 1);
    const unsigned char* moduleBytes = openFile("Files\\ZORODO03.IT");
    ASSERT_NE(moduleBytes, nullptr);
    ZSSModule* module = zssLoadIt(moduleBytes, fileSize("Files\\ZORODO03.IT"), 0);
    closeFile(moduleBytes);
    ASSERT_NE(module, nullptr);
    zssStartModule(module);

    // The first frame that draws the surface uploads the texture with its reduced levels (the balls
    // start with no strength, so that is not the very first); the first frame also sets up the
    // teletype and gives the overlay its first text. No frame after those allocates, whether its text
    // changed (the teletype retyped, the beep played, the overlay texture uploaded again) or not.
    startTimeline(effect);
    engine.startProfiling();
    int f = 0;
    do {
        const float t = static_cast<float>(++f) * 0.05f;
        advanceFrame(effect, t);
        updateTextOverlay(effect, t);
        ASSERT_EQ(engine.render(effect.scene), 1);
    } while (effect.effectObject->usedTriangles == 0 && f < 100);
    ASSERT_NE(effect.text.overlayTexture->glName, Z3DTexture::kNoName) << "uploaded";
    ASSERT_EQ(effect.surfaceTexture->dirty, 0);
    ASSERT_NE(effect.surfaceTexture->glName, Z3DTexture::kNoName) << "uploaded";
    void* warmUp[1];
    backtrace(warmUp, 1);  // its first call loads what it needs
    dl_iterate_phdr(noteDriverCode, nullptr);
    ASSERT_GT(driverCodeCount, 0) << "the driver's libraries are loaded";
    allocations = 0;
    counting = true;
    const int first = f;
    const size_t typedBefore = std::strlen(effect.text.currentText);
    int textFrames = 0, beeps = 0;
    for (; f < first + 120; ++f) {
        const float t = static_cast<float>(f + 1) * 0.05f;
        advanceFrame(effect, t);
        updateTextOverlay(effect, t);
        textFrames += textChanged(effect.text);
        ASSERT_EQ(engine.render(effect.scene), 1) << engine.getLastError();
    }
    counting = false;
    for (int v = 0; v < module->voiceCount; ++v) beeps += module->voices[v].state != kVoiceFree && module->voices[v].note == -1;
    EXPECT_EQ(allocations.load(), 0) << "allocations in the 120 frames after the first drawn one";
    EXPECT_GT(textFrames, 20) << "the frames typed texts";
    EXPECT_EQ(beeps, textFrames) << "one beep each, on a voice of its own";
    EXPECT_EQ(static_cast<size_t>(beeps), std::strlen(effect.text.currentText) - typedBefore) << "one per new character";
    zssStopModule();
    zssMixerRelease();
    zssFreeModule(module);
    EXPECT_EQ(z3dShared.frameCount, f);
    EXPECT_GT(effect.effectObject->usedTriangles, 100) << "six seconds in, the fountain has a surface";
    EXPECT_STREQ(engine.getLastError(), "No Error");

    // The counter itself does see allocations.
    counting = true;
    int* volatile probe = new int(5);  // volatile: a release build may drop a new and delete pair
    delete probe;
    counting = false;
    EXPECT_EQ(allocations.load(), 1);
}

}  // namespace
