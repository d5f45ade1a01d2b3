#!/usr/bin/python3
# LibreOffice's reading of workbooks (python3-uno, headless): for every formula
# cell of every file given, "file<TAB>sheet!cell<TAB>formula<TAB>value" with
# the formula in LibreOffice's own notation, after a full recalculation.
# With --arrays first, the cells of array formulas too ("{=...}").
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "formula", "tests", "tools"))
from lo_session import office, load  # noqa: E402


def formula_cells(doc, arrays=False):
    """(sheet, A1 reference, cell) of every formula cell of the document
    (with ARRAYS, of the array formulas too)."""
    for s in range(doc.Sheets.Count):
        sheet = doc.Sheets.getByIndex(s)
        cur = sheet.createCursor()
        cur.gotoEndOfUsedArea(False)
        for r in range(cur.RangeAddress.EndRow + 1):
            for c in range(cur.RangeAddress.EndColumn + 1):
                cell = sheet.getCellByPosition(c, r)
                if cell.getFormula().startswith("=") or (arrays and cell.getFormula().startswith("{=")):
                    yield sheet, "%s%d" % (chr(65 + c), r + 1), cell


def main():
    arrays = sys.argv[1:2] == ["--arrays"]
    with office() as desktop:
        for path in sys.argv[2 if arrays else 1:]:
            doc = load(desktop, path)
            doc.calculateAll()
            for sheet, ref, cell in formula_cells(doc, arrays):
                print("%s\t%s!%s\t%s\t%s" % (os.path.basename(path), sheet.Name, ref, cell.getFormula(),
                                             cell.getString()))
            doc.close(True)


if __name__ == "__main__":
    main()
