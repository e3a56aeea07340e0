#!/usr/bin/env python3
"""Writes resources/engine/ZenerCurves.cpp: the 29 transfer curves of DRIVE's Zener voice, 1,025 points
each, declared in modules/ZenerVoice.h.

Usage: python3 tools/generate_zener_curves.py [output file]
       (default: resources/engine/ZenerCurves.cpp beside this script's repository)

Index domain. The voice reads point k for the normalised input v (the sample over the drive's gain J)
with k = 512 (1 + asinh(100 v) / asinh(4800)), so point 512 is v = 0, points 0 and 1024 are v = -48 and
+48, and the position u = (k - 512) / 512 is the input's level on a logarithmic scale:
v(u) = sinh(u asinh(4800)) / 100.

Model. A zener clipper passes small signals linearly, bends into its clipping knee and, on the side whose
junction conducts harder, folds back at the top. Each side of a curve (u >= 0 and u <= 0, shaped on the
magnitude and given the side's sign) is built from its values a, b, c at the levels u = 1/4, 1/2 and 1
(v about 0.049, 0.49 and 48):
  * 0 <= u <= 1/4 (the linear region): y = a v(u) / v(1/4), a straight line in v through the origin, so
    low levels see a plain gain and no distortion.
  * 1/4 <= u <= 1 (knee and top): a cubic Hermite curve in u through (1/4, a), (1/2, b), (1, c). Its
    slope at 1/4 is the linear region's, a asinh(4800) coth(asinh(4800) / 4), so the curve and its
    first derivative are continuous where the knee begins; the slopes at 1/2 and 1 follow the
    shape-preserving Fritsch-Carlson ("pchip") rule, so between two levels the curve is monotone and
    never overshoots them: it peaks at the knee where it folds back, and rises steadily where it does not.
The two sides have their own a, b and c, so the curves are not odd-symmetric and the voice adds even
harmonics. Every point is finite and point 512 holds 0.

Calibration. Curve n belongs to the calibration -2 + n / 4 (n = 0 .. 28). The six levels (a, b, c per
side) are given at the calibrations -2, 0 and +5 (curves 0, 8 and 28, written below exactly as stated).
Between them each level follows a pchip curve over the calibration, which is continuous with a
continuous slope and stays within its neighbouring anchors, so every curve differs only a little from
the next and the voice's linear morph between neighbours moves smoothly.

The anchor curves meet their stated points (0, 256, 384, 512, 640, 768, 1024) exactly: those points
are written as the stated literals. Plain Python 3 arithmetic, deterministic: rerunning writes the same
file.
"""

import math
import os
import sys

CURVES = 29
POINTS = 1025
CENTRE = 512
LOG_SPAN = math.asinh(4800.0)
KNOT_LEVELS = (0.25, 0.5, 1.0)

# Calibration -> side -> the levels a, b, c (magnitudes, as text), from the stated points 640, 768,
# 1024 (positive side) and 384, 256, 0 (negative side).
ANCHORS = {
    -2.0: {"+": ("0.1013", "0.7916", "0.4026"), "-": ("0.1009", "0.9803", "0.5854")},
    0.0: {"+": ("0.0713", "0.8407", "0.448"), "-": ("0.0712", "0.8263", "0.643")},
    5.0: {"+": ("0.0326", "0.3356", "0.9215"), "-": ("0.0326", "0.3352", "1.0015")},
}


def calibration_of(n):
    return -2.0 + n / 4.0


def level_input(u):
    """The normalised input at level u."""
    return math.sinh(u * LOG_SPAN) / 100.0


def pchip_interior_slope(h0, h1, d0, d1):
    if d0 == 0.0 or d1 == 0.0 or (d0 > 0) != (d1 > 0):
        return 0.0
    w1 = 2.0 * h1 + h0
    w2 = h1 + 2.0 * h0
    return (w1 + w2) / (w1 / d0 + w2 / d1)


def pchip_end_slope(h0, h1, d0, d1):
    s = ((2.0 * h0 + h1) * d0 - h0 * d1) / (h0 + h1)
    if s == 0.0 or d0 == 0.0 or (s > 0) != (d0 > 0):
        return 0.0
    if (d0 > 0) != (d1 > 0) and abs(s) > abs(3.0 * d0):
        return 3.0 * d0
    return s


def hermite(x0, x1, y0, y1, s0, s1, x):
    h = x1 - x0
    t = (x - x0) / h
    return (y0 + (y1 - y0) * (3.0 * t * t - 2.0 * t ** 3)
            + h * (s0 * (t - 2.0 * t * t + t ** 3) + s1 * (t ** 3 - t * t)))


def pchip(xs, ys, x):
    """The shape-preserving cubic through (xs, ys) at x, for three knots; exact at the knots."""
    h = [xs[1] - xs[0], xs[2] - xs[1]]
    d = [(ys[1] - ys[0]) / h[0], (ys[2] - ys[1]) / h[1]]
    slopes = [pchip_end_slope(h[0], h[1], d[0], d[1]), pchip_interior_slope(h[0], h[1], d[0], d[1]),
              pchip_end_slope(h[1], h[0], d[1], d[0])]
    for k in range(2):
        if xs[k] <= x <= xs[k + 1]:
            if x == xs[k]:
                return ys[k]
            if x == xs[k + 1]:
                return ys[k + 1]
            return hermite(xs[k], xs[k + 1], ys[k], ys[k + 1], slopes[k], slopes[k + 1], x)
    raise ValueError("outside the knots")


def side_levels(calibration, side):
    """a, b, c of one side at a calibration: the stated text at an anchor, else the pchip value."""
    if calibration in ANCHORS:
        return ANCHORS[calibration][side]
    cals = sorted(ANCHORS)
    return tuple(pchip(cals, [float(ANCHORS[c][side][j]) for c in cals], calibration) for j in range(3))


def side_curve(levels):
    """Magnitudes at distances j = 0 .. 512 from the centre; the knots hold their levels exactly."""
    a, b, c = (float(v) for v in levels)
    u1, u2, u3 = KNOT_LEVELS
    slope_start = a * LOG_SPAN / math.tanh(LOG_SPAN * u1)
    d1 = (b - a) / (u2 - u1)
    d2 = (c - b) / (u3 - u2)
    slope_knee = pchip_interior_slope(u2 - u1, u3 - u2, d1, d2)
    slope_top = pchip_end_slope(u3 - u2, u2 - u1, d2, d1)
    # The linear region's slope keeps the first segment monotone only up to three times its secant.
    if not (0.0 < slope_start <= 3.0 * d1):
        raise ValueError("the knee would overshoot: %r" % (levels,))

    values = []
    for j in range(CENTRE + 1):
        u = j / CENTRE
        if j in (CENTRE // 4, CENTRE // 2, CENTRE):
            values.append(levels[(CENTRE // 4, CENTRE // 2, CENTRE).index(j)])
        elif u <= u1:
            values.append(a * level_input(u) / level_input(u1))
        elif u <= u2:
            values.append(hermite(u1, u2, a, b, slope_start, slope_knee, u))
        else:
            values.append(hermite(u2, u3, b, c, slope_knee, slope_top, u))
    values[0] = 0.0
    return values


def curve(n):
    cal = calibration_of(n)
    positive = side_curve(side_levels(cal, "+"))
    negative = side_curve(side_levels(cal, "-"))
    points = [None] * POINTS
    for j in range(CENTRE + 1):
        points[CENTRE + j] = positive[j]
        if j > 0:
            points[CENTRE - j] = negate(negative[j])
    return points


def negate(value):
    if isinstance(value, str):
        return "-" + value
    return -value


def literal(value):
    if isinstance(value, str):
        text = value
    else:
        text = "%.9g" % value
        if text in ("0", "-0"):
            text = "0"
    if "e" not in text and "." not in text:
        text += ".0"
    return text + "f"


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    default_output = os.path.join(os.path.dirname(here), "resources", "engine", "ZenerCurves.cpp")
    output = sys.argv[1] if len(sys.argv) > 1 else default_output

    lines = [
        "// Generated by tools/generate_zener_curves.py; edit the generator, not this file.",
        "",
        '#include "modules/ZenerVoice.h"',
        "",
        "namespace drevelry",
        "{",
        "",
        "const float zenerCurves[zenerCurveCount][zenerCurvePoints] {",
    ]
    for n in range(CURVES):
        values = [literal(v) for v in curve(n)]
        lines.append("    {  // %d: calibration %g" % (n, calibration_of(n)))
        for start in range(0, len(values), 8):
            lines.append("        " + ", ".join(values[start:start + 8]) + ",")
        lines.append("    },")
    lines.append("};")
    lines.append("")
    lines.append("} // namespace drevelry")
    lines.append("")

    with open(output, "w", encoding="ascii", newline="\n") as f:
        f.write("\n".join(lines))


if __name__ == "__main__":
    main()
