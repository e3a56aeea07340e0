#!/usr/bin/env python3
"""Writes resources/engine/ZenerCurves.cpp: the 29 transfer curves of DRIVE's Zener voice, 1,025 points
each, declared in modules/drive/ZenerVoice.h.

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

from tablegen import float_literal, hermite, output_path, pchip, pchip_end_slope, pchip_interior_slope, write_source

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


def main():
    output = output_path("ZenerCurves.cpp")

    lines = ["const float zenerCurves[zenerCurveCount][zenerCurvePoints] {"]
    for n in range(CURVES):
        values = [float_literal(v, signed_zero=False) for v in curve(n)]
        lines.append("    {  // %d: calibration %g" % (n, calibration_of(n)))
        for start in range(0, len(values), 8):
            lines.append("        " + ", ".join(values[start:start + 8]) + ",")
        lines.append("    },")
    lines.append("};")

    write_source(output, "generate_zener_curves.py", "modules/drive/ZenerVoice.h", lines)

if __name__ == "__main__":
    main()
