// Arrays the engine sizes once: null (never an exception) when the count is not positive, too large to
// express in bytes, or more than memory holds.
#pragma once
#include <cstddef>
#include <cstdint>
#include <limits>
#include <new>

namespace zelk {

// Value-initialised: default-constructed objects, null pointers.
template <typename T>
T* allocateArray(int32_t count)
{
    // A size past the address range would make new[] throw even in its nothrow form.
    constexpr auto limit = static_cast<size_t>(std::numeric_limits<std::ptrdiff_t>::max()) / sizeof(T);
    if (count <= 0 || static_cast<size_t>(count) > limit) return nullptr;
    return new (std::nothrow) T[static_cast<size_t>(count)]();
}

}  // namespace zelk
