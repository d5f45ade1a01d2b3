#!/usr/bin/python3
# LibreOffice side of the reference-following checks (python3-uno, headless):
#   ReferencesCheck.py make OUT.xls   the two-sheet fixture with names
#   ReferencesCheck.py ops FIXTURE    each operation done by LibreOffice itself
#   ReferencesCheck.py dump FILE...   each file opened and recalculated
# ops and dump print "label<TAB>sheet!cell<TAB>formula<TAB>value" for every
# formula cell, the formula in the file format's own notation, and
# "label<TAB>name NAME<TAB>definition<TAB>" for every defined name.
import os
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "formula", "tests", "tools"))
from lo_session import office, load as load_once  # noqa: E402

import uno  # noqa: E402
from com.sun.star.beans import PropertyValue  # noqa: E402
from com.sun.star.table import CellAddress  # noqa: E402

# (label, sheet, what, first 0-based, count): the operations both sides do.
OPERATIONS = [
    ("ins-above", "Other", "insert-rows", 0, 1),
    ("ins-inside", "Other", "insert-rows", 2, 2),
    ("ins-below", "Other", "insert-rows", 6, 3),
    ("del-part", "Other", "delete-rows", 1, 2),
    ("del-all", "Other", "delete-rows", 0, 5),
    ("ins-cols", "Other", "insert-columns", 0, 2),
    ("del-col", "Other", "delete-columns", 0, 1),
    ("calc-ins", "Calc", "insert-rows", 0, 2),
    ("calc-del", "Calc", "delete-rows", 0, 1),
]


def load(desktop, path):
    # A freshly started office may answer before it can open documents.
    for _ in range(60):
        doc = load_once(desktop, path)
        if doc is not None:
            return doc
        time.sleep(0.5)
    raise SystemExit("LibreOffice cannot open " + path)


def prop(name, value):
    p = PropertyValue()
    p.Name, p.Value = name, value
    return p


def make(out):
    with office() as desktop:
        doc = desktop.loadComponentFromURL("private:factory/scalc", "_blank", 0, (prop("Hidden", True),))
        sheets = doc.Sheets
        sheets.getByIndex(0).Name = "Calc"
        sheets.insertNewByName("Other", 1)
        calc, other = sheets.getByName("Calc"), sheets.getByName("Other")
        for r, v in enumerate([1, 2, 3]):
            calc.getCellByPosition(0, r).Value = v
        for r, v in enumerate([42, 10, 20, 30, 40]):
            other.getCellByPosition(0, r).Value = v
        other.getCellByPosition(1, 0).Value = 7
        base = CellAddress()
        doc.NamedRanges.addNewByName("Vals", "$Calc.$A$1:$A$3", base, 0)
        doc.NamedRanges.addNewByName("OVals", "$Other.$A$2:$A$4", base, 0)
        formulas = [
            (calc, "B1", "=SUM(Vals)"),
            (calc, "C5", "=Other.A1*2"),
            (calc, "C2", "=SUM(Other.A2:A4)"),
            (calc, "C3", "=SUM(OVals)"),
            (calc, "C4", "=$Other.$A$5+$Other.B$1"),
            (calc, "C6", "=SUM(Other.A1:A5)"),
            (calc, "C7", "=SUM(A1:A3)"),
            (other, "C1", "=SUM(Calc.A1:A3)"),
            (other, "C2", "=SUM(Vals)"),
            (other, "C3", "=A1+B1"),
        ]
        for sheet, cell, text in formulas:
            sheet.getCellRangeByName(cell).Formula = text
        calc.getCellRangeByName("F1:F2").setArrayFormula("=Other.A1:A2*2")
        # A list validation from the other sheet, one of this sheet, a
        # conditional format, and a chart of the other sheet's values.
        vtype = uno.Enum("com.sun.star.sheet.ValidationType", "LIST")
        for cell, source in (("D1", "$Other.$A$2:$A$4"), ("D2", "$A$1:$A$3")):
            target = calc.getCellRangeByName(cell)
            v = target.Validation
            v.Type = vtype
            v.setFormula1(source)
            target.Validation = v
        cf_range = calc.getCellRangeByName("E1")
        cf = cf_range.ConditionalFormat
        cf.addNew((prop("Operator", uno.Enum("com.sun.star.sheet.ConditionOperator", "GREATER")),
                   prop("Formula1", "$A$3"), prop("StyleName", "Good")))
        cf_range.ConditionalFormat = cf
        rect = uno.createUnoStruct("com.sun.star.awt.Rectangle")
        rect.X, rect.Y, rect.Width, rect.Height = 10000, 1000, 8000, 5000
        calc.Charts.addNewByName("Series", rect, (other.getCellRangeByName("A2:A4").RangeAddress,), False, False)
        doc.storeToURL(uno.systemPathToFileUrl(os.path.abspath(out)), (prop("FilterName", "MS Excel 97"),))
        doc.close(True)


def sheet_parts(doc, label):
    # The formulas alone: where the validations and conditions now apply is
    # the areas' business (LibreOffice extends them into inserted rows).
    calc = doc.Sheets.getByName("Calc")
    lists, conditions = set(), set()
    for row in range(6):
        v = calc.getCellByPosition(3, row).Validation
        if v.Type.value == "LIST":
            lists.add(v.getFormula1())
        cf = calc.getCellByPosition(4, row).ConditionalFormat
        for i in range(cf.Count):
            conditions.add(cf.getByIndex(i).Formula1)
    print("%s\tvalidations\t%s\t" % (label, " ".join(sorted(lists))))
    print("%s\tconditions\t%s\t" % (label, " ".join(sorted(conditions))))
    for i in range(calc.Charts.Count):
        chart = calc.Charts.getByIndex(i)
        for r in chart.getRanges():
            print("%s\tchart %d\t%s!R%dC%d:R%dC%d\t" % (label, i, doc.Sheets.getByIndex(r.Sheet).Name,
                                                      r.StartRow + 1, r.StartColumn + 1, r.EndRow + 1,
                                                      r.EndColumn + 1))


def listing(doc, label):
    sheet_parts(doc, label)
    names = doc.NamedRanges
    for n in sorted(names.ElementNames):
        # "$Other.$A$2:$A$4" in the notation of the cells: "Other!$A$2:$A$4".
        content = names.getByName(n).Content
        sheet, _, rest = content.lstrip("$").partition(".")
        rest = rest.replace(":$" + sheet + ".", ":")
        print("%s\tname %s\t%s!%s\t" % (label, n, sheet, rest))
    for s in range(doc.Sheets.Count):
        sheet = doc.Sheets.getByIndex(s)
        cursor = sheet.createCursor()
        cursor.gotoEndOfUsedArea(False)
        end = cursor.RangeAddress
        for row in range(end.EndRow + 1):
            for col in range(end.EndColumn + 1):
                cell = sheet.getCellByPosition(col, row)
                if cell.getType().value != "FORMULA":
                    continue
                name = cell.AbsoluteName.split(".")[-1].replace("$", "")
                value = cell.String if cell.getError() else "%g" % cell.Value
                text = formula_text(doc, cell)
                anchor = array_anchor(sheet, col, row)
                if anchor is not None:
                    # Only the first cell shows the formula; the others show where the array starts.
                    value += " array"
                    if anchor != (col, row):
                        text = "in array at R%dC%d" % (anchor[1] + 1, anchor[0] + 1)
                print("%s\t%s!%s\t%s\t%s" % (label, sheet.Name, name, text, value))


def array_anchor(sheet, col, row):
    # The first cell of the array formula that the cell belongs to, or None.
    cursor = sheet.createCursorByRange(sheet.getCellByPosition(col, row))
    try:
        cursor.collapseToCurrentArray()
    except Exception:
        return None
    if cursor.getArrayFormula() == "":
        return None
    a = cursor.RangeAddress
    return a.StartColumn, a.StartRow


def formula_text(doc, cell):
    # The English function names and Excel A1 notation, as the file's readers write them.
    parser = doc.createInstance("com.sun.star.sheet.FormulaParser")
    parser.FormulaConvention = uno.getConstantByName("com.sun.star.sheet.AddressConvention.XL_A1")
    tokens = cell.getTokens()
    return parser.printFormula(tokens, cell.CellAddress)


def ops(fixture):
    with office() as desktop:
        for label, sheet_name, what, first, count in OPERATIONS:
            doc = load(desktop, fixture)
            sheet = doc.Sheets.getByName(sheet_name)
            if what == "insert-rows":
                sheet.Rows.insertByIndex(first, count)
            elif what == "delete-rows":
                sheet.Rows.removeByIndex(first, count)
            elif what == "insert-columns":
                sheet.Columns.insertByIndex(first, count)
            else:
                sheet.Columns.removeByIndex(first, count)
            try:
                doc.calculateAll()
                listing(doc, label)
            finally:
                doc.close(True)


def dump(paths):
    with office() as desktop:
        for path in paths:
            doc = load(desktop, path)
            try:
                doc.calculateAll()
                listing(doc, os.path.splitext(os.path.basename(path))[0])
            finally:
                doc.close(True)


if __name__ == "__main__":
    if sys.argv[1] == "make":
        make(sys.argv[2])
    elif sys.argv[1] == "ops":
        ops(sys.argv[2])
    else:
        dump(sys.argv[2:])
