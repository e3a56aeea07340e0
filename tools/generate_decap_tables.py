#!/usr/bin/env python3
"""Writes resources/engine/DecapTables.cpp: the data of DRIVE's Decap voice, declared in
modules/drive/DecapTables.h.

Usage: python3 tools/generate_decap_tables.py [output file]
       (default: resources/engine/DecapTables.cpp beside this script's repository)

Everything is plain Python 3 arithmetic and deterministic: rerunning writes the same file. Values are
written with 9 significant digits, except the curve abscissae's two ends, which are written exactly.

Impulse (13,230 taps, used at every rate as it stands):
  * h[0..7] are the measured head -0.0315038, 0.159871, 1.24074 (the peak, at tap 2, which the
    voice's 2-sample alignment relies on), -0.559609, 0.273957, -0.163228, 0.104914, -0.0602708.
  * From tap 8 on, three smooth components, none of them resonant, so the spectrum stays smooth:
      - the head's alternating ring continued with the ratio -RING, h[7] (-RING)^(n - 7), which is
        gone (below 1e-15) within 70 taps and lifts the top octaves (about +7 dB at Nyquist);
      - a short body BODY_FAST exp(-(n - 8) / TAU_FAST) and a long one BODY_SLOW exp(-(n - 8) /
        TAU_SLOW), which together lift the lows gently (at 44.1 kHz about +0.3 dB at 50 Hz and
        +0.6 dB at 20 Hz against the flat middle).
    The taps fall below 0.0003 from tap 2,000 on (below 1e-5 there) and to a few 1e-8 at the end.

Curve abscissae (6,401 points, index 3200 at 0):
  * X[3200 + k] = -X[3200 - k] = f(k / 3200), f(s) = LINEAR s + A (exp(B s) - 1): a fine linear grid
    near zero (0.000108 apart) that opens up exponentially towards the ends. A and B are solved so
    that f(1) = 112.21775047080042 and the last step f(1) - f(3199 / 3200) is 1.055.

Curves (four rows of 6,401 ordinates, for drive 0.25, 0.5, 0.75, 1.0):
  * A tanh knee with a 2 % linear ramp, c(x) = E ((1 - EPS) tanh(K x / E) / tanh(K XEND / E) + EPS x /
    XEND), with E the end value of the side of x (negative for x < 0) and K the small-signal slope of
    the drive. So every curve is odd-shaped, 0 at 0, strictly increasing, smooth, and ends exactly at
    its end values; higher drives have lower slopes and lower, more symmetric ends.

Tone impulses (five rows of 2,048 taps, for tone 0, 0.25, 0.5, 0.75, 1.0):
  * Tone 0.5 is the unit impulse.
  * Every other tone is a head h[0], h[1], h[2] followed by a geometric tail h[n] = h[2] r^(n - 2),
    r solved so that the taps sum to 1: unity gain at DC, a smooth shelf above it. Heads whose h[1]
    and h[2] are positive give a low-pass shelf (the lower tones darken: tone 0 at about -19 dB,
    tone 0.25 at about -8 dB at Nyquist), negative ones a high-pass shelf (the higher tones brighten:
    tone 0.75 about +2.6 dB, tone 1 about +4.7 dB at Nyquist). The heads of tone 0 and tone 1 are the
    measured ones; tone 0.25 and 0.75 lie between them and the unit impulse. Taps below 1e-15 in
    magnitude are written as 0.

Parameter rows (16 values each):
  * decapToneParams: the five measured rows.
  * decapDriveParams: the measured rows for drive 0.25 and 0.5. The voice never drives beyond 0.5, so
    the rows for 0.75 and 1.0 only ever get weight 0; they repeat the 0.5 row, which keeps them finite
    and in range.
"""

import math

from tablegen import number_text, output_path, write_source

IMPULSE_LENGTH = 13230
IMPULSE_HEAD = ["-0.0315038", "0.159871", "1.24074", "-0.559609", "0.273957", "-0.163228", "0.104914",
                "-0.0602708"]
RING = 0.6
BODY_FAST, TAU_FAST = 0.0005, 200.0
BODY_SLOW, TAU_SLOW = 0.00002, 2000.0

CURVE_POINTS = 6401
CURVE_CENTRE = 3200
XEND_TEXT = "112.21775047080042"
XEND = float(XEND_TEXT)
NEAR_ZERO_STEP = 0.000108
LAST_STEP = 1.055

# Drive -> (negative end, positive end, small-signal slope K).
CURVES = [
    (0.25, "-0.3893", "0.6119", 1.0),
    (0.5, "-0.2486", "0.3873", 0.8),
    (0.75, "-0.2002", "0.2632", 0.65),
    (1.0, "-0.1997", "0.1573", 0.5),
]
EPS = 0.02

TONE_TAPS = 2048
# Tone -> head h[0], h[1], h[2] (None: the unit impulse).
TONE_HEADS = [
    (0.0, ["0.14462", "0.06224", "0.05775"]),
    (0.25, ["0.45", "0.08", "0.06"]),
    (0.5, None),
    (0.75, ["1.3", "-0.12", "-0.1"]),
    (1.0, ["1.61097", "-0.22476", "-0.18906"]),
]
SMALLEST_TAP = 1e-15

DRIVE_ROWS = {
    0.25: "5, 1e-12, 0.522726, 0.00635013, -4.07331, 0.149138, 1.09861, 0.786307, 2.40081, 0.0519076, "
          "-3.80588, -4.08305, -3.36186, -3.36921, 10.0158, 0.54957",
    0.5: "0.00492763, 8.08059e-05, 0.445043, 0.00502576, -3.83664, 0.0786656, -0.101492, 0.496401, 1.60316, "
         "0.158909, -3.24605, -4.17444, -3.19467, -3.60737, 10.0455, 0.932863",
}
TONE_ROWS = [
    "-0.00492756, 0.000266957, -0.0780429, 0.00439408, -0.375757, -0.0160371, -4.17476, 0.525187, 3.1261, "
    "-0.115429, 0.635146, 0.113559, -0.039702, 0.352071, -0.0300065, 2.57485",
    "-0.00492763, 4.91486e-05, -0.0418556, 0.00126904, -0.250507, -0.0786655, 1.2001, 0.128189, 0.345922, "
    "-0.0695675, 0.211321, 0.100611, -0.0259639, 0.236553, -0.0311707, 0.0246448",
    ", ".join(["0"] * 16),
    "-0.00492763, 6.3477e-05, 0.0540471, 0.00272778, -0.249302, -0.0786656, 1.2001, 0.0153542, -0.0691971, "
    "-0.0617796, 0.0410754, 0.0235202, -0.167394, 0.449516, 0.0498049, -0.155695",
    "-0.00202211, 0.000369886, 0.0274124, 0.0101898, -0.735326, 0.0711739, -4.5017, 0.152244, 0.456933, "
    "-0.0950166, 0.142923, 0.121343, -0.216313, 0.539409, -0.0895916, -0.522149",
]


def impulse():
    taps = list(IMPULSE_HEAD)
    last = float(IMPULSE_HEAD[-1])
    for n in range(len(IMPULSE_HEAD), IMPULSE_LENGTH):
        m = n - len(IMPULSE_HEAD)
        ring = last * (-RING) ** (n - 7)
        if abs(ring) < SMALLEST_TAP:
            ring = 0.0
        value = ring + BODY_FAST * math.exp(-m / TAU_FAST) + BODY_SLOW * math.exp(-m / TAU_SLOW)
        taps.append(number_text(value))
    return taps


def abscissa_shape():
    """A and B of f(s) = LINEAR s + A (exp(B s) - 1) with f(1) = XEND and the last step LAST_STEP."""
    linear = NEAR_ZERO_STEP * CURVE_CENTRE
    rise = XEND - linear
    h = 1.0 / CURVE_CENTRE

    def last_step(b):
        a = rise / math.expm1(b)
        return linear * h + a * (math.exp(b) - math.exp(b * (1.0 - h)))

    lo, hi = 1.0, 100.0
    for _ in range(200):
        mid = 0.5 * (lo + hi)
        if last_step(mid) < LAST_STEP:
            lo = mid
        else:
            hi = mid
    b = 0.5 * (lo + hi)
    return linear, rise / math.expm1(b), b


def abscissae():
    linear, a, b = abscissa_shape()
    half = []
    for k in range(1, CURVE_CENTRE):
        s = k / CURVE_CENTRE
        half.append(number_text(linear * s + a * math.expm1(b * s)))
    half.append(XEND_TEXT)
    return ["-" + v for v in reversed(half)] + ["0"] + half


def curve(negative_end, positive_end, slope, xs):
    values = []
    for k, x in enumerate(xs):
        if k == 0:
            values.append(negative_end)
        elif k == CURVE_POINTS - 1:
            values.append(positive_end)
        elif k == CURVE_CENTRE:
            values.append("0")
        else:
            end = abs(float(negative_end if x < 0.0 else positive_end))
            knee = math.tanh(slope * x / end) / math.tanh(slope * XEND / end)
            values.append(number_text(end * ((1.0 - EPS) * knee + EPS * x / XEND)))
    return values


def tone_impulse(head):
    if head is None:
        return ["1"] + ["0"] * (TONE_TAPS - 1)
    h = [float(v) for v in head]
    tail_sum = 1.0 - h[0] - h[1]
    ratio = 1.0 - h[2] / tail_sum
    assert 0.0 < ratio < 1.0
    taps = list(head)
    for n in range(3, TONE_TAPS):
        value = h[2] * ratio ** (n - 2)
        taps.append(number_text(value) if abs(value) >= SMALLEST_TAP else "0")
    return taps


def magnitude(taps, cycles):
    re = sum(t * math.cos(2.0 * math.pi * cycles * n) for n, t in enumerate(taps))
    im = sum(t * math.sin(2.0 * math.pi * cycles * n) for n, t in enumerate(taps))
    return math.hypot(re, im)


def check_tones(tones):
    """The tones must move as the control says: equal at DC, ordered darkest to brightest above it."""
    numeric = [[float(v) for v in row[:200]] for row in tones]
    for cycles in [k / 64.0 for k in range(1, 33)]:
        gains = [magnitude(row, cycles) for row in numeric]
        assert all(gains[j] < gains[j + 1] for j in range(len(gains) - 1)), (cycles, gains)


def row(values, indent="    "):
    lines, line = [], indent
    for v in values:
        item = v + ", "
        if len(line) + len(item) > 118:
            lines.append(line.rstrip())
            line = indent
        line += item
    lines.append(line.rstrip())
    return "\n".join(lines)


def table(name, rows):
    out = ["const double %s[%d][%d] {" % (name, len(rows), len(rows[0]))]
    for r in rows:
        out.append("    {")
        out.append(row(r, "        "))
        out.append("    },")
    out.append("};")
    return "\n".join(out)


def main():
    path = output_path("DecapTables.cpp")

    xs_text = abscissae()
    xs = [float(v) for v in xs_text]
    assert all(xs[k] < xs[k + 1] for k in range(CURVE_POINTS - 1))
    curves = [curve(neg, pos, slope, xs) for _, neg, pos, slope in CURVES]
    for c in curves:
        values = [float(v) for v in c]
        assert all(values[k] < values[k + 1] for k in range(CURVE_POINTS - 1))
    tones = [tone_impulse(head) for _, head in TONE_HEADS]
    check_tones(tones)
    drive_rows = [DRIVE_ROWS[0.25], DRIVE_ROWS[0.5], DRIVE_ROWS[0.5], DRIVE_ROWS[0.5]]

    body = [
        "const double decapImpulse[decapImpulseLength] {",
        row(impulse()),
        "};",
        "",
        "const double decapCurveX[decapCurvePoints] {",
        row(xs_text),
        "};",
        "",
        table("decapCurves", curves),
        "",
        table("decapToneFirs", tones),
        "",
        table("decapDriveParams", [r.split(", ") for r in drive_rows]),
        "",
        table("decapToneParams", [r.split(", ") for r in TONE_ROWS]),
    ]
    write_source(path, "generate_decap_tables.py", "modules/drive/DecapTables.h", body)

if __name__ == "__main__":
    main()
