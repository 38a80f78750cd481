#!/usr/bin/python3
"""Checks screenshots of the show on a 256 x 256 screen, where the overlay's texels map one to one
onto the pixels, against the teletype screens that the first four messages can give.

    typed_text_check.py FONT.ppm SHOT.png...

FONT.ppm is SystemFont.jpg as our decoder decodes it; its cells, with alpha = min(255, red + green),
are the glyphs. A screen fits a shot when every pixel of the shot is what its texel can give, blended
over any scene (see bounds): an opaque texel among opaque ones exactly, a transparent one anything
but the font's red. A shot shows the longest text whose screen fits, and the cursor block if a screen
with it fits. Over the shots, in the order taken, the ink typed must never go back, at least three
different texts must be seen while typing, and the cursor both shown and hidden.
"""
import sys

import numpy as np
from PIL import Image

W = H = 256
CELL_W, CELL_H = 16, 32
COLUMNS, ROWS = W // CELL_W, H // CELL_H
ORDER = ("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789"
         "-=\\_+|[]{};':\",./<>?`~\n ")
CURSOR, SPACE = 84, 85
NEIGHBOUR_WEIGHT = 0.04  # a 0.02-texel offset in both directions
TEXT = "zelk zelk zelk.\n\n" * 3 + "zelk zelk zelk.\n"  # the messages at 2, 5, 8 and 11 s


def load_font(path):
    """The 86 cells as an array [cell, y, x, rgba]."""
    rgb = np.asarray(Image.open(path).convert("RGB"), dtype=np.int32)
    assert rgb.shape == (CELL_H, 86 * CELL_W, 3), rgb.shape
    alpha = np.minimum(255, rgb[:, :, 0] + rgb[:, :, 1])
    rgba = np.concatenate([rgb, alpha[:, :, None]], axis=2)
    return rgba.reshape(CELL_H, 86, CELL_W, 4).transpose(1, 0, 2, 3)


def bounds(grid, cells):
    """The least and the most each pixel of a shot can be when this grid of cells is on the screen.

    The camera circles, so the texel centres land a hair off the pixel centres and the linear filter
    takes a trace of the neighbours: up to NEIGHBOUR_WEIGHT of each channel may come from the
    texel's 3 x 3 neighbourhood. The texel then blends over the scene, anything from black to white,
    and the result is rounded.
    """
    texels = cells[np.array(grid)].transpose(0, 2, 1, 3, 4).reshape(H, W, 4).astype(np.float64)
    padded = np.pad(texels, ((1, 1), (1, 1), (0, 0)), mode="edge")
    around = np.stack([padded[dy:dy + H, dx:dx + W] for dy in range(3) for dx in range(3)])
    low = texels - NEIGHBOUR_WEIGHT * (texels - around.min(axis=0))
    high = texels + NEIGHBOUR_WEIGHT * (around.max(axis=0) - texels)
    least = low[:, :, :3] * low[:, :, 3:] / 255 - 1
    most = high[:, :, :3] * high[:, :, 3:] / 255 + (255 - low[:, :, 3:]) + 1
    return least, most, high[:, :, 3] > 0


def red_ink(shot):
    """Pixels as red as the font's glyphs, which the scene behind never is."""
    r, g, b = shot[:, :, 0], shot[:, :, 1], shot[:, :, 2]
    return (r > 100) & (4 * g < r) & (4 * b < r)


def screen_for(text, cursor_shown):
    """The text grid after a clear, the text and the cursor: a cell number per grid cell."""
    grid = [[SPACE] * COLUMNS for _ in range(ROWS)]
    column = row = 0
    for c in text:
        line_break = c == "\n"
        if line_break:
            grid[row][column] = SPACE
        else:
            grid[row][column] = ORDER.index(c)
            column += 1
        if column >= COLUMNS or line_break:
            column = 0
            row += 1
            if row >= ROWS:
                grid = grid[1:] + [[SPACE] * COLUMNS]
                row -= 1
    grid[row][column] = CURSOR if cursor_shown else SPACE
    return grid


def ink(n):
    return sum(1 for c in TEXT[:n] if not c.isspace())


def main():
    cells = load_font(sys.argv[1])
    screens = [(n, shown, bounds(screen_for(TEXT[:n], shown), cells))
               for n in range(len(TEXT) + 1) for shown in (True, False)]
    seen = []
    for path in sys.argv[2:]:
        img = Image.open(path).convert("RGB")
        if img.size != (W, H):
            sys.exit(f"{path}: {img.size[0]}x{img.size[1]}, not the 256 x 256 screen")
        shot = np.asarray(img, dtype=np.float64)
        ink_seen = red_ink(shot)
        # Every pixel within what its texel allows, and no red ink where the screen has none.
        matching = [(n, shown) for n, shown, (least, most, covered) in screens
                    if np.all(shot >= least) and np.all(shot <= most) and not np.any(ink_seen & ~covered)]
        if not matching:
            sys.exit(f"{path}: matches no teletype screen of the first four messages")
        n = max(m for m, _ in matching)
        shown = any(s for _, s in matching)
        print(f"{path}: {TEXT[:n]!r}, cursor {'shown' if shown else 'hidden'}")
        seen.append((ink(n), shown))
    for (before, _), (after, _) in zip(seen, seen[1:]):
        if after < before:
            sys.exit(f"the typed text went back from {before} to {after} characters of ink")
    typing = [(i, s) for i, s in seen if 0 < i < ink(len(TEXT))]
    if len({i for i, _ in typing}) < 3:
        sys.exit("fewer than three different texts while typing")
    if len({s for _, s in typing}) < 2:
        sys.exit("the cursor was not seen both shown and hidden while typing")
    print(f"{len(seen)} shots fit the teletype; {len(typing)} while typing, "
          f"{sum(s for _, s in typing)} of them with the cursor shown")


if __name__ == "__main__":
    main()
