#!/usr/bin/env python3
"""Writes resources/engine/EchoBussImpulse.cpp: the 1,024-tap tone impulse of the ECHOBUSS module,
single precision, sampled at 44.1 kHz.

Usage: python3 tools/generate_echobuss_impulse.py [output file]
(default: resources/engine/EchoBussImpulse.cpp beside this folder). Deterministic: rerunning it
rewrites the same file.

Design
------
The impulse is a strong low cut with a lift towards the highs: a dominant first tap, a short
positive decay, then a longer negative lobe that takes almost all of the low end away again.

1. Taps 0..8 are the recorded ones (LEADING_TAPS below) and are kept exactly.
2. Taps 1..8 follow a fast decay on a small negative offset, A r^n - C, to within 1e-6. A, r and C
   are fitted here by least squares (golden-section search over r, A and C solved linearly for each
   r); only the fast part A r^n is continued past tap 8, where the low-cut lobe of step 3 takes
   the place of the offset.
3. The low cut is a negative lobe K g(n), g(n) = (1 - exp(-m / ONSET_TAPS)) exp(-m / DECAY_TAPS) with
   m = n - 8: it rises from zero after the last recorded tap and decays with a time constant of
   DECAY_TAPS samples (about 0.9 ms). Its sum is what takes the low end away: the whole impulse sums
   to TARGET_SUM (-26.8 dB at DC), 20 Hz lies about 14 dB and 50 Hz about 7 dB below the top octave
   (near +1 dB, the level of the first tap), and the response rises steadily up to 250 Hz.
4. Tail n = 9..1023: (A r^n - K g(n)) x fade(n), fade a raised-cosine over the last FADE_TAPS taps that
   reaches exactly zero at the last tap; the lobe is negative there, so the last tap is -0.0.
5. K is solved so that the sum of the single-precision taps (added in double precision) equals
   TARGET_SUM: once linearly, then by secant steps on the rounded taps.

The recorded taps fix the shape above the low cut: a first tap of 1.158 followed by positive taps
1..8 alone puts 0.5 to 2 kHz 1.4 to 2 dB above the top octave, and a tail that starts at tap 9 can
only flatten that by ringing, so the lobe is kept smooth and the lift towards the highs holds
against the low end: the octaves from 2 to 16 kHz average about 6 dB above those from 31.5 to
125 Hz. A longer lobe weakens the cut, a shorter one raises the bump near 500 Hz (+4.5 dB here).
"""

import math

from tablegen import float_literal, output_path, to_float32, write_source

LENGTH = 1024
TARGET_SUM = 0.0457
LEADING_TAPS = [1.1582284, 0.07051544, 0.055102266, 0.042912234, 0.03327157, 0.02564734,
                0.019618023, 0.014850235, 0.011080257]
ONSET_TAPS = 3.0
DECAY_TAPS = 40.0
FADE_TAPS = 128


def fit_leading_decay():
    """Least-squares fit of A r^n - C to taps 1..8; returns (A, r)."""
    ns = range(1, len(LEADING_TAPS))
    ys = [LEADING_TAPS[n] for n in ns]

    def solve(r):
        # Columns r^n and -1; normal equations of the two linear unknowns.
        a = [r ** n for n in ns]
        saa = sum(x * x for x in a)
        sab = -sum(a)
        sbb = float(len(a))
        ya = sum(x * y for x, y in zip(a, ys))
        yb = -sum(ys)
        det = saa * sbb - sab * sab
        amp = (ya * sbb - yb * sab) / det
        offset = (saa * yb - sab * ya) / det
        error = sum((amp * x - offset - y) ** 2 for x, y in zip(a, ys))
        return error, amp

    lo, hi = 0.5, 0.99
    golden = (math.sqrt(5.0) - 1.0) / 2.0
    x1, x2 = hi - golden * (hi - lo), lo + golden * (hi - lo)
    for _ in range(200):
        if solve(x1)[0] < solve(x2)[0]:
            hi, x2 = x2, x1
            x1 = hi - golden * (hi - lo)
        else:
            lo, x1 = x1, x2
            x2 = lo + golden * (hi - lo)
    r = 0.5 * (lo + hi)
    return solve(r)[1], r


def fade(n):
    start = LENGTH - FADE_TAPS
    if n < start:
        return 1.0
    return 0.5 * (1.0 + math.cos(math.pi * (n - start) / (FADE_TAPS - 1)))


def build(amp, r, k):
    last = len(LEADING_TAPS) - 1
    taps = [to_float32(x) for x in LEADING_TAPS]
    for n in range(len(LEADING_TAPS), LENGTH):
        m = n - last
        lobe = (1.0 - math.exp(-m / ONSET_TAPS)) * math.exp(-m / DECAY_TAPS)
        taps.append(to_float32((amp * r ** n - k * lobe) * fade(n)))
    return taps


def design():
    amp, r = fit_leading_decay()
    # The sum is linear in K but for the rounding to single precision.
    s0, s1 = sum(build(amp, r, 0.0)), sum(build(amp, r, 1.0))
    k = (s0 - TARGET_SUM) / (s0 - s1)
    for _ in range(4):
        err = sum(build(amp, r, k)) - TARGET_SUM
        k += err / (s0 - s1)
    return build(amp, r, k)


def main():
    out = output_path('EchoBussImpulse.cpp')
    taps = design()
    assert len(taps) == LENGTH and taps[-1] == 0.0 and math.copysign(1.0, taps[-1]) < 0
    lines = ['const float echoBussImpulse[echoBussImpulseLength] = {']
    for i in range(0, LENGTH, 6):
        lines.append('    ' + ', '.join(float_literal(x) for x in taps[i:i + 6]) + ',')
    lines.append('};')
    write_source(out, 'generate_echobuss_impulse.py', 'modules/echobuss/EchoBussImpulse.h', lines)


if __name__ == '__main__':
    main()
