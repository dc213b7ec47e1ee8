#!/usr/bin/python3
"""Writes resources/XrayDataBase2.txt, the built-in element table.

Run with Debian's interpreter, where python3-xraylib is importable:

    /usr/bin/python3 tools/xraydb/generate.py [output]

The table has 91 comma-separated columns; "=" marks a value the data does
not give. Row order: column numbers, the IDLINE row that names the edge,
yield and line columns, the column titles, H (1) to Cf (98), and a remark
row naming the data source. The build reads only the generated file, so
xraylib is needed only to regenerate it.
"""

import os
import sys

import xraylib as xrl

NCOLS = 91
LAST_Z = 98
MISSING = "="
# Wavelength (A) times energy (keV) as the table's wavelength columns use it.
HC_KEV = 12.39842

SHELLS = [xrl.K_SHELL, xrl.L1_SHELL, xrl.L2_SHELL, xrl.L3_SHELL, xrl.M1_SHELL]

# Fluorescence lines of columns 39..90, in column order: (edge, name,
# transitions). A line of several transitions of one shell takes the sum of
# their rates and the rate-weighted mean of their energies.
LINES = [
    ("K", "Ka3", [xrl.KA3_LINE]),
    ("K", "Ka2", [xrl.KA2_LINE]),
    ("K", "Ka1", [xrl.KA1_LINE]),
    ("K", "Kb3", [xrl.KB3_LINE]),
    ("K", "Kb1", [xrl.KB1_LINE]),
    ("K", "Kb5", [xrl.KB5_LINE]),
    ("K", "Kb2", [xrl.KB2_LINE]),
    ("K", "Kb4", [xrl.KB4_LINE]),
    ("L1", "Lb4", [xrl.LB4_LINE]),
    ("L1", "Lb3", [xrl.LB3_LINE]),
    ("L1", "Lg2", [xrl.LG2_LINE]),
    ("L1", "Lg3", [xrl.LG3_LINE]),
    ("L2", "Ln", [xrl.L2M1_LINE]),
    ("L2", "Lb1", [xrl.LB1_LINE]),
    ("L2", "Lg1", [xrl.LG1_LINE]),
    ("L2", "Lg6", [xrl.LG6_LINE]),
    ("L3", "LI", [xrl.LL_LINE]),
    ("L3", "La2", [xrl.LA2_LINE]),
    ("L3", "La1", [xrl.LA1_LINE]),
    ("L3", "Lb6", [xrl.LB6_LINE]),
    ("L3", "Lb215", [xrl.L3N4_LINE, xrl.L3N5_LINE]),
    ("L3", "Lb5", [xrl.LB5_LINE]),
    ("M", "Mg", [xrl.MG_LINE]),
    ("M", "Mz", [xrl.M5N3_LINE]),
    ("M", "Mb", [xrl.MB_LINE]),
    ("M", "Ma", [xrl.MA1_LINE, xrl.MA2_LINE]),
]

# Columns 25..31: energies (eV) of the classic lines.
CLASSIC_LINES = [xrl.KA2_LINE, xrl.KA1_LINE, xrl.KB_LINE, xrl.LA2_LINE,
                 xrl.LA1_LINE, xrl.LB1_LINE, xrl.LB2_LINE]

TITLES = {
    0: "元素", 1: "原子番号", 2: "原子量",
    23: "元素", 24: "原子番号",
    25: "Ka2 (eV)", 26: "Ka1 (eV)", 27: "Kb (eV)", 28: "La2 (eV)",
    29: "La1 (eV)", 30: "Lb1 (eV)", 31: "Lb2 (eV)",
    32: "K吸収端 (eV)", 33: "L3吸収端 (eV)", 34: "L2吸収端 (eV)",
}
for k, edge in enumerate(["K", "L1", "L2", "L3", "M1"]):
    TITLES[3 + 4 * k] = f"{edge}吸収端 (keV)"
    TITLES[4 + 4 * k] = f"{edge}吸収端 波長 (A)"
    TITLES[5 + 4 * k] = f"{edge} C係数"
    TITLES[6 + 4 * k] = f"{edge} D係数"
for k, edge in enumerate(["K", "L1", "L2", "L3"]):
    TITLES[35 + k] = f"{edge}蛍光収率"
for k, (edge, name, _) in enumerate(LINES):
    TITLES[39 + 2 * k] = f"{name} (eV)"
    TITLES[40 + 2 * k] = f"{name} 相対強度"


def call(func, *args):
    """The value xraylib gives, or None where it has none or raises."""
    try:
        value = func(*args)
    except (ValueError, RuntimeError):
        return None
    if value is None or value <= 0:
        return None
    return value


def num(value):
    return MISSING if value is None else "%.7g" % value


def line_data(z, transitions):
    """(energy keV, rate) of one line, either None when unknown."""
    parts = []
    for t in transitions:
        energy = call(xrl.LineEnergy, z, t)
        rate = call(xrl.RadRate, z, t)
        if energy is not None:
            parts.append((energy, rate))
    if not parts:
        return None, None
    if len(parts) == 1:
        return parts[0]
    rated = [(e, r) for e, r in parts if r is not None]
    if not rated:
        return parts[0][0], None
    total = sum(r for _, r in rated)
    return sum(e * r for e, r in rated) / total, total


def kev_to_ev(value):
    return None if value is None else round(value * 1000, 4)


def idline_row():
    row = ["#"] * NCOLS
    row[1] = "IDLINE"
    for k, edge in enumerate(["K", "L1", "L2", "L3"]):
        row[3 + 4 * k] = f"AE-{edge}"
        row[35 + k] = f"w-{edge}"
    for k, (edge, name, _) in enumerate(LINES):
        row[39 + 2 * k] = f"E-{edge}-{name}"
        row[40 + 2 * k] = f"Rate-{edge}-{name}"
    return row


def title_row():
    return [TITLES.get(i, MISSING) for i in range(NCOLS)]


def element_row(z):
    symbol = xrl.AtomicNumberToSymbol(z)
    row = [MISSING] * NCOLS
    row[0] = symbol
    row[1] = str(z)
    row[2] = num(call(xrl.AtomicWeight, z))
    edges = [call(xrl.EdgeEnergy, z, s) for s in SHELLS]
    for k, edge in enumerate(edges):
        row[3 + 4 * k] = num(edge)
        row[4 + 4 * k] = num(None if edge is None else HC_KEV / edge)
        # C and D coefficients: xraylib carries none.
    row[23] = symbol
    row[24] = str(z)
    for k, line in enumerate(CLASSIC_LINES):
        row[25 + k] = num(kev_to_ev(call(xrl.LineEnergy, z, line)))
    row[32] = num(kev_to_ev(edges[0]))
    row[33] = num(kev_to_ev(edges[3]))
    row[34] = num(kev_to_ev(edges[2]))
    for k, shell in enumerate(SHELLS[:4]):
        row[35 + k] = num(call(xrl.FluorYield, z, shell))
    for k, (_, _, transitions) in enumerate(LINES):
        energy, rate = line_data(z, transitions)
        row[39 + 2 * k] = num(kev_to_ev(energy))
        row[40 + 2 * k] = num(rate)
    return row


def remark_row():
    row = [MISSING] * NCOLS
    row[0] = "備考"
    row[1] = ("Data: xraylib %s (T. Schoonjans et al. Spectrochim. Acta B 66 "
              "(2011) 776-784) as packaged by Debian (python3-xraylib "
              "4.0.0+dfsg1-3): atomic weights; edge energies; fluorescence "
              "yields; line energies (LineEnergy) and radiative rates "
              "(RadRate) from the tables it carries. Lb215 = L3N4+L3N5; "
              "Ma = M5N6+M5N7; Mz = M5N3. C and D coefficients not given."
              % getattr(xrl, "__version__", "4.0.0"))
    return row


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    default = os.path.join(here, "..", "..", "resources", "XrayDataBase2.txt")
    out = os.path.normpath(sys.argv[1] if len(sys.argv) > 1 else default)
    rows = [[str(i) for i in range(NCOLS)], idline_row(), title_row()]
    rows += [element_row(z) for z in range(1, LAST_Z + 1)]
    rows.append(remark_row())
    for row in rows:
        assert len(row) == NCOLS and not any("," in f for f in row), row[:3]
    with open(out, "w", encoding="utf-8", newline="\n") as f:
        for row in rows:
            f.write(",".join(row) + "\n")
    print(f"wrote {len(rows)} rows to {out}")


if __name__ == "__main__":
    main()
