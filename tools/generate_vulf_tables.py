#!/usr/bin/env python3
"""Writes resources/engine/VulfTables.cpp: VULF's 101-row settings table and its 1,008-tap character
impulse (44.1 kHz), declared in modules/vulf/VulfTables.h.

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

from tablegen import float_literal, output_path, pchip, to_float32, write_source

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


def main():
    output = output_path("VulfTables.cpp")

    rows = settings_table()
    taps, head_text = impulse()

    lines = ["const float vulfSettingsTable[vulfSettingsRows][vulfSettingsColumns] {"]
    for r, row in enumerate(rows):
        lines.append("    { " + ", ".join(float_literal(v) for v in row) + " }," + ("  // %d" % r))
    lines.append("};")
    lines.append("")
    lines.append("const float vulfImpulse[vulfImpulseLength] {")
    values = [float_literal(head_text[i]) if i < len(head_text) else float_literal(t) for i, t in enumerate(taps)]
    for start in range(0, len(values), 6):
        lines.append("    " + ", ".join(values[start:start + 6]) + ",")
    lines.append("};")

    write_source(output, "generate_vulf_tables.py", "modules/vulf/VulfTables.h", lines)

if __name__ == "__main__":
    main()
