"""The program icon: 32x32, 16 colours, a 4-bpp BMP inside an ICO, written by hand.

Three metaballs melting into one chrome-blue blob, lit from the upper left, on a transparent
background (the AND mask).  The palette is fixed so the file never depends on a quantiser.
The blob is a field, not a bitmap, so the same picture comes at any size: the desktop's theme
gets PNGs of it (make_png), the 32-pixel one pixel for pixel the ICO's.
"""
import math
import struct
import zlib

SIZE = 32
# Index 0 is the transparent background's colour; 1..15 a dark-to-bright ramp with a warm highlight.
PALETTE = [
    (0, 0, 0),
    (8, 10, 40), (14, 22, 72), (20, 36, 104), (28, 54, 136), (36, 76, 164),
    (48, 100, 190), (64, 126, 210), (86, 152, 226), (112, 178, 238), (142, 202, 246),
    (176, 224, 252), (210, 240, 255), (236, 250, 255), (255, 255, 255),
    (255, 170, 90),
]
BALLS = [(10.5, 11.5, 5.2), (22.0, 10.5, 4.4), (17.0, 22.0, 4.8)]  # x, y, radius
THRESHOLD = 1.0
LIGHT = (-0.5, -0.6, 0.62)


def field(x, y):
    return sum(r * r / ((x - bx) ** 2 + (y - by) ** 2 + 1e-6) for bx, by, r in BALLS)


def shade(x, y):
    """Palette index for the pixel centre (x, y), or None outside the blob."""
    f = field(x, y)
    if f < THRESHOLD:
        return None
    # The field's gradient gives a normal; nearer the threshold the surface tilts away.
    e = 0.25
    gx = (field(x + e, y) - field(x - e, y)) / (2 * e)
    gy = (field(x, y + e) - field(x, y - e)) / (2 * e)
    g = math.hypot(gx, gy) + 1e-9
    tilt = min(1.0, (f - THRESHOLD) / 3.0) ** 0.6
    nz = 0.25 + 0.75 * tilt
    s = math.sqrt(max(0.0, 1.0 - nz * nz))
    nx, ny = -gx / g * s, -gy / g * s
    lx, ly, lz = LIGHT
    ln = math.sqrt(lx * lx + ly * ly + lz * lz)
    diffuse = max(0.0, (nx * lx + ny * ly + nz * lz) / ln)
    # Mirror term: the reflected view ray (0, 0, 1) against the light.
    rz = 2 * nz * nz - 1
    rx, ry = 2 * nz * nx, 2 * nz * ny
    specular = max(0.0, (rx * lx + ry * ly + rz * lz) / ln) ** 24
    if specular > 0.6:
        return 14
    if ny > 0.55 and nz < 0.5:
        return 15  # warm rim light from below
    level = 0.15 + 0.85 * diffuse + 0.3 * specular
    return max(1, min(13, 1 + int(level * 12.99)))


# The sizes of the PNGs in the desktop's icon theme.
THEME_SIZES = (16, 24, 32, 48, 64, 128, 256)


def pixels_at(size):
    """Rows of palette indices (None: transparent), the field sampled at each pixel's centre."""
    step = SIZE / size
    return [[shade((x + 0.5) * step, (y + 0.5) * step) for x in range(size)] for y in range(size)]


def make_icon():
    pixels = pixels_at(SIZE)
    header = struct.pack("<HHH", 0, 1, 1)
    xor_row = SIZE // 2  # 4 bpp, already a multiple of 4 bytes
    and_row = 4  # 32 bits, one per pixel
    image_size = 40 + 16 * 4 + SIZE * xor_row + SIZE * and_row
    entry = struct.pack("<BBBBHHII", SIZE, SIZE, 16, 0, 1, 4, image_size, 6 + 16)
    # The BITMAPINFOHEADER height counts the XOR and AND bitmaps together.
    info = struct.pack("<IiiHHIIiiII", 40, SIZE, SIZE * 2, 1, 4, 0, SIZE * xor_row + SIZE * and_row,
                       0, 0, 16, 0)
    palette = b"".join(struct.pack("<BBBB", b, g, r, 0) for r, g, b in PALETTE)
    xor_bits = bytearray()
    and_bits = bytearray()
    for row in reversed(pixels):  # bitmaps are stored bottom-up
        for x in range(0, SIZE, 2):
            hi, lo = row[x] or 0, row[x + 1] or 0
            xor_bits.append(hi << 4 | lo)
        mask = 0
        for x in range(SIZE):
            mask = mask << 1 | (1 if row[x] is None else 0)
        and_bits += struct.pack(">I", mask)
    data = header + entry + info + palette + bytes(xor_bits) + bytes(and_bits)
    assert len(data) == 6 + 16 + image_size
    return data


def make_png(size):
    """The icon at size x size as an 8-bit palette PNG, index 0 transparent (tRNS)."""
    rows = b"".join(b"\0" + bytes(i or 0 for i in row) for row in pixels_at(size))

    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))

    return (b"\x89PNG\r\n\x1a\n"
            + chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 3, 0, 0, 0))
            + chunk(b"PLTE", b"".join(bytes(c) for c in PALETTE))
            + chunk(b"tRNS", b"\0")
            + chunk(b"IDAT", zlib.compress(rows, 9))
            + chunk(b"IEND", b""))
