// Small value types of the Z3D engine, passed and returned by value throughout its interface.
#pragma once
#include <cstdint>

namespace zelk {

struct Vector3 {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
};

// Red, green, blue, alpha, in that order in memory.
struct Colour {
    uint8_t red = 0;
    uint8_t green = 0;
    uint8_t blue = 0;
    uint8_t alpha = 0;
};
static_assert(sizeof(Colour) == 4, "a colour is four bytes, red first");

// Texture sizes, camera viewports, the overlay texture size.
struct Z3DSize {
    int32_t width = 0;
    int32_t height = 0;
};

// A texture coordinate in texels: u = texture width reaches the right edge, v = height the bottom edge;
// values beyond repeat the image.
struct Z3DTexCoord {
    int32_t u = 0;
    int32_t v = 0;
};

// A colour byte goes to OpenGL as byte × (1/255), and angles in degrees as degrees × (π/180), both
// factors in single precision.
inline constexpr float kColourByteToFloat = 1.0f / 255.0f;
inline constexpr float kDegreesToRadians = 3.14159265358979f / 180.0f;

}  // namespace zelk
