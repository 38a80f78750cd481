#!/usr/bin/python3
"""Lists the segments of a JPEG file in order: segments.py FILE.jpg

One line per marker with its offset and length; SOF0 with the dimensions and each component's id,
sampling factors and quantisation table; DRI with the restart interval; SOS with its components'
tables; and, after each scan, the number of RST markers found in its entropy-coded data.
Exits 1 with a message on a file that is not a readable JPEG stream.
"""
import struct
import sys

NAMES = {0xD8: "SOI", 0xD9: "EOI", 0xDA: "SOS", 0xDB: "DQT", 0xC4: "DHT", 0xDD: "DRI",
         0xFE: "COM", 0xC0: "SOF0", 0xC1: "SOF1", 0xC2: "SOF2", 0xC3: "SOF3"}


def name(code):
    if code in NAMES:
        return NAMES[code]
    if 0xE0 <= code <= 0xEF:
        return "APP%d" % (code - 0xE0)
    if 0xC0 <= code <= 0xCF:
        return "SOF%d" % (code - 0xC0)
    return "0x%02X" % code


class JpegError(Exception):
    pass


def scan_entropy(data, pos):
    """Position of the marker that ends the entropy-coded data from pos, and the RSTs within."""
    restarts = 0
    while pos + 1 < len(data):
        if data[pos] != 0xFF:
            pos += 1
            continue
        code = data[pos + 1]
        if code == 0x00 or code == 0xFF:
            pos += 1 if code == 0xFF else 2
        elif 0xD0 <= code <= 0xD7:
            restarts += 1
            pos += 2
        else:
            return pos, restarts
    raise JpegError("entropy-coded data runs to the end of the file")


def list_segments(data):
    lines = []
    if data[:2] != b"\xff\xd8":
        raise JpegError("no SOI at offset 0")
    lines.append("0x%06X SOI" % 0)
    pos = 2
    while True:
        if pos + 2 > len(data):
            raise JpegError("file ends before EOI")
        if data[pos] != 0xFF:
            raise JpegError("expected a marker at offset 0x%X, found 0x%02X" % (pos, data[pos]))
        code = data[pos + 1]
        if code == 0xD9:
            lines.append("0x%06X EOI" % pos)
            trailing = len(data) - pos - 2
            if trailing:
                lines.append("trailing bytes after EOI: %d" % trailing)
            return lines
        if pos + 4 > len(data):
            raise JpegError("truncated segment header at 0x%X" % pos)
        length = struct.unpack(">H", data[pos + 2:pos + 4])[0]
        body = data[pos + 4:pos + 2 + length]
        if length < 2 or len(body) != length - 2:
            raise JpegError("segment at 0x%X has a bad length %d" % (pos, length))
        line = "0x%06X %-5s length %d" % (pos, name(code), length)
        if code == 0xE0 and body[:5] == b"JFIF\0":
            line += " JFIF %d.%02d units %d density %dx%d thumbnail %dx%d" % (
                body[5], body[6], body[7], *struct.unpack(">HH", body[8:12]), body[12], body[13])
        elif code == 0xC0 or code == 0xC2 or code == 0xC1:
            precision, height, width, count = struct.unpack(">BHHB", body[:6])
            line += " precision %d size %dx%d components %d" % (precision, width, height, count)
            for i in range(count):
                cid, hv, tq = body[6 + 3 * i:9 + 3 * i]
                line += "\n           component id %d sampling %dx%d quant table %d" % (
                    cid, hv >> 4, hv & 15, tq)
        elif code == 0xDD:
            line += " restart interval %d" % struct.unpack(">H", body[:2])[0]
        elif code == 0xDB:
            line += " tables " + ",".join(str(t) for t in dqt_ids(body))
        elif code == 0xC4:
            line += " tables " + ",".join(dht_ids(body))
        elif code == 0xFE:
            line += " %r" % body.decode("latin-1")
        elif 0xE0 <= code <= 0xEF:
            line += " id %r" % body.split(b"\0")[0][:16].decode("latin-1")
        lines.append(line)
        pos += 2 + length
        if code == 0xDA:
            count = body[0]
            for i in range(count):
                cid, tables = body[1 + 2 * i:3 + 2 * i]
                lines.append("           scan component id %d DC table %d AC table %d" % (
                    cid, tables >> 4, tables & 15))
            ss, se, a = body[1 + 2 * count:4 + 2 * count]
            lines.append("           Ss %d Se %d Ah %d Al %d" % (ss, se, a >> 4, a & 15))
            end, restarts = scan_entropy(data, pos)
            lines.append("0x%06X entropy-coded data %d bytes, RST markers %d" % (
                pos, end - pos, restarts))
            pos = end


def dqt_ids(body):
    ids, i = [], 0
    while i < len(body):
        pq, tq = body[i] >> 4, body[i] & 15
        ids.append(tq if pq == 0 else "%d(16-bit)" % tq)
        i += 1 + 64 * (2 if pq else 1)
    return ids


def dht_ids(body):
    ids, i = [], 0
    while i + 17 <= len(body):
        tc, th = body[i] >> 4, body[i] & 15
        ids.append("%s%d" % ("DC" if tc == 0 else "AC", th))
        i += 17 + sum(body[i + 1:i + 17])
    return ids


def main():
    if len(sys.argv) != 2:
        sys.stderr.write("usage: segments.py FILE.jpg\n")
        return 2
    try:
        with open(sys.argv[1], "rb") as f:
            data = f.read()
        print("\n".join(list_segments(data)))
    except (OSError, JpegError, struct.error, ValueError) as e:
        sys.stderr.write("segments.py: %s: %s\n" % (sys.argv[1], e))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
