"""The teletype's key-click beep: raw signed 8-bit mono PCM at 22050 Hz.

A short tone with a little second harmonic and a fast exponential decay, with raised-cosine fades
at both ends so the sample starts and ends at zero (no click of its own).
"""
import math

RATE = 22050
DURATION_S = 0.080
TONE_HZ = 1320.0
ATTACK_S = 0.003
RELEASE_S = 0.012
PEAK = 110  # of 127, after normalising: loud at the teletype's volume 10/256, no clipping


def make_beep():
    count = int(RATE * DURATION_S)
    attack = int(RATE * ATTACK_S)
    release = int(RATE * RELEASE_S)
    wave = []
    for i in range(count):
        t = i / RATE
        tone = math.sin(2 * math.pi * TONE_HZ * t) + 0.25 * math.sin(2 * math.pi * 2 * TONE_HZ * t)
        env = math.exp(-t * 28.0)
        if i < attack:
            env *= 0.5 - 0.5 * math.cos(math.pi * i / attack)
        if i >= count - release:
            env *= 0.5 - 0.5 * math.cos(math.pi * (count - 1 - i) / release)
        wave.append(tone * env)
    scale = PEAK / max(abs(x) for x in wave)
    return bytes(int(round(x * scale)) & 0xFF for x in wave)
