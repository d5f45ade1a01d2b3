#!/usr/bin/python3
# Formula results through xtrahost against the results other programs stored:
# for each fixture of make-formula-results-fixtures.py, the formula getters
# (which calculate the sheet) give the result the file holds for each cell
# listed, or, for a cell of a function not computed here, the failure that
# names it, and a save keeps those results, as python3-xlrd reads the copy.
# Usage: formula_results_check.py XTRAHOST XTRA_DIR DATA_DIR
import os, subprocess, sys, tempfile
import xlrd

xtrahost, xtras, data = sys.argv[1:4]
failures = []

# fixture: {sheet: [cells]}; every cell listed holds a formula. A cell
# "H1=COUNTA" is one whose getter fails as COUNTA is not computed here.
FIXTURES = {
    "logical-text-gnumeric.xls": {"Logic": ["B%d" % r for r in range(1, 12)]},
    "intersection-lo.xls": {"Here": ["A13", "B14", "G13", "C4", "C6", "C7", "H13", "A20", "F4", "C5", "C12", "D1", "D3"],
                            "There": ["B5", "A7", "D2"]},
    "sheet-ranges-lo.xls": {"Sheet1": ["H%d" % r for r in range(2, 20)] + ["H23", "H24"] +
                            ["H1=COUNTA", "H20=COUNTA", "H21=COUNTA", "H22=VARP", "H25=COUNTA"]},
}


def at(cell):
    col, row = ord(cell[0]) - 65, int(cell[1:]) - 1
    return col, row


def stored(book, sheet, cell):
    """The result a file holds, as the getters and xlrd show it."""
    col, row = at(cell)
    c = book.sheet_by_name(sheet).cell(row, col)
    if c.ctype == xlrd.XL_CELL_ERROR:
        return ("error", xlrd.error_text_from_code[c.value])
    if c.ctype == xlrd.XL_CELL_BOOLEAN:
        return ("bool", int(c.value))
    if c.ctype == xlrd.XL_CELL_TEXT:
        return ("text", c.value)
    return ("number", float(c.value))


def getter(kind):
    return {"error": "getCellString", "bool": "GetCellBooleanFormula", "text": "GetCellStringFormula",
            "number": "GetCellDoubleFormula"}[kind]


def shown(kind, line):
    if kind in ("error", "text"):
        return (kind, line[1:-1] if line.startswith('"') else line)
    if kind == "bool":
        return (kind, int(line))
    return (kind, float(line))


def check_fixture(name, sheets, work):
    path = os.path.join(data, name)
    book = xlrd.open_workbook(path)
    saved = os.path.join(work, name)
    lines = ["the floatPrecision = 15", 'x = new(xtra "qevXLS")', 'x.loadFromFile("%s")' % path]
    wanted = []
    for sheet, cells in sheets.items():
        index = book.sheet_names().index(sheet)
        lines.append("x.setActiveSheet(%d)" % (index + 1))
        for cell in cells:
            cell, _, function = cell.partition("=")
            want = stored(book, sheet, cell)
            col, row = at(cell)
            lines += ["put x.%s(%d, %d)" % (getter(want[0]), col + 1, row + 1), "put x.errorMsg()"]
            wanted.append((sheet, cell, want, function))
    lines += ['x.saveToFile("%s")' % saved, "put x.errorMsg()"]
    with tempfile.NamedTemporaryFile("w", suffix=".lingo", delete=False) as f:
        f.write("\n".join(lines) + "\n")
    try:
        r = subprocess.run([xtrahost, "--xtras", xtras, f.name], capture_output=True, timeout=120)
    finally:
        os.unlink(f.name)
    if r.returncode != 0:
        failures.append("%s: xtrahost failed: %s" % (name, r.stderr.decode("utf-8", "replace")))
        return
    # A message's line break is a carriage return, which stays inside its line.
    out = [l[3:] for l in r.stdout.decode("utf-8").split("\n") if l.startswith("-- ")]
    if len(out) != 2 * len(wanted) + 1:
        failures.append("%s: %d lines for %d cells: %s" % (name, len(out), len(wanted), out))
        return
    for i, (sheet, cell, want, function) in enumerate(wanted):
        value, error = out[2 * i], out[2 * i + 1]
        got = shown(want[0], value) if error == '""' else ("failure", error)
        if function:
            if "Can not calculate function " + function not in error:
                failures.append("%s %s!%s: getter gives %r, not the failure of %s" % (name, sheet, cell, got, function))
        elif got != want:
            failures.append("%s %s!%s: getter gives %r, the file holds %r" % (name, sheet, cell, got, want))
    if out[-1] != '""':
        failures.append("%s: save: %s" % (name, out[-1]))
        return
    copy = xlrd.open_workbook(saved)
    for sheet, cell, want, _ in wanted:
        got = stored(copy, sheet, cell)
        if got != want:
            failures.append("%s %s!%s: the saved copy holds %r, the file %r" % (name, sheet, cell, got, want))


with tempfile.TemporaryDirectory() as work:
    for name, sheets in FIXTURES.items():
        check_fixture(name, sheets, work)
for f in failures:
    print("FAIL:", f)
print("%d failures" % len(failures))
sys.exit(1 if failures else 0)
