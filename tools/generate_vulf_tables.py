#!/usr/bin/env python3
"""Writes resources/engine/VulfTables.cpp: VULF's 101-row settings table and its 1,008-tap character
impulse (44.1 kHz), declared in modules/VulfTables.h.

Usage: python3 tools/generate_vulf_tables.py [output file]
       (default: resources/engine/VulfTables.cpp beside this script's repository)

Settings table (row r serves compression r / 100, 14 columns s0..s13):
  * Anchor rows 0, 32, 50, 90 and 100 are the tuned voicings and are copied exactly.
  * Every other row is a monotone piecewise-cubic Hermite interpolation (Fritsch-Carlson slopes, the
    "pchip" rule) per column through the anchors. Between two anchors each column is therefore
    monotone and stays inside the anchors' range (no overshoot), and the curve is continuous with a
    continuous first derivative, so neighbouring compression steps never jump.
  * Rows 0 to 32 share the time and threshold columns s4..s13 with row 0: the anchors 0 and 32 hold
    the same values there, and a pchip segment between equal anchors is flat.
  * s9 (fast threshold) is 1e6 (fast attack disabled) up to row 32. From row 33 on the fast attack is
    enabled: s9 is interpolated through an extra anchor 3.75 at row 33 (the highest threshold, where
    the fast attack first engages) and the anchors 50, 90 and 100, so it stays within 0.21 .. 3.75.

Impulse (taps h[0..1007]):
  * h[0..5] are the tuned head 0.597987, 0.509605, -0.12171, -0.000632899, 0.0213347, -0.00963238.
  * h[6..1007] are a slow negative half-Gaussian tail, h[6 + j] = -A exp(-(j / sigma)^2 / 2), which
    pulls the response below ~40 Hz down and inverts it at DC. A and sigma are solved so that the
    float taps sum to -0.2364 and carry an energy (sum of squares) of 0.6354; the last taps are then
    a few 1e-5.

Everything is plain Python 3 arithmetic and deterministic: rerunning writes the same file.
"""

import math
import os
import struct
import sys

COLUMNS = 14
ROWS = 101

# Anchor rows: row index -> the 14 values s0..s13, written exactly as tuned.
ANCHORS = {
    0: ["0.912345", "0.0297565", "0.754483", "3.13521", "0.962596", "1.62716", "0.0507", "0.420172",
        "0.3829", "1e6", "4.736", "0", "2.997", "9.725"],
    32: ["0.58999", "0.0490141", "0.811311", "7.00384", "0.962596", "1.62716", "0.0507", "0.420172",
         "0.3829", "1e6", "4.736", "0", "2.997", "9.725"],
    50: ["0.6035", "0.0933044", "0.816283", "13.122", "0.965888", "1.88595", "0.982", "0.608677",
         "0.5797", "1.452", "4.999", "0", "1.052e-5", "1.414"],
    90: ["0.00503804", "0.273252", "0.836686", "32.2882", "0.968291", "2.19102", "0.9961", "0.586606",
         "0.7609", "0.2834", "0.3368", "0.3044", "0.406", "1.015"],
    100: ["0.00532998", "0.272453", "0.83629", "32.306", "0.975359", "1.91691", "0.994225", "0.743589",
          "1.8028", "0.32621", "0.230333", "0.0629791", "0.228108", "0.373879"],
}

FAST_THRESHOLD_COLUMN = 9
FAST_ATTACK_FIRST_ROW = 33
FAST_THRESHOLD_AT_FIRST_ROW = 3.75
FAST_THRESHOLD_OFF = 1e6

IMPULSE_LENGTH = 1008
IMPULSE_HEAD = ["0.597987", "0.509605", "-0.12171", "-0.000632899", "0.0213347", "-0.00963238"]
IMPULSE_SUM = -0.2364
IMPULSE_ENERGY = 0.6354


def to_float32(x):
    return struct.unpack("f", struct.pack("f", x))[0]


def pchip_slopes(xs, ys):
    """Fritsch-Carlson derivative estimates at the knots (the shape-preserving 'pchip' rule)."""
    n = len(xs)
    h = [xs[k + 1] - xs[k] for k in range(n - 1)]
    delta = [(ys[k + 1] - ys[k]) / h[k] for k in range(n - 1)]
    if n == 2:
        return [delta[0], delta[0]]

    d = [0.0] * n
    for k in range(1, n - 1):
        if delta[k - 1] == 0.0 or delta[k] == 0.0 or (delta[k - 1] > 0) != (delta[k] > 0):
            d[k] = 0.0
        else:
            w1 = 2.0 * h[k] + h[k - 1]
            w2 = h[k] + 2.0 * h[k - 1]
            d[k] = (w1 + w2) / (w1 / delta[k - 1] + w2 / delta[k])

    def end_slope(h0, h1, d0, d1):
        s = ((2.0 * h0 + h1) * d0 - h0 * d1) / (h0 + h1)
        if s == 0.0 or d0 == 0.0 or (s > 0) != (d0 > 0):
            return 0.0
        if (d0 > 0) != (d1 > 0) and abs(s) > abs(3.0 * d0):
            return 3.0 * d0
        return s

    d[0] = end_slope(h[0], h[1], delta[0], delta[1])
    d[-1] = end_slope(h[-1], h[-2], delta[-1], delta[-2])
    return d


def pchip(xs, ys, x):
    """Value at x of the monotone cubic Hermite interpolant through (xs, ys); exact at the knots."""
    d = pchip_slopes(xs, ys)
    for k in range(len(xs) - 1):
        if xs[k] <= x <= xs[k + 1]:
            if x == xs[k]:
                return ys[k]
            if x == xs[k + 1]:
                return ys[k + 1]
            h = xs[k + 1] - xs[k]
            t = (x - xs[k]) / h
            # Written from the left knot so that a flat segment (equal values, zero slopes) is exact.
            return (ys[k] + (ys[k + 1] - ys[k]) * (3.0 * t * t - 2.0 * t ** 3)
                    + h * (d[k] * (t - 2.0 * t * t + t ** 3) + d[k + 1] * (t ** 3 - t * t)))
    raise ValueError("outside the knots")


def settings_table():
    """Rows of 14 values, each either an anchor's literal text or a float."""
    rows = [[None] * COLUMNS for _ in range(ROWS)]
    anchor_rows = sorted(ANCHORS)
    for c in range(COLUMNS):
        if c == FAST_THRESHOLD_COLUMN:
            xs = [FAST_ATTACK_FIRST_ROW] + [r for r in anchor_rows if r > FAST_ATTACK_FIRST_ROW]
            ys = [FAST_THRESHOLD_AT_FIRST_ROW] + [float(ANCHORS[r][c]) for r in xs[1:]]
        else:
            xs = anchor_rows
            ys = [float(ANCHORS[r][c]) for r in xs]
        for r in range(ROWS):
            if r in ANCHORS:
                rows[r][c] = ANCHORS[r][c]
            elif c == FAST_THRESHOLD_COLUMN and r < FAST_ATTACK_FIRST_ROW:
                rows[r][c] = FAST_THRESHOLD_OFF
            else:
                rows[r][c] = pchip(xs, ys, float(r))
    return rows


def impulse():
    head = [to_float32(float(v)) for v in IMPULSE_HEAD]
    tail_count = IMPULSE_LENGTH - len(head)
    tail_sum = IMPULSE_SUM - sum(head)

    def taps_for(sigma):
        shape = [math.exp(-0.5 * (j / sigma) ** 2) for j in range(tail_count)]
        amplitude = tail_sum / sum(shape)
        return head + [to_float32(amplitude * s) for s in shape]

    def energy(taps):
        return sum(t * t for t in taps)

    # A wider tail spreads the same sum over more taps and so carries less energy: bisect on sigma.
    lo, hi = 20.0, 5000.0
    for _ in range(200):
        mid = 0.5 * (lo + hi)
        if energy(taps_for(mid)) > IMPULSE_ENERGY:
            lo = mid
        else:
            hi = mid
    return taps_for(0.5 * (lo + hi)), IMPULSE_HEAD


def literal(value):
    if isinstance(value, str):
        text = value
    else:
        text = "%.9g" % value
    if "e" not in text and "." not in text:
        text += ".0"
    return text + "f"


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    default_output = os.path.join(os.path.dirname(here), "resources", "engine", "VulfTables.cpp")
    output = sys.argv[1] if len(sys.argv) > 1 else default_output

    rows = settings_table()
    taps, head_text = impulse()

    lines = [
        "// Generated by tools/generate_vulf_tables.py; edit the generator, not this file.",
        "",
        '#include "modules/VulfTables.h"',
        "",
        "namespace drevelry",
        "{",
        "",
        "const float vulfSettingsTable[vulfSettingsRows][vulfSettingsColumns] {",
    ]
    for r, row in enumerate(rows):
        lines.append("    { " + ", ".join(literal(v) for v in row) + " }," + ("  // %d" % r))
    lines.append("};")
    lines.append("")
    lines.append("const float vulfImpulse[vulfImpulseLength] {")
    values = [literal(head_text[i]) if i < len(head_text) else literal(t) for i, t in enumerate(taps)]
    for start in range(0, len(values), 6):
        lines.append("    " + ", ".join(values[start:start + 6]) + ",")
    lines.append("};")
    lines.append("")
    lines.append("} // namespace drevelry")
    lines.append("")

    with open(output, "w", encoding="ascii", newline="\n") as f:
        f.write("\n".join(lines))


if __name__ == "__main__":
    main()
