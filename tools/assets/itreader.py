#!/usr/bin/python3
"""Reads IT modules back: for the writer's tests and for looking at a module from the shell.

Written from the file format alone, sharing no code with itwriter.py, so a writer fault shows
up as a mismatch instead of being repeated here.  Samples are decoded by their own flags: IT 2.14
compressed when flag bit 3 is set, otherwise raw signed PCM (other encodings raise ValueError).

    itreader.py FILE.it      prints the header, samples, instruments and the commands used

Every offset is checked against the file; a truncated or inconsistent file raises ValueError.
"""
import struct
import sys

VOLUME_COLUMN = [  # (first byte, last byte, name)
    (0, 64, "set volume"), (65, 74, "fine volume up"), (75, 84, "fine volume down"),
    (85, 94, "volume slide up"), (95, 104, "volume slide down"), (105, 114, "pitch slide down"),
    (115, 124, "pitch slide up"), (128, 192, "set pan"), (193, 202, "tone portamento"),
    (203, 212, "vibrato"),
]


class Reader:
    def __init__(self, data):
        self.data = data

    def unpack(self, fmt, offset):
        size = struct.calcsize(fmt)
        if offset < 0 or offset + size > len(self.data):
            raise ValueError("read of %d bytes at 0x%X is past the end (%d bytes)" % (
                size, offset, len(self.data)))
        return struct.unpack_from(fmt, self.data, offset)

    def one(self, fmt, offset):
        return self.unpack(fmt, offset)[0]

    def bytes(self, offset, size):
        if offset < 0 or offset + size > len(self.data):
            raise ValueError("block of %d bytes at 0x%X is past the end" % (size, offset))
        return self.data[offset:offset + size]


def read_header(r):
    if r.bytes(0, 4) != b"IMPM":
        raise ValueError("no IMPM signature")
    ordnum, insnum, smpnum, patnum, cwt, cmwt, flags, special = r.unpack("<8H", 0x20)
    gv, mv, speed, tempo, sep, pwd = r.unpack("<6B", 0x30)
    msglen, msgoff, reserved = r.unpack("<HII", 0x36)
    orders = list(r.bytes(0xC0, ordnum))
    base = 0xC0 + ordnum
    ins = list(r.unpack("<%dI" % insnum, base))
    smp = list(r.unpack("<%dI" % smpnum, base + 4 * insnum))
    pat = list(r.unpack("<%dI" % patnum, base + 4 * (insnum + smpnum)))
    return dict(name=r.bytes(4, 26).rstrip(b"\0").decode("latin-1"), orders=orders,
                instrument_offsets=ins, sample_offsets=smp, pattern_offsets=pat, cwt=cwt,
                cmwt=cmwt, flags=flags, special=special, global_volume=gv, mix_volume=mv,
                speed=speed, tempo=tempo, separation=sep, message_length=msglen,
                message_offset=msgoff, reserved=reserved,
                channel_pan=list(r.bytes(0x40, 64)), channel_volume=list(r.bytes(0x80, 64)),
                history_end=base + 4 * (insnum + smpnum + patnum))


def read_envelope(r, offset):
    flags, count, lpb, lpe, slb, sle = r.unpack("<6B", offset)
    if count > 25:
        raise ValueError("envelope at 0x%X has %d nodes" % (offset, count))
    nodes = [r.unpack("<bH", offset + 6 + 3 * i)[::-1] for i in range(count)]
    return dict(flags=flags, nodes=nodes, loop=(lpb, lpe), sustain=(slb, sle))


def read_instrument(r, offset):
    if r.bytes(offset, 4) != b"IMPI":
        raise ValueError("no IMPI at 0x%X" % offset)
    nna, dct, dca, fadeout, pps, ppc, gbv, dfp, rv, rp = r.unpack("<BBBHbBBBBB", offset + 0x11)
    keyboard = [tuple(r.bytes(offset + 0x40 + 2 * k, 2)) for k in range(120)]
    return dict(name=r.bytes(offset + 0x20, 26).rstrip(b"\0").decode("latin-1"), nna=nna,
                dct=dct, dca=dca, fadeout=fadeout, pps=pps, ppc=ppc, global_volume=gbv,
                default_pan=dfp, random_volume=rv, random_pan=rp,
                filter=r.unpack("<BB", offset + 0x3A), keyboard=keyboard,
                volume_env=read_envelope(r, offset + 0x130),
                pan_env=read_envelope(r, offset + 0x182),
                pitch_env=read_envelope(r, offset + 0x1D4))


def signed(value, bits):
    return value - (1 << bits) if value >> (bits - 1) else value


def decode_it214(data, bits, length):
    """IT 2.14 decoding in the form the show's loader states it (the 'border' form).
    Returns (frames, bytes consumed)."""
    out, pos = [], 0
    top = 9 if bits == 8 else 17
    mod = 1 << bits
    while len(out) < length:
        if pos + 2 > len(data):
            raise ValueError("compressed sample ends before its block header")
        size = struct.unpack_from("<H", data, pos)[0]
        block = data[pos + 2:pos + 2 + size]
        if len(block) != size:
            raise ValueError("compressed block runs past the end")
        pos += 2 + size
        bitpos, width, acc = 0, top, 0
        todo = min(length - len(out), 32768 * 8 // bits)

        def take(n):
            nonlocal bitpos
            if bitpos + n > 8 * size:
                raise ValueError("bit stream ends inside its block")
            v = 0
            for i in range(n):
                v |= ((block[(bitpos + i) // 8] >> ((bitpos + i) % 8)) & 1) << i
            bitpos += n
            return v

        while todo:
            v = take(width)
            if width <= 6:
                if v == 1 << (width - 1):
                    n = take(3 if bits == 8 else 4) + 1
                    width = n + 1 if n >= width else n
                    continue
                delta = signed(v, width)
            elif width < top:
                if bits == 8:
                    border = (0xFF >> (9 - width)) - 4
                    hit = border < v <= border + 8
                else:
                    border = (0xFFFF >> (17 - width)) - 8
                    hit = border < v <= border + 16
                if hit:
                    n = v - border
                    width = n if n < width else n + 1
                    continue
                delta = signed(v, width)
            else:
                if v >> (top - 1):
                    width = (v + 1) % 256
                    if bits == 8 and width >= 9:
                        width += 1
                    if not 1 <= width < top:
                        raise ValueError("invalid width change")
                    continue
                delta = v & (mod - 1)
            acc = (acc + delta) % mod
            out.append(signed(acc, bits))
            todo -= 1
    return out, pos


def decode_adpcm(data, length):
    """ModPlug's 4-bit ADPCM: 16 signed steps, then a nibble a frame (low first) naming the step
    from the frame before; 8-bit arithmetic wraps."""
    steps = [signed(b, 8) for b in data[:16]]
    out, value = [], 0
    for i in range(length):
        value = signed((value + steps[(data[16 + i // 2] >> (4 * (i % 2))) & 15]) & 0xFF, 8)
        out.append(value)
    return out


def read_sample(r, offset):
    if r.bytes(offset, 4) != b"IMPS":
        raise ValueError("no IMPS at 0x%X" % offset)
    gvl, flags, vol = r.unpack("<BBB", offset + 0x11)
    cvt, dfp = r.unpack("<BB", offset + 0x2E)
    length, lb, le, c5, slb, sle, ptr = r.unpack("<7I", offset + 0x30)
    vis, vid, vir, vit = r.unpack("<4B", offset + 0x4C)
    bits = 16 if flags & 2 else 8
    frames, stored = [], 0
    if length and flags & 1:
        if flags & 8:
            if cvt & 4:
                raise ValueError("IT 2.15 compressed sample at 0x%X is not read here" % offset)
            frames, stored = decode_it214(r.data[ptr:], bits, length)
        elif cvt == 0xFF and bits == 8:
            frames, stored = decode_adpcm(r.bytes(ptr, 16 + (length + 1) // 2), length), 16 + (length + 1) // 2
        else:
            if cvt & 0xFE or not cvt & 1:
                raise ValueError("raw sample at 0x%X is not signed PCM (convert 0x%02X)" % (offset, cvt))
            stored = length * bits // 8
            raw = r.bytes(ptr, stored)
            frames = list(struct.unpack("<%d%s" % (length, "b" if bits == 8 else "h"), raw))
    return dict(name=r.bytes(offset + 0x14, 26).rstrip(b"\0").decode("latin-1"),
                global_volume=gvl, flags=flags, default_volume=vol, cvt=cvt, default_pan=dfp,
                length=length, loop=(lb, le), c5speed=c5, sustain_loop=(slb, sle),
                data_offset=ptr, vibrato=(vis, vid, vir, vit), bits=bits, frames=frames,
                stored_bytes=stored)


def unpack_pattern(packed, rows):
    """({(row, channel): (note, instrument, volume, command, param)}, [bytes of each row])."""
    cells, row_bytes, row_start = {}, [], 0
    last_mask = [0] * 64
    last = [[None, None, None, (None, None)] for _ in range(64)]
    pos, row = 0, 0

    def take(n):
        nonlocal pos
        if pos + n > len(packed):
            raise ValueError("packed pattern ends inside row %d" % row)
        chunk = packed[pos:pos + n]
        pos += n
        return chunk

    while row < rows:
        cv = take(1)[0]
        if cv == 0:
            row_bytes.append(packed[row_start:pos - 1])
            row_start = pos
            row += 1
            continue
        ch = (cv - 1) & 63
        if cv & 0x80:
            last_mask[ch] = take(1)[0]
        mask, mem = last_mask[ch], last[ch]
        if mask & 1:
            mem[0] = take(1)[0]
        if mask & 2:
            mem[1] = take(1)[0]
        if mask & 4:
            mem[2] = take(1)[0]
        if mask & 8:
            mem[3] = tuple(take(2))
        note = mem[0] if mask & 0x11 else None
        ins = mem[1] if mask & 0x22 else None
        vol = mem[2] if mask & 0x44 else None
        cmd, param = mem[3] if mask & 0x88 else (None, 0)
        cells[(row, ch)] = (note, ins, vol, cmd, param)
    if pos != len(packed):
        raise ValueError("packed data has %d bytes after the last row" % (len(packed) - pos))
    return cells, row_bytes


def read_pattern(r, offset):
    if offset == 0:
        return 64, {}
    length, rows = r.unpack("<HH", offset)
    cells, _ = unpack_pattern(r.bytes(offset + 8, length), rows)
    return rows, cells


def read_module(data):
    r = Reader(data)
    header = read_header(r)
    return dict(
        header=header,
        instruments=[read_instrument(r, o) for o in header["instrument_offsets"]],
        samples=[read_sample(r, o) for o in header["sample_offsets"]],
        patterns=[read_pattern(r, o) for o in header["pattern_offsets"]],
    )


def command_name(cmd, param):
    letter = chr(ord("A") + cmd - 1) if 1 <= cmd <= 26 else "?"
    if letter == "S":
        # S00..S2F are the show's own output commands: name each one.
        return "S%02X" % param if param < 0x30 else "S%Xx" % (param >> 4)
    return letter


def volume_name(byte):
    for first, last, name in VOLUME_COLUMN:
        if first <= byte <= last:
            return name
    return "invalid %d" % byte


def summary(data):
    m = read_module(data)
    h = m["header"]
    lines = ["%s: %d bytes, created with 0x%X, compatible with 0x%X, flags 0x%X" % (
        h["name"], len(data), h["cwt"], h["cmwt"], h["flags"]),
        "speed %d, tempo %d, global volume %d, mix volume %d, orders %s" % (
        h["speed"], h["tempo"], h["global_volume"], h["mix_volume"], h["orders"])]
    for i, s in enumerate(m["samples"], 1):
        lines.append("sample %d %-10s %2d-bit %6d frames, %6d bytes stored (%s), C5 %d Hz%s" % (
            i, s["name"], s["bits"], s["length"], s["stored_bytes"],
            "compressed" if s["flags"] & 8 else "raw", s["c5speed"],
            ", loop %d..%d%s" % (s["loop"] + (" ping-pong" if s["flags"] & 0x40 else "",))
            if s["flags"] & 0x10 else ""))
    nna = ["cut", "continue", "note off", "note fade"]
    for i, ins in enumerate(m["instruments"], 1):
        envs = [k for k in ("volume_env", "pan_env", "pitch_env") if ins[k]["flags"] & 1]
        lines.append("instrument %d %-11s NNA %s, envelopes: %s" % (
            i, ins["name"], nna[ins["nna"] & 3], ", ".join(e[:-4] for e in envs) or "none"))
    commands, volumes, channels = {}, {}, set()
    for rows, cells in m["patterns"]:
        for (row, ch), (note, ins, vol, cmd, param) in cells.items():
            channels.add(ch)
            if cmd:
                key = command_name(cmd, param)
                commands[key] = commands.get(key, 0) + 1
            if vol is not None:
                key = volume_name(vol)
                volumes[key] = volumes.get(key, 0) + 1
    lines.append("channels used: %d (%s)" % (len(channels), ", ".join(map(str, sorted(channels)))))
    lines.append("effects: " + ", ".join("%s x%d" % kv for kv in sorted(commands.items())))
    lines.append("volume column: " + ", ".join("%s x%d" % kv for kv in sorted(volumes.items())))
    return "\n".join(lines)


def main():
    if len(sys.argv) != 2:
        sys.stderr.write("usage: itreader.py FILE.it\n")
        return 2
    try:
        with open(sys.argv[1], "rb") as f:
            print(summary(f.read()))
    except (OSError, ValueError) as e:
        sys.stderr.write("itreader.py: %s: %s\n" % (sys.argv[1], e))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
