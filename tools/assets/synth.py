"""Small deterministic synthesis helpers for the modules' samples (standard library only).

Waves are lists of floats around 0; to_frames scales them to signed 8- or 16-bit frames.  Noise
comes from a fixed linear congruential generator, so every run gives the same samples.
"""
import math

TAU = 2 * math.pi


class Noise:
    """White noise in -1..1 from a 32-bit LCG with a fixed seed."""

    def __init__(self, seed):
        self.state = seed & 0xFFFFFFFF

    def next(self):
        self.state = (self.state * 1664525 + 1013904223) & 0xFFFFFFFF
        return (self.state >> 8) / float(1 << 23) - 1.0

    def samples(self, count):
        return [self.next() for _ in range(count)]


def single_cycle(length, harmonics):
    """One loopable period of `length` frames from (harmonic number, amplitude[, phase]) terms."""
    wave = [0.0] * length
    for term in harmonics:
        k, amp = term[0], term[1]
        phase = term[2] if len(term) > 2 else 0.0
        for i in range(length):
            wave[i] += amp * math.sin(TAU * k * i / length + phase)
    return wave


def saw_harmonics(count, rolloff=1.0):
    return [(k, (1.0 / k) ** rolloff) for k in range(1, count + 1)]


def square_harmonics(count, rolloff=1.0):
    return [(k, (1.0 / k) ** rolloff) for k in range(1, count + 1, 2)]


def lowpass(wave, alpha):
    """One-pole low-pass; alpha in 0..1 is the share of the new input per frame."""
    out, y = [], 0.0
    for x in wave:
        y += alpha * (x - y)
        out.append(y)
    return out


def highpass(wave, alpha):
    out, low = [], 0.0
    for x in wave:
        low += alpha * (x - low)
        out.append(x - low)
    return out


def fade_edges(wave, fade_in, fade_out):
    n = len(wave)
    out = list(wave)
    for i in range(min(fade_in, n)):
        out[i] *= i / fade_in
    for i in range(min(fade_out, n)):
        out[n - 1 - i] *= i / fade_out
    return out


def to_frames(wave, bits, peak=0.95):
    """Signed integer frames, normalised so the loudest frame reaches `peak` of full scale."""
    top = (1 << (bits - 1)) - 1
    loudest = max(abs(x) for x in wave) or 1.0
    scale = peak * top / loudest
    return [max(-top - 1, min(top, int(round(x * scale)))) for x in wave]


def kick(rate, seconds=0.28, start_hz=150.0, end_hz=45.0, click=0.3, seed=1):
    n = int(rate * seconds)
    noise = Noise(seed)
    out, phase = [], 0.0
    for i in range(n):
        t = i / rate
        f = end_hz + (start_hz - end_hz) * math.exp(-t * 30.0)
        phase += TAU * f / rate
        body = math.sin(phase) * math.exp(-t * 9.0)
        snap = noise.next() * click * math.exp(-t * 400.0)
        out.append(math.tanh(1.6 * body) + snap)
    return fade_edges(out, 4, 64)


def snare(rate, seconds=0.22, tone_hz=190.0, seed=2):
    n = int(rate * seconds)
    hiss = highpass(Noise(seed).samples(n), 0.25)
    out = []
    for i in range(n):
        t = i / rate
        tone = math.sin(TAU * tone_hz * t) * math.exp(-t * 30.0) * 0.7
        out.append(tone + hiss[i] * math.exp(-t * 16.0))
    return fade_edges(out, 3, 64)


def hat(rate, seconds=0.06, seed=3, decay=70.0):
    n = int(rate * seconds)
    hiss = highpass(highpass(Noise(seed).samples(n), 0.6), 0.6)
    return fade_edges([hiss[i] * math.exp(-i / rate * decay) for i in range(n)], 2, 32)
