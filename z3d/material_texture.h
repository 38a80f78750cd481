// How a triangle's surface looks: Z3DMaterial (lighting colours) and Z3DTexture (an RGBA image the
// renderer uploads on first use and again when marked dirty). Plain records, no enabled flag; created,
// copied and deleted through the factories of Z3DInstance.
#pragma once
#include "z3d/types.h"

#include <cstdint>

namespace zelk {

class Z3DMaterial final {
public:
    Colour ambient{64, 64, 64, 255};
    Colour diffuse{192, 192, 192, 255};
    Colour specular{0, 0, 0, 255};
    Colour emission{0, 0, 0, 255};
    uint8_t shininess = 0;  // specular exponent as stored; the renderer passes half of it

    virtual void setAmbient(Colour c) { ambient = c; }
    virtual void setDiffuse(Colour c) { diffuse = c; }
    virtual void setSpecular(Colour c) { specular = c; }
    virtual void setEmission(Colour c) { emission = c; }
    // Stored as the low 8 bits of the integer part of value × 128 (0..1 gives 0..128). A product that
    // is not a number or does not fit in 32 bits stores 0.
    virtual void setShininess(float value);
    virtual Colour getAmbient() const { return ambient; }
    virtual Colour getDiffuse() const { return diffuse; }
    virtual Colour getSpecular() const { return specular; }
    virtual Colour getEmission() const { return emission; }
};

// The texture neither copies nor owns its pixels: the caller keeps the block alive, unchanged or
// followed by invalidate or setImage, until the renderer has uploaded it (on the render thread, during
// render). Sizes go to OpenGL unchanged and must be powers of two; they are not tested. A copy shares
// the OpenGL name and the pixels with its source.
class Z3DTexture final {
public:
    static constexpr int32_t kNoName = -1;

    Z3DSize size{0, 0};        // texels
    uint8_t* pixels = nullptr; // width × height texels of red, green, blue, alpha; row 0 first (v = 0)
    int32_t mipmapped = 0;     // reduced levels are built at upload
    int32_t dirty = 0;         // changed since the last upload
    int32_t glName = kNoName;  // OpenGL texture name, kNoName until the first upload

    // Stores the three values; a texture that was uploaded before is marked dirty (one never uploaded
    // needs no mark: its first use uploads it).
    virtual void setImage(Z3DSize imageSize, uint8_t* imagePixels, int32_t mipmaps);
    // For pixels changed in place.
    virtual void invalidate() { dirty = 1; }
    virtual Z3DSize getSize() const { return size; }
    virtual uint8_t* getPixels() const { return pixels; }
};

}  // namespace zelk
