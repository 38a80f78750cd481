#!/usr/bin/python3
"""Tests of the IT writer where a fault would hide from a listener: the header fields and offsets
the show's loader reads, pattern packing with mask memory, envelope nodes, and the IT 2.14
compressor.  The reader and the decoder (itreader.py) are written from the file format,
independently of the writer's code.  Run: /usr/bin/python3 tools/assets/test_itwriter.py
"""
import math
import os
import struct
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import itreader  # noqa: E402
import itwriter as it  # noqa: E402
import synth  # noqa: E402


# ---- readers (itreader.py shares no code with the writer) ---------------------------------

def u8(d, o): return d[o]
def s8(d, o): return struct.unpack_from("<b", d, o)[0]
def u16(d, o): return struct.unpack_from("<H", d, o)[0]
def u32(d, o): return struct.unpack_from("<I", d, o)[0]


def read_offsets(data):
    header = itreader.read_header(itreader.Reader(data))
    return header["instrument_offsets"], header["sample_offsets"], header["pattern_offsets"]


unpack_pattern = itreader.unpack_pattern


def decode_it214(data, bits, length):
    return itreader.decode_it214(data, bits, length)[0]


# ---- fixtures ------------------------------------------------------------------------------

def small_module(**kwargs):
    smp8 = it.Sample("eight", [0, 10, -10, 127, -128] * 20, bits=8, c5speed=22050, loop=(5, 100),
                     default_pan=40, vibrato_speed=5, vibrato_depth=6, vibrato_rate=7,
                     vibrato_waveform=it.VIB_SQUARE, global_volume=50, default_volume=33)
    smp16 = it.Sample("sixteen", [0, 1000, -32768, 32767] * 10, bits=16, c5speed=44100,
                      sustain_loop=(4, 40), sustain_pingpong=True)
    ins = it.Instrument("lead", sample=2, nna=it.NNA_FADE, dct=it.DCT_NOTE, dca=it.DCA_OFF,
                        fadeout=200, pitch_pan_separation=-5, pitch_pan_centre=48,
                        global_volume=100, default_pan=20, random_volume=25, random_pan=12,
                        volume_env=it.Envelope([(0, 0), (3, 64), (20, 32)], sustain=(1, 2)))
    pat = it.Pattern(32)
    pat.put(0, 0, note=60, instrument=1, volume=it.vol(40), effect=("J", 0x37))
    pat.put(3, 5, note=it.NOTE_OFF)
    values = dict(name="fixture", samples=[smp8, smp16],
                  instruments=[ins, it.Instrument("drum", sample=1)],
                  patterns=[pat, it.Pattern(64)], orders=[1, 254, 0], speed=5, tempo=140,
                  global_volume=120, mix_volume=60,
                  channel_pan=[i % 65 for i in range(64)],
                  channel_volume=[64 - i for i in range(64)])
    values.update(kwargs)
    return it.Module(**values)


class HeaderTest(unittest.TestCase):
    def test_fields_the_loader_reads(self):
        data = it.write_module(small_module())
        cases = [
            (0x00, data[:4], b"IMPM"),
            (0x20, u16(data, 0x20), 4),  # orders plus the appended 255
            (0x22, u16(data, 0x22), 2),
            (0x24, u16(data, 0x24), 2),
            (0x26, u16(data, 0x26), 2),
            (0x28, u16(data, 0x28), 0x214),
            (0x2A, u16(data, 0x2A), 0x214),
            (0x2C, u16(data, 0x2C), it.FLAG_STEREO | it.FLAG_INSTRUMENTS | it.FLAG_LINEAR),
            (0x30, u8(data, 0x30), 120),
            (0x31, u8(data, 0x31), 60),
            (0x32, u8(data, 0x32), 5),
            (0x33, u8(data, 0x33), 140),
            (0x3C, u32(data, 0x3C), 0),
            (0x40, list(data[0x40:0x80]), [i % 65 for i in range(64)]),
            (0x80, list(data[0x80:0xC0]), [64 - i for i in range(64)]),
            (0xC0, list(data[0xC0:0xC4]), [1, 254, 0, 255]),
        ]
        for offset, got, want in cases:
            with self.subTest(offset=hex(offset)):
                self.assertEqual(got, want)

    def test_offset_tables_point_at_their_blocks(self):
        data = it.write_module(small_module())
        ins, smp, pat = read_offsets(data)
        for o in ins:
            self.assertEqual(data[o:o + 4], b"IMPI")
        for o in smp:
            self.assertEqual(data[o:o + 4], b"IMPS")
        rows = [u16(data, o + 2) for o in pat]
        self.assertEqual(rows, [32, 64])
        lowest = min(ins + smp + pat)
        # Only the empty edit history lies between the offset tables and the first block.
        self.assertEqual(lowest, 0xC0 + 4 + 4 * 6 + 2)
        self.assertEqual(u16(data, lowest - 2), 0)

    def test_instrument_fields(self):
        data = it.write_module(small_module())
        o = read_offsets(data)[0][0]
        cases = [(0x11, u8, 3), (0x12, u8, 1), (0x13, u8, 1), (0x14, u16, 200), (0x16, s8, -5),
                 (0x17, u8, 48), (0x18, u8, 100), (0x19, u8, 20), (0x1A, u8, 25),
                 (0x1B, u8, 12), (0x3A, u8, 0), (0x3B, u8, 0)]
        for field_offset, read, want in cases:
            with self.subTest(field=hex(field_offset)):
                self.assertEqual(read(data, o + field_offset), want)
        keyboard = [(data[o + 0x40 + 2 * k], data[o + 0x41 + 2 * k]) for k in range(120)]
        self.assertEqual(keyboard, [(k, 2) for k in range(120)])
        drum = read_offsets(data)[0][1]
        self.assertEqual(u8(data, drum + 0x19), 0x80, "pan off is bit 7 set")

    def test_sample_headers_and_data(self):
        for cmwt, compressed in [(0x214, True), (0x213, False)]:
            module = small_module(compatible_with=cmwt)
            data = it.write_module(module)
            for header, sample in zip(read_offsets(data)[1], module.samples):
                with self.subTest(cmwt=hex(cmwt), sample=sample.name):
                    flags = u8(data, header + 0x12)
                    self.assertEqual(bool(flags & 8), compressed)
                    self.assertEqual(bool(flags & 2), sample.bits == 16)
                    self.assertEqual(flags & 1, 1)
                    self.assertEqual(u8(data, header + 0x2E), 1, "signed samples")
                    self.assertEqual(u32(data, header + 0x30), len(sample.data))
                    self.assertEqual(u32(data, header + 0x3C), sample.c5speed)
                    offset = u32(data, header + 0x48)
                    if compressed:
                        frames = decode_it214(data[offset:], sample.bits, len(sample.data))
                    else:
                        fmt = "<%d%s" % (len(sample.data), "b" if sample.bits == 8 else "h")
                        frames = list(struct.unpack_from(fmt, data, offset))
                    self.assertEqual(frames, sample.data)
        eight = read_offsets(it.write_module(small_module()))[1][0]
        data = it.write_module(small_module())
        self.assertEqual(u8(data, eight + 0x11), 50)
        self.assertEqual(u8(data, eight + 0x13), 33)
        self.assertEqual(u8(data, eight + 0x2F), 0x80 | 40, "pan on is bit 7 set")
        self.assertEqual([u32(data, eight + o) for o in (0x34, 0x38)], [5, 100])
        self.assertEqual(list(data[eight + 0x4C:eight + 0x50]), [5, 6, 7, 2])
        self.assertEqual(u8(data, eight + 0x12) & 0xF0, 0x10, "loop, no sustain, no ping-pong")
        sixteen = read_offsets(data)[1][1]
        self.assertEqual(u8(data, sixteen + 0x12) & 0xF0, 0xA0, "ping-pong sustain loop")
        self.assertEqual([u32(data, sixteen + o) for o in (0x40, 0x44)], [4, 40])

    def test_fixture_options(self):
        cases = [
            # name, module options, (order count, orders, pattern offsets are zero, compressed)
            ("raw orders of skips only", dict(orders=[254, 254], raw_orders=True),
             (2, [254, 254], [False, False], True)),
            ("raw order naming a missing pattern", dict(orders=[9], raw_orders=True),
             (1, [9], [False, False], True)),
            ("no orders at all", dict(orders=[], raw_orders=True), (0, [], [False, False], True)),
            ("empty pattern as offset 0", dict(patterns=[it.Pattern(8), None], orders=[0, 1]),
             (3, [0, 1, 255], [False, True], True)),
            ("compressed despite compatible-with 0x213",
             dict(compatible_with=0x213, compress_samples=True), (4, [1, 254, 0, 255],
                                                                 [False, False], True)),
            ("raw despite compatible-with 0x214", dict(compress_samples=False),
             (4, [1, 254, 0, 255], [False, False], False)),
        ]
        for name, kwargs, (ordnum, orders, zero_offsets, compressed) in cases:
            with self.subTest(name):
                data = it.write_module(small_module(**kwargs))
                self.assertEqual(u16(data, 0x20), ordnum)
                self.assertEqual(list(data[0xC0:0xC0 + ordnum]), orders)
                _, smp, pat = read_offsets(data)
                self.assertEqual([o == 0 for o in pat], zero_offsets)
                self.assertEqual(bool(data[smp[0] + 0x12] & 8), compressed)

    def test_adpcm_samples(self):
        frames = [(i * 3) % 51 - 25 for i in range(201)] + [127, -128]
        adpcm = it.Sample("adpcm", frames, adpcm=True)
        module = small_module()  # compressed
        module.samples[0] = adpcm
        data = it.write_module(module)
        header = read_offsets(data)[1][0]
        self.assertEqual(u8(data, header + 0x2E), 0xFF)
        self.assertEqual(u8(data, header + 0x12) & 8, 0, "ADPCM is not IT 2.14 compressed")
        sample = itreader.read_sample(itreader.Reader(data), header)
        self.assertEqual(sample["stored_bytes"], 16 + (len(frames) + 1) // 2)
        self.assertEqual(sample["frames"], frames)
        for bad in (it.Sample("wide", [0, 1], bits=16, adpcm=True),
                    it.Sample("many", [k if k % 2 else -k for k in range(18)], adpcm=True)):
            with self.assertRaises(ValueError):
                bad.validate()

    def test_invalid_input_is_refused(self):
        cases = [
            ("order past the patterns", dict(orders=[0, 5])),
            ("tempo below 32", dict(tempo=20)),
            ("pan marker 0xFF", dict(channel_pan=[0xFF] * 64)),
        ]
        for name, kwargs in cases:
            with self.subTest(name):
                with self.assertRaises(ValueError):
                    it.write_module(small_module(**kwargs))
        with self.assertRaises(ValueError):
            it.write_module(small_module(samples=[it.Sample("bad", [200], bits=8)]))
        with self.assertRaises(ValueError):
            it.Sample("loop", [0] * 10, loop=(4, 11)).validate()


class PatternPackingTest(unittest.TestCase):
    CELLS = [
        # row, channel, note, instrument, volume, effect
        (0, 0, 60, 1, 64, ("J", 0x37)),
        (1, 0, 60, 1, 64, ("J", 0x37)),  # all four repeated: only "same as last" bits
        (2, 0, 62, 1, 64, ("J", 0x37)),  # new note, the rest repeated
        (3, 0, None, None, None, ("D", 0x04)),
        (4, 0, None, None, None, ("D", 0x04)),
        (5, 0, it.NOTE_OFF, None, None, None),
        (6, 0, 64, None, None, None),  # the same mask as row 5: no mask byte
        (7, 0, 64, None, None, None),  # the same note: the "last note" bit
        (0, 7, 48, 2, None, None),
        (1, 7, 48, 3, None, None),
        (2, 7, None, None, it.vc_slide_up(3), None),
        (3, 63, it.NOTE_CUT, None, it.pan(10), ("S", 0x07)),
        (9, 63, it.NOTE_FADE, 2, it.vc_porta(4), ("S", 0x1F)),
        (10, 63, 119, 99, 0, ("Z", 0xFF)),
    ]

    def make(self):
        pattern = it.Pattern(16)
        for row, ch, n, ins, vol, fx in self.CELLS:
            pattern.put(row, ch, note=n, instrument=ins, volume=vol, effect=fx)
        return pattern

    def test_round_trip_through_a_reader(self):
        cells, _ = unpack_pattern(self.make().pack(), 16)
        want = {}
        for row, ch, n, ins, vol, fx in self.CELLS:
            cmd, param = (it.effect_number(fx[0]), fx[1]) if fx else (None, 0)
            want[(row, ch)] = (n, ins, vol, cmd, param)
        self.assertEqual(cells, want)

    def test_memory_is_used(self):
        _, rows = unpack_pattern(self.make().pack(), 16)
        cases = [
            # Channel 0 of row 0: channel|0x80, mask, note, instrument, volume, command, param.
            (0, bytes([0x81, 0x0F, 60, 1, 64, 10, 0x37]) + bytes([0x88, 0x03, 48, 2])),
            # Row 1 repeats row 0: the four "same as last" bits and no values.
            (1, bytes([0x81, 0xF0, 0x88, 0x12, 3])),
            (2, bytes([0x81, 0xE1, 62, 0x88, 0x04, it.vc_slide_up(3)])),
            (4, bytes([0x81, 0x80])),
            (5, bytes([0x81, 0x01, it.NOTE_OFF])),
            (6, bytes([0x01, 64])),
            (7, bytes([0x81, 0x10])),
        ]
        for row, want in cases:
            with self.subTest(row=row):
                self.assertEqual(rows[row], want)

    def test_empty_pattern_is_row_ends(self):
        self.assertEqual(it.Pattern(32).pack(), bytes(32))

    def test_bad_cells_are_refused(self):
        pattern = it.Pattern(8)
        for kwargs in [dict(row=8, channel=0), dict(row=0, channel=64),
                       dict(row=0, channel=0, note=256), dict(row=0, channel=0, instrument=0),
                       dict(row=0, channel=0, volume=213),
                       dict(row=0, channel=0, effect=("a", 1))]:
            with self.subTest(**kwargs):
                with self.assertRaises(ValueError):
                    pattern.put(**kwargs)


class EnvelopeTest(unittest.TestCase):
    def envelope_bytes(self, **instrument):
        module = small_module(instruments=[it.Instrument("env", sample=1, **instrument)])
        data = it.write_module(module)
        o = read_offsets(data)[0][0]
        return data[o + 0x130:o + 0x182], data[o + 0x182:o + 0x1D4], data[o + 0x1D4:o + 0x226]

    @staticmethod
    def nodes(env):
        return [(s8(env, 6 + 3 * i), u16(env, 7 + 3 * i)) for i in range(env[1])]

    def test_node_ticks_and_values(self):
        vol = it.Envelope.from_steps(0, [(2, 64), (10, 40), (300, 0)], sustain=(1, 2))
        self.assertEqual(vol.nodes, [(0, 0), (2, 64), (12, 40), (312, 0)])
        pitch = it.Envelope([(0, -32), (5, 32), (9999, 0)], loop=(0, 1), filter=True)
        pan = it.Envelope([(0, 10)], carry=True)
        v, p, t = self.envelope_bytes(volume_env=vol, pan_env=pan, pitch_env=pitch)
        self.assertEqual(list(v[:6]), [1 | 4, 4, 0, 0, 1, 2])
        self.assertEqual(self.nodes(v), [(0, 0), (64, 2), (40, 12), (0, 312)])
        self.assertEqual(list(p[:2]), [1 | 8, 1])
        self.assertEqual(self.nodes(p), [(10, 0)])
        self.assertEqual(list(t[:6]), [1 | 2 | 0x80, 3, 0, 1, 0, 0])
        self.assertEqual(self.nodes(t), [(-32, 0), (32, 5), (0, 9999)])

    def test_envelope_without_nodes(self):
        v, _, _ = self.envelope_bytes(volume_env=it.Envelope([], enabled=False))
        self.assertEqual(list(v[:6]), [0, 0, 0, 0, 0, 0])

    def test_missing_envelopes_get_disabled_defaults(self):
        v, p, t = self.envelope_bytes()
        for env, value in ((v, 64), (p, 0), (t, 0)):
            self.assertEqual(env[0], 0)
            self.assertEqual(self.nodes(env), [(value, 0), (value, 100)])

    def test_invalid_envelopes_are_refused(self):
        cases = [
            ("first tick not 0", it.Envelope([(1, 64)])),
            ("ticks not rising", it.Envelope([(0, 64), (5, 0), (5, 10)])),
            ("26 nodes", it.Envelope([(i, 0) for i in range(26)])),
            ("sustain on an envelope without nodes", it.Envelope([], sustain=(0, 0))),
            ("tick past 9999", it.Envelope([(0, 0), (10000, 0)])),
            ("volume above 64", it.Envelope([(0, 65)])),
            ("loop past the last node", it.Envelope([(0, 0), (4, 0)], loop=(0, 2))),
        ]
        for name, env in cases:
            with self.subTest(name):
                with self.assertRaises(ValueError):
                    self.envelope_bytes(volume_env=env)


def deltas_to_frames(deltas, bits):
    mod, frames, acc = 1 << bits, [], 0
    for d in deltas:
        acc = (acc + d) % mod
        frames.append(acc - mod if acc >= mod // 2 else acc)
    return frames


def edge_deltas(bits):
    """Every delta on either side of each width's limits and marker band, in a fixed order."""
    values = set()
    for w in range(1, bits + 1):
        for k in range(-10, 11):
            values.update({(1 << (w - 1)) + k, -(1 << (w - 1)) + k})
    top = 1 << (bits - 1)
    values = sorted(v for v in values if -top <= v < top)
    return values + [0] * 20 + values[::-1] + [1, -1] * 20


class It214Test(unittest.TestCase):
    def materials(self, bits):
        top = (1 << (bits - 1)) - 1
        noise = synth.Noise(99)
        sine = [int(top * 0.8 * math.sin(i * 0.02)) for i in range(3000)]
        quiet = [int(3 * math.sin(i * 0.3)) for i in range(3000)]
        return {
            "empty": [],
            "one frame": [-top - 1],
            "silence": [0] * 5000,
            "sine": sine,
            "quiet": quiet,
            "noise": [int(noise.next() * top) for _ in range(3000)],
            "extremes": [top, -top - 1] * 500,
            "edge deltas": deltas_to_frames(edge_deltas(bits), bits),
            "mixed": quiet + sine + [top, -top - 1] * 50 + quiet,
        }

    def test_decodes_to_the_source(self):
        for bits in (8, 16):
            for name, frames in self.materials(bits).items():
                with self.subTest(bits=bits, material=name):
                    data = it.compress_it214(frames, bits)
                    self.assertEqual(decode_it214(data, bits, len(frames)), frames)
                    self.assertEqual(it.decompress_it214(data, bits, len(frames)), frames)

    def test_blocks_split_at_32768_bytes(self):
        for bits, per_block in ((8, 0x8000), (16, 0x4000)):
            for count in (per_block, per_block + 1, 2 * per_block + 77):
                with self.subTest(bits=bits, count=count):
                    top = (1 << (bits - 1)) - 1
                    frames = [int(top * math.sin(i * 0.001) * math.sin(i * 0.05))
                              for i in range(count)]
                    data = it.compress_it214(frames, bits)
                    blocks, pos = 0, 0
                    while pos < len(data):
                        pos += 2 + u16(data, pos)
                        blocks += 1
                    self.assertEqual(pos, len(data))
                    self.assertEqual(blocks, -(-count // per_block))
                    self.assertEqual(decode_it214(data, bits, count), frames)

    def test_smaller_than_raw_on_typical_material(self):
        for bits in (8, 16):
            top = (1 << (bits - 1)) - 1
            tone = [int(top * 0.7 * math.exp(-i / 4000) * math.sin(i * 0.04)) for i in range(8000)]
            with self.subTest(bits=bits):
                size = len(it.compress_it214(tone, bits))
                self.assertLess(size, 0.75 * len(tone) * bits / 8)

    def test_out_of_range_frames_are_refused(self):
        for bits, value in ((8, 128), (8, -129), (16, 32768)):
            with self.subTest(bits=bits, value=value):
                with self.assertRaises(ValueError):
                    it.compress_it214([0, value], bits)


if __name__ == "__main__":
    unittest.main()
