#!/usr/bin/python3
# Makes the calculation corpus: whole workbooks written by LibreOffice,
# Gnumeric (ssconvert of the LibreOffice file) and python3-xlwt, each
# recalculated by LibreOffice, whose result for every formula cell goes to
# calc-corpus.tsv. Run by hand: /usr/bin/python3 make-calc-corpus.py
# The files are committed so that the tests need no office suite.
import os
import re
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "..", "formula", "tests", "tools"))
sys.path.insert(0, os.path.join(HERE, ".."))

import lo_session  # noqa: E402
from lo_session import prop  # noqa: E402
from FormulaCellsCheck import formula_cells  # noqa: E402
import uno  # noqa: E402
from com.sun.star.table import CellAddress  # noqa: E402

SHEETS = ["Data", "Calc", "it's"]

# (sheet, cell, formula in the spreadsheet syntax, or a number, or a text)
CELLS = [
    ("Data", "A1", 3), ("Data", "A2", 4), ("Data", "A3", 5), ("Data", "A4", -2.5), ("Data", "A5", 10),
    ("Data", "B1", "x"), ("Data", "B2", "hello"), ("Data", "B3", 7), ("Data", "B4", "2"), ("Data", "B5", 0),
    # An area over formula cells not yet calculated, computed before the sum.
    ("Data", "P1", "=SUM(P2:P3)+P2"), ("Data", "P2", "=P3*2"), ("Data", "P3", "=A1+1"),
    ("Data", "Q1", "=MAX(Q2:Q4)*COUNT(Q2:Q4)"), ("Data", "Q2", "=Q3-1"), ("Data", "Q3", "=Q4*3"), ("Data", "Q4", "=A2"),
    # A chain up the sheet (each row needs the next) and one down.
    *[("Data", "C%d" % r, "=C%d+%d" % (r + 1, r)) for r in range(1, 40)],
    ("Data", "C40", "=A5*2"),
    ("Data", "D1", "=A1"),
    *[("Data", "D%d" % r, "=D%d*1.5" % (r - 1)) for r in range(2, 30)],
    # Across sheets, areas and 3-D areas over formulas of the other sheets.
    ("Data", "E1", "=SUM(Calc!A1:A10)"),
    ("Data", "E2", "=Calc!B1+1"),
    ("Data", "E3", "=SUM(Data:Calc!F1)"),
    ("Data", "E4", "=AVERAGE(Calc!A1:A10)+'it''s'!A2"),
    ("Data", "E5", "=IF(Calc!B2>100,\"big\",\"small\")"),
    ("Data", "F1", "=C1/1000"),
    # Array constants.
    ("Data", "G1", "=SUM({1;2;3})"), ("Data", "G2", "=SUM({1,2;3,4})*2"), ("Data", "G3", "=MAX({4,9,2})+G1"),
    # Functions the evaluator computes itself, with errors among their values.
    ("Data", "H1", "=1/0"), ("Data", "H2", "=ISERROR(H1)"), ("Data", "H3", "=NA()"), ("Data", "H4", "=ISNA(H3)"),
    ("Data", "H5", "=IF(A1>2,\"big\",\"small\")"), ("Data", "H6", "=ROUND(A4*3.14159,2)"), ("Data", "H7", "=H1+1"),
    ("Data", "H8", "=MOD(A5,A1)"), ("Data", "H9", "=AND(A1>1,A2>1)"), ("Data", "H10", "=CONCATENATE(B2,\"-\",A1)"),
    ("Data", "H11", "=LOOKUP(4.5,A1:A3)"), ("Data", "H12", "=B4*2"), ("Data", "H13", "=SUM(A1:B5)"),
    ("Data", "H14", "=COUNT(A1:B5)"), ("Data", "H15", "=MIN(A1:A5)"), ("Data", "H16", "=ABS(A4)+INT(A4)"),
    # Functions outside the evaluator's own, that nothing depends on.
    ("Data", "J1", "=LEN(B2)"), ("Data", "J2", "=MID(B2,2,3)"), ("Data", "J3", "=SQRT(A5)"),
    # A circular chain, and a formula that uses it.
    ("Data", "K1", "=K2+1"), ("Data", "K2", "=K3+1"), ("Data", "K3", "=K1+1"), ("Data", "K4", "=K1*2"),
    ("Data", "K5", "=ISERROR(K1)"),
    # Unions of references ("~" here, the list separator inside parentheses in the file's syntax).
    ("Data", "M1", "=SUM((A1:A3~B3))"), ("Data", "M2", "=COUNT((A1:A2~B1:B5~A5))"), ("Data", "M3", "=MAX((A4~P1:P3))"),
    ("Data", "M4", "=SUM((A1:A2~A2))"), ("Data", "M5", "=AVERAGE((Calc!A1:A3~A5))"),
    # Defined names.
    ("Data", "L1", "=Rate*Total"), ("Data", "L2", "=SUM(Block)"), ("Data", "L3", "=Twice+1"),
    ("Calc", "A1", "=Data!A1*ROW()"),
    *[("Calc", "A%d" % r, "=A%d+Data!A%d" % (r - 1, (r - 1) % 5 + 1)) for r in range(2, 11)],
    ("Calc", "B1", "=Data!C1+'it''s'!A1"),
    ("Calc", "B2", "=Data!E1*2"),
    ("Calc", "B3", "=SUM(Data!P1:P3)"),
    ("Calc", "F1", "=Data!D5"),
    ("Calc", "C1", "=Data!H13-Data!G2"),
    ("it's", "A1", 5),
    ("it's", "A2", "=Data!A1+A1"),
    ("it's", "A3", "=Calc!A10/A1"),
]
# The functions the evaluator computes itself; a cell with any other function
# gives its getter "Can not calculate function NAME".
NATIVE = {"COUNT", "IF", "ISNA", "ISERROR", "SUM", "AVERAGE", "MIN", "MAX", "ROW", "COLUMN", "NA", "NPV", "STDEV",
          "DOLLAR", "FIXED", "SIN", "COS", "TAN", "ATAN", "PI", "EXP", "LN", "LOG10", "ABS", "INT", "SIGN", "ROUND",
          "LOOKUP", "TRUE", "FALSE", "AND", "OR", "NOT", "MOD", "ISNUMBER", "CONCATENATE"}
NAMES = [("Rate", "0.1"), ("Total", "SUM(Data!$A$1:$A$5)"), ("Block", "Calc!$A$1:$A$3"), ("Twice", "Rate*2")]


def to_lo(formula):
    """The spreadsheet syntax as LibreOffice's formula property reads it."""
    out, i, q = "", 0, False
    while i < len(formula):
        ch = formula[i]
        if ch == '"':
            q = not q
        elif not q:
            if ch == ",":
                ch = ";"
            elif ch == "'" and "'!" in formula[i + 1:]:
                end = formula.index("'!", i + 1)
                out += "$" + formula[i:end + 1] + "."
                i = end + 2
                continue
            else:
                for name in SHEETS:
                    if formula.startswith(name + "!", i) or formula.startswith(name + ":", i):
                        sep = formula[i + len(name)]
                        out += "$" + name + ("." if sep == "!" else ":")
                        i += len(name) + 1
                        break
                else:
                    name = None
                if name is not None:
                    continue
        out += ch
        i += 1
    # A 3-D area "Data:Calc!F1" reads "$Data.F1:$Calc.F1" there.
    if "$Data:$Calc." in out:
        out = out.replace("$Data:$Calc.F1", "$Data.F1:$Calc.F1")
    return out


def a1(cell):
    col = 0
    i = 0
    while cell[i].isalpha():
        col = col * 26 + ord(cell[i]) - 64
        i += 1
    return col - 1, int(cell[i:]) - 1


def make_lo(desktop, path):
    doc = desktop.loadComponentFromURL("private:factory/scalc", "_blank", 0, (prop("Hidden", True),))
    sheets = doc.Sheets
    sheets.getByIndex(0).Name = SHEETS[0]
    for i, name in enumerate(SHEETS[1:], 1):
        sheets.insertNewByName(name, i)
    for name, definition in NAMES:
        doc.NamedRanges.addNewByName(name, to_lo(definition), CellAddress(0, 0, 0), 0)
    for sheet, cell, value in CELLS:
        c = sheets.getByName(sheet).getCellByPosition(*a1(cell))
        if isinstance(value, str) and value.startswith("="):
            c.setFormula(to_lo(value))
        elif isinstance(value, str):
            c.setString(value)
        else:
            c.setValue(value)
    doc.calculateAll()
    doc.storeToURL(uno.systemPathToFileUrl(path), (prop("FilterName", "MS Excel 97"),))
    doc.close(True)


# A workbook that other workbooks link to, at a fixed place while the corpus is made.
LINKED_DIR = "/tmp/calc-corpus-links"
LINKS = [
    ("A1", "='file://%s/book.xls'#$Sheet1.A1" % LINKED_DIR),
    ("A2", "=SUM('file://%s/book.xls'#$Sheet1.A1:A3)" % LINKED_DIR),
    ("A3", "='file://%s/book.xls'#$Sheet1.B1" % LINKED_DIR),
    ("A4", "='file://%s/book.xls'#$Sheet1.A2*2+A1" % LINKED_DIR),
    ("A5", "=MAX('file://%s/book.xls'#$Other.A1:B2)" % LINKED_DIR),
]


def make_links(desktop, path):
    os.makedirs(LINKED_DIR, exist_ok=True)
    source = desktop.loadComponentFromURL("private:factory/scalc", "_blank", 0, (prop("Hidden", True),))
    sheet = source.Sheets.getByIndex(0)
    sheet.Name = "Sheet1"
    for cell, value in (("A1", 42), ("A2", 8), ("A3", -1.5), ("B1", "cached text")):
        if isinstance(value, str):
            sheet.getCellRangeByName(cell).setString(value)
        else:
            sheet.getCellRangeByName(cell).setValue(value)
    source.Sheets.insertNewByName("Other", 1)
    for cell, value in (("A1", 3), ("B2", 12.25)):
        source.Sheets.getByName("Other").getCellRangeByName(cell).setValue(value)
    source.storeToURL(uno.systemPathToFileUrl(LINKED_DIR + "/book.xls"), (prop("FilterName", "MS Excel 97"),))
    source.close(True)
    doc = desktop.loadComponentFromURL("private:factory/scalc", "_blank", 0, (prop("Hidden", True),))
    for cell, formula in LINKS:
        doc.Sheets.getByIndex(0).getCellRangeByName(cell).setFormula(formula)
    doc.calculateAll()
    doc.storeToURL(uno.systemPathToFileUrl(path), (prop("FilterName", "MS Excel 97"),))
    doc.close(True)
    # Recalculated from the values cached in the file only.
    shutil.rmtree(LINKED_DIR)


def make_xlwt(path):
    import xlwt
    book = xlwt.Workbook()
    ws = {name: book.add_sheet(name) for name in SHEETS}
    for sheet, cell, value in CELLS:
        col, row = a1(cell)
        # xlwt compiles neither defined names nor array constants.
        if isinstance(value, str) and value.startswith("="):
            if any(n in value for n in ("Rate", "Total", "Block", "Twice", "{", "~")):
                continue
            ws[sheet].write(row, col, xlwt.Formula(value[1:]))
        else:
            ws[sheet].write(row, col, value)
    book.save(path)


def record(desktop, path, rows):
    doc = lo_session.load(desktop, path)
    doc.calculateAll()
    name = os.path.basename(path)
    for sheet, ref, cell in formula_cells(doc):
        if cell.getError() != 0:
            kind, value = "e", cell.getString()
        elif cell.FormulaResultType2 == 2:
            kind, value = "s", cell.getString()
        elif cell.FormulaResultType2 == 4 or cell.getString() in ("TRUE", "FALSE"):
            kind, value = "b", cell.getString()
        else:
            kind, value = "n", repr(cell.getValue())
        formula = cell.getFormula()
        calls = set(re.findall(r"([A-Z][A-Z0-9.]*)\(", formula))
        foreign = sorted(calls - NATIVE)
        rows.append((name, sheet.Name, ref, kind, value, ",".join(foreign) or "-", formula))
    doc.close(True)


def main():
    tmp = tempfile.mkdtemp(prefix="calc-corpus-")
    files = {n: os.path.join(tmp, n)
             for n in ("calc-lo.xls", "calc-gnumeric.xls", "calc-gnumeric-biff5.xls", "calc-xlwt.xls",
                       "calc-links-lo.xls", "calc-chart-first.xls")}
    rows = []
    try:
        with lo_session.office() as desktop:
            make_lo(desktop, files["calc-lo.xls"])
            subprocess.run(["ssconvert", "-T", "Gnumeric_Excel:excel_biff8", files["calc-lo.xls"],
                            files["calc-gnumeric.xls"]], check=True, stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL)
            # The same workbook in the Excel 5.0 layout of names and tokens.
            subprocess.run(["ssconvert", "-T", "Gnumeric_Excel:excel_biff7", files["calc-lo.xls"],
                            files["calc-gnumeric-biff5.xls"]], check=True, stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL)
            make_xlwt(files["calc-xlwt.xls"])
            # The same workbook with a chart sheet before its worksheets.
            subprocess.run([sys.executable, os.path.join(HERE, "make-chart-first.py"), files["calc-lo.xls"],
                            files["calc-chart-first.xls"]], check=True)
            make_links(desktop, files["calc-links-lo.xls"])
            for name in sorted(files):
                record(desktop, files[name], rows)
        for name, path in files.items():
            shutil.copy(path, os.path.join(HERE, name))
    finally:
        shutil.rmtree(tmp)
    with open(os.path.join(HERE, "calc-corpus.tsv"), "w", encoding="utf-8") as out:
        out.write("# file\tsheet name\tcell\tkind (n number, s text, b boolean, e error)\t"
                  "LibreOffice's result\tfunctions not computed here\tLibreOffice's formula\n")
        for row in rows:
            out.write("\t".join(str(v) for v in row) + "\n")
    print("%d formula cells" % len(rows))


if __name__ == "__main__":
    main()
