"""Writes Impulse Tracker (IT) modules: the show's soundtrack and the player's test fixtures.

Usage (the whole API; everything else in this file is internal):

    import sys; sys.path.insert(0, "tools/assets")
    import itwriter as it

    smp = it.Sample("sine", data=[...signed ints...], bits=8, c5speed=22050,
                    loop=(0, 64))                      # (begin, end), end exclusive
    ins = it.Instrument("lead", sample=1,              # 1-based sample number, identity keyboard
                        volume_env=it.Envelope([(0, 64), (10, 32), (40, 0)]))
    pat = it.Pattern(rows=64)
    pat.put(0, 0, note=it.note("C-5"), instrument=1, volume=it.vol(48), effect=("J", 0x37))
    mod = it.Module("song", samples=[smp], instruments=[ins], patterns=[pat], orders=[0])
    data = it.write_module(mod)                         # bytes of the .it file

Model (all numbers are the IT file's own units):
- Module: header fields (speed, tempo, global/mix volume, flags, channel pans/volumes), orders
  (pattern numbers, it.ORDER_SKIP = 254, it.ORDER_END = 255; a final 255 is appended when missing),
  and the lists of samples, instruments and patterns, numbered from 1 (samples, instruments) and
  0 (patterns) in list order; a pattern given as None is written as offset 0 (an empty 64-row
  pattern).  created_with and compatible_with default to 0x214.  Samples are written IT 2.14
  compressed (sample flag bit 3 set) when compatible_with >= 0x214 and raw (signed PCM) below;
  compress_samples=True/False overrides it.  raw_orders=True writes the
  order list exactly as given (no final 255 added, missing patterns allowed): for loader
  fixtures that need malformed order lists.
- Instrument: new-note action (NNA_*), duplicate check type/action (DCT_*, DCA_*), fade-out,
  pitch-pan separation/centre, global volume, default pan (None = off), random volume/pan
  variation, initial filter cutoff/resonance (None = off), a 120-entry keyboard of
  (note, sample number) pairs, and the volume, pan and pitch envelopes.
- Envelope: up to 25 nodes (none is allowed, for loader fixtures) of (tick, value) with ticks
  rising from 0 (at most 9999); loop and sustain loop as (first node, last node) index pairs or
  None; carry; for the pitch envelope a filter flag.  Envelope.from_steps builds the nodes from
  step lengths instead of ticks.
- Sample: signed frames (8-bit -128..127 or 16-bit -32768..32767), C5 speed, global and default
  volume, default pan (None = off), loop and sustain loop as (begin, end) pairs with ping-pong
  flags, auto-vibrato speed/depth/rate/waveform.  adpcm=True stores an 8-bit sample as ModPlug's
  4-bit ADPCM (conversion byte 0xFF: a table of 16 signed steps, then a nibble a frame, low nibble
  first), whatever the module's compression; the writer only encodes frames whose steps from one
  frame to the next (from 0 before the first) number 16 or fewer, so the encoding is exact.
- Pattern: rows (1..200), cells put by (row, channel 0..63).  A cell holds any of: note (0..119,
  or NOTE_OFF / NOTE_CUT, or a note fade: any of 120..253, NOTE_FADE among them), instrument
  (1..99), volume-column byte (use vol(), pan() and the vc_* helpers), effect (letter or number
  1..26, parameter 0..255).
- Patterns are packed the way IT packs them: per channel the last mask and the last note,
  instrument, volume and effect are remembered, so a repeated value is sent as a "same as last"
  bit and a repeated mask is not sent at all.

- compress_it214(frames, bits) / decompress_it214(data, bits, length): the sample codec alone.
- itreader.py reads files back (header, offsets, unpacked patterns, decoded samples).

Errors: anything the format cannot hold raises ValueError with the offending field named.
Version fields, flags and header bytes are written as given, so fixtures for the loader's
rejections (created-with below 0x202, no instruments, old effects...) can be made too.
"""
from dataclasses import dataclass, field
import struct

import it214

compress_it214 = it214.compress
decompress_it214 = it214.decompress

ORDER_SKIP = 254
ORDER_END = 255

NOTE_OFF = 255
NOTE_CUT = 254
NOTE_FADE = 253

NNA_CUT, NNA_CONTINUE, NNA_OFF, NNA_FADE = 0, 1, 2, 3
DCT_OFF, DCT_NOTE, DCT_SAMPLE, DCT_INSTRUMENT = 0, 1, 2, 3
DCA_CUT, DCA_OFF, DCA_FADE = 0, 1, 2

FLAG_STEREO = 0x01
FLAG_INSTRUMENTS = 0x04
FLAG_LINEAR = 0x08
FLAG_OLD_EFFECTS = 0x10
FLAG_COMPATIBLE_GXX = 0x20

VIB_SINE, VIB_RAMP_DOWN, VIB_SQUARE, VIB_RANDOM = 0, 1, 2, 3

HEADER_SIZE = 0xC0
INSTRUMENT_SIZE = 554
SAMPLE_HEADER_SIZE = 80
MAX_ENVELOPE_NODES = 25

_NOTE_NAMES = {"C-": 0, "C#": 1, "D-": 2, "D#": 3, "E-": 4, "F-": 5, "F#": 6, "G-": 7, "G#": 8,
               "A-": 9, "A#": 10, "B-": 11}


def note(name):
    """IT note number of a name such as "C-5" or "F#3" (C-5 is 60)."""
    if len(name) != 3 or name[:2] not in _NOTE_NAMES or not name[2].isdigit():
        raise ValueError("bad note name %r" % name)
    return _NOTE_NAMES[name[:2]] + 12 * int(name[2])


def _check(value, low, high, what):
    if not isinstance(value, int) or not low <= value <= high:
        raise ValueError("%s must be an integer in %d..%d, got %r" % (what, low, high, value))
    return value


# Volume-column bytes.
def vol(v):
    return _check(v, 0, 64, "volume")


def pan(p):
    return 128 + _check(p, 0, 64, "volume-column pan")


def _vc(base, x, what):
    return base + _check(x, 0, 9, what)


def vc_fine_up(x): return _vc(65, x, "fine volume up")
def vc_fine_down(x): return _vc(75, x, "fine volume down")
def vc_slide_up(x): return _vc(85, x, "volume slide up")
def vc_slide_down(x): return _vc(95, x, "volume slide down")
def vc_pitch_down(x): return _vc(105, x, "pitch slide down")
def vc_pitch_up(x): return _vc(115, x, "pitch slide up")
def vc_porta(x): return _vc(193, x, "tone portamento")
def vc_vibrato(x): return _vc(203, x, "vibrato depth")


def effect_number(command):
    """Effect letters A..Z are the numbers 1..26."""
    if isinstance(command, str):
        if len(command) != 1 or not "A" <= command <= "Z":
            raise ValueError("effect letter must be A..Z, got %r" % command)
        return ord(command) - ord("A") + 1
    return _check(command, 1, 26, "effect number")


def _name(text, size, what):
    raw = text.encode("ascii")
    if len(raw) > size:
        raise ValueError("%s %r longer than %d bytes" % (what, text, size))
    return raw.ljust(size, b"\0")


@dataclass
class Envelope:
    nodes: list = field(default_factory=list)  # (tick, value)
    enabled: bool = True
    loop: tuple = None  # (first node, last node)
    sustain: tuple = None
    carry: bool = False
    filter: bool = False  # pitch envelope only: drive the filter cutoff instead

    @classmethod
    def from_steps(cls, first_value, steps, **kwargs):
        """Nodes from a start value and (length in ticks, value) steps: ticks add up."""
        tick, nodes = 0, [(0, first_value)]
        for length, value in steps:
            tick += length
            nodes.append((tick, value))
        return cls(nodes, **kwargs)

    def pack(self, kind):
        low, high = (0, 64) if kind == "volume" else (-32, 32)
        nodes = self.nodes
        if len(nodes) > MAX_ENVELOPE_NODES:
            raise ValueError("%s envelope has more than 25 nodes" % kind)
        if nodes and nodes[0][0] != 0:
            raise ValueError("%s envelope must start at tick 0" % kind)
        for (t0, _), (t1, _) in zip(nodes, nodes[1:]):
            if t1 <= t0:
                raise ValueError("%s envelope ticks must rise" % kind)
        flags = 0
        if self.enabled:
            flags |= 1
        if self.loop is not None:
            flags |= 2
        if self.sustain is not None:
            flags |= 4
        if self.carry:
            flags |= 8
        if self.filter:
            if kind != "pitch":
                raise ValueError("only the pitch envelope can drive the filter")
            flags |= 0x80
        loop = self.loop or (0, 0)
        sustain = self.sustain or (0, 0)
        for span, (first, last) in ((self.loop, loop), (self.sustain, sustain)):
            if span is not None and not 0 <= first <= last < len(nodes):
                raise ValueError("%s envelope loop nodes out of range" % kind)
        out = bytearray(struct.pack("<6B", flags, len(nodes), loop[0], loop[1], sustain[0],
                                    sustain[1]))
        for tick, value in nodes:
            _check(tick, 0, 9999, "%s envelope tick" % kind)
            _check(value, low, high, "%s envelope value" % kind)
            out += struct.pack("<bH", value, tick)
        out += bytes(3 * (MAX_ENVELOPE_NODES - len(nodes)) + 1)
        assert len(out) == 82
        return bytes(out)


def _default_envelope(kind):
    value = 64 if kind == "volume" else 0
    return Envelope([(0, value), (100, value)], enabled=False)


@dataclass
class Sample:
    name: str
    data: list  # signed frames
    bits: int = 8
    c5speed: int = 8363
    global_volume: int = 64
    default_volume: int = 64
    default_pan: int = None  # 0..64, None = off
    loop: tuple = None  # (begin, end)
    pingpong: bool = False
    sustain_loop: tuple = None
    sustain_pingpong: bool = False
    vibrato_speed: int = 0
    vibrato_depth: int = 0
    vibrato_rate: int = 0
    vibrato_waveform: int = VIB_SINE
    filename: str = ""
    adpcm: bool = False

    def validate(self):
        if self.bits not in (8, 16):
            raise ValueError("sample %r: bits must be 8 or 16" % self.name)
        _check(self.c5speed, 0, 9999999, "sample C5 speed")
        _check(self.global_volume, 0, 64, "sample global volume")
        _check(self.default_volume, 0, 64, "sample default volume")
        if self.default_pan is not None:
            _check(self.default_pan, 0, 64, "sample default pan")
        for what, span in (("loop", self.loop), ("sustain loop", self.sustain_loop)):
            if span is not None and not 0 <= span[0] < span[1] <= len(self.data):
                raise ValueError("sample %r: %s %r outside 0..%d" % (self.name, what, span,
                                                                    len(self.data)))
        _check(self.vibrato_speed, 0, 64, "auto-vibrato speed")
        _check(self.vibrato_depth, 0, 64, "auto-vibrato depth")
        _check(self.vibrato_rate, 0, 255, "auto-vibrato rate")
        _check(self.vibrato_waveform, 0, 3, "auto-vibrato waveform")
        low, high = -(1 << (self.bits - 1)), (1 << (self.bits - 1)) - 1
        for v in self.data:
            if not low <= v <= high:
                raise ValueError("sample %r: value %r out of %d-bit range" % (self.name, v,
                                                                             self.bits))
        if self.adpcm:
            if self.bits != 8:
                raise ValueError("sample %r: ADPCM samples are 8-bit" % self.name)
            if len(self._adpcm_steps()) > 16:
                raise ValueError("sample %r: more than 16 distinct steps for ADPCM" % self.name)

    def _adpcm_steps(self):
        """The steps between frames as signed bytes (8-bit arithmetic wraps), in order of use."""
        steps, previous = [], 0
        for v in self.data:
            step = ((v - previous + 128) & 0xFF) - 128
            previous = v
            if step not in steps:
                steps.append(step)
        return steps

    def _adpcm(self):
        table = self._adpcm_steps()
        table += [0] * (16 - len(table))
        nibbles, previous = [], 0
        for v in self.data:
            nibbles.append(table.index(((v - previous + 128) & 0xFF) - 128))
            previous = v
        if len(nibbles) % 2:
            nibbles.append(0)
        return (bytes(t & 0xFF for t in table)
                + bytes(lo | (hi << 4) for lo, hi in zip(nibbles[0::2], nibbles[1::2])))

    def encoded(self, compressed):
        if self.adpcm:
            return self._adpcm()
        if compressed:
            return it214.compress(self.data, self.bits)
        if self.bits == 8:
            return bytes(v & 0xFF for v in self.data)
        return struct.pack("<%dh" % len(self.data), *self.data)

    def header(self, data_offset, compressed):
        compressed = compressed and not self.adpcm
        flags = 0x01 if self.data else 0
        if self.bits == 16:
            flags |= 0x02
        if compressed and self.data:
            flags |= 0x08
        if self.loop:
            flags |= 0x10
        if self.sustain_loop:
            flags |= 0x20
        if self.pingpong:
            flags |= 0x40
        if self.sustain_pingpong:
            flags |= 0x80
        loop = self.loop or (0, 0)
        sustain = self.sustain_loop or (0, 0)
        pan_byte = 0 if self.default_pan is None else 0x80 | self.default_pan
        out = (b"IMPS" + _name(self.filename, 12, "sample file name") + b"\0"
               + struct.pack("<BBB", self.global_volume, flags, self.default_volume)
               + _name(self.name, 26, "sample name")
               + struct.pack("<BB", 0xFF if self.adpcm else 0x01, pan_byte)  # Cvt: signed data
               + struct.pack("<7I", len(self.data), loop[0], loop[1], self.c5speed, sustain[0],
                             sustain[1], data_offset if self.data else 0)
               + struct.pack("<4B", self.vibrato_speed, self.vibrato_depth, self.vibrato_rate,
                             self.vibrato_waveform))
        assert len(out) == SAMPLE_HEADER_SIZE
        return out


@dataclass
class Instrument:
    name: str
    sample: int = None  # fills the keyboard with (n, sample) for every n when given
    keyboard: list = None  # 120 (note, sample number) pairs; sample 0 = none
    nna: int = NNA_CUT
    dct: int = DCT_OFF
    dca: int = DCA_CUT
    fadeout: int = 0  # 0..256: subtracted from a fade counter of 1024 each tick
    pitch_pan_separation: int = 0  # -32..32
    pitch_pan_centre: int = 60
    global_volume: int = 128
    default_pan: int = None  # 0..64, None = off
    random_volume: int = 0  # percent
    random_pan: int = 0
    filter_cutoff: int = None  # 0..127, None = off
    filter_resonance: int = None
    volume_env: Envelope = None
    pan_env: Envelope = None
    pitch_env: Envelope = None
    filename: str = ""

    def keyboard_table(self):
        if self.keyboard is not None:
            if len(self.keyboard) != 120:
                raise ValueError("instrument %r: keyboard needs 120 entries" % self.name)
            return self.keyboard
        return [(n, self.sample or 0) for n in range(120)]

    def pack(self, sample_count):
        _check(self.nna, 0, 3, "new note action")
        _check(self.dct, 0, 3, "duplicate check type")
        _check(self.dca, 0, 2, "duplicate check action")
        _check(self.fadeout, 0, 256, "fade-out")
        _check(self.pitch_pan_separation, -32, 32, "pitch-pan separation")
        _check(self.pitch_pan_centre, 0, 119, "pitch-pan centre")
        _check(self.global_volume, 0, 128, "instrument global volume")
        _check(self.random_volume, 0, 100, "random volume variation")
        _check(self.random_pan, 0, 64, "random pan variation")
        pan_byte = 0x80 if self.default_pan is None else _check(self.default_pan, 0, 64,
                                                                "instrument pan")
        cutoff = 0 if self.filter_cutoff is None else 0x80 | _check(self.filter_cutoff, 0, 127,
                                                                   "filter cutoff")
        resonance = 0 if self.filter_resonance is None else 0x80 | _check(
            self.filter_resonance, 0, 127, "filter resonance")
        keys = bytearray()
        for n, s in self.keyboard_table():
            _check(n, 0, 119, "keyboard note")
            _check(s, 0, sample_count, "keyboard sample number")
            keys += bytes((n, s))
        out = (b"IMPI" + _name(self.filename, 12, "instrument file name") + b"\0"
               + struct.pack("<BBBHbBBBBB", self.nna, self.dct, self.dca, self.fadeout,
                             self.pitch_pan_separation, self.pitch_pan_centre,
                             self.global_volume, pan_byte, self.random_volume, self.random_pan)
               + struct.pack("<HBB", 0, 0, 0)  # tracker version, sample count (.iti only), pad
               + _name(self.name, 26, "instrument name")
               + struct.pack("<BBBBH", cutoff, resonance, 0, 0xFF, 0xFFFF)  # no MIDI
               + bytes(keys)
               + (self.volume_env or _default_envelope("volume")).pack("volume")
               + (self.pan_env or _default_envelope("pan")).pack("pan")
               + (self.pitch_env or _default_envelope("pitch")).pack("pitch")
               + bytes(4))
        assert len(out) == INSTRUMENT_SIZE
        return out


@dataclass
class Cell:
    note: int = None
    instrument: int = None
    volume: int = None  # volume-column byte
    command: int = None  # 1..26
    param: int = 0


class Pattern:
    def __init__(self, rows=64):
        self.rows = _check(rows, 1, 200, "pattern rows")
        self.cells = {}  # (row, channel) -> Cell

    def put(self, row, channel, note=None, instrument=None, volume=None, effect=None):
        """Set fields of one cell; fields not given keep what the cell already holds."""
        _check(row, 0, self.rows - 1, "row")
        _check(channel, 0, 63, "channel")
        cell = self.cells.setdefault((row, channel), Cell())
        if note is not None:
            cell.note = _check(note, 0, 255, "note")
        if instrument is not None:
            cell.instrument = _check(instrument, 1, 99, "instrument")
        if volume is not None:
            cell.volume = _check(volume, 0, 212, "volume-column byte")
        if effect is not None:
            command, param = effect
            cell.command = effect_number(command)
            cell.param = _check(param, 0, 255, "effect parameter")
        return cell

    def channels_used(self):
        return sorted({ch for _, ch in self.cells})

    def pack(self):
        """Packed data (without the 8-byte header), using IT's per-channel mask memory."""
        last_mask = [None] * 64
        last = [dict() for _ in range(64)]
        out = bytearray()
        for row in range(self.rows):
            for ch in range(64):
                cell = self.cells.get((row, ch))
                if cell is None:
                    continue
                mask, values = 0, bytearray()
                memory = last[ch]
                for new_bit, same_bit, key, value in (
                        (1, 16, "note", cell.note),
                        (2, 32, "instrument", cell.instrument),
                        (4, 64, "volume", cell.volume),
                        (8, 128, "effect",
                         None if cell.command is None else (cell.command, cell.param))):
                    if value is None:
                        continue
                    if memory.get(key) == value:
                        mask |= same_bit
                    else:
                        mask |= new_bit
                        memory[key] = value
                        values += bytes(value) if key == "effect" else bytes((value,))
                if mask == 0:
                    continue
                if mask == last_mask[ch]:
                    out.append(ch + 1)
                else:
                    out += bytes((0x80 | (ch + 1), mask))
                    last_mask[ch] = mask
                out += values
            out.append(0)
        if len(out) > 0xFFFF - 8:
            raise ValueError("packed pattern too long")
        return bytes(out)


@dataclass
class Module:
    name: str = ""
    samples: list = field(default_factory=list)
    instruments: list = field(default_factory=list)
    patterns: list = field(default_factory=list)
    orders: list = field(default_factory=list)
    speed: int = 6
    tempo: int = 125
    global_volume: int = 128
    mix_volume: int = 48
    separation: int = 128
    flags: int = FLAG_STEREO | FLAG_INSTRUMENTS | FLAG_LINEAR
    created_with: int = 0x214
    compatible_with: int = 0x214
    highlight: tuple = (4, 16)  # rows per beat, rows per measure
    channel_pan: list = None  # 64 values 0..64 (100 surround, +128 disabled); default centre
    channel_volume: list = None  # 64 values 0..64; default 64
    message: str = ""
    # For loader test fixtures: orders exactly as given (no 255 appended, patterns that do not
    # exist may be named), and compression chosen against the compatible-with rule.
    raw_orders: bool = False
    compress_samples: bool = None  # None: compressed exactly when compatible_with >= 0x214

    @property
    def compressed(self):
        if self.compress_samples is not None:
            return self.compress_samples
        return self.compatible_with >= 0x214


def one_note_module(title, sample_name, frames, bits, rate):
    """A module that plays one sample once: C-5 at volume 64 on the first row, with the sample's C5
    speed equal to `rate`, so a render at that rate gives back the sample's own frames."""
    sample = Sample(sample_name, frames, bits=bits, c5speed=rate)
    pattern = Pattern(64)
    pattern.put(0, 0, note=note("C-5"), instrument=1, volume=vol(64))
    return Module(name=title, samples=[sample], instruments=[Instrument(sample_name, sample=1)],
                  patterns=[pattern], orders=[0], flags=FLAG_INSTRUMENTS | FLAG_LINEAR, mix_volume=128)


def _order_bytes(orders, pattern_count, raw):
    out = list(orders)
    for o in out:
        _check(o, 0, 255, "order")
        if not raw and o < ORDER_SKIP and o >= pattern_count:
            raise ValueError("order names pattern %d, only %d patterns" % (o, pattern_count))
    if not raw and (not out or out[-1] != ORDER_END):
        out.append(ORDER_END)
    if len(out) > 256:
        raise ValueError("too many orders")
    return bytes(out)


def write_module(module):
    """The bytes of an IT file holding the module."""
    if len(module.instruments) > 99 or len(module.samples) > 99 or len(module.patterns) > 200:
        raise ValueError("more instruments, samples or patterns than IT allows")
    for s in module.samples:
        s.validate()
    orders = _order_bytes(module.orders, len(module.patterns), module.raw_orders)
    pans = module.channel_pan or [32] * 64
    volumes = module.channel_volume or [64] * 64
    if len(pans) != 64 or len(volumes) != 64:
        raise ValueError("channel pan and volume lists need 64 entries")
    for p in pans:
        if p == 0xFF or not (0 <= p <= 64 or p == 100 or 128 <= p <= 128 + 64 or p == 228):
            raise ValueError("channel pan %r invalid" % p)
    for v in volumes:
        _check(v, 0, 64, "channel volume")
    _check(module.speed, 1, 255, "speed")
    _check(module.tempo, 32, 255, "tempo")
    _check(module.global_volume, 0, 128, "global volume")
    _check(module.mix_volume, 0, 128, "mix volume")

    ins_count, smp_count, pat_count = (len(module.instruments), len(module.samples),
                                       len(module.patterns))
    message = module.message.replace("\n", "\r").encode("ascii") + b"\0" if module.message else b""
    offset = HEADER_SIZE + len(orders) + 4 * (ins_count + smp_count + pat_count)
    offset += 2  # empty edit history
    message_offset = offset if message else 0
    offset += len(message)
    ins_offsets = [offset + i * INSTRUMENT_SIZE for i in range(ins_count)]
    offset += ins_count * INSTRUMENT_SIZE
    smp_offsets = [offset + i * SAMPLE_HEADER_SIZE for i in range(smp_count)]
    offset += smp_count * SAMPLE_HEADER_SIZE
    packed_patterns = []
    pat_offsets = []
    for p in module.patterns:
        if p is None:
            pat_offsets.append(0)  # the format's empty 64-row pattern
            continue
        packed = p.pack()
        pat_offsets.append(offset)
        packed_patterns.append(struct.pack("<HH4x", len(packed), p.rows) + packed)
        offset += len(packed_patterns[-1])
    sample_data = []
    data_offsets = []
    for s in module.samples:
        encoded = s.encoded(module.compressed)
        data_offsets.append(offset)
        sample_data.append(encoded)
        offset += len(encoded)

    special = 0x02 | 0x04 | (0x01 if message else 0)
    header = (b"IMPM" + _name(module.name, 26, "song name")
              + struct.pack("<BB", *module.highlight)
              + struct.pack("<HHHHHHHH", len(orders), ins_count, smp_count, pat_count,
                            module.created_with, module.compatible_with, module.flags, special)
              + struct.pack("<BBBBBB", module.global_volume, module.mix_volume, module.speed,
                            module.tempo, module.separation, 0)
              + struct.pack("<HII", len(message), message_offset, 0)
              + bytes(pans) + bytes(volumes))
    assert len(header) == HEADER_SIZE
    out = bytearray(header + orders)
    out += struct.pack("<%dI" % ins_count, *ins_offsets)
    out += struct.pack("<%dI" % smp_count, *smp_offsets)
    out += struct.pack("<%dI" % pat_count, *pat_offsets)
    out += struct.pack("<H", 0)
    out += message
    for ins in module.instruments:
        out += ins.pack(smp_count)
    for s, data_offset in zip(module.samples, data_offsets):
        out += s.header(data_offset, module.compressed)
    for p in packed_patterns:
        out += p
    for d in sample_data:
        out += d
    assert len(out) == offset
    return bytes(out)
