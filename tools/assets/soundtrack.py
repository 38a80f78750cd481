"""The show's soundtrack, "Files\\ZORODO03.IT", written as code: samples, instruments and score.

A 120 BPM piece in A minor on ten channels plus a control channel, 100 seconds before it loops: a filtered intro that
opens up, a groove with arpeggios and a lead, a high-passed breakdown with a pattern loop, a
build-up with a snare roll, the groove again and an outro whose low-pass closes toward the loop
point.  Channel 10 holds no notes, only the show's own output commands (S02/S03 filter select,
S04/S05 off/on, S08..S0F cutoff presets, S1x/S2x sweeps, S06/S07 echo): other players read
S1x as glissando and S2x as a finetune for the channel's notes, so those commands must never
share a channel with notes.
"""
import math

import itwriter as it
import synth

DRUM_RATE = 22050
C5_HZ = 523.2511  # a single cycle of N frames is on pitch at C-5 with C5 speed = C5_HZ * N

KICK, SNARE, HAT, BASS, PAD1, PAD2, PAD3, ARP, LEAD, FX, CONTROL = range(11)
STEPS = 16  # rows per bar: a row is a sixteenth note

# Instrument numbers.
I_KICK, I_SNARE, I_HAT, I_OPEN_HAT, I_BASS, I_PAD, I_ARP, I_LEAD, I_BELL, I_CRASH = range(1, 11)

# Chords as pad voicings (three notes) and bass roots.
CHORDS = {
    "Am": (("E-4", "A-4", "C-5"), "A-2"),
    "F": (("F-4", "A-4", "C-5"), "F-2"),
    "C": (("E-4", "G-4", "C-5"), "C-3"),
    "G": (("D-4", "G-4", "B-4"), "G-2"),
    "Dm": (("D-4", "F-4", "A-4"), "D-3"),
    "E": (("E-4", "G#4", "B-4"), "E-2"),
    "Fmaj7": (("E-4", "A-4", "C-5"), "F-2"),
    "Em": (("E-4", "G-4", "B-4"), "E-2"),
}
VERSE = ["Am", "F", "C", "G"]
CHORUS = ["Dm", "Am", "F", "E"]
BREAK = ["Fmaj7", "Em", "Dm", "E"]


def n(name):
    return it.note(name)


# ---- samples -------------------------------------------------------------------------------

def single_cycle_sample(name, length, harmonics, bits=8, peak=0.9, **kwargs):
    frames = synth.to_frames(synth.single_cycle(length, harmonics), bits, peak)
    return it.Sample(name, frames, bits=bits, c5speed=int(round(C5_HZ * length)),
                     loop=(0, length), **kwargs)


def pad_wave(length=8192, cycles=(99, 100, 101), harmonics=12):
    """Three detuned saws sharing one loop: each has a whole number of periods in it."""
    terms = []
    for i, c in enumerate(cycles):
        for k in range(1, harmonics + 1):
            terms.append((c * k, (1.0 / k) ** 1.1, 0.7 * i * k))
    return synth.single_cycle(length, terms)


def noise_loop(length=3000):
    # Slightly high-passed so hats and crash stay bright; ping-pong hides the loop seam.
    return synth.highpass(synth.Noise(0x4A7).samples(length), 0.35)


def make_samples():
    pad_length, pad_cycles = 8192, 100
    return [
        it.Sample("kick", synth.to_frames(synth.kick(DRUM_RATE, seconds=0.26), 16),
                  bits=16, c5speed=DRUM_RATE),
        it.Sample("snare", synth.to_frames(synth.snare(16000, seconds=0.2), 8, 0.9),
                  c5speed=16000),
        it.Sample("noise", synth.to_frames(noise_loop(), 8, 0.8), c5speed=44100,
                  loop=(0, 3000), pingpong=True),
        # 16-bit where quantisation noise would be heard: the low end, the pad, the bell.
        single_cycle_sample("bass", 256, synth.saw_harmonics(24, 1.35), bits=16),
        it.Sample("pad", synth.to_frames(pad_wave(pad_length), 16, 0.9), bits=16,
                  c5speed=int(round(C5_HZ * pad_length / pad_cycles)), loop=(0, pad_length)),
        single_cycle_sample("pluck", 64, [(1, 1.0), (2, 0.5), (3, 0.45), (4, 0.2), (5, 0.25),
                                          (7, 0.12), (9, 0.06)]),
        single_cycle_sample("lead", 128, synth.square_harmonics(8, 1.15), peak=0.8,
                            vibrato_speed=10, vibrato_depth=5, vibrato_rate=24),
        single_cycle_sample("bell", 512, [(1, 1.0), (2, 0.3), (3, 0.2), (5, 0.12), (8, 0.08)],
                            bits=16),
    ]


S_KICK, S_SNARE, S_NOISE, S_BASS, S_PAD, S_PLUCK, S_LEAD, S_BELL = range(1, 9)


def make_instruments():
    env = it.Envelope
    return [
        it.Instrument("kick", sample=S_KICK, volume_env=env([(0, 64), (10, 50), (16, 0)])),
        it.Instrument("snare", sample=S_SNARE, random_volume=10),
        it.Instrument("closed hat", sample=S_NOISE, random_volume=25, random_pan=10,
                      volume_env=env([(0, 64), (2, 30), (5, 0)])),
        it.Instrument("open hat", sample=S_NOISE, random_volume=15, random_pan=10,
                      volume_env=env([(0, 56), (4, 40), (18, 0)])),
        # Pluck then a held tone; the tiny pitch drop at the start gives the bass its attack.
        it.Instrument("bass", sample=S_BASS, nna=it.NNA_CUT, fadeout=64,
                      volume_env=env([(0, 64), (3, 52), (14, 38), (30, 34)], sustain=(3, 3)),
                      pitch_env=env([(0, 2), (3, 0)])),
        # Slow swell, held while the key is down, long release; a new chord lets the old one
        # fade under it, and a repeated note fades its twin.
        it.Instrument("pad", sample=S_PAD, nna=it.NNA_FADE, dct=it.DCT_NOTE, dca=it.DCA_FADE,
                      fadeout=16, pitch_pan_separation=6, pitch_pan_centre=n("A-4"),
                      random_volume=8, global_volume=100,
                      volume_env=env([(0, 0), (24, 48), (48, 64), (80, 56)], sustain=(3, 3)),
                      pan_env=env([(0, -8), (96, 8), (192, -8)], loop=(0, 2))),
        it.Instrument("pluck", sample=S_PLUCK, nna=it.NNA_FADE, fadeout=28,
                      pitch_pan_separation=10, pitch_pan_centre=n("C-5"),
                      volume_env=env([(0, 64), (2, 44), (10, 20), (40, 0)])),
        # Nearly monophonic: a new note fades the last one out within a few ticks (a plain cut
        # would click), and rests release just as fast.
        it.Instrument("lead", sample=S_LEAD, nna=it.NNA_FADE, fadeout=128, global_volume=110,
                      volume_env=env([(0, 30), (2, 64), (8, 52), (20, 46)], sustain=(3, 3)),
                      pitch_env=env([(0, -2), (3, 0)])),
        it.Instrument("bell", sample=S_BELL, nna=it.NNA_CONTINUE, fadeout=16,
                      random_pan=16, volume_env=env([(0, 64), (4, 30), (24, 10), (60, 0)])),
        it.Instrument("crash", sample=S_NOISE, nna=it.NNA_CONTINUE,
                      volume_env=env([(0, 64), (6, 44), (60, 14), (150, 0)])),
    ]


# ---- score helpers -------------------------------------------------------------------------

class Section:
    """One 64-row pattern, written bar by bar."""

    def __init__(self, bars=4):
        self.pattern = it.Pattern(bars * STEPS)
        self.bars = bars

    def put(self, bar, step, channel, **cell):
        self.pattern.put(bar * STEPS + step, channel, **cell)

    def row(self, row, channel, **cell):
        self.pattern.put(row, channel, **cell)


def drums(s, style):
    """style: 'sparse' (kick on 1 and 3, hats), 'groove', 'break' (no kick), 'roll'."""
    for bar in range(s.bars):
        last = bar == s.bars - 1
        for step in range(STEPS):
            if style in ("groove", "sparse") and step % (4 if style == "groove" else 8) == 0:
                s.put(bar, step, KICK, note=n("C-5"), instrument=I_KICK, volume=it.vol(64))
            if style == "groove" and step in (4, 12):
                s.put(bar, step, SNARE, note=n("C-5"), instrument=I_SNARE, volume=it.vol(56))
            if style == "groove" and step == 15 and bar % 2 == 1:
                # A ghost note a 32nd late: note delay.
                s.put(bar, step, SNARE, note=n("C-5"), instrument=I_SNARE, volume=it.vol(18),
                      effect=("S", 0xD3))
            if style == "break" and step == 12 and bar % 2 == 1:
                s.put(bar, step, SNARE, note=n("D-5"), instrument=I_SNARE, volume=it.vol(36))
            if step % 2 == 1 or (style != "sparse" and step % 4 == 2):
                loud = step % 4 == 2
                s.put(bar, step, HAT, note=n("C-6") if loud else n("A#5"), instrument=I_HAT,
                      volume=it.vol(40 if loud else 22),
                      effect=None if loud else ("S", 0xC2))  # soft ones cut after two ticks
            if style == "groove" and step == 14 and not last:
                s.put(bar, step, HAT, note=n("C-6"), instrument=I_OPEN_HAT, volume=it.vol(34))
        if style == "groove" and last:
            # A fill into the next section: snare on the last four sixteenths, panned across.
            for i, step in enumerate((12, 13, 14, 15)):
                s.put(bar, step, SNARE, note=n("C-5"), instrument=I_SNARE,
                      volume=it.pan(16 + 10 * i) if i else it.vol(48))


def snare_roll(s):
    """Four bars of a roll that tightens: eighths, sixteenths, then retriggered sixteenths,
    swelling with volume-column slides."""
    for bar in range(s.bars):
        for step in range(STEPS):
            if bar == 0 and step % 4:
                continue
            if bar == 1 and step % 2:
                continue
            cell = dict(note=n("C-5"), instrument=I_SNARE)
            if bar < 2:
                cell["volume"] = it.vol(16 + bar * 12 + step)
            else:
                cell["volume"] = it.vc_slide_up(2)
                cell["effect"] = ("Q", 0x03 if bar == 3 else 0x06)
            s.put(bar, step, SNARE, **cell)
        s.put(bar, 0, KICK, note=n("C-5"), instrument=I_KICK, volume=it.vol(60))
        if bar >= 2:
            s.put(bar, 8, KICK, note=n("C-5"), instrument=I_KICK, volume=it.vol(56))


def bass_line(s, chords, style="groove"):
    pattern = {"groove": [(0, 0), (3, 0), (6, 12), (8, 0), (11, 0), (14, 12)],
               "half": [(0, 0), (8, 0), (14, 7)],
               "pulse": [(0, 0), (4, 0), (8, 0), (12, 0)]}[style]
    for bar, chord in enumerate(chords):
        root = n(CHORDS[chord][1])
        next_root = n(CHORDS[chords[(bar + 1) % len(chords)]][1])
        for step, offset in pattern:
            s.put(bar, step, BASS, note=root + offset, instrument=I_BASS, volume=it.vol(60))
        if style == "groove" and bar % 2 == 1:
            # Slide from the octave into the next root with the volume-column portamento.
            s.put(bar, 15, BASS, note=next_root, volume=it.vc_porta(6))
        if style == "half":
            s.put(bar, 6, BASS, note=it.NOTE_OFF)


def pad_chords(s, chords, volume=40):
    for bar, chord in enumerate(chords):
        for channel, name in zip((PAD1, PAD2, PAD3), CHORDS[chord][0]):
            s.put(bar, 0, channel, note=n(name), instrument=I_PAD, volume=it.vol(volume))


def pad_swell(s, bar, start, end, ticks_per_row=6):
    """Move the pad's volume from start to end over one bar with volume-column slides of 1 per
    tick, spread evenly over the bar's rows (a slide row moves ticks_per_row - 1)."""
    per_row = ticks_per_row - 1
    rows = min(STEPS - 1, -(-abs(end - start) // per_row))
    cmd = it.vc_slide_up(1) if end > start else it.vc_slide_down(1)
    for i in range(rows):
        step = 1 + i * (STEPS - 1) // rows
        for channel in (PAD1, PAD2, PAD3):
            s.put(bar, step, channel, volume=cmd)


ARP_SHAPES = {
    "up": [0, 1, 2, 3, 1, 2, 3, 4],
    "wave": [0, 2, 1, 3, 2, 4, 3, 1],
}


def arpeggio(s, chords, shape="up", volume=34, octave_up=True, fade_to=None):
    order = ARP_SHAPES[shape]
    for bar, chord in enumerate(chords):
        if fade_to is not None:
            volume = volume + (fade_to - volume) // (len(chords) - bar)
        tones = [n(x) + (12 if octave_up else 0) for x in CHORDS[chord][0]]
        tones = tones + [tones[0] + 12, tones[1] + 12]
        for step in range(STEPS):
            tone = tones[order[step % len(order)]]
            accent = step % 4 == 0
            s.put(bar, step, ARP, note=tone, instrument=I_ARP,
                  volume=it.vol(volume + (8 if accent else 0)))


def parse_melody(text):
    """Bar-separated ("|") notes "NOTE:LEN[flags]" or rests ".:LEN"; flags: ~ vibrato on the
    held part, / glide into the note (tone portamento), > fade out while held, jXY a chip
    arpeggio (J) adding X and Y semitones (hex digits)."""
    bars = []
    for bar_text in text.split("|"):
        events, step = [], 0
        for token in bar_text.split():
            name, rest = token.split(":")
            digits = len(rest) - len(rest.lstrip("0123456789"))
            length, flags = int(rest[:digits]), rest[digits:]
            events.append((step, name, length, flags))
            step += length
        if step != STEPS:
            raise ValueError("melody bar %r has %d steps" % (bar_text, step))
        bars.append(events)
    return bars


def lead_melody(s, text, volume=44):
    for bar, events in enumerate(parse_melody(text)):
        for step, name, length, flags in events:
            if name == ".":
                s.put(bar, step, LEAD, note=it.NOTE_OFF)
                continue
            cell = dict(note=n(name), volume=it.vol(volume))
            if "/" in flags:
                cell["effect"] = ("G", 0x20)
            else:
                cell["instrument"] = I_LEAD
            arpeggio_param = int(flags[flags.index("j") + 1:][:2], 16) if "j" in flags else None
            if arpeggio_param is not None:
                cell["effect"] = ("J", arpeggio_param)
            s.put(bar, step, LEAD, **cell)
            for k in range(1, length):
                if arpeggio_param is not None:
                    s.put(bar, step + k, LEAD, effect=("J", 0))  # J00: the same arpeggio
                elif "~" in flags and k >= 2:
                    s.put(bar, step + k, LEAD, effect=("H", 0x46 if k == 2 else 0))
                elif ">" in flags and k >= length // 2:
                    s.put(bar, step + k, LEAD, effect=("D", 0x03))
                elif "/" in flags and k < 3:
                    s.put(bar, step + k, LEAD, effect=("G", 0))


def bells(s, positions, volume=26):
    """Terminal blips: (bar, step, note) on the FX channel."""
    for bar, step, name in positions:
        s.put(bar, step, FX, note=n(name), instrument=I_BELL, volume=it.vol(volume))


def crash(s, bar=0, step=0, volume=40):
    s.put(bar, step, FX, note=n("C-5"), instrument=I_CRASH, volume=it.vol(volume))


# The show's own output commands, on the control channel.
def fx(s, row, param):
    s.row(row, CONTROL, effect=("S", param))


def fx_sweep(s, first_row, rows, param, every=1):
    """Repeat a sweep command on every (or every second, ...) row: a sweep runs only on the
    rows that carry it, x/48 octave per tick after the row's first tick."""
    for r in range(first_row, first_row + rows, every):
        fx(s, r, param)


LOWPASS, HIGHPASS = 0x02, 0x03
FILTER_OFF, FILTER_ON = 0x04, 0x05
ECHO_OFF, ECHO_ON = 0x06, 0x07
PRESET_300HZ, PRESET_1K, PRESET_5K = 0x0B, 0x0C, 0x0D  # S08..S0F: 10 Hz .. 44.1 kHz


def sweep_down(x):
    return 0x10 | x


def sweep_up(x):
    return 0x20 | x


# ---- sections ------------------------------------------------------------------------------

def intro_a():
    """Pad alone behind a low-pass that starts at 300 Hz and opens; terminal blips."""
    s = Section()
    fx(s, 0, LOWPASS)
    fx(s, 1, PRESET_300HZ)
    fx(s, 2, FILTER_ON)
    fx(s, 3, ECHO_ON)
    fx_sweep(s, 8, 56, sweep_up(1), every=2)
    pad_chords(s, VERSE, volume=44)
    for bar in range(4):
        s.put(bar, 0, BASS, note=n(CHORDS[VERSE[bar]][1]), instrument=I_BASS, volume=it.vol(40))
        s.put(bar, 10, BASS, note=it.NOTE_OFF)
    blips = [(0, 6, "E-6"), (0, 7, "A-6"), (1, 3, "C-7"), (1, 11, "E-6"), (2, 2, "G-6"),
             (2, 5, "C-7"), (2, 6, "E-7"), (3, 9, "D-7"), (3, 13, "B-6")]
    bells(s, blips)
    return s


def intro_b():
    """Hats and a half-time bass come in; the filter finishes opening and switches off."""
    s = Section()
    fx_sweep(s, 0, 48, sweep_up(1), every=2)
    fx(s, 48, FILTER_OFF)
    drums(s, "sparse")
    bass_line(s, VERSE, "half")
    pad_chords(s, VERSE, volume=40)
    arpeggio(s, VERSE[2:], shape="up", volume=16)  # only the last two bars, faint
    bells(s, [(0, 4, "A-6"), (1, 8, "C-7"), (1, 9, "E-7")], volume=20)
    # Pad swells into the groove over the last bar.
    pad_swell(s, 3, 40, 56)
    return s


def groove_a():
    """Full drums, bass, pad and the pluck arpeggio with echo."""
    s = Section()
    crash(s)
    fx(s, 0, ECHO_ON)
    drums(s, "groove")
    bass_line(s, VERSE)
    pad_chords(s, VERSE, volume=34)
    arpeggio(s, VERSE, shape="up", volume=28)
    return s


VERSE_MELODY = ("E-5:6~ D-5:2 C-5:4 B-4:2 C-5:2 | A-4:8~ C-5:4 F-5:4 | "
                "E-5:6 G-5:2/ E-5:4 D-5:2 C-5:2 | D-5:12~ B-4:4")
CHORUS_MELODY = ("F-5:4 E-5:2 D-5:2 A-5:8~ | E-5:6 C-5:2 E-5:4 A-5:4 | "
                 "C-6:8~ A-5:4 F-5:4 | G#5:6 B-5:2/ G#5:4 E-5:4>")
# Arpeggios of the bar's chord from the held note: Dm from D, Am from E, E from B.
CHORUS_MELODY_2 = ("D-6:4j37 A-5:4 F-5:4 D-5:4 | E-5:4j58 A-5:4 C-6:4 E-6:4/ | "
                   "F-6:8~ E-6:4 C-6:4 | B-5:8j59 .:2 G#5:6>")


def groove_b():
    """The verse with the lead."""
    s = groove_a()
    lead_melody(s, VERSE_MELODY)
    return s


def chorus_a():
    s = Section()
    crash(s)
    drums(s, "groove")
    bass_line(s, CHORUS)
    pad_chords(s, CHORUS, volume=36)
    arpeggio(s, CHORUS, shape="wave", volume=26)
    lead_melody(s, CHORUS_MELODY, volume=46)
    return s


def chorus_b():
    s = Section()
    drums(s, "groove")
    bass_line(s, CHORUS)
    pad_chords(s, CHORUS, volume=36)
    arpeggio(s, CHORUS, shape="up", volume=26)
    lead_melody(s, CHORUS_MELODY_2, volume=44)
    # Echo off going into the breakdown, so the high-pass starts dry.
    fx(s, 63, ECHO_OFF)
    return s


def breakdown():
    """No kick; a high-pass starting at 1 kHz sweeps down until it is switched off.  The first
    two bars play twice (pattern loop); the last row is held (row delay) before the build."""
    s = Section()
    fx(s, 0, HIGHPASS)
    fx(s, 1, PRESET_1K)
    fx(s, 2, FILTER_ON)
    fx(s, 3, ECHO_ON)
    fx_sweep(s, 32, 24, sweep_down(2))
    fx(s, 60, FILTER_OFF)
    drums(s, "break")
    pad_chords(s, BREAK, volume=42)
    arpeggio(s, BREAK, shape="wave", volume=30, octave_up=False)
    bells(s, [(0, 0, "E-6"), (1, 8, "B-6"), (2, 4, "A-6"), (3, 0, "G#6")], volume=24)
    for bar, chord in enumerate(BREAK):
        s.put(bar, 0, BASS, note=n(CHORDS[chord][1]), instrument=I_BASS, volume=it.vol(44))
    s.put(0, 0, LEAD, effect=("S", 0xB0))   # pattern loop start (lead channel's effect column)
    s.put(1, 15, LEAD, effect=("S", 0xB1))  # play bars 1-2 twice
    s.put(3, 15, LEAD, effect=("S", 0xE3))  # hold the last row for three more rows
    return s


def build():
    """Snare roll; the low-pass closes to 300 Hz over the first three bars, then is switched off
    on the downbeat of the next section."""
    s = Section()
    fx(s, 0, LOWPASS)
    fx(s, 1, PRESET_5K)
    fx(s, 2, FILTER_ON)
    fx_sweep(s, 4, 40, sweep_down(1))
    fx_sweep(s, 48, 15, sweep_up(3))
    fx(s, 63, FILTER_OFF)
    snare_roll(s)
    bass_line(s, ["Dm", "Dm", "E", "E"], "pulse")
    pad_chords(s, ["Dm", "Dm", "E", "E"], volume=30)
    # The lead rises into the drop with a pitch slide up (volume column), then a long note.
    s.put(2, 0, LEAD, note=n("E-5"), instrument=I_LEAD, volume=it.vol(36))
    for row in range(40, 50):  # ten rows of a quarter semitone per tick: an octave
        s.row(row, LEAD, volume=it.vc_pitch_up(1))
    for row in range(50, 64):
        s.row(row, LEAD, volume=it.vc_vibrato(4) if row < 58 else it.vc_slide_down(2))
    return s


def outro():
    """The groove thins out; the low-pass closes from 5 kHz to about 100 Hz toward the loop."""
    s = Section()
    fx(s, 0, LOWPASS)
    fx(s, 1, PRESET_5K)
    fx(s, 2, FILTER_ON)
    fx_sweep(s, 8, 52, sweep_down(1))
    fx(s, 63, FILTER_OFF)
    drums(s, "sparse")
    bass_line(s, VERSE, "half")
    pad_chords(s, VERSE, volume=40)
    arpeggio(s, VERSE, shape="up", volume=28, fade_to=6)
    pad_swell(s, 3, 40, 0)
    s.put(3, 12, BASS, note=it.NOTE_OFF)
    return s


SECTIONS = [intro_a, intro_b, groove_a, groove_b, chorus_a, chorus_b, breakdown, build, outro]
ORDER = ["intro_a", "intro_b", "groove_a", "groove_b", "chorus_a", "chorus_b", "breakdown",
         "build", "groove_b", "chorus_a", "chorus_b", "outro"]

# Kick and bass in the middle, the pad spread by channel, hats and arp off-centre.
CHANNEL_PAN = [32, 30, 40, 32, 18, 32, 46, 24, 36, 32, 32]
CHANNEL_VOLUME = [64, 58, 52, 50, 44, 44, 44, 52, 56, 48, 64]


def make_song():
    patterns = [f().pattern for f in SECTIONS]
    names = [f.__name__ for f in SECTIONS]
    return it.Module(
        name="Zelk: blobs at dusk",
        samples=make_samples(),
        instruments=make_instruments(),
        patterns=patterns,
        orders=[names.index(x) for x in ORDER],
        speed=6,
        tempo=120,
        global_volume=128,
        mix_volume=48,
        channel_pan=CHANNEL_PAN + [32] * (64 - len(CHANNEL_PAN)),
        channel_volume=CHANNEL_VOLUME + [64] * (64 - len(CHANNEL_VOLUME)),
        message="Zelk soundtrack\nwritten as code by tools/assets/soundtrack.py",
    )


def make_module():
    return it.write_module(make_song())
