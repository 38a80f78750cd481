"""IT 2.14 sample compression (never the 2.15 double-delta variant), and its decoder.

The data is a run of blocks, each a u16 byte count and a bit stream (LSB first) that decodes up to
0x8000 frames of 8-bit or 0x4000 frames of 16-bit data.  Every block starts at the widest width
(9 or 17 bits) with the delta accumulator at 0.  Values are deltas of consecutive frames; a few
values at each width are reserved as markers that switch to another width.

The encoder picks, per block, the sequence of widths that minimises the block's bit count (a
dynamic programme over the widths: a switch costs a marker whose size depends only on the width
switched from), so smooth material comes out well below the raw size.
"""

BLOCK_FRAMES = {8: 0x8000, 16: 0x4000}
TOP_WIDTH = {8: 9, 16: 17}
SWITCH_BITS = {8: 3, 16: 4}  # extra bits after a low-width (1..6) marker
MARKER_SPAN = {8: 4, 16: 8}  # half the marker band of widths 7..8 / 7..16

_INF = float("inf")


def _signed(value, bits):
    value &= (1 << bits) - 1
    return value - (1 << bits) if value >> (bits - 1) else value


def _fits(delta, width, bits):
    """Whether a delta can be written at this width without looking like a marker."""
    if width == TOP_WIDTH[bits]:
        return True
    half = 1 << (width - 1)
    if width <= 6:
        return -half < delta < half
    span = MARKER_SPAN[bits]
    return -(half - span) <= delta <= half - span - 1


def _min_width(delta, bits):
    for width in range(1, TOP_WIDTH[bits] + 1):
        if _fits(delta, width, bits):
            return width
    raise AssertionError("unreachable: the top width takes every delta")


def _switch_cost(width, bits):
    return width + SWITCH_BITS[bits] if width <= 6 else width


class _BitWriter:
    def __init__(self):
        self.out = bytearray()
        self.acc = 0
        self.count = 0

    def write(self, value, width):
        self.acc |= (value & ((1 << width) - 1)) << self.count
        self.count += width
        while self.count >= 8:
            self.out.append(self.acc & 0xFF)
            self.acc >>= 8
            self.count -= 8

    def finish(self):
        if self.count:
            self.out.append(self.acc & 0xFF)
        return bytes(self.out)


def _write_switch(writer, old, new, bits):
    top = TOP_WIDTH[bits]
    if old <= 6:
        writer.write(1 << (old - 1), old)
        writer.write(new - 1 if new < old else new - 2, SWITCH_BITS[bits])
    elif old < top:
        border = (((1 << bits) - 1) >> (top - old)) - MARKER_SPAN[bits]
        writer.write(border + (new if new < old else new - 1), old)
    else:
        writer.write((1 << (top - 1)) | (new - 1), top)


def _plan_widths(deltas, bits):
    """Width to write each delta at, minimising the total bit count of the block."""
    top = TOP_WIDTH[bits]
    widths = range(1, top + 1)
    cost = [_INF] * (top + 1)
    cost[top] = 0
    came_from = []
    for delta in deltas:
        lowest = _min_width(delta, bits)
        # Best and second-best "switch away from u" totals, so a target can exclude itself.
        best_u, best, second_u, second = 0, _INF, 0, _INF
        for u in widths:
            c = cost[u] + _switch_cost(u, bits)
            if c < best:
                second_u, second = best_u, best
                best_u, best = u, c
            elif c < second:
                second_u, second = u, c
        new_cost = [_INF] * (top + 1)
        choice = bytearray(top + 1)
        for w in range(lowest, top + 1):
            src, switch = (second_u, second) if best_u == w else (best_u, best)
            if cost[w] <= switch:
                new_cost[w], choice[w] = cost[w] + w, w
            else:
                new_cost[w], choice[w] = switch + w, src
        cost = new_cost
        came_from.append(choice)
    end = min(widths, key=lambda w: cost[w])
    plan = [0] * len(deltas)
    w = end
    for i in range(len(deltas) - 1, -1, -1):
        plan[i] = w
        w = came_from[i][w]
    return plan


def _compress_block(frames, bits):
    mask = (1 << bits) - 1
    deltas = []
    previous = 0
    for f in frames:
        deltas.append(_signed(f - previous, bits))
        previous = f
    plan = _plan_widths(deltas, bits)
    writer = _BitWriter()
    width = TOP_WIDTH[bits]
    for delta, target in zip(deltas, plan):
        if target != width:
            _write_switch(writer, width, target, bits)
            width = target
        writer.write(delta & mask, width)
    return writer.finish()


def compress(frames, bits):
    """IT 2.14 compressed bytes for a sequence of signed frames (8- or 16-bit)."""
    if bits not in BLOCK_FRAMES:
        raise ValueError("bits must be 8 or 16")
    low, high = -(1 << (bits - 1)), (1 << (bits - 1)) - 1
    frames = list(frames)
    if any(not low <= f <= high for f in frames):
        raise ValueError("sample value out of range for %d-bit data" % bits)
    out = bytearray()
    step = BLOCK_FRAMES[bits]
    for start in range(0, len(frames), step):
        block = _compress_block(frames[start:start + step], bits)
        out += len(block).to_bytes(2, "little") + block
    return bytes(out)


def decompress(data, bits, length):
    """Decode length frames of IT 2.14 data; raises ValueError on a truncated or invalid stream."""
    top = TOP_WIDTH[bits]
    frames = []
    pos = 0
    while len(frames) < length:
        if pos + 2 > len(data):
            raise ValueError("truncated block header")
        size = int.from_bytes(data[pos:pos + 2], "little")
        block = data[pos + 2:pos + 2 + size]
        if len(block) != size:
            raise ValueError("truncated block")
        pos += 2 + size
        bitpos = 0

        def read(width):
            nonlocal bitpos
            if bitpos + width > 8 * len(block):
                raise ValueError("bit stream ends inside a block")
            value = 0
            for i in range(width):
                byte = block[(bitpos + i) >> 3]
                value |= ((byte >> ((bitpos + i) & 7)) & 1) << i
            bitpos += width
            return value

        width, acc = top, 0
        todo = min(BLOCK_FRAMES[bits], length - len(frames))
        while todo:
            v = read(width)
            if width <= 6:
                if v == 1 << (width - 1):
                    new = read(SWITCH_BITS[bits]) + 1
                    width = new + 1 if new >= width else new
                    continue
                delta = _signed(v, width)
            elif width < top:
                border = (((1 << bits) - 1) >> (top - width)) - MARKER_SPAN[bits]
                if border < v <= border + 2 * MARKER_SPAN[bits]:
                    n = v - border
                    width = n if n < width else n + 1
                    continue
                delta = _signed(v, width)
            else:
                if v >> (top - 1):
                    width = ((v + 1) & 0xFF)
                    if not 1 <= width < top:
                        raise ValueError("invalid width change")
                    continue
                delta = _signed(v, bits)
            acc = _signed(acc + delta, bits)
            frames.append(acc)
            todo -= 1
    return frames
