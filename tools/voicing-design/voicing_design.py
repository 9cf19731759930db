#!/usr/bin/python3
"""Designs the voicing filter's 12 FIR tables (2 sets x 6 rate classes x 256
taps) and writes them as amp/VoicingTables.cpp.

Each table is a least-squares fit of its log magnitude to a smooth target
curve (the characteristic points of the set, joined by a monotone cubic on a
log-frequency axis), with the characteristic points weighted heavily and a
penalty that grows with the tap index so the energy stays in the first taps.
The fit starts from the minimum-phase filter of the target. Table (set 0,
44100 Hz) has its first four taps and its tap sum fixed; those are linear
equality constraints, removed by solving the sum for tap 4.

  voicing_design.py --output FILE   write the generated source
  voicing_design.py --check FILE    exit 1 unless FILE is what the tool writes
  voicing_design.py --plot DIR      draw each set's responses into DIR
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
# and the return through 0 dB near 11 kHz; flat above 15 kHz.
SET0_SHAPE = [(4000, -8.0), (11000, 0.0)]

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

LOW_HZ = 30.0  # the target is flat below this


def set0_controls(fs):
    pts = list(zip(POINT_HZ, SET0_DB[fs])) + SET0_SHAPE
    pts = sorted((max(f, LOW_HZ), v) for f, v in pts)
    return pts + [(17000.0, SET0_DB[fs][-1])]


def set1_controls(fs):
    # The rise from DC to the peak is a raised cosine on a linear frequency
    # axis: the smoothest shape there, so the short filter needs no long tail.
    dc = SET1_DC_DB[fs]
    peak_hz, peak_db = SET1_SHAPE[0]
    rise = [(f, dc + (peak_db - dc) * (1.0 - np.cos(np.pi * f / peak_hz)) / 2.0)
            for f in (LOW_HZ, 100.0, 200.0, 300.0, 400.0, 500.0, 600.0)]
    pts = rise + SET1_SHAPE
    return [(float(f), v) for f, v in pts]


def target_db(controls, fs, f):
    cf = [f for f, _ in controls if f < fs / 2] + [fs / 2]
    cv = [v for f, v in controls if f < fs / 2]
    cv.append(cv[-1])
    curve = PchipInterpolator(np.log(cf), cv)
    return curve(np.log(np.clip(f, LOW_HZ, fs / 2)))


def grid(fs):
    dense = np.linspace(0.0, fs / 2, 1025)[:-1]
    low = np.geomspace(20.0, 3000.0, 120)
    return np.unique(np.concatenate([dense, low]))


def basis(f, fs):
    return np.exp(-2j * np.pi * np.outer(np.asarray(f, float) / fs, np.arange(TAPS)))


def minimum_phase(controls, fs, size=16384):
    f = np.arange(size // 2 + 1) * fs / size
    mag = 10.0 ** (target_db(controls, fs, f) / 20.0)
    spectrum = np.concatenate([mag, mag[-2:0:-1]])
    cepstrum = np.fft.ifft(np.log(spectrum)).real
    fold = np.zeros(size)
    fold[0] = 1.0
    fold[1:size // 2] = 2.0
    fold[size // 2] = 1.0
    return np.fft.ifft(np.exp(np.fft.fft(cepstrum * fold))).real[:TAPS]


def design(controls, points, fs, fixed=None, total=None, tail=1e-3):
    """Fits one table; points are (Hz, dB) pairs weighted heavily."""
    f = grid(fs)
    target = target_db(controls, fs, f)
    pf = np.array([p for p, _ in points], float)
    pv = np.array([v for _, v in points], float)
    E = basis(f, fs)
    Ep = basis(pf, fs)
    db = 10.0 / np.log(10.0)
    dense_w = 1.0 / np.sqrt(len(f))
    point_w = 100.0 / np.sqrt(len(pf))
    tail_w = tail * np.exp(np.arange(TAPS) / (TAPS / 8.0))

    h0 = minimum_phase(controls, fs)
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

    def residuals(z):
        h = taps(z)
        r1 = db * np.log(np.abs(E @ h) ** 2) - target
        r2 = db * np.log(np.abs(Ep @ h) ** 2) - pv
        return np.concatenate([dense_w * r1, point_w * r2, tail_w * h])

    def jacobian(z):
        h = taps(z)
        H = E @ h
        Hp = Ep @ h
        J1 = (dense_w * 2 * db) * np.real(np.conj(H)[:, None] * E) / (np.abs(H) ** 2)[:, None]
        J2 = (point_w * 2 * db) * np.real(np.conj(Hp)[:, None] * Ep) / (np.abs(Hp) ** 2)[:, None]
        J = np.vstack([J1, J2, np.diag(tail_w)])
        if fixed is None:
            return J
        return J[:, nfixed + 1:] - J[:, [nfixed]]

    z0 = h0 if fixed is None else h0[nfixed + 1:]
    fit = least_squares(residuals, z0, jac=jacobian, method="trf", x_scale="jac",
                        max_nfev=300)
    return taps(fit.x)


def set1_points(fs):
    return [(0.0, SET1_DC_DB[fs])] + [(f, v) for f, v in SET1_SHAPE if f < fs / 2]


def design_all():
    tables = []
    for fs in RATES:
        controls = set0_controls(fs)
        points = list(zip(POINT_HZ, SET0_DB[fs]))
        if fs == 44100:
            tables.append(design(controls, points, fs, FIXED_TAPS, FIXED_SUM))
        else:
            tables.append(design(controls, points, fs))
    for fs in RATES:
        tables.append(design(set1_controls(fs), set1_points(fs), fs, tail=1e-2))
    return tables


def source_text(tables):
    lines = [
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
    return "\n".join(lines) + "\n"


def parse_taps(text):
    body = text[text.index("{") + 1:text.rindex("}")]
    values = []
    for line in body.splitlines():
        line = line.split("//")[0]
        values += [float(v) for v in line.replace(",", " ").split()]
    return np.array(values)


def plot(tables, folder):
    import matplotlib
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    for s in range(2):
        fig, axes = plt.subplots(3, 2, figsize=(12, 11), sharey=True)
        for r, fs in enumerate(RATES):
            ax = axes.flat[r]
            h = tables[s * 6 + r]
            f = np.geomspace(10.0, fs / 2, 2000)
            controls = set0_controls(fs) if s == 0 else set1_controls(fs)
            points = list(zip(POINT_HZ, SET0_DB[fs])) if s == 0 else set1_points(fs)
            ax.semilogx(f, 20 * np.log10(np.abs(basis(f, fs) @ h)), label="design")
            ax.semilogx(f, target_db(controls, fs, f), "--", lw=0.8, label="target curve")
            pf = np.array([max(p, 10.0) for p, _ in points])
            ax.plot(pf, [v for _, v in points], "o", mfc="none", color="C3",
                    label="target points (DC drawn at 10 Hz)")
            ax.set_title("set %d, %d Hz (%d taps)" % (s, fs, TAPS))
            ax.set_xlim(10, fs / 2)
            ax.grid(True, which="both", alpha=0.3)
            ax.set_xlabel("Hz")
            ax.set_ylabel("dB")
        axes.flat[0].legend(loc="lower left", fontsize=8)
        fig.tight_layout()
        fig.savefig(os.path.join(folder, "voicing-set%d.png" % s), dpi=80)
        plt.close(fig)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--output")
    parser.add_argument("--check")
    parser.add_argument("--plot")
    args = parser.parse_args()
    if not (args.output or args.check or args.plot):
        parser.error("nothing to do")

    tables = design_all()
    text = source_text(tables)
    if args.output:
        with open(args.output, "w") as out:
            out.write(text)
    if args.plot:
        plot(tables, args.plot)
    if args.check:
        with open(args.check) as committed:
            old = committed.read()
        if old != text:
            # A different LAPACK may round the last digits differently; the
            # committed tables still count as reproduced within 1e-9.
            a, b = parse_taps(old), parse_taps(text)
            worst = np.max(np.abs(a - b)) if a.shape == b.shape else np.inf
            if not worst <= 1e-9:
                print("%s is not the tool's output (largest tap difference %g)"
                      % (args.check, worst))
                return 1
            print("tables reproduced within %g (text differs in the last digits)" % worst)
        else:
            print("tables reproduced exactly")
    return 0


if __name__ == "__main__":
    sys.exit(main())
