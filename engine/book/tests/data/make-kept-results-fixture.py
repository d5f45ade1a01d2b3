#!/usr/bin/python3
# Writes kept-results-lo.xls: LibreOffice (headless, through python3-uno) saves
# as BIFF8, after recalculating, a sheet "Kept" whose formulas call functions
# the engine does not compute (VLOOKUP, TEXT, an add-in function, ...) with
# cells that use them, and plain formulas beside them; a sheet "Arrays" with
# array formulas over one cell and over ranges; and names that
# hold an array constant and a union of two ranges.
# Run from this folder: /usr/bin/python3 make-kept-results-fixture.py
import os, sys, uno

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "..", "..", "..", "formula", "tests", "tools"))
import lo_session  # noqa: E402
from lo_session import prop  # noqa: E402
from com.sun.star.table import CellAddress  # noqa: E402

with lo_session.office("lokept") as desktop:
    doc = desktop.loadComponentFromURL("private:factory/scalc", "_blank", 0, (prop("Hidden", True),))
    kept = doc.Sheets.getByIndex(0)
    kept.Name = "Kept"
    for row, (a, b) in enumerate([(1, 200), (2, "abc"), (3, 0.08)]):
        kept.getCellByPosition(0, row).Value = a
        if isinstance(b, str):
            kept.getCellByPosition(1, row).String = b
        else:
            kept.getCellByPosition(1, row).Value = b
    formulas = {
        # Functions not computed here.
        "D1": "=VLOOKUP(1;A1:B3;2;0)", "D2": "=VLOOKUP(2;A1:B3;2;0)", "D3": "=VLOOKUP(3;A1:B3;2;0)",
        "D4": '=TEXT(A2;"0.00")', "D5": "=ISEVEN(A2)", "D6": "=EDATE(DATE(2020;1;31);1)",
        # Cells that use them, directly, through a range and through another such cell.
        "E1": "=D1*2", "E2": '=D2&"!"', "E3": "=SUM(D1:D3)", "E4": "=E1+1", "E5": "=IF(D5;1;2)",
        # Plain formulas, computed here.
        "F1": "=A1+A2", "F2": "=SUM(A1:A3)*2",
    }
    for ref, f in formulas.items():
        kept.getCellRangeByName(ref).Formula = f

    doc.Sheets.insertNewByName("Arrays", 1)
    arrays = doc.Sheets.getByIndex(1)
    for row, value in enumerate((1, 2, 3)):
        arrays.getCellByPosition(0, row).Value = value
        arrays.getCellByPosition(1, row).Value = 10 * (value + 1)
    # One below the other, no two in the same rows.
    arrays.getCellRangeByName("C1:C3").setArrayFormula("=A1:A3*2")
    arrays.getCellRangeByName("D4:D6").setArrayFormula("=A1:A3+B1:B3")
    arrays.getCellRangeByName("E7").setArrayFormula("=SUM(A1:A3*B1:B3)")
    arrays.getCellRangeByName("F8:F10").setArrayFormula("=IF(A1:A3>1;B1:B3;-1)")
    arrays.getCellRangeByName("G11:H11").setArrayFormula("={5;6}")
    arrays.getCellRangeByName("G12:G13").setArrayFormula('=ROW(A1:A2)&"x"')

    names = doc.NamedRanges
    origin = CellAddress(0, 0, 0)
    names.addNewByName("Consts", "{10000;-20000;30000;-40000}", origin, 0)
    names.addNewByName("Both", "$Kept.$A$1:$A$3~$Kept.$F$1:$F$2", origin, 0)
    kept.getCellRangeByName("G1").Formula = "=SUM(Consts)"
    kept.getCellRangeByName("G2").Formula = "=SUM(Both)"
    kept.getCellRangeByName("G3").Formula = "=COUNT(Consts)+MAX(Both)"
    doc.calculateAll()
    doc.storeToURL(uno.systemPathToFileUrl(os.path.join(here, "kept-results-lo.xls")),
                   (prop("FilterName", "MS Excel 97"),))
    doc.close(True)
