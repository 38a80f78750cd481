// Z3DInstance, the one entry point of the Z3D engine: the display settings the viewer chose, the text
// of the last failure, the factories of every scene-graph class, profiling, and the list of devices
// and display modes for the setup dialog. The application makes one instance and uses it from its main
// thread only. Operations answer 1 for success and 0 for failure, with the message in lastError;
// factories answer null when memory runs out and leave lastError alone. Whatever a factory makes
// belongs to the caller until it is passed to the matching delete operation (deleting null does
// nothing); scenes and objects do not own the objects they list.
#pragma once
#include "platform/events.h"
#include "platform/gl.h"
#include "platform/system.h"
#include "platform/window.h"
#include "z3d/material_texture.h"
#include "z3d/object.h"
#include "z3d/scene_graph.h"
#include "z3d/types.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <thread>

namespace zelk {

// One display mode.
struct Z3DResolution {
    int32_t width = 640;
    int32_t height = 480;
    int32_t bitsPerPixel = 16;
};

// One rendering device with its display modes.
struct Z3DDeviceInfo {
    static constexpr int kNameSize = 64;
    char name[kNameSize] = {};                // zero-terminated
    Z3DResolution* resolutions = nullptr;
    int32_t resolutionCount = 0;
};

// Where each finished frame is copied, on the render thread, just before it is shown: the pixels of
// the whole window, RGB bytes, rows from the bottom as OpenGL keeps them. zelk-capture reads the show
// this way (Z3DInstance::setFrameCopy); the demo sets none, and a frame then costs nothing more.
struct Z3DFrameCopy {
    uint8_t* pixels = nullptr;  // room for `capacity` bytes
    size_t capacity = 0;
    int32_t width = 0;          // the frame last copied; 0 × 0 when it did not fit
    int32_t height = 0;
    int64_t frames = 0;         // frames shown while it was set, the ones that did not fit included; a
                                // render that shows none (no scene, no active camera) adds nothing
};

// State shared by all instances.
struct Z3DShared {
    plat::WindowProc messageHandler = nullptr;  // gets every message the render window leaves alone
    int32_t profileStart = 0;                    // wall-clock milliseconds since process start
    int32_t profileStop = 0;
    int32_t frameCount = 0;                      // frames drawn since startProfiling
    int32_t polygonCount = 0;                    // triangles sent since startProfiling
    Z3DFrameCopy* frameCopy = nullptr;           // see setFrameCopy
};
extern Z3DShared z3dShared;

// What an instance and its render thread share beyond the hand-over events (render_window.cpp): the
// thread's set-up results and texts, and who still waits for whom once a wait has timed out.
struct Z3DRenderLink;

class Z3DInstance final {
public:
    static constexpr int kTextSize = 64;  // title and lastError: 63 characters and the terminator

    // Stands for "no texture / material given to OpenGL yet": equal to no real pointer and not null.
    static Z3DTexture* resetTexture() { return reinterpret_cast<Z3DTexture*>(uintptr_t{1}); }
    static Z3DMaterial* resetMaterial() { return reinterpret_cast<Z3DMaterial*>(uintptr_t{1}); }

    Z3DDeviceInfo device;                    // copy of the device given to init; its list stays the caller's
    int32_t width = 640;                     // requested mode; later the window's client size
    int32_t height = 480;
    int32_t bitsPerPixel = 16;
    plat::InstanceHandle applicationInstance = nullptr;
    plat::Window window = nullptr;           // the render window, null while none exists
    char title[kTextSize] = "Zarnok Z3D Application";  // window class name and window title
    char lastError[kTextSize] = "No Error";
    int32_t savedCursorCount = 0;            // cursor display count before the render thread hid it
    plat::DeviceContext deviceContext = nullptr;  // of the render window
    plat::GlContext glContext = nullptr;          // current on the render thread
    std::thread thread;                           // the render-window thread
    std::thread::id threadId;
    std::shared_ptr<Z3DRenderLink> renderLink;    // the render thread's, while this instance owns one
    plat::Event frameInFlight = nullptr;          // "Z3D_Render" of a render that timed out, until drawn
    plat::Cursor cursor = nullptr;                // the arrow cursor of the window class
    int32_t nextTextureName = 1;             // next OpenGL texture name to hand out
    int32_t glLightCount = 0;                // OpenGL lights used so far in the frame being drawn
    int32_t drawingTriangles = 0;            // a triangle batch is open
    int32_t texturingOn = 0;                 // 2-D texturing is on in OpenGL
    int32_t colourMaterialOn = 0;            // colour material is on in OpenGL
    Z3DTexture* currentTexture = resetTexture();
    Z3DMaterial* currentMaterial = resetMaterial();
    int32_t currentColourFlag = 0;

    // Copies the text into lastError (cut to 63 characters) and answers 0, so a failing path can end
    // with `return setError("...")`.
    int setError(const char* text);

    Z3DInstance() = default;
    Z3DInstance(const Z3DInstance&) = delete;
    Z3DInstance& operator=(const Z3DInstance&) = delete;
    // Release it after a successful kill. Released while its render thread still runs (kill failed or
    // was never called), it first waits for a frame still being drawn, then tells the thread to close
    // its window and lets it end on its own, never touching this instance again.
    ~Z3DInstance();

    // The primary display as the one device "Default" with its modes of 16 or more bits per pixel, in
    // the display's order, repeats kept. On success *devices is a new array of *count (1) devices for the
    // caller to free with releaseDeviceList; on failure they are null and 0 and lastError says why:
    // "Could not allocate device list", "No direct colour resolutions found for device" or
    // "Could not allocate resolution list". May be called any number of times.
    virtual int enumerateDevices(Z3DDeviceInfo** devices, int32_t* count);
    // Keeps the module handle, a copy of the device record (its mode list stays the caller's) and the
    // mode, then starts the render-window thread and waits at most 10000 ms until it has its full-screen
    // window with a current OpenGL context. Failures: "Could not create rendering window message
    // thread", "Timed out waiting for initialisation" (also after a set-up failure on the render thread,
    // whose own text it replaces). Call once, after setTitle and setMessageHandler. A render thread still
    // setting up after the time-out leaves this instance alone: it undoes what it made and ends.
    virtual int init(plat::InstanceHandle instance, const Z3DDeviceInfo& chosenDevice, const Z3DResolution& mode);
    // Has the render thread draw the scene and waits at most 5000 ms for the frame. Failures: "No render
    // window found to render in", "Timed out waiting for render". Drawing errors (null scene, no camera,
    // too many lights, bad vertices, no memory for mipmaps) only set lastError; the result stays 1. The
    // scene graph is the render thread's while this waits. After a time-out it stays the render
    // thread's until the frame is drawn: waitForFrame says when; the next render first waits (at most
    // 5000 ms more) for that frame, and without it posts no new one.
    virtual int render(Z3DScene* scene);
    // Waits at most 5000 ms for the frame of a render that timed out. 1 when no frame is being drawn (the
    // scene is the caller's again), else 0 with "Timed out waiting for render".
    virtual int waitForFrame();
    // Shows the cursor again (up to the count the render thread found), then has the render thread
    // close the window, release the contexts and restore the display mode, waiting at most 10000 ms,
    // first for a frame still being drawn. Failures: "No rendering window exists to shutdown" (also for
    // a second kill), "No render window found to shutdown", "Timed out waiting for shutdown".
    virtual int kill();
    // Copies the text with its terminator into the title, cut to 63 characters. Takes effect only
    // before the render window exists.
    virtual void setTitle(const char* text);
    virtual plat::Window getWindow() const { return window; }
    // Stores the procedure (or none) for every instance.
    virtual void setMessageHandler(plat::WindowProc handler) { z3dShared.messageHandler = handler; }
    // Stores where every instance copies each frame it draws (null: no copy). The render thread writes
    // into it while it draws, so it is set, changed and read only between renders (after one that timed
    // out, once waitForFrame has answered 1).
    virtual void setFrameCopy(Z3DFrameCopy* copy) { z3dShared.frameCopy = copy; }
    // The lastError buffer itself; "No Error" before any failure.
    virtual const char* getLastError() const { return lastError; }

    // A copy of a texture shares its OpenGL name and pixels; deleting a texture leaves its pixels and
    // never gives its name back. Copies of null are null.
    virtual Z3DTexture* copyTexture(const Z3DTexture* source);
    virtual Z3DTexture* createTexture();
    virtual void deleteTexture(Z3DTexture* texture);
    virtual Z3DMaterial* copyMaterial(const Z3DMaterial* source);
    virtual Z3DMaterial* createMaterial();
    virtual void deleteMaterial(Z3DMaterial* material);
    virtual Z3DVertex* copyVertex(const Z3DVertex* source);
    virtual Z3DVertex* createVertex();
    virtual void deleteVertex(Z3DVertex* vertex);
    // A copied triangle refers to the same vertices, material and texture.
    virtual Z3DTriangle* copyTriangle(const Z3DTriangle* source);
    virtual Z3DTriangle* createTriangle();
    virtual void deleteTriangle(Z3DTriangle* triangle);
    virtual Z3DLight* copyLight(const Z3DLight* source);
    virtual Z3DLight* createLight();
    virtual void deleteLight(Z3DLight* light);
    virtual Z3DCamera* copyCamera(const Z3DCamera* source);
    virtual Z3DCamera* createCamera();
    virtual void deleteCamera(Z3DCamera* camera);
    // A copied object refers to the source's arrays: delete the copy before the source, whose deletion
    // releases them. Deleting an object releases its arrays and child list, never its children.
    virtual Z3DObject* copyObject(const Z3DObject* source);
    virtual Z3DObject* createObject(int32_t childCapacity, int32_t lightCapacity, int32_t triangleCapacity,
                                    int32_t vertexCapacity);
    virtual void deleteObject(Z3DObject* object);
    // A copied scene refers to the source's camera array and object list, as a copied object does.
    virtual Z3DScene* copyScene(const Z3DScene* source);
    virtual Z3DScene* createScene(int32_t cameraCount, int32_t objectCapacity);
    virtual void deleteScene(Z3DScene* scene);

    // profileStart = now, both counters 0.
    virtual void startProfiling();
    // profileStop = now; the counters are left as they are.
    virtual void stopProfiling();
    // Counter × 1000 / (profileStop − profileStart) in floating point: infinite with no time between
    // start and stop (not a number when the counter is 0 too).
    virtual double getPolygonsPerSecond() const;
    virtual double getFramesPerSecond() const;
};

// Frees what enumerateDevices handed out; null does nothing.
void releaseDeviceList(Z3DDeviceInfo* devices, int32_t count);

}  // namespace zelk
