#!/usr/bin/python3
# LibreOffice side of the reference-following checks (python3-uno, headless):
#   ReferencesCheck.py make OUT.xls   the two-sheet fixture with names
#   ReferencesCheck.py ops FIXTURE    each operation done by LibreOffice itself
#   ReferencesCheck.py dump FILE...   each file opened and recalculated
#   ReferencesCheck.py shape-ops FIXTURE   SHAPE_OPERATIONS done by LibreOffice
#   ReferencesCheck.py shapes FILE...      where the shapes of each file are
# ops and dump print "label<TAB>sheet!cell<TAB>formula<TAB>value" for every
# formula cell, the formula in the file format's own notation, and
# "label<TAB>name NAME<TAB>definition<TAB>" for every defined name.
# shape-ops and shapes print "label<TAB>shape PATH<TAB>place<TAB>" for every
# shape of the sheet "Shapes" and every shape in its groups.
import os
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "formula", "tests", "tools"))
from lo_session import office, load as load_once, prop  # noqa: E402

import uno  # noqa: E402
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
    ("calc-del", "Calc", "delete-rows", 2, 1),
    # Around the validation and the condition whose references are offsets
    # from their first cell (row 8; they refer to rows 4 to 6).
    ("calc-ins-between", "Calc", "insert-rows", 5, 1),
    ("calc-ins-inside", "Calc", "insert-rows", 9, 2),
    ("calc-del-between", "Calc", "delete-rows", 6, 1),
    ("calc-del-target", "Calc", "delete-rows", 3, 2),
    ("calc-del-first", "Calc", "delete-rows", 6, 3),
    ("calc-ins-cols", "Calc", "insert-columns", 1, 2),
    ("calc-del-col", "Calc", "delete-columns", 2, 1),
]

# The same for the shapes of the drawings fixture: above all shapes, between
# them, and columns before them.
SHAPE_OPERATIONS = [
    ("shapes-ins-above", "Shapes", "insert-rows", 1, 2),
    ("shapes-ins-between", "Shapes", "insert-rows", 12, 1),
    ("shapes-del-above", "Shapes", "delete-rows", 0, 2),
    ("shapes-ins-cols", "Shapes", "insert-columns", 0, 2),
]


def load(desktop, path):
    # A freshly started office may answer before it can open documents.
    for _ in range(60):
        doc = load_once(desktop, path)
        if doc is not None:
            return doc
        time.sleep(0.5)
    raise SystemExit("LibreOffice cannot open " + path)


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
        # A validation and a conditional format whose references are relative
        # to the first cell of the cells they cover (the file's offset form).
        rows = calc.getCellRangeByName("H8:H11")
        v = rows.Validation
        v.Type = uno.Enum("com.sun.star.sheet.ValidationType", "CUSTOM")
        v.setSourcePosition(calc.getCellRangeByName("H8").CellAddress)
        v.setFormula1("A4<SUM(A5:A6)")
        rows.Validation = v
        rows = calc.getCellRangeByName("J8:J11")
        cf = rows.ConditionalFormat
        cf.addNew((prop("Operator", uno.Enum("com.sun.star.sheet.ConditionOperator", "FORMULA")),
                   prop("Formula1", "A4<$A$5+A$6"), prop("StyleName", "Good"),
                   prop("SourcePosition", calc.getCellRangeByName("J8").CellAddress)))
        rows.ConditionalFormat = cf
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
    relative_rules(doc, calc, label)
    for i in range(calc.Charts.Count):
        chart = calc.Charts.getByIndex(i)
        for r in chart.getRanges():
            print("%s\tchart %d\t%s!R%dC%d:R%dC%d\t" % (label, i, doc.Sheets.getByIndex(r.Sheet).Name,
                                                      r.StartRow + 1, r.StartColumn + 1, r.EndRow + 1,
                                                      r.EndColumn + 1))


def relative_rules(doc, sheet, label):
    # A formula validation or condition refers relative to its cells: what the
    # first and the last cell it covers refer to (LibreOffice extends the
    # covered cells into inserted rows, so the cells between may differ).
    parser = doc.createInstance("com.sun.star.sheet.FormulaParser")
    parser.FormulaConvention = uno.getConstantByName("com.sun.star.sheet.AddressConvention.XL_A1")
    found = {}
    for col in range(6, 14):
        for row in range(24):
            cell = sheet.getCellByPosition(col, row)
            v = cell.Validation
            if v.Type.value == "CUSTOM":
                found.setdefault("validation", []).append((cell, v.getFormula1(), v.getSourcePosition()))
            cf = cell.ConditionalFormat
            for i in range(cf.Count):
                e = cf.getByIndex(i)
                if e.Operator.value == "FORMULA":
                    found.setdefault("condition", []).append((cell, e.Formula1, e.SourcePosition))
    for kind, cells in sorted(found.items()):
        for cell, text, source in (cells[0], cells[-1]):
            # The parser reads a deleted reference ("A#REF!") as a cell: such
            # a formula is shown as it stands, from its own base cell.
            if "#REF!" in text:
                applied = text
            else:
                applied = parser.printFormula(parser.parseFormula(text, source), cell.CellAddress)
            print("%s\t%s %s\t%s\t" % (label, kind, cell.AbsoluteName.split(".")[-1].replace("$", ""), applied))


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


def apply(sheet, what, first, count):
    if what == "insert-rows":
        sheet.Rows.insertByIndex(first, count)
    elif what == "delete-rows":
        sheet.Rows.removeByIndex(first, count)
    elif what == "insert-columns":
        sheet.Columns.insertByIndex(first, count)
    else:
        sheet.Columns.removeByIndex(first, count)


def cell_at(sheet, x, y):
    # The cell that holds a point of the page, and the point's offset in it.
    col = row = 0
    while x >= sheet.Columns.getByIndex(col).Width:
        x -= sheet.Columns.getByIndex(col).Width
        col += 1
    while y >= sheet.Rows.getByIndex(row).Height:
        y -= sheet.Rows.getByIndex(row).Height
        row += 1
    return col, row, x, y


def shape_listing(doc, label):
    # Each shape's first cell and where in it the shape starts, in 1/100 mm
    # rounded to tenths of millimetres (the file keeps the offset in parts of
    # the cell); a shape of a group also with its size.
    sheet = doc.Sheets.getByName("Shapes")

    def walk(shape, path, child):
        p, size = shape.Position, shape.Size
        col, row, dx, dy = cell_at(sheet, p.X, p.Y)
        place = "R%dC%d +%d +%d" % (row + 1, col + 1, round(dx / 10), round(dy / 10))
        if child:
            place += " %dx%d" % (round(size.Width / 10), round(size.Height / 10))
        print("%s\tshape %s\t%s\t" % (label, path, place))
        if shape.ShapeType == "com.sun.star.drawing.GroupShape":
            for i in range(shape.Count):
                walk(shape.getByIndex(i), "%s.%d" % (path, i + 1), True)

    page = sheet.DrawPage
    for i in range(page.Count):
        walk(page.getByIndex(i), str(i + 1), False)


def shape_ops(fixture):
    with office() as desktop:
        for label, sheet_name, what, first, count in SHAPE_OPERATIONS:
            doc = load(desktop, fixture)
            sheet = doc.Sheets.getByName(sheet_name)
            # The file's shapes move with their first cell, which LibreOffice
            # does for shapes anchored to a cell; it reads them onto the page.
            page = sheet.DrawPage
            for i in range(page.Count):
                shape = page.getByIndex(i)
                col, row, _, _ = cell_at(sheet, shape.Position.X, shape.Position.Y)
                shape.Anchor = sheet.getCellByPosition(col, row)
            apply(sheet, what, first, count)
            try:
                shape_listing(doc, label)
            finally:
                doc.close(True)


def ops(fixture):
    with office() as desktop:
        for label, sheet_name, what, first, count in OPERATIONS:
            doc = load(desktop, fixture)
            apply(doc.Sheets.getByName(sheet_name), what, first, count)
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
    elif sys.argv[1] == "shape-ops":
        shape_ops(sys.argv[2])
    elif sys.argv[1] == "shapes":
        with office() as desktop:
            for path in sys.argv[2:]:
                doc = load(desktop, path)
                try:
                    shape_listing(doc, os.path.splitext(os.path.basename(path))[0])
                finally:
                    doc.close(True)
    else:
        dump(sys.argv[2:])
