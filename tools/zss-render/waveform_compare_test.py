#!/usr/bin/python3
"""The waveform comparator's own rule on made-up renders: what must pass and what must fail."""
import os
import sys
import unittest

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import waveform_compare as wc  # noqa: E402

RATE = wc.RATE


def tone(freq, seconds=1.0, delay=0, gain=0.5):
    """Bursts of a sine with a little noise (so that no shift of whole periods matches it again),
    on and off every 125 ms (so that the envelope has a shape); `delay` frames later."""
    t = np.arange(int(seconds * RATE))
    burst = (t // (RATE // 8)) % 2 == 0
    noise = np.random.RandomState(3).uniform(-1, 1, len(t))
    x = gain * (np.sin(2 * np.pi * freq * t / RATE) + 0.5 * noise) * burst
    x = np.concatenate([np.zeros(delay), x])[:len(t)]
    return np.vstack([x, 0.5 * x])


class CompareTest(unittest.TestCase):
    def test_cases(self):
        base = tone(440)
        silence = np.zeros_like(base)
        cases = [
            ("the same render", base, base, True),
            ("another gain", base, 0.3 * base, True),
            ("2 ms later", base, tone(440, delay=88), True),
            ("5 ms later, past the lags searched", base, tone(440, delay=220), False),
            ("0.3 % sharp, as the loop fault was", base, tone(440 * 1.003), False),
            ("both silent", silence, silence, True),
            ("one silent", base, silence, False),
            ("one side silent in both", np.vstack([base[0], 0 * base[0]]), np.vstack([base[0], 0 * base[0]]), True),
            ("a side swapped for silence", base, np.vstack([base[0], 0 * base[0]]), False),
            ("noise", base, np.random.RandomState(1).uniform(-0.5, 0.5, base.shape), False),
        ]
        for name, ours, peer, passed in cases:
            with self.subTest(name):
                self.assertEqual(wc.compare_sides(ours, peer)["passed"], passed, wc.compare_sides(ours, peer))

    def test_lag_sign(self):
        # The peer's render later than ours is a positive lag.
        self.assertEqual(wc.compare_sides(tone(440), tone(440, delay=40))["lags"][0], 40)

    def test_fundamental(self):
        for freq in (109.9751, 250.0008, 522.6875):
            with self.subTest(freq):
                t = np.arange(3 * RATE)
                square = np.sign(np.sin(2 * np.pi * freq * t / RATE))
                self.assertAlmostEqual(wc.fundamental(square, RATE) / freq, 1.0, delta=wc.PITCH_TOLERANCE / 20)


if __name__ == "__main__":
    unittest.main()
