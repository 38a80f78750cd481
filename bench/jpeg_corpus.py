#!/usr/bin/python3
"""JPEG inputs for the decoder's speed work, made by our own generator and cjpeg/jpegtran.

Usage:
  jpeg_corpus.py identity OUTDIR      small and large pictures for jpeg_identity.sh: every sampling the
                                      decoder takes, sizes off the MCU grid, restart intervals, optimised
                                      tables, and the Debian wallpapers given a JFIF header
  jpeg_corpus.py farm OUTDIR          the whole-process inputs of farm_bench.py: crops of one 8000x6000
                                      source at 2000x1500, 4000x3000 and 8000x6000, 4:2:0 and 4:4:4
  jpeg_corpus.py wine OUTDIR          the inputs of wine_bench.py: the identity corpus's three 4000x3000
                                      samplings and its photograph

The 8000x6000 source is a wallpaper photograph (lomiri-wallpapers-20.04) scaled up with a little noise
of our own on top, so that its entropy is that of a camera picture rather than of a smooth upscale.
"""
import os
import subprocess
import sys

import numpy as np
from PIL import Image

WALLPAPERS = "/usr/share/backgrounds"
PHOTO = os.path.join(WALLPAPERS, "Kleiber_by_Lukas_Baubkus.jpg")


def synthetic(width, height, seed):
    """Gradients, hard edges and noise, so that every coefficient band is used."""
    y, x = np.mgrid[0:height, 0:width].astype(np.float64)
    fx, fy = x / max(width, 1), y / max(height, 1)
    edge = ((x // 13 + y // 7) % 5 == 0) * 40
    rng = np.random.default_rng(seed)
    noise = rng.integers(-8, 9, size=(height, width))
    r = 128 + 100 * np.sin(fx * 9 + fy * 4) + edge + noise
    g = 128 + 90 * np.cos(fx * 5 - fy * 7) + noise
    b = 128 + 80 * np.sin(fx * fy * 30) + noise
    return np.clip(np.stack([r, g, b], axis=-1), 0, 255).astype(np.uint8)


def ppm(pixels):
    h, w, _ = pixels.shape
    return b"P6\n%d %d\n255\n" % (w, h) + pixels.tobytes()


def cjpeg(pixels, sample, quality=85, restart=None, optimize=False):
    args = ["cjpeg", "-baseline", "-quality", str(quality), "-sample", sample]
    if restart is not None:
        args += ["-restart", restart]
    if optimize:
        args.append("-optimize")
    return subprocess.run(args, input=ppm(pixels), capture_output=True, check=True).stdout


def write(path, data):
    with open(path, "wb") as f:
        f.write(data)


def identity(out):
    os.makedirs(out, exist_ok=True)
    here = os.path.dirname(os.path.abspath(__file__))
    for name in ("zelk2.jpg", "SystemFont.jpg"):
        with open(os.path.join(here, "..", "resources", name), "rb") as f:
            write(os.path.join(out, name), f.read())
    sizes = [(1, 1), (7, 5), (8, 8), (15, 17), (16, 16), (17, 9), (33, 31), (100, 75), (257, 129), (640, 480)]
    samplings = ["1x1", "2x1", "1x2", "2x2", "4x1", "4x2"]
    seed = 0
    for w, h in sizes:
        for s in samplings:
            seed += 1
            pixels = synthetic(w, h, seed)
            variant = seed % 3
            data = cjpeg(pixels, s + ",1x1,1x1", quality=(50, 85, 100)[variant],
                         restart=("0", "1", "3B")[variant], optimize=variant == 2)
            write(os.path.join(out, "s%dx%d_%s_v%d.jpg" % (w, h, s, variant)), data)
    large(out)
    for name in sorted(os.listdir(WALLPAPERS)):
        if not name.endswith(".jpg"):
            continue
        r = subprocess.run(["jpegtran", "-copy", "none", os.path.join(WALLPAPERS, name)], capture_output=True)
        if r.returncode == 0:
            write(os.path.join(out, "wallpaper_" + name), r.stdout)


def large(out):
    for s in ("2x2", "1x1", "2x1"):
        write(os.path.join(out, "large4000x3000_%s.jpg" % s), cjpeg(synthetic(4000, 3000, 99), s + ",1x1,1x1"))


def wine(out):
    os.makedirs(out, exist_ok=True)
    large(out)
    photo = subprocess.run(["jpegtran", "-copy", "none", PHOTO], capture_output=True, check=True).stdout
    write(os.path.join(out, "photograph.jpg"), photo)


def farm(out):
    os.makedirs(out, exist_ok=True)
    photo = Image.open(PHOTO).convert("RGB").resize((8000, 6000), Image.BICUBIC)
    pixels = np.asarray(photo, dtype=np.int16)
    rng = np.random.default_rng(17)
    pixels = np.clip(pixels + rng.integers(-3, 4, size=pixels.shape), 0, 255).astype(np.uint8)
    for w, h in ((2000, 1500), (4000, 3000), (8000, 6000)):
        top, left = (6000 - h) // 2, (8000 - w) // 2
        crop = np.ascontiguousarray(pixels[top:top + h, left:left + w])
        for name, s in (("420", "2x2,1x1,1x1"), ("444", "1x1,1x1,1x1")):
            write(os.path.join(out, "%dx%d_%s.jpg" % (w, h, name)), cjpeg(crop, s))


if __name__ == "__main__":
    modes = {"identity": identity, "farm": farm, "wine": wine}
    if len(sys.argv) != 3 or sys.argv[1] not in modes:
        sys.exit(__doc__)
    modes[sys.argv[1]](sys.argv[2])
