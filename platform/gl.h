// Platform contract: an OpenGL 1.1 context on a window, shaped after GDI's device context and WGL.
// All calls for one window come from the thread that owns it.
#pragma once
#include "platform/window.h"

namespace plat {

using DeviceContext = struct DeviceContextObject*;  // HDC on Windows
using GlContext = struct GlContextObject*;          // HGLRC on Windows

// Starts loading the OpenGL library and its driver in the background where that is slow, so that the
// first OpenGL window finds them ready; returns at once. Any thread, before or between windows.
void beginGlLoad();

DeviceContext getDeviceContext(Window window);
bool releaseDeviceContext(Window window, DeviceContext dc);

// What the engine asks of a pixel format: an RGBA, double-buffered, window-drawable OpenGL format.
struct PixelFormatRequest {
    int colourBits;
    int depthBits;
    int accumulationBits;
    int stencilBits;
};
// The nearest format's number (ChoosePixelFormat), 0 when there is none.
int choosePixelFormat(DeviceContext dc, const PixelFormatRequest& request);
bool setPixelFormat(DeviceContext dc, int format, const PixelFormatRequest& request);

GlContext createGlContext(DeviceContext dc);
// Makes the context current on the calling thread; (null, null) releases the current one. Its swaps
// then wait for the display's refresh (adaptively where the driver offers that), where the driver can.
bool makeCurrent(DeviceContext dc, GlContext context);
bool deleteGlContext(GlContext context);
bool swapBuffers(DeviceContext dc);

}  // namespace plat
