#!/usr/bin/python3
# Makes edits-lo.xls: a BIFF8 workbook written by LibreOffice that holds every
# kind of sheet part that a row or column edit moves: values and formulas (whole
# columns, ranges reaching the last row, references to another sheet), a
# defined name, merged cells, a conditional format, validations (one
# whose list is a whole column), a hyperlink, notes, a shape, manual page
# breaks, print titles and a print area.
# Run by hand; the result is committed so that making it needs no office suite.
import os
import shutil
import sys
import tempfile

import uno

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "formula", "tests",
                                "tools"))
import lo_session  # noqa: E402
from lo_session import prop  # noqa: E402


def enum(type_name, value):
    return uno.Enum(type_name, value)


def address(sheet, c1, r1, c2, r2):
    return uno.createUnoStruct("com.sun.star.table.CellRangeAddress", sheet, c1, r1, c2, r2)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    tmp = tempfile.mkdtemp(prefix="loedits")
    out = os.path.join(tmp, "edits-lo.xls")
    with lo_session.office("loedits") as desktop:
        doc = desktop.loadComponentFromURL("private:factory/scalc", "_blank", 0, (prop("Hidden", True),))
        sheets = doc.Sheets
        s = sheets.getByIndex(0)
        s.Name = "Parts"
        sheets.insertNewByName("Other", 1)
        o = sheets.getByName("Other")
        for r in range(12):
            s.getCellByPosition(0, r).Value = r + 1
            s.getCellByPosition(1, r).String = "b%d" % (r + 1)
        s.getCellByPosition(2, 0).Formula = "=SUM(A:A)"
        s.getCellByPosition(2, 1).Formula = "=SUM(A2:A65535)"
        s.getCellByPosition(2, 2).Formula = "=SUM($A$3:$A$5)*2"
        s.getCellByPosition(2, 3).Formula = "=A7+$Other.B2"
        s.getCellByPosition(2, 4).Formula = "=SUM(A4:B5)"
        s.getCellByPosition(2, 5).Formula = "=COUNTA(B:B)"
        s.getCellByPosition(2, 6).Formula = "=SUM(A6:A65536)"
        s.getCellByPosition(2, 7).Formula = "=A4"
        o.getCellByPosition(1, 1).Value = 100
        o.getCellByPosition(0, 0).Formula = "=$Parts.A5*2"
        o.getCellByPosition(0, 1).Formula = "=SUM($Parts.A3:A6)"
        o.getCellByPosition(0, 2).Formula = "=SUM($Parts.C:C)"
        doc.NamedRanges.addNewByName("Data", "$Parts.$A$2:$A$9", uno.createUnoStruct("com.sun.star.table.CellAddress"),
                                     0)
        s.getCellRangeByName("F1:G2").merge(True)
        s.getCellRangeByName("F1").String = "merged"
        s.getCellRangeByName("F8:G9").merge(True)
        # A conditional format over E1:E5.
        for r in range(5):
            s.getCellByPosition(4, r).Value = r * 10
        rng = s.getCellRangeByName("E1:E5")
        cf = rng.ConditionalFormat
        cf.addNew((prop("Operator", enum("com.sun.star.sheet.ConditionOperator", "GREATER")), prop("Formula1", "15"),
                   prop("StyleName", "Accent")))
        rng.ConditionalFormat = cf
        # Validations: a list whose source is column IR, and a number range.
        for r in range(3):
            s.getCellByPosition(251, r).String = "opt%d" % r
        for rng_name, vtype, op, f1, f2 in (("D1:D5", "LIST", "NONE", "$IR:$IR", ""),
                                            ("H3:H6", "WHOLE", "BETWEEN", "1", "9")):
            r = s.getCellRangeByName(rng_name)
            v = r.Validation
            v.Type = enum("com.sun.star.sheet.ValidationType", vtype)
            v.setOperator(enum("com.sun.star.sheet.ConditionOperator", op))
            v.setFormula1(f1)
            v.setFormula2(f2)
            v.ShowErrorMessage = True
            r.Validation = v
        cell = s.getCellRangeByName("I2")
        field = doc.createInstance("com.sun.star.text.TextField.URL")
        field.URL = "https://example.org/edits"
        field.Representation = "link"
        cell.insertTextContent(cell.createTextCursor(), field, False)
        s.Annotations.insertNew(uno.createUnoStruct("com.sun.star.table.CellAddress", 0, 0, 4), "note on A5")
        s.Annotations.insertNew(uno.createUnoStruct("com.sun.star.table.CellAddress", 0, 3, 9), "note on D10")
        shape = doc.createInstance("com.sun.star.drawing.RectangleShape")
        s.DrawPage.add(shape)
        shape.Anchor = s.getCellRangeByName("J12")
        size = uno.createUnoStruct("com.sun.star.awt.Size")
        size.Width, size.Height = 2000, 1000
        shape.Size = size
        # Manual breaks before row 15 and before column H; titles rows 1-2 and
        # column A; a print area.
        s.Rows.getByIndex(14).IsStartOfNewPage = True
        s.Columns.getByIndex(7).IsStartOfNewPage = True
        s.setTitleRows(address(0, 0, 0, 1023, 1))
        s.PrintTitleRows = True
        s.setTitleColumns(address(0, 0, 0, 0, 1048575))
        s.PrintTitleColumns = True
        s.setPrintAreas((address(0, 0, 0, 12, 29),))
        doc.storeToURL(uno.systemPathToFileUrl(out), (prop("FilterName", "MS Excel 97"),))
        doc.close(True)
    shutil.copy(out, os.path.join(here, "edits-lo.xls"))
    shutil.rmtree(tmp, ignore_errors=True)


if __name__ == "__main__":
    main()
