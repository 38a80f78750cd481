/*
 * Gives an SDL window the program's icon from the embedded resources. The ICON resource with the
 * lowest id is picked, its directory is searched for the best picture, and that picture is
 * unpacked into a 32-bit surface which lives only until SDL has taken the icon. Each offset and
 * size is checked against the data before pixels are read, and a failed step leaves the window
 * without a new icon rather than failing its creation.
 */
#include "platform/sdl/window_icon.h"

#include "platform/sdl/embedded_resources.h"

#include <SDL.h>

#include <cstdint>
#include <cstring>

namespace plat {

namespace {

uint32_t read16(const unsigned char* p) { return p[0] | p[1] << 8; }
// Bytes are joined low first, so 28 00 00 00 in hex reads as 40 whatever the alignment of p or the
// byte order of the machine.
uint32_t read32(const unsigned char* p) { return read16(p) | read16(p + 2) << 16; }

constexpr size_t kDirectorySize = 6;
constexpr size_t kEntrySize = 16;
constexpr size_t kInfoHeaderSize = 40;
constexpr uint32_t kMaxSide = 256;  // the format's own limit: a side is one byte, 0 meaning 256

}  // namespace

const EmbeddedResource* programIconResource()
{
    const EmbeddedResource* first = nullptr;
    for (int i = 0; i < kEmbeddedResourceCount; ++i) {
        const EmbeddedResource& r = kEmbeddedResources[i];
        // The strict comparison makes the result independent of table order, except that the first
        // of equal ids wins.
        if (std::strcmp(r.type, "ICON") == 0 && (!first || r.id < first->id)) first = &r;
    }
    return first;
}

// Returns null for data it can't decode; otherwise the caller owns the surface and must free it.
SDL_Surface* decodeIcon(const unsigned char* data, size_t size)
{
    if (!data || size < kDirectorySize || read16(data) != 0 || read16(data + 2) != 1) return nullptr;
    const uint32_t count = read16(data + 4);
    if (count == 0 || size < kDirectorySize + count * kEntrySize) return nullptr;
    // The largest picture, the deepest of those.
    const unsigned char* best = nullptr;
    uint32_t bestSide = 0, bestBits = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const unsigned char* e = data + kDirectorySize + i * kEntrySize;
        const uint32_t side = e[0] ? e[0] : kMaxSide, bits = read16(e + 6);
        // With 32 pixels at 8 bits, 48 at 4 and 48 at 32, the third wins. A side is at least 1, so
        // the first entry always sets best.
        if (side > bestSide || (side == bestSide && bits > bestBits)) best = e, bestSide = side, bestBits = bits;
    }
    const uint32_t offset = read32(best + 12);
    // The first test keeps the subtraction in the second from wrapping.
    if (offset > size || size - offset < kInfoHeaderSize) return nullptr;
    const unsigned char* info = data + offset;
    const uint32_t headerSize = read32(info);
    const int32_t width = static_cast<int32_t>(read32(info + 4));
    const int32_t doubledHeight = static_cast<int32_t>(read32(info + 8));  // the picture and its mask
    const uint32_t bits = read16(info + 14), compression = read32(info + 16), used = read32(info + 32);
    if (headerSize < kInfoHeaderSize || headerSize > size - offset || compression != 0) return nullptr;
    // These limits also keep the stride sums below small; a negative height, meaning top-down
    // rows, is refused.
    if (width < 1 || width > static_cast<int32_t>(kMaxSide) || doubledHeight < 2 ||
        doubledHeight > static_cast<int32_t>(2 * kMaxSide) || doubledHeight % 2)
        return nullptr;
    if (bits != 1 && bits != 4 && bits != 8 && bits != 24 && bits != 32) return nullptr;
    const uint32_t w = static_cast<uint32_t>(width), h = static_cast<uint32_t>(doubledHeight) / 2;
    // A zero count means the full palette: 16 colours at 4 bits.
    const uint32_t colours = bits <= 8 ? (used ? used : 1u << bits) : 0;
    if (colours > 1u << (bits <= 8 ? bits : 0)) return nullptr;
    // Rows are padded to 4 bytes: 20 pixels at 24 bits are 480 bits, so 60 bytes.
    const size_t pictureStride = (w * bits + 31) / 32 * 4, maskStride = (w + 31) / 32 * 4;
    const size_t palette = offset + headerSize, pixels = palette + colours * 4;
    const size_t mask = pixels + pictureStride * h, end = mask + maskStride * h;
    if (end > size) return nullptr;

    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(0, width, static_cast<int>(h), 32, SDL_PIXELFORMAT_ARGB8888);
    if (!surface) return nullptr;
    bool ownAlpha = false;
    for (uint32_t y = 0; y < h; ++y) {
        // Rows are stored bottom-up.
        const unsigned char* row = data + pixels + (h - 1 - y) * pictureStride;
        const unsigned char* maskRow = data + mask + (h - 1 - y) * maskStride;
        auto* out = reinterpret_cast<uint32_t*>(static_cast<unsigned char*>(surface->pixels) + y * surface->pitch);
        for (uint32_t x = 0; x < w; ++x) {
            uint32_t b, g, r, a = 0;
            if (bits <= 8) {
                // The leftmost pixel sits in the highest bits: at 4 bits, x = 3 starts at bit 12,
                // giving byte 1 and shift 0.
                const uint32_t shift = 8 - bits - (x * bits) % 8;
                const uint32_t index = (row[x * bits / 8] >> shift) & ((1u << bits) - 1);
                // A short palette can leave indices that would read past it into the pixels.
                if (index >= colours) {
                    SDL_FreeSurface(surface);
                    return nullptr;
                }
                const unsigned char* c = data + palette + index * 4;
                b = c[0], g = c[1], r = c[2];
            } else {
                const unsigned char* p = row + x * (bits / 8);
                b = p[0], g = p[1], r = p[2];
                if (bits == 32) a = p[3];
            }
            ownAlpha |= a != 0;
            const bool transparent = maskRow[x / 8] >> (7 - x % 8) & 1;
            out[x] = (bits == 32 ? a : transparent ? 0 : 255) << 24 | r << 16 | g << 8 | b;
        }
    }
    // A 32-bit picture whose alpha is all zero is an old one that relies on its mask alone.
    if (bits == 32 && !ownAlpha) {
        for (uint32_t y = 0; y < h; ++y) {
            const unsigned char* maskRow = data + mask + (h - 1 - y) * maskStride;
            auto* out = reinterpret_cast<uint32_t*>(static_cast<unsigned char*>(surface->pixels) + y * surface->pitch);
            // Alpha is zero everywhere here, so OR is enough to make unmasked pixels opaque.
            for (uint32_t x = 0; x < w; ++x)
                if (!(maskRow[x / 8] >> (7 - x % 8) & 1)) out[x] |= 0xFF000000u;
        }
    }
    return surface;
}

void setProgramIcon(SDL_Window* window)
{
    const EmbeddedResource* icon = programIconResource();
    if (!icon) return;
    if (SDL_Surface* picture = decodeIcon(icon->data, icon->size)) {
        // SDL hands the window manager its own copy.
        SDL_SetWindowIcon(window, picture);
        SDL_FreeSurface(picture);
    }
}

}  // namespace plat
