#!/usr/bin/python3
# Writes array-text-lo.xls: LibreOffice (headless, through python3-uno) saves
# as BIFF8 a sheet with an array formula over B1:B3 whose results are texts
# ("small", "big 2", "big 3"), a numeric array formula over C1:C3 and a plain
# formula with a text result in D1, after recalculating them.
# Run from this folder: /usr/bin/python3 make-array-text-fixture.py
import os, sys, uno

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "..", "..", "..", "formula", "tests", "tools"))
import lo_session  # noqa: E402
from lo_session import prop  # noqa: E402

with lo_session.office("loarray") as desktop:
    doc = desktop.loadComponentFromURL("private:factory/scalc", "_blank", 0, (prop("Hidden", True),))
    sheet = doc.Sheets.getByIndex(0)
    sheet.Name = "Arrays"
    for row, value in enumerate((1, 2, 3)):
        sheet.getCellByPosition(0, row).Value = value
    sheet.getCellRangeByName("B1:B3").setArrayFormula('=IF(A1:A3>1;"big "&A1:A3;"small")')
    sheet.getCellRangeByName("C1:C3").setArrayFormula('=A1:A3*2')
    sheet.getCellByPosition(3, 0).Formula = '="plain "&A1'
    sheet.getCellByPosition(3, 2).String = "after"
    doc.calculateAll()
    doc.storeToURL(uno.systemPathToFileUrl(os.path.join(here, "array-text-lo.xls")),
                   (prop("FilterName", "MS Excel 97"),))
    doc.close(True)
