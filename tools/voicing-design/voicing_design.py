#!/usr/bin/python3
"""Designs the voicing filter's 12 FIR tables (2 sets x 6 rate classes x 256
taps) and writes them as amp/VoicingTables.cpp.

Each table is a least-squares fit of its log magnitude to a smooth target
curve, with the characteristic points weighted heavily and a penalty that
grows with the tap index so the energy stays in the first taps. The fit
starts from the minimum-phase filter of the target.

Set 0's curve is a monotone cubic through the characteristic points and a
few shape points on the axis u = ln(sqrt(f^2 + knee^2)) (log frequency well
above the knee, flat at DC; the knee grows with the rate, as the shortest
feature a 256-tap filter can follow does), plus one smooth bump between each
pair of neighbouring points and one smooth window on each point. A bump is
zero, with three zero derivatives, at the points, so it bends the curve
between them and leaves its shape at every point alone; a window moves one
point's level within SHIFT_DB, inside the rounding of a level given to
0.1 dB. Their heights are fitted together with the taps (bumps held near
their start, windows within their bound), and the table must meet its curve
at every point, so the curve bends where the filter must and no point sits
in a notch or spike of its own.

Table (set 0, 44100 Hz) has its first four taps and its tap sum fixed. For a
minimum-phase filter the four taps fix the first four cepstral coefficients,
four linear conditions on the log magnitude: the fit starts from the
smallest bump heights that meet them, so its minimum-phase start already has
those taps. The sum is the DC level, and a linear equality constraint,
removed by solving it for tap 4; tap 4 is then corrected until the
left-to-right sum (the order Voicing::Output adds in) is exact.

The check mode re-runs the design, compares it with the committed file and
measures the committed tables against every design criterion.
"""
import os

# One thread keeps the linear algebra's rounding, and so the output, repeatable.
for var in ("OPENBLAS_NUM_THREADS", "OMP_NUM_THREADS", "MKL_NUM_THREADS"):
    os.environ[var] = "1"

import argparse  # noqa: E402
import sys  # noqa: E402

import numpy as np  # noqa: E402
from scipy.interpolate import PchipInterpolator  # noqa: E402
from scipy.optimize import least_squares  # noqa: E402

TAPS = 256
RATES = [44100, 48000, 88200, 96000, 176400, 192000]

# Set 0: magnitude in dB at these frequencies, per table rate.
POINT_HZ = [0, 100, 500, 1000, 2000, 3000, 5000, 6000, 8000, 10000, 15000]
SET0_DB = {
    44100: [1.6, 1.6, -1.5, -3.6, -1.0, -4.9, -14.5, -17.6, -15.0, -6.3, 2.2],
    48000: [3.9, 3.5, -1.8, -3.4, -1.1, -4.7, -13.9, -17.9, -15.1, -6.8, 3.1],
    88200: [3.8, 3.6, 0.5, -1.0, -0.6, -4.2, -13.7, -18.0, -14.5, -6.4, 2.0],
    96000: [3.4, 3.2, 0.5, -2.7, -0.8, -4.5, -14.6, -17.5, -15.2, -6.1, 2.7],
    176400: [3.4, 3.4, 2.5, 0.6, -1.0, -3.7, -13.5, -17.5, -13.7, -6.0, 1.8],
    192000: [1.2, 1.2, 0.0, -1.9, -1.9, -3.8, -13.5, -16.1, -13.7, -4.1, 3.5],
}
# Shape between the points: the notch's upper flank (about -8 dB at 4 kHz)
# and the return through 0 dB near 11 kHz; flat above 17 kHz.
SET0_SHAPE = [(4000, -8.0), (11000, 0.0)]
# The set-0 curve's knee, in frequency steps of a 256-tap filter (fs / 256).
SET0_KNEE_STEPS = 0.5

# The fixed start and tap sum of table (set 0, 44100 Hz).
FIXED_TAPS = [0.6654926716407428, -0.47565874879432046, 0.3627167110392222,
              0.27993583772999125]
FIXED_SUM = 1.2063411486917692

# Set 1: DC level by rate, a broad peak of +18 dB at 690 Hz, a dip to -12 dB
# at 6 to 7 kHz and a +14 dB plateau from 12 to 15 kHz.
SET1_DC_DB = {44100: 7.5, 48000: 8.5, 88200: 9.5, 96000: 10.5, 176400: 11.5, 192000: 12.5}
SET1_SHAPE = [(690, 18.0), (1400, 14.0), (2500, 6.0), (4000, -3.0), (6000, -12.0),
              (7000, -12.0), (8500, -3.0), (10000, 7.0), (12000, 14.0), (15000, 14.0),
              (17500, 11.0), (20000, 10.0)]

LOW_HZ = 30.0  # set 1's target is flat below this

# Design criteria of set 0, checked on the committed tables.
POINT_TOL_DB = 0.05  # the points are given to 0.1 dB
SMOOTH_BAND_HZ = (100.0, 16000.0)
SMOOTH_TOL_DB = 0.3  # largest distance from the curve within that band
NOTCH_SPAN = 0.05  # the notch measure compares f with 0.95 f and 1.05 f
NOTCH_TOL_DB = 0.1
# Every fit is polished to its minimum, so a re-run on another processor or
# BLAS moves the taps by rounding only (ATLAS, the reference BLAS and
# OpenBLAS agree within 3e-14). 1e-9 on every tap moves no response by more
# than 8.7 * 256 * 1e-9 / 0.12 dB (0.12 the deepest notch, -18 dB), 2e-5 dB.
RERUN_TOL = 1e-9
# The polish stops once a step moves no variable by more than this.
POLISH_STEP = 1e-12

# How the set-0 fit may bend its curve: a bump 1 dB high costs as much as a
# distance of BUMP_HOLD dB (rms) between table and curve across the band. A
# point may move within SHIFT_DB (the rest of the points' tolerance is left
# to the table) and costs ten times a bump of the same height, so it moves
# only where that buys a smoother table.
BUMP_HOLD = 0.1
SHIFT_HOLD = 1.0
SHIFT_DB = 0.04


class Curve:
    """A smooth target in dB: a monotone cubic through controls on axis u,
    plus smooth shapes of given heights (see columns)."""

    def __init__(self, controls, fs, knee=None, knots=(), heights=()):
        self.fs = fs
        self.knee = knee
        cf = [f for f, _ in controls if f < fs / 2] + [fs / 2]
        cv = [v for f, v in controls if f < fs / 2]
        cv.append(cv[-1])
        self.cubic = PchipInterpolator(self.axis(np.array(cf, float)), cv)
        self.knots = self.axis(np.array(knots, float))
        self.heights = np.asarray(heights, float)

    def axis(self, f):
        f = np.asarray(f, float)
        if self.knee is None:
            return np.log(np.clip(f, LOW_HZ, self.fs / 2))
        f = np.minimum(f, self.fs / 2)
        return 0.5 * np.log(f * f + self.knee * self.knee)

    def bump_count(self):
        return len(self.knots)

    def columns(self, f):
        """The shapes the heights weigh, as columns: first one bump on each
        interval between neighbouring knots, sin^4 in u (the last a smooth
        step from the last knot to the Nyquist frequency), then one window
        on each knot, cos^4 in u, 1 at its knot and 0 at its neighbours.
        Every shape is flat to the third derivative where it meets a knot or
        zero, so the bumps leave the value and the local shape at every knot
        alone, and a window only lifts its knot."""
        u = self.axis(f)
        edges = list(self.knots) + [self.axis(self.fs / 2)]
        bumps, windows = [], []
        for k in range(len(edges) - 1):
            a, b = edges[k], edges[k + 1]
            x = np.clip((u - a) / (b - a), 0.0, 1.0)
            last = k == len(edges) - 2
            bumps.append(np.sin(0.5 * np.pi * x) ** 4 if last else np.sin(np.pi * x) ** 4)
        for k in range(len(self.knots)):
            w = np.zeros_like(u)
            if k > 0:
                a, b = edges[k - 1], edges[k]
                side = (u >= a) & (u <= b)
                w[side] = np.cos(0.5 * np.pi * (b - u[side]) / (b - a)) ** 4
            a, b = edges[k], edges[k + 1]
            side = (u >= a) & (u <= b)
            w[side] = np.cos(0.5 * np.pi * (u[side] - a) / (b - a)) ** 4
            windows.append(w)
        return np.array(bumps + windows).T.reshape(len(u), -1)

    def with_heights(self, heights):
        c = Curve.__new__(Curve)
        c.__dict__.update(self.__dict__)
        c.heights = np.asarray(heights, float)
        return c

    def db(self, f):
        f = np.atleast_1d(np.asarray(f, float))
        v = self.cubic(self.axis(f))
        if len(self.heights):
            v = v + self.columns(f) @ self.heights
        return v


def set0_points(fs):
    values = list(SET0_DB[fs])
    if fs == 44100:
        # The tap sum is the DC gain.
        values[0] = 20.0 * np.log10(FIXED_SUM)
    return list(zip(POINT_HZ, values))


def set0_curve(fs):
    points = set0_points(fs)
    controls = sorted(points + SET0_SHAPE) + [(17000.0, points[-1][1])]
    knots = [f for f, _ in points if f < fs / 2]
    return Curve(controls, fs, knee=SET0_KNEE_STEPS * fs / TAPS, knots=knots,
                 heights=np.zeros(2 * len(knots)))


def set1_points(fs):
    return [(0.0, SET1_DC_DB[fs])] + [(f, v) for f, v in SET1_SHAPE if f < fs / 2]


def set1_curve(fs):
    # The rise from DC to the peak is a raised cosine on a linear frequency
    # axis: the smoothest shape there, so the short filter needs no long tail.
    dc = SET1_DC_DB[fs]
    peak_hz, peak_db = SET1_SHAPE[0]
    rise = [(f, dc + (peak_db - dc) * (1.0 - np.cos(np.pi * f / peak_hz)) / 2.0)
            for f in (LOW_HZ, 100.0, 200.0, 300.0, 400.0, 500.0, 600.0)]
    pts = rise + SET1_SHAPE
    return Curve([(float(f), v) for f, v in pts], fs)


def grid(fs):
    dense = np.linspace(0.0, fs / 2, 1025)[:-1]
    low = np.geomspace(20.0, 3000.0, 120)
    return np.unique(np.concatenate([dense, low]))


def basis(f, fs):
    return np.exp(-2j * np.pi * np.outer(np.asarray(f, float) / fs, np.arange(TAPS)))


def spectrum_grid(fs, size=16384):
    return np.arange(size // 2 + 1) * fs / size


def real_cepstrum(log_mag):
    """Cepstrum of a minimum-phase filter from its log magnitude (natural log)
    on spectrum_grid, folded: log|H| = c0 + sum c_n cos(n w)."""
    size = 2 * (len(log_mag) - 1)
    c = np.fft.ifft(np.concatenate([log_mag, log_mag[-2:0:-1]])).real
    c[1:size // 2] *= 2.0
    return c


def minimum_phase(curve, fs, size=16384):
    f = spectrum_grid(fs, size)
    log_mag = curve.db(f) * (np.log(10.0) / 20.0)
    cepstrum = np.fft.ifft(np.concatenate([log_mag, log_mag[-2:0:-1]])).real
    fold = np.zeros(size)
    fold[0] = 1.0
    fold[1:size // 2] = 2.0
    fold[size // 2] = 1.0
    return np.fft.ifft(np.exp(np.fft.fft(cepstrum * fold))).real[:TAPS]


def taps_cepstrum(taps):
    """The first cepstral coefficients a minimum-phase filter starting with
    these taps has (h[n] = sum_k k/n c[k] h[n-k])."""
    c = np.zeros(len(taps))
    c[0] = np.log(taps[0])
    for n in range(1, len(taps)):
        c[n] = (taps[n] - sum(k / n * c[k] * taps[n - k] for k in range(1, n))) / taps[0]
    return c


def consistent_heights(curve, fs, fixed):
    """The smallest bump heights (windows left at zero) whose curve has the
    cepstrum the fixed taps give."""
    f = spectrum_grid(fs)
    scale = np.log(10.0) / 20.0
    n = len(fixed)
    nb = curve.bump_count()
    base = real_cepstrum(curve.db(f) * scale)[:n]
    B = curve.columns(f)[:, :nb]
    C = np.array([real_cepstrum(B[:, k] * scale)[:n] for k in range(nb)]).T
    want = taps_cepstrum(np.array(fixed)) - base
    # Minimum-norm solution of C a = want (C has full row rank).
    heights = curve.heights.copy()
    heights[:nb] += C.T @ np.linalg.solve(C @ C.T, want)
    return heights


def left_to_right_sum(h):
    s = 0.0
    for v in h:
        s = s + float(v)
    return s


def exact_sum(h, index, total):
    """Moves h[index] by the least that makes the left-to-right sum of h
    (the order Voicing::Output adds in) exactly total."""
    h = h.copy()
    s = left_to_right_sum(h)
    if s == total:
        return h
    # The partial sum at index rounds to its own ulp; try the neighbouring
    # steps of that size, nearest first.
    start = h[index] + (total - s)
    unit = np.spacing(abs(left_to_right_sum(h[:index + 1])))
    for step in sorted(range(-8, 9), key=abs):
        h[index] = start + step * unit
        if left_to_right_sum(h) == total:
            return h
    raise RuntimeError("no value of tap %d makes the sum exact" % index)


def polish(residuals, jacobian, x, bounds, steps=30):
    """Gauss-Newton from the solver's result on to the minimum itself: the
    solver stops wherever its step gets small, which moves with the rounding
    of the BLAS it runs on; the minimum does not. The steps shrink about
    twentyfold each until the rounding of the residuals (about 1e-13 on
    these taps) is all that moves them. Variables the solver left on a bound
    stay there. Returns the result and the number of steps."""
    lower, upper = bounds
    lower = np.broadcast_to(lower, x.shape)
    upper = np.broadcast_to(upper, x.shape)
    span = np.where(np.isfinite(upper - lower), upper - lower, 1.0)
    at_lower = x - lower <= 1e-6 * span
    at_upper = upper - x <= 1e-6 * span
    x = np.where(at_lower, lower, np.where(at_upper, upper, x))
    free = ~(at_lower | at_upper)
    for step in range(steps):
        J = jacobian(x)[:, free]
        dx = np.linalg.lstsq(J, -residuals(x), rcond=None)[0]
        x = x.copy()
        x[free] = np.clip(x[free] + dx, lower[free], upper[free])
        if np.max(np.abs(dx)) <= POLISH_STEP:
            return x, step + 1
    raise RuntimeError("the fit does not settle (last step %g)" % np.max(np.abs(dx)))


def design(curve, points, fs, fixed=None, total=None, tail=1e-3, free_curve=False):
    """Fits one table to curve, weighting the (Hz, dB) points heavily. With
    free_curve the table must meet its curve at the points' frequencies, and
    the curve's
    heights are fitted too: the bumps held near their start, the windows
    (point shifts) within +-SHIFT_DB. Returns the taps, the curve and the
    solver's result."""
    f = grid(fs)
    pf = np.array([p for p, _ in points], float)
    E = basis(f, fs)
    Ep = basis(pf, fs)
    db = 10.0 / np.log(10.0)
    dense_w = 1.0 / np.sqrt(len(f))
    point_w = 100.0 / np.sqrt(len(pf))
    tail_w = tail * np.exp(np.arange(TAPS) / (TAPS / 8.0))
    if free_curve:
        B = curve.columns(f)
        Bp = curve.columns(pf)
        a0 = curve.heights.copy()
        nb = curve.bump_count()
        hold = np.concatenate([np.full(nb, BUMP_HOLD), np.full(len(a0) - nb, SHIFT_HOLD)])
        lower = np.concatenate([np.full(nb, -np.inf), np.full(len(a0) - nb, -SHIFT_DB)])
        upper = -lower
        if fixed is not None:
            # The tap sum sets the DC level.
            lower[nb], upper[nb] = -1e-12, 1e-12
        base = curve.db(f) - B @ a0
        base_p = curve.db(pf) - Bp @ a0
    else:
        B = np.zeros((len(f), 0))
        Bp = np.zeros((len(pf), 0))
        a0 = np.zeros(0)
        hold = lower = upper = np.zeros(0)
        base = curve.db(f)
        base_p = np.array([v for _, v in points], float)
    na = len(a0)

    h0 = minimum_phase(curve, fs)
    nfixed = 0 if fixed is None else len(fixed)
    if fixed is not None:
        h0[:nfixed] = fixed
        h0[nfixed:] += (total - h0.sum()) / (TAPS - nfixed)

    def taps(z):
        if fixed is None:
            return z
        h = np.empty(TAPS)
        h[:nfixed] = fixed
        h[nfixed + 1:] = z
        h[nfixed] = total - np.sum(fixed) - np.sum(z)
        return h

    def residuals(x):
        z, a = x[:len(x) - na], x[len(x) - na:]
        h = taps(z)
        r1 = db * np.log(np.abs(E @ h) ** 2) - base - B @ a
        r2 = db * np.log(np.abs(Ep @ h) ** 2) - base_p - Bp @ a
        return np.concatenate([dense_w * r1, point_w * r2, tail_w * h, hold * (a - a0)])

    def jacobian(x):
        z = x[:len(x) - na]
        h = taps(z)
        H = E @ h
        Hp = Ep @ h
        J1 = (dense_w * 2 * db) * np.real(np.conj(H)[:, None] * E) / (np.abs(H) ** 2)[:, None]
        J2 = (point_w * 2 * db) * np.real(np.conj(Hp)[:, None] * Ep) / (np.abs(Hp) ** 2)[:, None]
        J = np.vstack([J1, J2, np.diag(tail_w), np.zeros((na, TAPS))])
        if fixed is not None:
            J = J[:, nfixed + 1:] - J[:, [nfixed]]
        Ja = np.vstack([-dense_w * B, -point_w * Bp, np.zeros((TAPS, na)), np.diag(hold)])
        return np.hstack([J, Ja])

    z0 = h0 if fixed is None else h0[nfixed + 1:]
    x0 = np.concatenate([z0, np.clip(a0, lower, upper)])
    nz = len(z0)
    bounds = (np.concatenate([np.full(nz, -np.inf), lower]),
              np.concatenate([np.full(nz, np.inf), upper]))
    fit = least_squares(residuals, x0, jac=jacobian, method="trf", x_scale="jac",
                        bounds=bounds if na else (-np.inf, np.inf),
                        ftol=1e-15, xtol=1e-15, gtol=1e-15, max_nfev=2000)
    fit.x, fit.polish_steps = polish(residuals, jacobian, fit.x, bounds)
    h = taps(fit.x[:nz])
    if fixed is not None:
        h = exact_sum(h, nfixed, total)
    return h, curve.with_heights(fit.x[nz:]) if free_curve else curve, fit


def design_all(verbose=False):
    tables, curves = [], []
    for fs in RATES:
        curve = set0_curve(fs)
        if fs == 44100:
            curve = curve.with_heights(consistent_heights(curve, fs, FIXED_TAPS))
            if verbose:
                print("set 0, %d Hz: the fixed taps ask for bumps of %s dB between "
                      "the points (DC to 100 Hz first, 15 kHz to Nyquist last)"
                      % (fs, " ".join("%+.2f" % v for v in curve.heights[:curve.bump_count()])))
            h, curve, fit = design(curve, set0_points(fs), fs, FIXED_TAPS, FIXED_SUM,
                                   free_curve=True)
        else:
            h, curve, fit = design(curve, set0_points(fs), fs, free_curve=True)
        if verbose:
            print("set 0, %d Hz: %d evaluations, %d polish steps" % (fs, fit.nfev,
                                                                     fit.polish_steps))
        tables.append(h)
        curves.append(curve)
    for fs in RATES:
        curve = set1_curve(fs)
        h, curve, fit = design(curve, set1_points(fs), fs, tail=1e-2)
        if verbose:
            print("set 1, %d Hz: %d evaluations, %d polish steps" % (fs, fit.nfev,
                                                                     fit.polish_steps))
        tables.append(h)
        curves.append(curve)
    return tables, curves


def response_db(h, f, fs):
    return 20.0 * np.log10(np.abs(basis(np.atleast_1d(f), fs) @ h))


def notch_measure(level, f):
    """Level at f above the mean of the levels at (1 -+ NOTCH_SPAN) f:
    positive on a spike, negative in a notch."""
    f = np.asarray(f, float)
    return level(f) - 0.5 * (level((1.0 - NOTCH_SPAN) * f) + level((1.0 + NOTCH_SPAN) * f))


def set0_criteria(h, fs, curve):
    """The set-0 design criteria of one table: (Hz, error) of the worst
    point, of the largest distance from the curve within SMOOTH_BAND_HZ,
    and of the notch measure farthest from the curve's at a point."""
    pf = np.array(POINT_HZ, float)
    point_err = response_db(h, pf, fs) - np.array(SET0_DB[fs])
    f = np.geomspace(SMOOTH_BAND_HZ[0], SMOOTH_BAND_HZ[1], 4000)
    smooth = response_db(h, f, fs) - curve.db(f)
    pn = pf[pf > 0]
    notch = notch_measure(lambda x: response_db(h, x, fs), pn) - notch_measure(curve.db, pn)

    def worst(freqs, err):
        i = int(np.argmax(np.abs(err)))
        return freqs[i], err[i]

    return worst(pf, point_err), worst(f, smooth), worst(pn, notch)


def signed(value, digits=3):
    """value with its sign, rounded (no -0.000)."""
    return "%+.*f" % (digits, round(value, digits) + 0.0)


def criteria_report(tables, curves):
    """Lines describing every set-0 table against its criteria, and whether
    all are met."""
    lines, ok = [], True
    for r, fs in enumerate(RATES):
        (pf, pe), (sf, se), (nf, ne) = set0_criteria(tables[r], fs, curves[r])
        good = abs(pe) <= POINT_TOL_DB and abs(se) <= SMOOTH_TOL_DB and abs(ne) <= NOTCH_TOL_DB
        ok = ok and good
        lines.append("set 0, %6d Hz: point %s dB at %g Hz (limit %g), curve %s dB "
                     "at %.0f Hz (limit %g), notch measure %s dB at %g Hz (limit %g)%s"
                     % (fs, signed(pe), pf, POINT_TOL_DB, signed(se), sf, SMOOTH_TOL_DB,
                        signed(ne), nf, NOTCH_TOL_DB, "" if good else "  FAILS"))
    first = tables[0]
    exact = (list(first[:len(FIXED_TAPS)]) == FIXED_TAPS
             and left_to_right_sum(first) == FIXED_SUM)
    ok = ok and exact
    lines.append("set 0, 44100 Hz: first %d taps and left-to-right tap sum %s"
                 % (len(FIXED_TAPS), "exact" if exact else "NOT exact (sum %.17g)"
                    % left_to_right_sum(first)))
    return lines, ok


def source_text(tables):
    lines = [
        "// clang-format off",
        "// GENERATED by tools/voicing-design/voicing_design.py; do not edit.",
        "// Regenerate: /usr/bin/python3 tools/voicing-design/voicing_design.py "
        "--output amp/VoicingTables.cpp",
        '#include "Voicing.h"',
        "",
        "// Set by set, class by class (44100, 48000, 88200, 96000, 176400, 192000 Hz),",
        "// tap 0 (the newest sample) first.",
        "const double Voicing::h[Voicing::kSets * Voicing::kRateClasses * Voicing::kTaps] = {",
    ]
    for index, h in enumerate(tables):
        lines.append("    // set %d, %d Hz" % (index // 6, RATES[index % 6]))
        for row in range(0, TAPS, 4):
            lines.append("    " + " ".join("%.17g," % v for v in h[row:row + 4]))
    lines.append("};")
    lines.append("// clang-format on")
    return "\n".join(lines) + "\n"


def parse_taps(text):
    """The 12 tables of a generated source; ValueError if it holds no such."""
    if "{" not in text or "}" not in text:
        raise ValueError("no table body")
    body = text[text.index("{") + 1:text.rindex("}")]
    values = []
    for line in body.splitlines():
        line = line.split("//")[0]
        values += [float(v) for v in line.replace(",", " ").split()]
    if len(values) != 12 * TAPS:
        raise ValueError("%d taps, not %d" % (len(values), 12 * TAPS))
    return np.array(values).reshape(12, TAPS)


def plot(tables, curves, folder):
    import matplotlib
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    for s in range(2):
        fig = plt.figure(figsize=(12, 13 if s == 0 else 11))
        outer = fig.add_gridspec(3, 2)
        for r, fs in enumerate(RATES):
            h = tables[s * 6 + r]
            curve = curves[s * 6 + r]
            if s == 0:
                cell = outer[r // 2, r % 2].subgridspec(2, 1, height_ratios=[3, 1], hspace=0.05)
                ax = fig.add_subplot(cell[0])
                dev_ax = fig.add_subplot(cell[1], sharex=ax)
            else:
                ax = fig.add_subplot(outer[r // 2, r % 2])
            f = np.geomspace(10.0, fs / 2, 2000)
            points = list(zip(POINT_HZ, SET0_DB[fs])) if s == 0 else set1_points(fs)
            ax.semilogx(f, response_db(h, f, fs), label="design")
            ax.semilogx(f, curve.db(f), "--", lw=0.8, label="target curve")
            pf = np.array([max(p, 10.0) for p, _ in points])
            ax.plot(pf, [v for _, v in points], "o", mfc="none", color="C3",
                    label="characteristic points (DC drawn at 10 Hz)")
            ax.set_title("set %d, %d Hz (%d taps)" % (s, fs, TAPS))
            ax.set_xlim(10, fs / 2)
            ax.set_ylim(-20, 6 if s == 0 else 21)
            ax.grid(True, which="both", alpha=0.3)
            ax.set_ylabel("dB")
            if s == 0:
                (_, pe), (_, se), (_, ne) = set0_criteria(h, fs, curve)
                ax.text(0.02, 0.04, "worst point %s dB, curve %s dB,\n"
                        "notch measure %s dB (limits %g, %g, %g)"
                        % (signed(pe), signed(se), signed(ne), POINT_TOL_DB, SMOOTH_TOL_DB,
                           NOTCH_TOL_DB),
                        transform=ax.transAxes, fontsize=8)
                plt.setp(ax.get_xticklabels(), visible=False)
                band = np.geomspace(SMOOTH_BAND_HZ[0], SMOOTH_BAND_HZ[1], 2000)
                dev_ax.semilogx(band, response_db(h, band, fs) - curve.db(band), lw=0.9)
                for lim in (-SMOOTH_TOL_DB, SMOOTH_TOL_DB):
                    dev_ax.axhline(lim, color="C3", lw=0.6, ls=":")
                pn = np.array([p for p, _ in points if p > 0], float)
                dev_ax.plot(pn, notch_measure(lambda x: response_db(h, x, fs), pn)
                            - notch_measure(curve.db, pn), "x", color="C2", ms=4,
                            label="notch measure, design minus curve")
                dev_ax.set_ylim(-0.4, 0.4)
                dev_ax.set_ylabel("dB from\ncurve", fontsize=8)
                dev_ax.grid(True, which="both", alpha=0.3)
                dev_ax.set_xlabel("Hz")
                if r == 0:
                    dev_ax.legend(loc="lower left", fontsize=7)
            else:
                ax.set_xlabel("Hz")
            if r == 0:
                ax.legend(loc="lower left" if s else "center left", fontsize=8)
        fig.tight_layout()
        fig.savefig(os.path.join(folder, "voicing-set%d.png" % s), dpi=80)
        plt.close(fig)


def read_committed(path):
    """The text and tables of a generated source, or None after saying why
    it has none."""
    try:
        with open(path) as committed:
            text = committed.read()
        return text, parse_taps(text)
    except (OSError, UnicodeDecodeError, ValueError) as error:
        print("%s: cannot read its tables (%s)" % (path, error))
        return None


def check(path, committed, text, tables, curves):
    """0 when the committed file is the tool's output (within RERUN_TOL) and
    its tables meet the design criteria; 1 otherwise."""
    old_text, old = committed
    status = 0
    if old_text == text:
        print("%s is the tool's output, digit for digit" % path)
    else:
        worst = np.max(np.abs(old - np.array(tables)))
        if worst <= RERUN_TOL:
            print("%s is the tool's output within %.3g (limit %g; rounding of another "
                  "processor or BLAS)" % (path, worst, RERUN_TOL))
        else:
            print("%s is not the tool's output (largest tap difference %.3g, limit %g)"
                  % (path, worst, RERUN_TOL))
            status = 1
    lines, ok = criteria_report(list(old), curves)
    print("\n".join(lines))
    return status if ok else 1


def main(argv=None):
    parser = argparse.ArgumentParser(
        description=__doc__.splitlines()[0] + " " + __doc__.splitlines()[1],
        epilog="Give at least one of --output, --check and --plot; with several the "
        "design runs once.")
    parser.add_argument("--output", metavar="FILE", help="write the generated source to FILE")
    parser.add_argument("--check", metavar="FILE",
                        help="exit 1 unless FILE is the tool's output and its tables meet "
                        "the design criteria")
    parser.add_argument("--plot", metavar="DIR",
                        help="draw each set's responses into DIR/voicing-set0.png and "
                        "DIR/voicing-set1.png")
    parser.add_argument("--verbose", action="store_true",
                        help="print the solver's progress and the criteria of the new design")
    args = parser.parse_args(argv)
    if not (args.output or args.check or args.plot):
        parser.error("nothing to do: give --output, --check or --plot")
    if args.check and not os.path.isfile(args.check):
        parser.error("--check: %s is not a file" % args.check)
    if args.plot and not os.path.isdir(args.plot):
        parser.error("--plot: %s is not a folder" % args.plot)
    if args.output and not os.path.isdir(os.path.dirname(os.path.abspath(args.output))):
        parser.error("--output: the folder of %s does not exist" % args.output)

    committed = None
    if args.check:
        committed = read_committed(args.check)
        if committed is None:
            return 1

    tables, curves = design_all(args.verbose)
    text = source_text(tables)
    if args.verbose:
        print("\n".join(criteria_report(tables, curves)[0]))
        print("set-0 curves' notch measures at the points above DC, in dB, by rate:")
        pn = np.array([p for p in POINT_HZ if p > 0], float)
        for r in range(len(RATES)):
            print("    {%s}," % ", ".join(signed(v, 2).lstrip("+")
                                   for v in notch_measure(curves[r].db, pn)))
    status = 0
    if args.check:
        status = check(args.check, committed, text, tables, curves)
    if args.output:
        with open(args.output, "w") as out:
            out.write(text)
    if args.plot:
        plot(tables, curves, args.plot)
    return status


if __name__ == "__main__":
    sys.exit(main())
