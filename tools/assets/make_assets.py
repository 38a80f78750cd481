#!/usr/bin/python3
"""Regenerates the show's data files byte for byte: make_assets.py [--out DIR].

DIR defaults to the repository's resources/.  Every generator is deterministic (fixed seeds, no
timestamps, pinned encoder options), so the committed files are reproduced exactly.
"""
import argparse
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import beep  # noqa: E402
import font  # noqa: E402
import icon  # noqa: E402
import jpegfile  # noqa: E402
import soundtrack  # noqa: E402
import texture  # noqa: E402

# Segments the decoder must skip, in the order an image editor leaves them behind.
TEXTURE_EXTRA = [
    (0xED, b"ZELK\0resource block\0"),
    (0xE2, b"ZELK\0colour notes\0"),
    (0xFE, b"Zelk environment map"),
    jpegfile.adobe_app14(),
]


def build():
    files = {
        "Beep.pcm": beep.make_beep(),
        "zelk2.jpg": jpegfile.encode(texture.make_texture(), quality=90, restart_mcus=16,
                                     extra_segments=TEXTURE_EXTRA),
        "SystemFont.jpg": jpegfile.encode(font.make_font_strip(), quality=95, restart_mcus=86),
        "zelk.ico": icon.make_icon(),
        "ZORODO03.IT": soundtrack.make_module(),
    }
    for size in icon.THEME_SIZES:
        files["icons/zelk-%d.png" % size] = icon.make_png(size)
    return files


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--out", default=os.path.join(HERE, "..", "..", "resources"))
    args = parser.parse_args()
    os.makedirs(args.out, exist_ok=True)
    for name, data in build().items():
        path = os.path.join(args.out, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data)
        print("%-19s %6d bytes" % (name, len(data)))


if __name__ == "__main__":
    main()
