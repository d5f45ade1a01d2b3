#!/usr/bin/python3
# Formula getters of workbooks LibreOffice, Gnumeric and xlwt wrote, through
# xtrahost, against LibreOffice's recalculation of each (formula-getters.tsv,
# made by data/make-formula-getter-fixtures.py): every formula cell's getter
# gives LibreOffice's result, or, for a function the engine does not compute,
# the error that names it; the copy saved after the getters holds the same
# values for xlrd, those of the functions not computed as the file held them.
# A copy saved as Excel 5.0 (xlsbench copy) keeps every formula's text for
# LibreOffice when it is there.
# Usage: formula_getters_check.py XTRAHOST XTRA_DIR XLSBENCH DATA_DIR
import os
import re
import shutil
import subprocess
import sys
import tempfile

import xlrd

xtrahost, xtras, xlsbench, data = sys.argv[1:5]
failures = []
# The functions the evaluator computes itself.
NATIVE = {"COUNT", "IF", "ISNA", "ISERROR", "SUM", "AVERAGE", "MIN", "MAX", "ROW", "COLUMN", "NA", "NPV", "STDEV",
          "DOLLAR", "FIXED", "SIN", "COS", "TAN", "ATAN", "PI", "EXP", "LN", "LOG10", "ABS", "INT", "SIGN", "ROUND",
          "LOOKUP", "TRUE", "FALSE", "AND", "OR", "NOT", "MOD", "ISNUMBER", "CONCATENATE"}
ERRORS = {0x00: "#NULL!", 0x07: "#DIV/0!", 0x0F: "#VALUE!", 0x17: "#REF!", 0x1D: "#NAME?", 0x24: "#NUM!",
          0x2A: "#N/A"}


def check(cond, what):
    if not cond:
        failures.append(what)


def run(lines):
    with tempfile.NamedTemporaryFile("w", suffix=".lingo", delete=False, encoding="latin-1") as f:
        f.write("\n".join(lines) + "\n")
        path = f.name
    try:
        r = subprocess.run([xtrahost, "--xtras", xtras, "--bytes", path], capture_output=True, timeout=120)
    finally:
        os.unlink(path)
    if r.returncode != 0:
        raise SystemExit("xtrahost failed: " + r.stderr.decode("latin-1"))
    return [l[3:] for l in r.stdout.decode("latin-1").split("\n") if l.startswith("-- ")]


def cell_of(ref):
    m = re.match(r"([A-Z]+)(\d+)$", ref)
    col = 0
    for ch in m.group(1):
        col = col * 26 + ord(ch) - 64
    return col - 1, int(m.group(2)) - 1


def xlrd_value(cell):
    if cell.ctype == xlrd.XL_CELL_ERROR:
        return ("e", ERRORS.get(cell.value, cell.value))
    if cell.ctype == xlrd.XL_CELL_BOOLEAN:
        return ("b", "TRUE" if cell.value else "FALSE")
    if cell.ctype == xlrd.XL_CELL_TEXT:
        return ("s", cell.value)
    return ("n", cell.value)


def same(kind, got, want):
    if kind == "n":
        try:
            return abs(float(got) - float(want)) <= 1e-9 * max(1.0, abs(float(want)))
        except ValueError:
            return False
    return got == want


def foreign(formula):
    return sorted(set(re.findall(r"([A-Z][A-Z0-9.]*)\(", formula)) - NATIVE)


def getter_lines(kind, col, row):
    """Lingo lines that print the cell's result and the error after it: for a
    number both getters, as a comparison's result is a boolean that LibreOffice
    gives as 1 or 0."""
    at = "%d, %d" % (col + 1, row + 1)
    if kind == "e":
        # No getter gives an error value: one calculates, the cell's text shows it.
        return [["x.GetCellDoubleFormula(%s)" % at, "put x.getCellString(%s)" % at, "put x.errorMsg()"]]
    getters = {"n": ["GetCellDoubleFormula", "GetCellBooleanFormula"], "s": ["GetCellStringFormula"],
               "b": ["GetCellBooleanFormula"]}[kind]
    return [["put x.%s(%s)" % (g, at), "put x.errorMsg()"] for g in getters]


def as_number(kind, value):
    """A boolean as the number LibreOffice gives for it."""
    if kind == "b":
        return ("n", {"TRUE": 1.0, "FALSE": 0.0}[value])
    return (kind, value)


def check_file(name, cells, work):
    source = os.path.join(data, name)
    saved = os.path.join(work, "saved-" + name)
    lines = ["the floatPrecision = 15", 'x = new(xtra "qevXLS")', 'x.loadFromFile("%s")' % source,
             "put x.errorMsg()"]
    groups = []
    for ref, kind, _, _ in cells:
        col, row = cell_of(ref)
        groups.append(getter_lines(kind, col, row))
        lines += [l for g in groups[-1] for l in g]
    # The cells whose formulas call a function not computed here, and those that use them.
    kept = {ref for ref, _, _, formula in cells if foreign(formula)}
    kept |= {ref for ref, _, _, formula in cells if set(re.findall(r"\b[A-Z]+[0-9]+\b", formula)) & kept}
    lines += ['x.saveToFile("%s")' % saved, "put x.errorMsg()"]
    out = run(lines)
    want_lines = 2 + 2 * sum(len(g) for g in groups)
    check(len(out) == want_lines, "%s: %d results of %d" % (name, len(out), want_lines))
    if len(out) != want_lines:
        return
    check(out[0] == '""', "%s: load: %s" % (name, out[0]))
    check(out[-1] == '""', "%s: save: %s" % (name, out[-1]))
    held = xlrd.open_workbook(source).sheet_by_index(0)
    copy = xlrd.open_workbook(saved).sheet_by_index(0) if os.path.exists(saved) else None
    at = 1
    for (ref, kind, value, formula), group in zip(cells, groups):
        results = [(out[at + 2 * k], out[at + 2 * k + 1]) for k in range(len(group))]
        at += 2 * len(group)
        # The getter that reads the cell's kind of result, else the first.
        got, error = next((r for r in results if r[1] == '""'), results[0])
        col, row = cell_of(ref)
        where = "%s %s %s" % (name, ref, formula)
        check("Empty stack" not in error, "%s: getter: %s" % (where, error))
        if ref in kept:
            # Not computed here: the getter names the function (LibreOffice calls some by
            # their "_xlfn." names), the save keeps the file's value.
            check(re.search(r"Can not calculate function (_xlfn\.)?[A-Z]", error), "%s: getter: %s" % (where, error))
            want = xlrd_value(held.cell(row, col))
        else:
            check(error == '""', "%s: getter: %s" % (where, error))
            shown = got[1:-1] if got.startswith('"') else got
            if kind == "b":
                shown = {"1": "TRUE", "0": "FALSE"}.get(shown, shown)
            check(same(kind, shown, value), "%s: getter %s, LibreOffice %s" % (where, got, value))
            want = (kind, value)
        if copy is not None:
            held_now = as_number(*xlrd_value(copy.cell(row, col)))
            want = as_number(*want)
            check(held_now[0] == want[0] and same(want[0], held_now[1], want[1]),
                  "%s: saved %r, want %r" % (where, held_now, want))


def check_version5(name, cells, work):
    """An Excel 5.0 copy: xlrd reads the values, LibreOffice every formula's text."""
    if not os.path.exists(xlsbench):
        return
    copy = os.path.join(work, "v5-" + name)
    r = subprocess.run([xlsbench, "copy", os.path.join(data, name), copy, "--version", "5"], capture_output=True,
                       timeout=120)
    check(r.returncode == 0, "%s: copy as Excel 5.0: %s" % (name, r.stderr.decode("latin-1").strip()))
    if r.returncode != 0:
        return
    held = xlrd.open_workbook(os.path.join(data, name)).sheet_by_index(0)
    sheet = xlrd.open_workbook(copy).sheet_by_index(0)
    for ref, _, _, formula in cells:
        col, row = cell_of(ref)
        check(xlrd_value(sheet.cell(row, col)) == xlrd_value(held.cell(row, col)),
              "%s %s: Excel 5.0 copy holds %r" % (name, ref, sheet.cell(row, col)))
    if not shutil.which("soffice"):
        return
    script = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "engine", "book", "tests",
                          "FormulaCellsCheck.py")
    r = subprocess.run(["/usr/bin/python3", script, copy], capture_output=True, timeout=300)
    texts = {}
    for line in r.stdout.decode("utf-8").splitlines():
        parts = line.split("\t")
        if len(parts) >= 3:
            texts[parts[1].split("!")[1]] = parts[2]
    for ref, _, _, formula in cells:
        check(texts.get(ref) == formula, "%s %s: LibreOffice reads the Excel 5.0 copy as %r, want %r" %
              (name, ref, texts.get(ref), formula))


def main():
    by_file = {}
    for line in open(os.path.join(data, "formula-getters.tsv"), encoding="utf-8"):
        if line.startswith("#") or not line.strip():
            continue
        name, ref, kind, value, formula = line.rstrip("\n").split("\t")
        by_file.setdefault(name, []).append((ref, kind, value, formula))
    work = tempfile.mkdtemp(prefix="getters-")
    try:
        for name, cells in sorted(by_file.items()):
            check_file(name, cells, work)
            # LibreOffice stores ERROR.TYPE as a call of the add-in "_xlfn.ERROR.TYPE",
            # which its reader of Excel 5.0 files does not take for a function.
            if name.startswith("stored-functions-") and not name.endswith("-lo.xls"):
                check_version5(name, cells, work)
    finally:
        shutil.rmtree(work)
    for f in failures:
        print("FAIL:", f)
    print("%d files, %d failures" % (len(by_file), len(failures)))
    sys.exit(1 if failures else 0)


main()
