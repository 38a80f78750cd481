// The vector arithmetic of the engine and the effect, in single precision, each operation in the order
// written here.
//
// Unit vectors come in two forms, which can differ in the last bit: byDivision divides each part by the
// length, byReciprocal multiplies each part by 1 / length. Every caller keeps the form its results have
// always come from.
#pragma once
#include "z3d/types.h"

#include <cmath>

namespace zelk {

inline Vector3 minus(Vector3 a, Vector3 b) { return Vector3{a.x - b.x, a.y - b.y, a.z - b.z}; }

inline Vector3 negated(Vector3 v) { return Vector3{-v.x, -v.y, -v.z}; }

inline Vector3 scaled(Vector3 v, float s) { return Vector3{v.x * s, v.y * s, v.z * s}; }

inline float dot(Vector3 a, Vector3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

inline Vector3 cross(Vector3 a, Vector3 b)
{
    return Vector3{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

inline float length(Vector3 v) { return std::sqrt(dot(v, v)); }

// Whether a vector of this length has a direction: the length is finite and above zero.
inline bool hasDirection(float length) { return length > 0.0f && std::isfinite(length); }

inline Vector3 dividedBy(Vector3 v, float d) { return Vector3{v.x / d, v.y / d, v.z / d}; }

// v / |v|. Without a direction the parts are not finite.
inline Vector3 unitByDivision(Vector3 v) { return dividedBy(v, length(v)); }

// v / |v| into `out`; false (and `out` untouched) when v has no direction.
inline bool unitByDivision(Vector3 v, Vector3* out)
{
    const float l = length(v);
    if (!hasDirection(l)) return false;
    *out = dividedBy(v, l);
    return true;
}

// v × (1 / |v|) into `out`; false (and `out` untouched) when v has no direction.
inline bool unitByReciprocal(Vector3 v, Vector3* out)
{
    const float l = length(v);
    if (!hasDirection(l)) return false;
    *out = scaled(v, 1.0f / l);
    return true;
}

}  // namespace zelk
