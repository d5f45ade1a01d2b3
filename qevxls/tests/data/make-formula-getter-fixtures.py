#!/usr/bin/python3
# Makes the workbooks of the formula getter check (formula_getters_check.py):
# for each set below, one written by LibreOffice (python3-uno, headless), the
# same converted by Gnumeric (ssconvert) and, where xlwt compiles the
# formulas, one written by python3-xlwt; then LibreOffice recalculates each
# file and its result for every formula cell goes to formula-getters.tsv.
# Run from anywhere: /usr/bin/python3 make-formula-getter-fixtures.py [SET ...]
# (no SET: all; a set named leaves the files of the others as they are).
import os
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "..", "engine", "formula", "tests", "tools"))
sys.path.insert(0, os.path.join(HERE, "..", "..", "..", "engine", "book", "tests"))

import lo_session  # noqa: E402
from lo_session import prop  # noqa: E402
from FormulaCellsCheck import formula_cells  # noqa: E402
import uno  # noqa: E402

# Set name: (cells as (cell, number, text or formula in the spreadsheet syntax), xlwt writes it).
SETS = {
    # Functions that formulas of a file call but that typed text may not
    # (ERROR.TYPE, DATEDIF, INFO), with a cell that uses one and a plain formula.
    "stored-functions": ([
        ("A1", "=1/0"), ("A2", "=NA()"), ("A3", "=10^200*10^200"), ("A4", 10),
        ("B1", "=ERROR.TYPE(A1)"), ("B2", "=ERROR.TYPE(A2)"), ("B3", "=ERROR.TYPE(A3)"),
        ("B4", '=DATEDIF(DATE(2020,1,15),DATE(2021,3,1),"m")'), ("B5", '=INFO("numfile")'),
        ("C1", "=B1*10"), ("C2", "=A4*2"),
    ], True),
    # Numbers compared at the 15 significant digits spreadsheets compare at, and
    # sums and differences that cancel to within them.
    "comparisons": ([
        ("A1", 0.1), ("A2", 0.2), ("A3", 0.3), ("A4", 1e15), ("A5", 1e15 + 1),
        ("B1", "=0.1+0.2=0.3"), ("B2", "=0.3-0.1-0.2=0"), ("B3", "=IF(0.1+0.2=0.3,1,2)"),
        ("B4", "=A1+A2=A3"), ("B5", "=A1+A2<>A3"), ("B6", "=A1+A2>A3"), ("B7", "=A3<A1+A2"),
        ("B8", "=A1+A2<=A3"), ("B9", "=A3>=A1+A2"), ("B10", "=1+0.000000000000001=1"), ("B11", "=1+0.0000000000001=1"),
        ("B12", "=1+0.0000000000001>1"), ("B13", "=A5=A4"), ("B14", "=A5>A4"), ("B15", "=-0.1-0.2=-0.3"),
        ("B16", "=(0.1+0.2)*10=3"), ("B17", "=0.1*3=0.3"), ("B18", "=1/3*3=1"),
        ("C1", "=0.3-0.1-0.2"), ("C2", "=A3-A1-A2"), ("C3", "=A1+A2-A3"), ("C4", "=0.1+0.2"),
        ("C5", "=(A1+A2)*10-3"), ("C6", "=1-0.9-0.1"), ("C7", "=SUM(0.1,0.2)-0.3"),
    ], True),
    # Array constants in plain formulas: operators take them element by element.
    "array-constants": ([
        ("A1", 5), ("A2", 2), ("A3", 3),
        ("B1", "=SUM({1,2,3}*2)"), ("B2", "=SUM({1;2;3}*A1)"), ("B3", "=SUM({1;2;3}+{10;20;30})"),
        ("B4", "=SUM({1,2,3}*{1;2})"), ("B5", "=SUM(-{1,2,3})"), ("B6", "=SUM({1,2,3}^2)"),
        ("B7", "=SUM(({1,2,3}>1)*1)"), ("B8", "=SUM({1,2;3,4}*{10;100})"), ("B9", "=MAX({1,5,3}*2)"),
        ("B10", "={1,2,3}*2"), ("B11", "=SUM({1,2,3}%)"), ("B12", "=COUNT({1,2,3}*A1)"),
        ("B13", "=SUM({1,2,3}*2+1)"), ("B14", "=AVERAGE({2,4}*A1)"), ("B15", "=SUM(ABS({-1,-2}))"),
        ("B16", "=SUM({1,2,3}*A1:A3)"), ("B17", '=SUM({"a",1}*2)'), ("B18", "=SUM(IF({1,0,1},{1,2,3},0))"),
        ("B19", "=SUM(({1,2,3}=2)*1)"), ("B20", "=MIN({4,5,6}-A1)"), ("B21", "=SUM({1,2,3}*2)+A1"),
        ("B22", "=SUM(A1*{1,2,3})"), ("B23", '=CONCATENATE({"a","b"}&"x")'), ("B24", "=SUM({1;2}*{10,20})"),
        ("B25", "=SUM(2*{1,2,3}-1)"),
    ], False),
}


def a1(cell):
    col, i = 0, 0
    while cell[i].isalpha():
        col = col * 26 + ord(cell[i]) - 64
        i += 1
    return col - 1, int(cell[i:]) - 1


def to_lo(formula):
    """The spreadsheet syntax as LibreOffice's formula property reads it: ";"
    between arguments and between the columns of an array constant, "|"
    between its rows."""
    out, quoted, inside = "", False, False
    for ch in formula:
        if ch == '"':
            quoted = not quoted
        elif not quoted and ch in "{}":
            inside = ch == "{"
        elif not quoted and ch == ",":
            ch = ";"
        elif not quoted and inside and ch == ";":
            ch = "|"
        out += ch
    return out


def make_lo(desktop, cells, path):
    doc = desktop.loadComponentFromURL("private:factory/scalc", "_blank", 0, (prop("Hidden", True),))
    sheet = doc.Sheets.getByIndex(0)
    sheet.Name = "Sheet1"
    for cell, value in cells:
        c = sheet.getCellByPosition(*a1(cell))
        if isinstance(value, str) and value.startswith("="):
            c.setFormula(to_lo(value))
        elif isinstance(value, str):
            c.setString(value)
        else:
            c.setValue(value)
    doc.calculateAll()
    doc.storeToURL(uno.systemPathToFileUrl(path), (prop("FilterName", "MS Excel 97"),))
    doc.close(True)


def make_xlwt(cells, path):
    import xlwt
    book = xlwt.Workbook()
    sheet = book.add_sheet("Sheet1")
    for cell, value in cells:
        col, row = a1(cell)
        if isinstance(value, str) and value.startswith("="):
            sheet.write(row, col, xlwt.Formula(value[1:]))
        else:
            sheet.write(row, col, value)
    book.save(path)


def record(desktop, path, rows):
    doc = lo_session.load(desktop, path)
    doc.calculateAll()
    for sheet, ref, cell in formula_cells(doc):
        if cell.getError() != 0:
            kind, value = "e", cell.getString()
        elif cell.FormulaResultType2 == 2:
            kind, value = "s", cell.getString()
        elif cell.getString() in ("TRUE", "FALSE"):
            kind, value = "b", cell.getString()
        else:
            kind, value = "n", repr(cell.getValue())
        rows.append((os.path.basename(path), ref, kind, value, cell.getFormula()))
    doc.close(True)


def main():
    names = sys.argv[1:] or sorted(SETS)
    tsv = os.path.join(HERE, "formula-getters.tsv")
    kept = []
    if os.path.exists(tsv):
        kept = [l.rstrip("\n").split("\t") for l in open(tsv, encoding="utf-8") if not l.startswith("#")]
        kept = [r for r in kept if not any(r[0].startswith(n + "-") for n in names)]
    tmp = tempfile.mkdtemp(prefix="getter-fixtures-")
    rows = []
    try:
        with lo_session.office("getters") as desktop:
            for name in names:
                cells, with_xlwt = SETS[name]
                files = [name + "-lo.xls", name + "-gnumeric.xls"] + ([name + "-xlwt.xls"] if with_xlwt else [])
                make_lo(desktop, cells, os.path.join(tmp, files[0]))
                subprocess.run(["ssconvert", "-T", "Gnumeric_Excel:excel_biff8", os.path.join(tmp, files[0]),
                                os.path.join(tmp, files[1])], check=True, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL)
                if with_xlwt:
                    make_xlwt(cells, os.path.join(tmp, files[2]))
                for f in files:
                    record(desktop, os.path.join(tmp, f), rows)
                    shutil.copy(os.path.join(tmp, f), os.path.join(HERE, f))
    finally:
        shutil.rmtree(tmp)
    with open(tsv, "w", encoding="utf-8") as out:
        out.write("# file\tcell of Sheet1\tkind (n number, s text, b boolean, e error)\tLibreOffice's result"
                  "\tLibreOffice's formula\n")
        for row in sorted(kept + [list(r) for r in rows]):
            out.write("\t".join(str(v) for v in row) + "\n")
    print("%d formula cells" % len(rows))


if __name__ == "__main__":
    main()
