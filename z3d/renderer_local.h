// Inside the engine: the renderer and the render thread's entry. Everything here runs on the render
// thread with the instance's OpenGL context current, while the main thread waits in render (or, in the
// renderer's tests, on the thread that made the context).
#pragma once
#include "z3d/instance.h"

#include <cstdint>

namespace zelk {

// The request render posts to the render window: wParam 0, lParam the scene (WM_USER + 208).
inline constexpr uint32_t kRenderRequest = plat::kWmUser + 208;

// Thread entry: set-up, message loop, shutdown. 1 after an orderly shutdown, 0 after a set-up failure
// ("Z3D_Init" is not set) or once init has given up on it. The set-up works on the link alone; the
// instance is touched only while its main thread waits for this one.
int renderThreadMain(std::shared_ptr<Z3DRenderLink> link, Z3DInstance* instance);

// The render thread's failure texts: setError on that thread writes them here, and the main thread
// takes them into lastError when it takes the thread's answer, so lastError is only ever written by
// the main thread (which may be writing a time-out into it while a late frame still draws). Null on
// every other thread, where setError writes lastError itself (the renderer's tests draw that way).
struct ThreadErrors {
    char text[Z3DInstance::kTextSize] = {};
    bool pending = false;
};
extern thread_local ThreadErrors* renderThreadErrors;

// The render window's procedure: WM_CREATE answers 0, WM_DESTROY asks the loop to end, everything else
// goes to the installed message handler or the default procedure.
intptr_t renderWindowProc(plat::Window window, uint32_t message, uintptr_t wParam, intptr_t lParam);

// The OpenGL state the render thread sets once after making its context current; blending, back-face
// culling, depth testing and lighting stay on from then on.
void setDefaultGlState();

// One frame: fog and clear colour, viewport, projection and view from the active camera, the light
// pass, the triangle pass, flush, swap and frameCount + 1. 0 (nothing drawn, no swap, nothing counted)
// for "Not a valid scene" and "No active camera with which to render scene". Errors in the passes set
// lastError and end that pass; the frame is still shown and counted.
int renderScene(Z3DInstance& instance, const Z3DScene* scene);

// Light pass for one object and its children: each enabled light becomes the next OpenGL light.
// 0 with "Too many lights to render" once the last OpenGL light is used.
int placeLights(Z3DInstance& instance, const Z3DObject* object);

// Triangle pass for one object and its children, with state changes only where they differ from the
// previous triangle's. 0 with "Triangle contains invalid Vertex", "Triangle contains unused Vertex" or
// "Insufficient memory to generate mipmap textures".
int drawObject(Z3DInstance& instance, const Z3DObject* object);

// Multiply the current matrix by a camera's view (eye at position, looking along direction) or by an
// object's placement (its inverse).
void applyViewMatrix(Vector3 position, Vector3 direction, Vector3 up);
void applyObjectMatrix(Vector3 position, Vector3 direction, Vector3 up);

// Gives the texture its name on first use, clears dirty, uploads level 0 and, for a mipmapped texture,
// the reduced levels. 0 when a reduced level finds no memory.
int uploadTexture(Z3DInstance& instance, Z3DTexture* texture);

// The reduced levels 1, 2, ... by the box rule, each from the one before; 0 with "Insufficient memory
// to generate mipmap textures" when a level's block cannot be allocated (the levels already made stay).
int buildMipmaps(Z3DInstance& instance, const Z3DTexture* texture);

}  // namespace zelk
