#!/usr/bin/env python3
"""Writes resources/engine/CassetteResponseTable.cpp: CASSETTE's frequency grid and its 132 tape
responses (gains in dB on that grid), declared in modules/cassette/CassetteResponseTable.h.

Usage: python3 tools/generate_cassette_response.py [output file]
       (default: resources/engine/CassetteResponseTable.cpp beside this script's repository)

Grid: 128 frequencies 20 x 1000^(k / 127), k = 0..127, rounded to two decimals (20 Hz .. 20 kHz).

Table order: tape type I, II, IV (outermost), quality 0..3 (cheap, value, standard, master), age step
0..10 (innermost, age = step / 10). Every value is rounded to two decimals.

Model of one response (f in Hz, age a in 0..1), a sum of dB terms:
  * Low end: the response runs from `bass` dB at 20 Hz to the midrange `level` dB at 200 Hz (a
    smoothstep in log frequency), plus a head bump of `bump` dB at `bumpHz`, a raised cosine in log
    frequency 1.5 octaves wide on either side (zero at 20 Hz). A cheap metal tape loses bass below
    the bump; the level is the tape's midrange sensitivity against the deck's calibration.
  * Bias and EQ tilt: `treble` dB, a smoothstep in log frequency from 2 kHz (0) to 14 kHz (1). Chrome
    and metal tapes played with the deck's bias and 70 us EQ come out bright; ferric barely so.
  * Treble roll-off of the new tape: -10 log10(1 + (f / fc0)^(2 n0)) - G0 (f / 10 kHz)^2, a
    Butterworth-shaped corner (lower and gentler for lower qualities) and the losses that grow with
    the square of frequency (gap, spacing, self-demagnetisation).
  * Wear: a x [-10 log10(1 + (f / fw)^(2 nw)) - Gw (f / 10 kHz)^2], one loss shape per tape type that
    grows in proportion to age. It is at most 0 dB everywhere, so no value (above 8 kHz or anywhere
    else) rises from one age step to the next, and since it is the same for every quality of a type,
    age starts to matter (by more than 0.5 dB) at the same frequency for all four qualities: about
    1.2 kHz for type I, 2.5 kHz for type II and 3.5 kHz for type IV.

Reference points. These table values are fixed by design (grid points 0, 60, 120 and 127 are
20 Hz, 522.82 Hz, 13667.08 Hz and 20 kHz):
    type I cheap age 0:      0.0, -0.67, -24.13, -34.73
    type I cheap age 1:      0.0, -0.81, -52.5, -89.44
    type II master age 0:    0.0, +0.28, +3.57, -18.2
    type IV cheap age 0:    -2.5, -1.97, +1.9, -19.37
    type IV master age 0.5:  0.0, +0.75, -4.66, -35.82
At 20 Hz every term but the low end is (within 0.001 dB) zero, so those values are the `bass`
parameters. The others are met by solving the parameters marked SOLVED below with Newton's method
from their design values:
    type I:  level, fc0, G0 of the cheap tape and the type's wear fw, nw, Gw (the six values at
             522.82 Hz, 13667.08 Hz and 20 kHz for age 0 and age 1);
    type II: level, treble, n0 of the master tape (its three values); the wear's Gw so that the wear
             is 0.5 dB at 2.5 kHz;
    type IV: level, treble, n0 of the cheap tape; level of the master tape with the wear fw, nw, Gw
             (its three values at age 0.5, and a wear of 0.5 dB at 3.5 kHz).
The value and standard type IV tapes lie between cheap and master: each parameter is interpolated
linearly in the quality index (fc0 geometrically). The other qualities are designed values.

Everything is plain Python 3 arithmetic and deterministic: rerunning writes the same file.
"""

import math
import sys

from tablegen import output_path, write_source

GRID_SIZE = 128
AGE_STEPS = 11
TYPES = ("I", "II", "IV")
QUALITIES = ("cheap", "value", "standard", "master")

GRID = [round(20.0 * 1000.0 ** (k / 127.0), 2) for k in range(GRID_SIZE)]

ANCHOR_HZ = (GRID[60], GRID[120], GRID[127])

# (type, quality, age): the values at grid points 0, 60, 120 and 127.
REFERENCE_POINTS = {
    ("I", 0, 0.0): (0.0, -0.67, -24.13, -34.73),
    ("I", 0, 1.0): (0.0, -0.81, -52.5, -89.44),
    ("II", 3, 0.0): (0.0, 0.28, 3.57, -18.2),
    ("IV", 0, 0.0): (-2.5, -1.97, 1.9, -19.37),
    ("IV", 3, 0.5): (0.0, 0.75, -4.66, -35.82),
}

# Head bump per type: (dB, Hz). Wear per type: corner fw (Hz), order nw, f^2 loss Gw (dB at 10 kHz).
BUMP = {"I": (1.0, 65.0), "II": (1.0, 70.0), "IV": (1.0, 75.0)}
WEAR = {
    "I": dict(fw=5400.0, nw=0.8, Gw=11.0),    # SOLVED (all three)
    "II": dict(fw=5500.0, nw=1.5, Gw=1.8),    # Gw SOLVED
    "IV": dict(fw=11000.0, nw=5.6, Gw=4.0),   # SOLVED (all three)
}

# New tape per type and quality: bass and level (dB), treble tilt (dB), corner fc0 (Hz), order n0, G0.
TAPE = {
    ("I", 0): dict(bass=0.0, level=-0.65, treble=0.0, fc0=4300.0, n0=2.0, G0=1.9),    # level, fc0, G0 SOLVED
    ("I", 1): dict(bass=0.0, level=-0.45, treble=0.5, fc0=5500.0, n0=2.5, G0=1.3),
    ("I", 2): dict(bass=0.0, level=-0.25, treble=1.0, fc0=7500.0, n0=3.0, G0=0.8),
    ("I", 3): dict(bass=0.0, level=0.0, treble=1.5, fc0=10500.0, n0=4.0, G0=0.5),
    ("II", 0): dict(bass=0.0, level=-0.3, treble=1.5, fc0=10000.0, n0=4.0, G0=1.2),
    ("II", 1): dict(bass=0.0, level=-0.1, treble=2.5, fc0=12000.0, n0=5.5, G0=0.8),
    ("II", 2): dict(bass=0.0, level=0.1, treble=3.5, fc0=13500.0, n0=7.0, G0=0.5),
    ("II", 3): dict(bass=0.0, level=0.3, treble=4.5, fc0=15000.0, n0=9.0, G0=0.3),   # level, treble, n0 SOLVED
    ("IV", 0): dict(bass=-2.5, level=-2.0, treble=7.0, fc0=14000.0, n0=7.0, G0=0.5),  # level, treble, n0 SOLVED
    ("IV", 3): dict(bass=0.0, level=0.75, treble=4.0, fc0=16000.0, n0=9.0, G0=0.2),   # level SOLVED
}

WEAR_ONSET = {"II": (2500.0, 0.5), "IV": (3500.0, 0.5)}


def smoothstep_log(f, f1, f2):
    s = min(1.0, max(0.0, math.log(f / f1) / math.log(f2 / f1)))
    return s * s * (3.0 - 2.0 * s)


def head_bump(f, db, hz):
    d = math.log2(f / hz) / 1.5
    return db * 0.5 * (1.0 + math.cos(math.pi * d)) if abs(d) < 1.0 else 0.0


def corner_loss(f, fc, order, square_db):
    return 10.0 * math.log10(1.0 + (f / fc) ** (2.0 * order)) + square_db * (f / 10000.0) ** 2


def wear_loss(f, tape_type):
    w = WEAR[tape_type]
    return corner_loss(f, w["fw"], w["nw"], w["Gw"])


def response_db(f, tape_type, quality, age):
    t = TAPE[(tape_type, quality)]
    v = t["bass"] + (t["level"] - t["bass"]) * smoothstep_log(f, 20.0, 200.0)
    v += head_bump(f, *BUMP[tape_type])
    v += t["treble"] * smoothstep_log(f, 2000.0, 14000.0)
    v -= corner_loss(f, t["fc0"], t["n0"], t["G0"])
    return v - age * wear_loss(f, tape_type)


def solve(unknowns, residuals):
    """Newton's method with step halving. unknowns: list of (dict, key); every key but "level" and
    "treble" is solved in the log domain so that corners, orders and losses stay positive."""
    def in_log(key):
        return key not in ("level", "treble")

    def read():
        return [math.log(d[k]) if in_log(k) else d[k] for d, k in unknowns]

    def write(x):
        for (d, k), v in zip(unknowns, x):
            d[k] = math.exp(v) if in_log(k) else v

    def norm(r):
        return math.sqrt(sum(v * v for v in r))

    x = read()
    r = residuals()
    for _ in range(100):
        if norm(r) < 1e-11:
            return
        jacobian = []
        for j in range(len(x)):
            probe = x[:]
            probe[j] += 1e-7
            write(probe)
            jacobian.append([(a - b) / 1e-7 for a, b in zip(residuals(), r)])
        n = len(x)
        rows = [[jacobian[j][i] for j in range(n)] + [-r[i]] for i in range(n)]
        for c in range(n):
            pivot = max(range(c, n), key=lambda i: abs(rows[i][c]))
            rows[c], rows[pivot] = rows[pivot], rows[c]
            for i in range(n):
                if i != c:
                    m = rows[i][c] / rows[c][c]
                    rows[i] = [a - m * b for a, b in zip(rows[i], rows[c])]
        dx = [rows[i][n] / rows[i][i] for i in range(n)]
        scale = 1.0
        while True:
            candidate = [a + scale * b for a, b in zip(x, dx)]
            write(candidate)
            try:
                rc = residuals()
            except (OverflowError, ValueError, ZeroDivisionError):
                rc = None
            if rc is not None and norm(rc) < norm(r):
                x, r = candidate, rc
                break
            scale *= 0.5
            if scale < 1e-6:
                raise RuntimeError("calibration did not converge")
    raise RuntimeError("calibration did not converge")


def reference_residuals(*keys):
    def residuals():
        out = []
        for tape_type, quality, age in keys:
            targets = REFERENCE_POINTS[(tape_type, quality, age)][1:]
            for f, target in zip(ANCHOR_HZ, targets):
                out.append(response_db(f, tape_type, quality, age) - target)
        return out
    return residuals


def wear_onset_residual(tape_type):
    hz, db = WEAR_ONSET[tape_type]
    return lambda: [wear_loss(hz, tape_type) - db]


def calibrate():
    cheap_i, master_ii = TAPE[("I", 0)], TAPE[("II", 3)]
    cheap_iv, master_iv = TAPE[("IV", 0)], TAPE[("IV", 3)]
    wear_i, wear_ii, wear_iv = WEAR["I"], WEAR["II"], WEAR["IV"]

    solve([(cheap_i, "level"), (cheap_i, "fc0"), (cheap_i, "G0"),
           (wear_i, "fw"), (wear_i, "nw"), (wear_i, "Gw")],
          reference_residuals(("I", 0, 0.0), ("I", 0, 1.0)))

    solve([(wear_ii, "Gw")], wear_onset_residual("II"))
    solve([(master_ii, "level"), (master_ii, "treble"), (master_ii, "n0")],
          reference_residuals(("II", 3, 0.0)))

    master_at_half_age = reference_residuals(("IV", 3, 0.5))
    iv_onset = wear_onset_residual("IV")
    solve([(master_iv, "level"), (wear_iv, "fw"), (wear_iv, "nw"), (wear_iv, "Gw")],
          lambda: master_at_half_age() + iv_onset())
    solve([(cheap_iv, "level"), (cheap_iv, "treble"), (cheap_iv, "n0")],
          reference_residuals(("IV", 0, 0.0)))

    for quality in (1, 2):
        w = quality / 3.0
        tape = {k: cheap_iv[k] + (master_iv[k] - cheap_iv[k]) * w for k in cheap_iv}
        tape["fc0"] = cheap_iv["fc0"] * (master_iv["fc0"] / cheap_iv["fc0"]) ** w
        TAPE[("IV", quality)] = tape


def two_decimals(x):
    v = round(x, 2)
    return "%.2f" % (0.0 if v == 0.0 else v)


def check_reference_points():
    for (tape_type, quality, age), values in REFERENCE_POINTS.items():
        for k, target in zip((0, 60, 120, 127), values):
            got = two_decimals(response_db(GRID[k], tape_type, quality, age))
            if float(got) != target:
                raise RuntimeError("type %s quality %d age %.1f at %.2f Hz: %s, not %s"
                                   % (tape_type, quality, age, GRID[k], got, target))


def main():
    path = output_path("CassetteResponseTable.cpp")

    calibrate()
    check_reference_points()
    for (tape_type, quality), tape in sorted(TAPE.items()):
        sys.stderr.write("type %s %s: %s\n" % (tape_type, QUALITIES[quality],
                         ", ".join("%s %.6g" % kv for kv in sorted(tape.items()))))
    for tape_type in TYPES:
        sys.stderr.write("wear %s: %s\n" % (tape_type, ", ".join("%s %.6g" % kv for kv in sorted(WEAR[tape_type].items()))))

    lines = ["const float cassetteFreqGrid[cassetteGridSize] {"]
    for start in range(0, GRID_SIZE, 8):
        lines.append("    " + " ".join("%.2ff," % f for f in GRID[start:start + 8]))
    lines += ["};", "", "const float cassetteResponseTable[cassetteResponseCount][cassetteGridSize] {"]
    for tape_type in TYPES:
        for quality in range(4):
            for step in range(AGE_STEPS):
                age = step / 10.0
                lines.append("    // type %s, %s, age %.1f" % (tape_type, QUALITIES[quality], age))
                values = [two_decimals(response_db(f, tape_type, quality, age)) + "f," for f in GRID]
                lines.append("    {")
                for start in range(0, GRID_SIZE, 10):
                    lines.append("        " + " ".join(values[start:start + 10]))
                lines.append("    },")
    lines.append("};")

    write_source(path, "generate_cassette_response.py", "modules/cassette/CassetteResponseTable.h", lines, [
        "// Tape responses of CASSETTE in dB on a log grid from 20 Hz to 20 kHz: type I, II, IV, each",
        "// quality cheap, value, standard, master, each age 0.0, 0.1, ..., 1.0.",
    ])


if __name__ == "__main__":
    main()
