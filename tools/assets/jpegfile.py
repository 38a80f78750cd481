"""Turning PIL images into the narrow baseline JFIF profile the show's decoder reads.

cjpeg does the coding with pinned options (libjpeg-turbo's output for a given input and option set
is stable).  Its segments are then laid out again in the order a typical image editor writes them:
SOI, APP0 (JFIF), any extra APPn/COM segments, one DQT holding all tables, SOF0, DRI, one DHT
holding all tables, the scan, EOI.  Nothing here depends on time or the environment.
"""
import struct
import subprocess


def ppm_bytes(image):
    """Binary PPM of an RGB PIL image, written by hand so no encoder metadata can creep in."""
    rgb = image.convert("RGB")
    w, h = rgb.size
    return b"P6\n%d %d\n255\n" % (w, h) + rgb.tobytes()


def segment(code, payload):
    if len(payload) + 2 > 0xFFFF:
        raise ValueError("segment payload too long")
    return bytes([0xFF, code]) + struct.pack(">H", len(payload) + 2) + payload


def adobe_app14():
    """Adobe's APP14 declaring YCbCr data (transform 1), as image editors add it."""
    return 0xEE, b"Adobe" + struct.pack(">HHHB", 100, 0, 0, 1)


def split_segments(jpeg):
    """(code, payload) for every segment up to SOS, then the rest (SOS onward) as raw bytes."""
    if jpeg[:2] != b"\xff\xd8":
        raise ValueError("not a JPEG stream")
    pos, segments = 2, []
    while True:
        if jpeg[pos] != 0xFF:
            raise ValueError("expected a marker at offset %d" % pos)
        code = jpeg[pos + 1]
        if code == 0xDA:
            return segments, jpeg[pos:]
        length = struct.unpack(">H", jpeg[pos + 2:pos + 4])[0]
        segments.append((code, jpeg[pos + 4:pos + 2 + length]))
        pos += 2 + length


def dht_tables(payload):
    tables, i = [], 0
    while i < len(payload):
        size = 17 + sum(payload[i + 1:i + 17])
        tables.append(payload[i:i + size])
        i += size
    return tables


def encode(image, quality, restart_mcus, extra_segments=(), jfif_version=(1, 2)):
    """Baseline JFIF, YCbCr with Y 2x2 and Cb, Cr 1x1, a restart marker every restart_mcus MCUs.

    extra_segments is a sequence of (marker code, payload) put after APP0, in order.
    """
    cmd = [
        "cjpeg",
        "-quality", str(quality),
        "-baseline",
        "-dct", "int",
        "-optimize",
        "-sample", "2x2,1x1,1x1",
        "-restart", "%dB" % restart_mcus,
    ]
    jpeg = subprocess.run(cmd, input=ppm_bytes(image), stdout=subprocess.PIPE, check=True).stdout
    segments, scan = split_segments(jpeg)
    by_code = {}
    for code, payload in segments:
        by_code.setdefault(code, []).append(payload)
    app0 = by_code[0xE0][0]
    if app0[:5] != b"JFIF\0" or len(by_code[0xC0]) != 1 or len(by_code[0xDD]) != 1:
        raise ValueError("cjpeg output is not the expected baseline JFIF layout")
    app0 = app0[:5] + bytes(jfif_version) + app0[7:]
    # DC tables first, then AC, each by id: one segment the decoder reads table after table.
    huffman = sorted((t for p in by_code[0xC4] for t in dht_tables(p)), key=lambda t: t[0])
    out = b"\xff\xd8" + segment(0xE0, app0)
    out += b"".join(segment(c, p) for c, p in extra_segments)
    out += segment(0xDB, b"".join(by_code[0xDB]))
    out += segment(0xC0, by_code[0xC0][0])
    out += segment(0xDD, by_code[0xDD][0])
    out += segment(0xC4, b"".join(huffman))
    return out + scan
