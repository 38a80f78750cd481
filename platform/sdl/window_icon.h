// The program's icon on Linux: the first ICON resource of zelk.rc, an .ico file embedded as it is,
// given to the window manager as windows on Windows get it from the executable.
#pragma once
#include <cstddef>

struct SDL_Surface;
struct SDL_Window;

namespace plat {

struct EmbeddedResource;

// The ICON resource with the lowest id (Windows shows the first icon group for the program), or null.
const EmbeddedResource* programIconResource();

// The largest picture of an .ico file as a new ARGB8888 surface, the AND mask in its alpha where the
// picture has none of its own; the caller frees it. Uncompressed BMP pictures of 1, 4, 8, 24 or 32 bits
// a pixel; null for anything else, a count or an offset that points past the data, or no memory.
SDL_Surface* decodeIcon(const unsigned char* data, size_t size);

// Puts the program's icon on the window (its _NET_WM_ICON on X11); nothing when there is none.
void setProgramIcon(SDL_Window* window);

}  // namespace plat
