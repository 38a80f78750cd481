// Flat pictures over (or behind) the 3-D scene: a textured rectangle, an ordinary Z3DObject, that
// exactly fills a camera's view at a chosen depth. Main thread. Failures end the program through
// errorExit: "2D scene object creation failed" and "Bad scene type".
#pragma once
#include "z3d/instance.h"

namespace zelk {

// The size of the texture shown on overlay rectangles and the range of their texture coordinates;
// 256 × 256 at first. Accepted only when width and height are each 64, 128 or 256; any other size is
// refused silently and changes nothing.
void setOverlayTextureSize(Z3DSize size);
Z3DSize getOverlayTextureSize();

// Which side of the scene placeOverlay puts the rectangle on.
inline constexpr int kOverlayBehind = 0;   // just in front of the far plane: a background
inline constexpr int kOverlayInFront = 1;  // just beyond the near plane: over everything else

// A new rectangle object (four vertices, two triangles, no lights, no children) textured with `texture`
// over the whole overlay texture size, white corner colours, and `material` if not null. Vertices and
// triangles are enabled; the object itself is still disabled and sits at the origin until placeOverlay.
// The caller enables it and adds it to its scene after the 3-D objects so that it is drawn last. Call
// once per overlay, after setOverlayTextureSize.
Z3DObject* createOverlayObject(Z3DInstance* instance, Z3DTexture* texture, Z3DMaterial* material);

// Puts the rectangle in front of the camera on `side` (kOverlayBehind or kOverlayInFront), facing it,
// upright when the object's up equals the camera's, and covering the view exactly. Call every frame
// after moving the camera and before render.
void placeOverlay(Z3DObject* object, const Z3DCamera* camera, int side);

}  // namespace zelk
