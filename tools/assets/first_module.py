"""A first small module: four channels, two patterns, raw 8-bit samples.

It only has to be a valid, pleasant loop in the format the player accepts (instruments, linear
slides, created-with 0x214, compatible-with 0x213 so the samples are stored raw).
"""
import itwriter as it
import synth

RATE = 22050
CHORDS = [("A-", "C-", "E-"), ("F-", "A-", "C-"), ("C-", "E-", "G-"), ("G-", "B-", "D-")]
ROOT_OCTAVE = {"A-": 3, "F-": 3, "C-": 3, "G-": 3}


def n(name, octave):
    return it.note("%s%d" % (name, octave))


def samples():
    lead = synth.to_frames(synth.single_cycle(64, synth.square_harmonics(9, 1.3)), 8, 0.8)
    bass = synth.to_frames(synth.single_cycle(128, synth.saw_harmonics(14, 1.2)), 8, 0.9)
    return [
        it.Sample("kick", synth.to_frames(synth.kick(RATE), 8), c5speed=RATE),
        it.Sample("hat", synth.to_frames(synth.hat(RATE), 8, 0.6), c5speed=RATE),
        # A single cycle of N frames sounds at C5speed / N Hz: pick the rate that puts C-5 on pitch.
        it.Sample("lead", lead, c5speed=int(round(523.25 * 64)), loop=(0, 64)),
        it.Sample("bass", bass, c5speed=int(round(523.25 * 128)), loop=(0, 128)),
    ]


def instruments():
    decay = it.Envelope([(0, 64), (4, 48), (24, 20), (60, 0)])
    held = it.Envelope([(0, 0), (2, 64), (10, 50)], sustain=(2, 2))
    return [
        it.Instrument("kick", sample=1),
        it.Instrument("hat", sample=2, volume_env=it.Envelope([(0, 64), (6, 0)]),
                      random_volume=20),
        it.Instrument("arp lead", sample=3, volume_env=decay, nna=it.NNA_FADE, fadeout=24),
        it.Instrument("bass", sample=4, volume_env=held, fadeout=32),
    ]


def pattern(variation):
    p = it.Pattern(64)
    for bar, chord in enumerate(CHORDS):
        base = bar * 16
        root = chord[0]
        for step in range(16):
            row = base + step
            if step % 4 == 0:
                p.put(row, 0, note=it.note("C-5"), instrument=1, volume=it.vol(64))
            if step % 2 == 1:
                p.put(row, 1, note=it.note("C-5"), instrument=2,
                      volume=it.vol(40 if step % 4 == 3 else 24))
            if step in (0, 6, 10) or (variation and step == 14):
                p.put(row, 2, note=n(root, ROOT_OCTAVE[root] - 1), instrument=4,
                      volume=it.vol(56))
            if step in (4, 12):
                p.put(row, 2, note=it.NOTE_OFF)
        arp = 0x37 if chord is CHORDS[0] else 0x47  # minor or major triad
        p.put(base, 3, note=n(root, 5), instrument=3, volume=it.vol(36), effect=("J", arp))
        p.put(base + 8, 3, note=n(chord[2], 5), instrument=3,
              volume=it.vol(30), effect=("J", 0x5C if variation else 0x3C))
        for step in (1, 2, 3, 9, 10, 11):
            p.put(base + step, 3, effect=("J", 0))
    return p


def make_first_module():
    module = it.Module(
        name="Zelk first loop",
        samples=samples(),
        instruments=instruments(),
        patterns=[pattern(False), pattern(True)],
        orders=[0, 1],
        speed=6,
        tempo=125,
        mix_volume=48,
        compatible_with=0x213,
        channel_pan=[32, 40, 28, 36] + [32] * 60,
    )
    return it.write_module(module)
