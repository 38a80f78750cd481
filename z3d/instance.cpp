/*
 * Implements the parts of the engine's entry point that need no window: listing the display modes,
 * recording failures, making and deleting scene-graph objects, and measuring drawing rates.
 * Failing operations end in setError, which picks where the text goes and supplies the 0 they
 * return. The factories allocate without exceptions and report nothing but null. Profiling works
 * on z3dShared, so its clock readings and counters are common to all instances, and a rate is
 * worked out only when asked for, from the last start and stop.
 */
#include "z3d/instance.h"

#include "platform/wall_clock.h"
#include "z3d/allocation_local.h"
#include "z3d/instance_local.h"
#include "z3d/renderer_local.h"

#include <cstring>
#include <new>

namespace zelk {

Z3DShared z3dShared;

namespace {

constexpr int kMinDirectColourBits = 16;  // fewer bits per pixel is a palette mode

// Copies at most size - 1 characters and always terminates, so size must be at least 1; null
// counts as an empty text. With a size of 64, a text of 70 characters keeps its first 63.
void copyText(char* out, const char* text, int size)
{
    if (!text) text = "";
    size_t n = std::strlen(text);
    if (n > static_cast<size_t>(size - 1)) n = static_cast<size_t>(size - 1);
    std::memcpy(out, text, n);
    out[n] = '\0';
}

// Null comes back both for a null source and when memory runs out. The copy is whatever the type's
// copy constructor makes.
template <typename T>
T* copyOf(const T* source)
{
    return source ? new (std::nothrow) T(*source) : nullptr;
}

// A start of -6 and a stop of 10, on either side of the wrap, give 16 ms. 50 frames in 2000 ms
// give 25.0. Dividing as double keeps a zero span from being an integer division by zero.
double perSecond(int32_t count)
{
    // Wall-clock readings wrap modulo 2^32; their difference is taken in the same arithmetic.
    auto elapsed = static_cast<int32_t>(static_cast<uint32_t>(z3dShared.profileStop) -
                                        static_cast<uint32_t>(z3dShared.profileStart));
    return static_cast<double>(count) * 1000.0 / static_cast<double>(elapsed);
}

}  // namespace

// Takes the mode source as a parameter, so the list can be built from something other than the
// real display. The outputs are cleared first and set only at the very end, so every failure
// leaves them null and 0.
int listDisplayDevices(Z3DInstance& instance, DisplayModeSource modeAt, Z3DDeviceInfo** devices, int32_t* count)
{
    *devices = nullptr;
    *count = 0;
    // Allocated as an array of one because releaseDeviceList frees it with delete[].
    Z3DDeviceInfo* device = new (std::nothrow) Z3DDeviceInfo[1];
    if (!device) return instance.setError("Could not allocate device list");
    copyText(device->name, "Default", Z3DDeviceInfo::kNameSize);

    plat::DisplayMode mode;
    // The modes are walked twice: once to learn how many qualify, then again to fill an array of
    // that size.
    int32_t qualifying = 0;
    for (int i = 0; modeAt(i, &mode); ++i)
        if (mode.bitsPerPixel >= kMinDirectColourBits) ++qualifying;
    // This has to come before the allocation: allocateArray answers null for a count of 0, which
    // would then be reported as a lack of memory.
    if (qualifying == 0) {
        delete[] device;
        return instance.setError("No direct colour resolutions found for device");
    }

    Z3DResolution* list = allocateArray<Z3DResolution>(qualifying);
    if (!list) {
        // The device does not hold a mode list yet, so freeing the record alone is enough.
        delete[] device;
        return instance.setError("Could not allocate resolution list");
    }
    // The display may have changed since the count: never more entries than were counted.
    int32_t filled = 0;
    for (int i = 0; filled < qualifying && modeAt(i, &mode); ++i) {
        if (mode.bitsPerPixel < kMinDirectColourBits) continue;
        list[filled++] = Z3DResolution{mode.width, mode.height, mode.bitsPerPixel};
    }
    device->resolutions = list;
    device->resolutionCount = qualifying;
    *devices = device;
    *count = 1;
    return 1;
}

// The count must be the one handed out with the array, since each device's own mode list is freed
// before the records that point to it.
void releaseDeviceList(Z3DDeviceInfo* devices, int32_t count)
{
    if (!devices) return;
    for (int32_t i = 0; i < count; ++i) delete[] devices[i].resolutions;
    delete[] devices;
}

int Z3DInstance::setError(const char* text)
{
    // While renderThreadErrors is set, the text is left there and marked pending, and lastError is
    // not touched.
    if (renderThreadErrors) {
        copyText(renderThreadErrors->text, text, kTextSize);
        renderThreadErrors->pending = true;
        return 0;
    }
    copyText(lastError, text, kTextSize);
    return 0;
}

int Z3DInstance::enumerateDevices(Z3DDeviceInfo** devices, int32_t* count)
{
    return listDisplayDevices(*this, plat::displayModeAt, devices, count);
}

void Z3DInstance::setTitle(const char* text) { copyText(title, text, kTextSize); }

Z3DTexture* Z3DInstance::copyTexture(const Z3DTexture* source) { return copyOf(source); }
Z3DTexture* Z3DInstance::createTexture() { return new (std::nothrow) Z3DTexture; }
void Z3DInstance::deleteTexture(Z3DTexture* texture) { delete texture; }

Z3DMaterial* Z3DInstance::copyMaterial(const Z3DMaterial* source) { return copyOf(source); }
Z3DMaterial* Z3DInstance::createMaterial() { return new (std::nothrow) Z3DMaterial; }
void Z3DInstance::deleteMaterial(Z3DMaterial* material) { delete material; }

Z3DVertex* Z3DInstance::copyVertex(const Z3DVertex* source) { return copyOf(source); }
Z3DVertex* Z3DInstance::createVertex() { return new (std::nothrow) Z3DVertex; }
void Z3DInstance::deleteVertex(Z3DVertex* vertex) { delete vertex; }

Z3DTriangle* Z3DInstance::copyTriangle(const Z3DTriangle* source) { return copyOf(source); }
Z3DTriangle* Z3DInstance::createTriangle() { return new (std::nothrow) Z3DTriangle; }
void Z3DInstance::deleteTriangle(Z3DTriangle* triangle) { delete triangle; }

Z3DLight* Z3DInstance::copyLight(const Z3DLight* source) { return copyOf(source); }
Z3DLight* Z3DInstance::createLight() { return new (std::nothrow) Z3DLight; }
void Z3DInstance::deleteLight(Z3DLight* light) { delete light; }

Z3DCamera* Z3DInstance::copyCamera(const Z3DCamera* source) { return copyOf(source); }
Z3DCamera* Z3DInstance::createCamera() { return new (std::nothrow) Z3DCamera; }
void Z3DInstance::deleteCamera(Z3DCamera* camera) { delete camera; }

Z3DObject* Z3DInstance::copyObject(const Z3DObject* source) { return copyOf(source); }
Z3DObject* Z3DInstance::createObject(int32_t childCapacity, int32_t lightCapacity, int32_t triangleCapacity,
                                     int32_t vertexCapacity)
{
    return new (std::nothrow) Z3DObject(childCapacity, lightCapacity, triangleCapacity, vertexCapacity);
}
void Z3DInstance::deleteObject(Z3DObject* object) { delete object; }

Z3DScene* Z3DInstance::copyScene(const Z3DScene* source) { return copyOf(source); }
Z3DScene* Z3DInstance::createScene(int32_t cameraCount, int32_t objectCapacity)
{
    return new (std::nothrow) Z3DScene(cameraCount, objectCapacity);
}
void Z3DInstance::deleteScene(Z3DScene* scene) { delete scene; }

void Z3DInstance::startProfiling()
{
    // profileStop keeps its old value here, so the rates describe this run only once stopProfiling
    // has been called.
    z3dShared.profileStart = plat::wallClockMilliseconds();
    z3dShared.frameCount = 0;
    z3dShared.polygonCount = 0;
}

void Z3DInstance::stopProfiling() { z3dShared.profileStop = plat::wallClockMilliseconds(); }

// Uses the counter as it stands at the call, not as it was at the stop, so triangles sent after
// stopProfiling would raise the result.
double Z3DInstance::getPolygonsPerSecond() const { return perSecond(z3dShared.polygonCount); }

double Z3DInstance::getFramesPerSecond() const { return perSecond(z3dShared.frameCount); }

}  // namespace zelk
