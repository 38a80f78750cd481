"""The blobs' environment map, 256x256.

The surface looks the map up by its normal (u = n.x*127+128, v = 128-n.y*127), so each pixel is
the colour seen in the direction (n.x, n.y, n.z) with n.z toward the viewer: a sky that brightens
toward a hot horizon line, two light sources, streaky clouds, and a dark ground with a receding
grid.  Pixels outside the unit disk are never looked up; they continue the gradient smoothly so the
JPEG has no hard edge to ring around.
"""
import math

from PIL import Image

SIZE = 256
HORIZON = -0.08  # n.y of the horizon: a little below the equator, so the sky dominates
NOISE_SEED = 0x5EED


def lerp(a, b, t):
    return a + (b - a) * t


def mix(c0, c1, t):
    return tuple(lerp(a, b, t) for a, b in zip(c0, c1))


def ramp(stops, t):
    """Piecewise-linear colour ramp through (position, colour) stops sorted by position."""
    if t <= stops[0][0]:
        return stops[0][1]
    for (p0, c0), (p1, c1) in zip(stops, stops[1:]):
        if t <= p1:
            return mix(c0, c1, (t - p0) / (p1 - p0))
    return stops[-1][1]


def lattice(ix, iy, seed):
    h = (ix * 374761393 + iy * 668265263 + seed * 2246822519) & 0xFFFFFFFF
    h = ((h ^ (h >> 13)) * 1274126177) & 0xFFFFFFFF
    return ((h ^ (h >> 16)) & 0xFFFF) / 65535.0


def value_noise(x, y, seed):
    ix, iy = math.floor(x), math.floor(y)
    fx, fy = x - ix, y - iy
    sx, sy = fx * fx * (3 - 2 * fx), fy * fy * (3 - 2 * fy)
    top = lerp(lattice(ix, iy, seed), lattice(ix + 1, iy, seed), sx)
    bottom = lerp(lattice(ix, iy + 1, seed), lattice(ix + 1, iy + 1, seed), sx)
    return lerp(top, bottom, sy)


def fbm(x, y, seed, octaves=4):
    total, amp, norm = 0.0, 1.0, 0.0
    for o in range(octaves):
        total += amp * value_noise(x, y, seed + o)
        norm += amp
        x, y, amp = x * 2.03, y * 2.03, amp * 0.5
    return total / norm


SKY = [
    (0.00, (255, 214, 160)),
    (0.06, (255, 190, 150)),
    (0.22, (150, 190, 255)),
    (0.60, (60, 105, 210)),
    (1.00, (18, 28, 96)),
]
GROUND = [
    (0.00, (120, 60, 110)),
    (0.15, (52, 24, 70)),
    (1.00, (8, 6, 22)),
]
LIGHTS = [
    # n.x, n.y, core radius, glow radius, colour
    (-0.38, 0.52, 0.055, 0.30, (255, 255, 240)),
    (0.55, 0.28, 0.030, 0.18, (255, 240, 210)),
]


def sky_colour(nx, ny, nz):
    t = min(1.0, (ny - HORIZON) / (1.0 - HORIZON))
    colour = ramp(SKY, t ** 0.8)
    # Clouds stretched along the horizon, thinning toward the zenith.
    cloud = fbm(nx * 3.0 + 11.0, ny * 9.0 + 5.0, NOISE_SEED)
    cloud = max(0.0, cloud - 0.52) * 2.6 * (1.0 - t) ** 0.5
    colour = mix(colour, (255, 250, 245), min(1.0, cloud))
    for lx, ly, core, glow, lc in LIGHTS:
        d = math.hypot(nx - lx, ny - ly)
        k = 1.0 if d < core else math.exp(-((d - core) / glow) ** 2 * 3.0) * 0.85
        colour = mix(colour, lc, k)
    return colour


def ground_colour(nx, ny, nz):
    s = min(1.0, (HORIZON - ny) / (1.0 + HORIZON))
    colour = ramp(GROUND, s ** 0.7)
    # A grid on a floor below the viewer, seen in perspective.
    depth = 1.0 / max(1e-3, HORIZON - ny)
    gx, gz = nx * depth * 1.6, nz * depth * 1.6
    line = 0.0
    for g in (gx, gz):
        f = abs(g - round(g))
        width = 0.04 * depth ** 0.5
        line = max(line, max(0.0, 1.0 - f / width))
    # Fades toward the rim of the disk, where the lines crowd together and the map ends.
    fade = min(1.0, 3.0 / depth) * min(1.0, nz * 4.0)
    return mix(colour, (90, 230, 255), line * fade * 0.9)


def horizon_glow(ny):
    d = abs(ny - HORIZON)
    return math.exp(-(d / 0.012) ** 2), math.exp(-(d / 0.06) ** 2)


def pixel(x, y):
    nx = (x - 128) / 127.0
    ny = (128 - y) / 127.0
    r2 = nx * nx + ny * ny
    nz = math.sqrt(max(0.0, 1.0 - r2))
    colour = sky_colour(nx, ny, nz) if ny >= HORIZON else ground_colour(nx, ny, nz)
    line, glow = horizon_glow(ny)
    colour = mix(colour, (255, 150, 80), glow * 0.55)
    colour = mix(colour, (255, 255, 255), line)
    return tuple(max(0, min(255, int(round(c)))) for c in colour)


def make_texture():
    image = Image.new("RGB", (SIZE, SIZE))
    image.putdata([pixel(x, y) for y in range(SIZE) for x in range(SIZE)])
    return image
