#!/usr/bin/python3
# Writes lookup-areas-lo.xls: LibreOffice (headless, through python3-uno) saves
# as BIFF8, after recalculating, a sheet of LOOKUP calls over sorted vectors
# with runs of equal keys, over numbers with texts and empty cells between them
# and over a list of texts that is not sorted, and AREAS of unions, one of which
# holds the formula's own cell. LOOKUP("NIGGLER") over that list gives "MATCH",
# as the result stored in the public workbook it comes from does too.
# Run from this folder: /usr/bin/python3 make-lookup-fixture.py
import os, sys, uno

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "..", "..", "..", "formula", "tests", "tools"))
import lo_session  # noqa: E402
from lo_session import prop  # noqa: E402


def put(sheet, ref, value):
    cell = sheet.getCellRangeByName(ref)
    if value is None:
        return
    if isinstance(value, str):
        cell.String = value
    elif isinstance(value, bool):
        cell.Formula = "=TRUE()" if value else "=FALSE()"
    else:
        cell.Value = value


with lo_session.office("lolookup") as desktop:
    doc = desktop.loadComponentFromURL("private:factory/scalc", "_blank", 0, (prop("Hidden", True),))
    s = doc.Sheets.getByIndex(0)
    s.Name = "Lookup"
    columns = {
        # Sorted, with runs of equal keys.
        "A": [1, 1, 2, 2, 2, 3, 5, 5, 8, 9],
        # Numbers sorted, with texts and empty cells between them.
        "C": [1, "x", 3, None, 3, 5, "y", 7, None, 9],
        # Texts not sorted (a public workbook's list, whose writer searched it
        # by halves: LOOKUP("NIGGLER") gave "MATCH" there).
        "E": ["ADDRESS", "OFFSET", None, "Lookup", "CHOOSE", "HLOOKUP", "INDEX (ref)", "INDEX (arr)",
              "LOOKUP (ref)", "LOOKUP (arr)", "MATCH", "VLOOKUP"],
    }
    for col, values in columns.items():
        label = chr(ord(col) + 1)
        for i, v in enumerate(values):
            put(s, "%s%d" % (col, i + 1), v)
            put(s, "%s%d" % (label, i + 1), "r%d" % (i + 1))
    formulas = []
    for key in (0, 1, 2, 4, 5, 9, 10):
        formulas.append("=LOOKUP(%d;A1:A10;B1:B10)" % key)
    formulas.append("=LOOKUP(2;A1:A10)")
    for key in (0, 2, 3, 6, 9, 10):
        formulas.append("=LOOKUP(%d;C1:C10;D1:D10)" % key)
    formulas.append('=LOOKUP("NIGGLER";E1:E12)')
    # A row vector and a result row.
    for i, v in enumerate([10, 20, 20, 40, 30]):
        put(s, "%s15" % chr(ord("A") + i), v)
        put(s, "%s16" % chr(ord("A") + i), "c%d" % (i + 1))
    formulas.append("=LOOKUP(20;A15:E15;A16:E16)")
    formulas.append("=LOOKUP(35;A15:E15;A16:E16)")
    for i, f in enumerate(formulas):
        s.getCellRangeByName("H%d" % (i + 1)).Formula = f
    # AREAS of unions: one holds its own cell.
    s.getCellRangeByName("J1").Formula = "=AREAS((J1;K2:L3))"
    s.getCellRangeByName("J2").Formula = "=AREAS((A1;B2:C3;J2:J5))"
    s.getCellRangeByName("J3").Formula = "=AREAS(A1:B2)"
    s.getCellRangeByName("J4").Formula = "=SUM((A1:A3;C1))+AREAS((A1;C1))"
    s.getCellRangeByName("J5").Formula = "=AREAS((J5:K6;A1;C1:C2))"
    doc.calculateAll()
    doc.storeToURL(uno.systemPathToFileUrl(os.path.join(here, "lookup-areas-lo.xls")),
                   (prop("FilterName", "MS Excel 97"),))
    doc.close(True)
