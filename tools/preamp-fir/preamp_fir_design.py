#!/usr/bin/python3
"""Designs the preamp's eight 32-tap interpolation and decimation tables and
writes them as amp/PreampFirTables.cpp.

Run from the repository root with Debian's python3 (numpy, scipy, matplotlib):
  /usr/bin/python3 tools/preamp-fir/preamp_fir_design.py --output amp/PreampFirTables.cpp --plot docs
  /usr/bin/python3 tools/preamp-fir/preamp_fir_design.py --check amp/PreampFirTables.cpp
  /usr/bin/python3 tools/preamp-fir/preamp_fir_design.py --report

Every table is linear phase (tap i == tap 31 - i), so its zero-phase amplitude
A(f) = 2 * sum_i h[i] cos(2 pi f (15.5 - i) / fs) over the first 16 taps is
linear in the taps. The sum, the -3 dB, -6 dB and -60 dB levels at their
frequencies and the middle tap are then linear equalities; a stopband below
-60.5 dB from 1 % past the -60 dB point, a falling amplitude up to there and
the middle taps being the largest are linear inequalities. Each table is the
linear programme that minimises its stopband peak under these.

The 44.1 kHz pair must also give the combined interpolation and decimation
response at a 44.1 kHz host rate. Zero-stuffing by two, filtering by both
tables and keeping every second sample is time-invariant; its response at a
host frequency f is (Ai(f) Ad(f) + Ai(fh - f) Ad(fh - f)) / 2 with fh the host
rate (the second term is the image that folds back). That is bilinear in the
two tables: a trust-region sequence of linear programmes over both tables
first minimises its largest deviation from the targets, then lowers the two
stopbands while holding it within COMBINED_TOLERANCE_DB of them.

The taps are rounded to 15 significant digits and the middle pair absorbs the
rest of the sum, so the tap sum holds to the last digit and the output does not
depend on rounding noise of the solver.
"""
import os

# One thread keeps the linear algebra's rounding, and so the output, repeatable.
for var in ("OPENBLAS_NUM_THREADS", "OMP_NUM_THREADS", "MKL_NUM_THREADS"):
    os.environ[var] = "1"

import argparse  # noqa: E402
import math  # noqa: E402
import re  # noqa: E402
import sys  # noqa: E402

import numpy as np  # noqa: E402
from scipy.optimize import brentq, linprog  # noqa: E402

TAPS = 32
HALF = TAPS // 2

# name: (runs at Hz, tap sum, -3 dB Hz, -6 dB Hz, below -60 dB from Hz, middle tap)
TARGETS = {
    "hint44100": (88200.0, 2.0, 6330.0, 8012.0, 16682.0, 0.357733),
    "hdec44100": (88200.0, 1.0, 8299.0, 9991.0, 18676.0, 0.220741),
    "hint48000": (96000.0, 2.0, 6228.0, 8040.0, 17455.0, 0.331508),
    "hdec48000": (96000.0, 1.0, 8152.0, 9995.0, 19442.0, 0.203621),
    "hint96000": (96000.0, 1.0, 6228.0, 8040.0, 17455.0, 0.165754),
    "hdec96000": (96000.0, 1.0, 8152.0, 9995.0, 19442.0, 0.203621),
    "hint192000": (192000.0, 1.0, 7105.0, 9960.0, 27245.0, 0.107612),
    "hdec192000": (192000.0, 1.0, 7995.0, 11110.0, 29090.0, 0.118780),
}
ORDER = ["hint44100", "hint48000", "hint96000", "hint192000",
         "hdec44100", "hdec48000", "hdec96000", "hdec192000"]
BANDS = [(44100, "hint44100", "hdec44100"), (48000, "hint48000", "hdec48000"),
         (96000, "hint96000", "hdec96000"), (192000, "hint192000", "hdec192000")]

# Combined attenuation (dB) of interpolation and decimation at a 44.1 kHz host.
HOST_RATE = 44100.0
COMBINED = [(2000.0, 0.2), (4000.0, 1.0), (6000.0, 3.5), (8000.0, 8.6), (10000.0, 17.7)]
COMBINED_TOLERANCE_DB = 0.04

STOP_MARGIN_DB = 0.5   # stopband limit below -60 dB, from STOP_AFTER x the -60 dB point
STOP_AFTER = 1.01
STOP_POINTS = 1500
FALL_POINTS = 1500


def basis(f, fs):
    """Rows give A(f) from the first 16 taps."""
    k = 15.5 - np.arange(HALF)
    return 2.0 * np.cos(2.0 * np.pi * np.outer(np.atleast_1d(f), k) / fs)


def amplitude(half, f, fs):
    return (basis(f, fs) * half).sum(axis=1)


def level_db(half, f, fs):
    a = amplitude(half, f, fs)
    return 20.0 * np.log10(np.abs(a) / abs(2.0 * half.sum()))


class Constraints:
    """Linear constraints of one table on its first 16 taps."""

    def __init__(self, name):
        fs, total, f3, f6, f60, middle = TARGETS[name]
        self.fs = fs
        e = np.zeros(HALF)
        e[HALF - 1] = 1.0
        self.eq = np.vstack([2.0 * np.ones(HALF), basis(f3, fs), basis(f6, fs), basis(f60, fs), e])
        self.eq_rhs = np.array([total, total * 10 ** (-3 / 20), total * 10 ** (-6 / 20),
                                total * 1e-3, middle])
        stop = np.linspace(f60 * STOP_AFTER, fs / 2, STOP_POINTS)
        self.stop = basis(stop, fs) / total          # |stop x| <= s, s <= limit
        self.limit = 1e-3 * 10 ** (-STOP_MARGIN_DB / 20)
        fall = basis(np.linspace(0.0, f60 * STOP_AFTER, FALL_POINTS), fs)
        largest = -np.eye(HALF)[:HALF - 1]
        largest[:, HALF - 1] = 1.0
        # fall[k+1] - fall[k] <= 0 and h[i] - h[15] <= 0
        self.ub = np.vstack([fall[1:] - fall[:-1], -largest])


def stopband_lp(name):
    """Minimises the stopband peak under the table's own constraints."""
    c = Constraints(name)
    n = len(c.stop)
    s_col = -np.ones((n, 1))
    rows = [np.hstack([c.stop, s_col]), np.hstack([-c.stop, s_col]),
            np.hstack([c.ub, np.zeros((len(c.ub), 1))])]
    rhs = [np.zeros(n), np.zeros(n), np.zeros(len(c.ub))]
    cost = np.zeros(HALF + 1)
    cost[-1] = 1.0
    result = linprog(cost, A_ub=np.vstack(rows), b_ub=np.concatenate(rhs),
                     A_eq=np.hstack([c.eq, np.zeros((len(c.eq), 1))]), b_eq=c.eq_rhs,
                     bounds=[(None, None)] * HALF + [(0.0, c.limit)], method="highs")
    if result.status != 0:
        raise RuntimeError("%s: %s" % (name, result.message))
    return result.x[:HALF]


class Combined:
    """Combined response of an interpolation/decimation pair relative to the targets."""

    def __init__(self, fs):
        f = np.array([p[0] for p in COMBINED])
        self.target = 10 ** (-np.array([p[1] for p in COMBINED]) / 20)
        self.direct = basis(f, fs)
        self.image = basis(HOST_RATE - f, fs)

    def value(self, hi, hd):
        return ((self.direct @ hi) * (self.direct @ hd)
                + (self.image @ hi) * (self.image @ hd)) / 2 / self.target

    def rows_for(self, other):
        """value() as a linear map of one table's taps, the other held fixed."""
        return (self.direct * (self.direct @ other)[:, None]
                + self.image * (self.image @ other)[:, None]) / 2 / self.target[:, None]


def pair_slp(ni, nd, hi, hd, minimise_deviation, iterations=100):
    """Trust-region sequence of linear programmes over both tables of a pair.

    minimise_deviation: the largest relative deviation of the combined response
    from its targets; otherwise the sum of the two stopband peaks, with the
    combined response held within COMBINED_TOLERANCE_DB of the targets. A step
    is taken only if it improves the objective and, in the exact bilinear
    terms, keeps the combined response within its bounds.
    """
    ci, cd = Constraints(ni), Constraints(nd)
    comb = Combined(ci.fs)
    n, m = len(ci.stop), len(cd.stop)
    k = len(COMBINED)

    def zeros(r, c):
        return np.zeros((r, c))

    # variables: 16 + 16 taps, stopband peaks si and sd, combined deviation
    g = np.vstack([
        np.hstack([ci.stop, zeros(n, HALF), -np.ones((n, 1)), zeros(n, 2)]),
        np.hstack([-ci.stop, zeros(n, HALF), -np.ones((n, 1)), zeros(n, 2)]),
        np.hstack([zeros(m, HALF), cd.stop, zeros(m, 1), -np.ones((m, 1)), zeros(m, 1)]),
        np.hstack([zeros(m, HALF), -cd.stop, zeros(m, 1), -np.ones((m, 1)), zeros(m, 1)]),
        np.hstack([ci.ub, zeros(len(ci.ub), HALF + 3)]),
        np.hstack([zeros(len(cd.ub), HALF), cd.ub, zeros(len(cd.ub), 3)])])
    g_rhs = np.zeros(len(g))
    eq = np.vstack([np.hstack([ci.eq, zeros(len(ci.eq), HALF + 3)]),
                    np.hstack([zeros(len(cd.eq), HALF), cd.eq, zeros(len(cd.eq), 3)])])
    eq_rhs = np.concatenate([ci.eq_rhs, cd.eq_rhs])
    if minimise_deviation:
        cost = np.r_[np.zeros(2 * HALF), 0.0, 0.0, 1.0]
    else:
        low = np.full(k, 10 ** (-COMBINED_TOLERANCE_DB / 20))
        high = np.full(k, 10 ** (COMBINED_TOLERANCE_DB / 20))
        cost = np.r_[np.zeros(2 * HALF), 1.0, 1.0, 0.0]

    def objective(ti, td):
        v = comb.value(ti, td)
        if minimise_deviation:
            return np.max(np.abs(v - 1))
        if np.any(v < low) or np.any(v > high):
            return np.inf
        return np.max(np.abs(ci.stop @ ti)) + np.max(np.abs(cd.stop @ td))

    best = objective(hi, hd)
    radius = 0.005
    for _ in range(iterations):
        z = np.concatenate([hi, hd])
        jac = np.hstack([comb.rows_for(hd), comb.rows_for(hi), zeros(k, 2)])
        offset = comb.value(hi, hd) - jac[:, :2 * HALF] @ z
        dev = -np.ones((k, 1)) if minimise_deviation else zeros(k, 1)
        rows = [g, np.hstack([jac, dev]), np.hstack([-jac, dev])]
        if minimise_deviation:
            rhs = [g_rhs, 1 - offset, offset - 1]
        else:
            rhs = [g_rhs, high - offset, offset - low]
        result = linprog(cost, A_ub=np.vstack(rows), b_ub=np.concatenate(rhs), A_eq=eq, b_eq=eq_rhs,
                         bounds=[(v - radius, v + radius) for v in z]
                         + [(0.0, ci.limit), (0.0, cd.limit), (0.0, None)],
                         method="highs")
        if result.status == 0:
            ti, td = result.x[:HALF], result.x[HALF:2 * HALF]
            value = objective(ti, td)
            if value < best:
                hi, hd, best = ti, td, value
                radius = min(radius * 1.5, 0.05)
                continue
        radius *= 0.5
        if radius < 1e-10:
            break
    return hi, hd


def design_pair(ni, nd):
    hi, hd = stopband_lp(ni), stopband_lp(nd)
    hi, hd = pair_slp(ni, nd, hi, hd, minimise_deviation=True)
    return pair_slp(ni, nd, hi, hd, minimise_deviation=False)


def finish(name, half):
    """Projects onto the equalities (the solver meets them only to its
    tolerance), rounds to 15 digits, and lets the middle pair take the
    remainder of the sum."""
    c = Constraints(name)
    half = half - np.linalg.lstsq(c.eq, c.eq @ half - c.eq_rhs, rcond=None)[0]
    total = TARGETS[name][1]
    q = [float("%.15g" % v) for v in half[:HALF - 1]]
    middle = (total - 2.0 * math.fsum(q)) / 2.0
    taps = np.array(q + [middle, middle] + q[::-1])
    return taps


def design_all():
    half = {}
    half["hint44100"], half["hdec44100"] = design_pair("hint44100", "hdec44100")
    for name in ("hint48000", "hdec48000", "hint192000", "hdec192000"):
        half[name] = stopband_lp(name)
    tables = {name: finish(name, half[name]) for name in half}
    tables["hint96000"] = tables["hint48000"] / 2.0   # exact: halving only moves the exponent
    tables["hdec96000"] = tables["hdec48000"].copy()
    return tables


def source_text(tables):
    lines = [
        "// clang-format off",
        "// GENERATED by tools/preamp-fir/preamp_fir_design.py; do not edit.",
        "// Regenerate: /usr/bin/python3 tools/preamp-fir/preamp_fir_design.py "
        "--output amp/PreampFirTables.cpp --plot docs",
        '#include "Preamp.h"',
        "",
        "// Linear-phase low-passes, tap 0 applied to the newest sample.",
    ]
    for name in ORDER:
        fs, total, f3, f6, f60, _ = TARGETS[name]
        lines.append("")
        lines.append("// at %d Hz: sum %g, -3 dB %g Hz, -6 dB %g Hz, below -60 dB from %g Hz"
                     % (fs, total, f3, f6, f60))
        lines.append("const double Preamp::%s[32] = {" % name)
        for row in range(0, TAPS, 4):
            lines.append("    " + " ".join("%.17g," % v for v in tables[name][row:row + 4]))
        lines.append("};")
    lines.append("// clang-format on")
    return "\n".join(lines) + "\n"


def parse_tables(text):
    tables = {}
    for name in ORDER:
        start = text.index("Preamp::%s[32]" % name)
        body = text[text.index("{", start) + 1:text.index("}", start)]
        tables[name] = np.array([float(v) for v in body.replace(",", " ").split()])
    return tables


def last_crossing(half, fs, level):
    f = np.linspace(0.0, fs / 2, 40001)
    d = level_db(half, f, fs)
    above = np.nonzero(d >= level)[0]
    i = above[-1]
    return brentq(lambda x: level_db(half, np.array([x]), fs)[0] - level, f[i], f[i + 1], xtol=1e-9)


def first_crossing(half, fs, level):
    f = np.linspace(0.0, fs / 2, 40001)
    d = level_db(half, f, fs)
    i = np.nonzero(d < level)[0][0] - 1
    return brentq(lambda x: level_db(half, np.array([x]), fs)[0] - level, f[i], f[i + 1], xtol=1e-9)


def combined_db(taps_i, taps_d, f, host):
    fs = 2.0 * host
    hi, hd = taps_i[:HALF], taps_d[:HALF]
    a = amplitude(hi, f, fs) * amplitude(hd, f, fs) + amplitude(hi, host - f, fs) * amplitude(hd, host - f, fs)
    return -20.0 * np.log10(np.abs(a) / 2.0)


def report(tables):
    print("%-10s %9s %9s %9s %9s %9s %9s %13s %11s" % (
        "table", "-3 dB", "(target)", "-6 dB", "(target)", "-60 dB", "(target)", "middle tap", "stop peak"))
    for name in ORDER:
        fs, total, f3, f6, f60, middle = TARGETS[name]
        h = tables[name][:HALF]
        stop = level_db(h, np.linspace(f60 * STOP_AFTER, fs / 2, 20000), fs).max()
        print("%-10s %9.2f %9.0f %9.2f %9.0f %9.2f %9.0f %13.9f %8.2f dB  sum %.17g" % (
            name, first_crossing(h, fs, -3), f3, first_crossing(h, fs, -6), f6,
            last_crossing(h, fs, -60), f60, tables[name][15], stop, math.fsum(tables[name])))
    f = np.array([p[0] for p in COMBINED])
    got = combined_db(tables["hint44100"], tables["hdec44100"], f, HOST_RATE)
    print("combined at 44100 Hz host:")
    for (fr, want), have in zip(COMBINED, got):
        print("  %6.0f Hz  %7.3f dB  (target %4.1f, %+.3f)" % (fr, have, want, have - want))


def plot(tables, folder):
    import matplotlib
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    fig, axes = plt.subplots(3, 2, figsize=(12, 12))
    for ax, (band, ni, nd) in zip(axes.flat, BANDS):
        fs = TARGETS[ni][0]
        f = np.linspace(0.0, fs / 2, 4000)
        for name, color in ((ni, "C0"), (nd, "C1")):
            _, _, f3, f6, f60, _ = TARGETS[name]
            ax.plot(f, np.maximum(level_db(tables[name][:HALF], f, fs), -120), color=color, label=name)
            ax.plot([f3, f6, f60], [-3, -6, -60], "o", mfc="none", color=color)
            ax.plot([f60, fs / 2], [-60, -60], ":", color=color, lw=0.8)
        ax.set_title("%d Hz band: tables run at %d Hz (circles: target points)" % (band, fs))
        ax.set_xlim(0, fs / 2)
        ax.set_ylim(-110, 5)
        ax.grid(True, alpha=0.3)
        ax.set_xlabel("Hz")
        ax.set_ylabel("dB re DC")
        ax.legend(loc="upper right", fontsize=8)

    ax = axes.flat[4]
    f = np.linspace(1.0, HOST_RATE / 2, 2000)
    ax.plot(f, -combined_db(tables["hint44100"], tables["hdec44100"], f, HOST_RATE), label="design")
    ax.plot([p[0] for p in COMBINED], [-p[1] for p in COMBINED], "o", mfc="none", color="C3",
            label="target points")
    ax.set_title("interpolation and decimation together, 44100 Hz host")
    ax.set_xlim(0, HOST_RATE / 2)
    ax.set_ylim(-110, 5)
    ax.grid(True, alpha=0.3)
    ax.set_xlabel("Hz")
    ax.set_ylabel("dB")
    ax.legend(loc="upper right", fontsize=8)

    ax = axes.flat[5]
    for name in ORDER:
        ax.plot(np.arange(TAPS), tables[name], ".-", lw=0.8, label=name)
    ax.set_title("taps")
    ax.set_xlabel("tap")
    ax.grid(True, alpha=0.3)
    ax.legend(loc="upper left", fontsize=7, ncol=2)
    fig.tight_layout()
    fig.savefig(os.path.join(folder, "preamp-fir.png"), dpi=80)
    plt.close(fig)


def check(path, text, tables):
    with open(path) as committed_file:
        committed = committed_file.read()
    if committed == text:
        print("%s matches the tool's output" % path)
        return 0
    # Another processor, BLAS or libm can move the linear-programming solver
    # to a neighbouring vertex within its feasibility tolerance (1e-7); the
    # tables must still agree within that, far below any figure they are
    # measured against (the tests check the committed figures exactly).
    try:
        old = parse_tables(committed)
    except ValueError:
        print("%s is not the tool's output" % path)
        return 1
    def strip(t):
        return re.sub(r"[-+]?[0-9][0-9.eE+-]*", "#", t)

    worst = max(np.max(np.abs(old[n] - tables[n])) for n in ORDER)
    if strip(committed) == strip(text) and worst <= 1e-6:
        print("%s matches the tool's output to %.3g (not digit for digit)" % (path, worst))
        return 0
    print("%s is not the tool's output (largest tap difference %.3g)" % (path, worst))
    return 1


def main():
    parser = argparse.ArgumentParser(
        description="Designs the preamp's 32-tap interpolation and decimation tables "
        "(amp/PreampFirTables.cpp).")
    parser.add_argument("--output", metavar="FILE", help="write the tables as C++ to FILE")
    parser.add_argument("--check", metavar="FILE",
                        help="exit 1 unless FILE holds the tables this tool designs")
    parser.add_argument("--plot", metavar="FOLDER", help="draw the responses as PNG files in FOLDER")
    parser.add_argument("--report", action="store_true", help="print each table's measured response")
    args = parser.parse_args()
    if not (args.output or args.check or args.plot or args.report):
        parser.error("nothing to do")

    tables = design_all()
    text = source_text(tables)
    status = 0
    if args.output:
        with open(args.output, "w") as out:
            out.write(text)
    if args.plot:
        plot(tables, args.plot)
    if args.report:
        report(tables)
    if args.check:
        status = check(args.check, text, tables)
    return status


if __name__ == "__main__":
    sys.exit(main())
