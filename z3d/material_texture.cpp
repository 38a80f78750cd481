#include "z3d/material_texture.h"

namespace zelk {

void Z3DMaterial::setShininess(float value)
{
    float scaled = value * 128.0f;
    // Outside the 32-bit range the conversion would be undefined; x86 gives 0x80000000 there, whose
    // low byte is 0.
    if (!(scaled > -2147483648.0f && scaled < 2147483648.0f)) {
        shininess = 0;
        return;
    }
    shininess = static_cast<uint8_t>(static_cast<uint32_t>(static_cast<int32_t>(scaled)) & 0xFFu);
}

void Z3DTexture::setImage(Z3DSize imageSize, uint8_t* imagePixels, int32_t mipmaps)
{
    size = imageSize;
    pixels = imagePixels;
    mipmapped = mipmaps;
    if (glName != kNoName) dirty = 1;
}

}  // namespace zelk
