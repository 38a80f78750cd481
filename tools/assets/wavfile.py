"""Reads the WAV files the peer players render: 16-bit PCM or 32-bit float, any channel count."""
import struct


def read_wav(path):
    """(rate, channels, frames) where frames is a list of per-channel lists of floats in -1..1."""
    with open(path, "rb") as f:
        data = f.read()
    if data[:4] != b"RIFF" or data[8:12] != b"WAVE":
        raise ValueError("%s is not a WAV file" % path)
    pos, fmt, samples = 12, None, None
    while pos + 8 <= len(data):
        chunk, size = data[pos:pos + 4], struct.unpack_from("<I", data, pos + 4)[0]
        body = data[pos + 8:pos + 8 + size]
        if chunk == b"fmt ":
            fmt = struct.unpack_from("<HHIIHH", body)
            if fmt[0] == 0xFFFE:  # WAVE_FORMAT_EXTENSIBLE: the real format is in the GUID
                fmt = (struct.unpack_from("<H", body, 24)[0],) + fmt[1:]
        elif chunk == b"data":
            samples = body
        pos += 8 + size + (size & 1)
    if fmt is None or samples is None:
        raise ValueError("%s lacks a fmt or data chunk" % path)
    kind, channels, rate, _, _, bits = fmt
    if kind == 1 and bits == 16:
        values = [v / 32768.0 for v in struct.unpack("<%dh" % (len(samples) // 2), samples)]
    elif kind == 3 and bits == 32:
        values = list(struct.unpack("<%df" % (len(samples) // 4), samples))
    else:
        raise ValueError("%s: unsupported WAV format %d with %d bits" % (path, kind, bits))
    return rate, channels, [values[c::channels] for c in range(channels)]
