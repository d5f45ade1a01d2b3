#!/usr/bin/python3
# Makes with LibreOffice headless, by hand (the results are committed), the
# files named on the command line (all without arguments):
# lo-tall-shapes.xls: sheet "Tall" with a text box over rows 3 to 224 (asked
#   for 4 m, LibreOffice keeps 1 m)
#   holding the text "tall", one over columns B to about GS holding "wide",
#   and the value 7 in A1;
# lo-notes.xls: sheet "Notes" with notes at B2 (shown), E6 (shown), A12
#   (hidden) and H3 (hidden), and values in A1 and E6;
# lo-notes-inserted.xls: lo-notes.xls after LibreOffice itself inserted three
#   rows above row 2 and two columns before column B;
# lo-runs.xls: sheet "Runs" with a text box whose 1500 characters alternate
#   between bold and plain (about 1500 formatting runs, more than one record
#   holds) and a note with three runs.
import os, shutil, sys, tempfile
import uno
from com.sun.star.awt import Point, Size
from com.sun.star.table import CellAddress

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "formula", "tests",
                                "tools"))
import lo_session  # noqa: E402
from lo_session import prop  # noqa: E402

here = os.path.dirname(os.path.abspath(__file__))
tmp = tempfile.mkdtemp()
wanted = sys.argv[1:] or ["lo-tall-shapes.xls", "lo-notes.xls", "lo-runs.xls"]


def new_doc():
    return desktop.loadComponentFromURL("private:factory/scalc", "_blank", 0, (prop("Hidden", True),))


def save(doc, name, close=True):
    out = os.path.join(tmp, name)
    doc.storeToURL(uno.systemPathToFileUrl(out), (prop("FilterName", "MS Excel 97"),))
    if close:
        doc.close(True)
    shutil.copy(out, os.path.join(here, name))
    print("written", os.path.join(here, name))


def shape(doc, sheet, kind, x, y, w, h):
    s = doc.createInstance("com.sun.star.drawing." + kind)
    sheet.DrawPage.add(s)
    s.Position = Point(x, y)
    s.Size = Size(w, h)
    return s


def tall():
    doc = new_doc()
    sheet = doc.Sheets.getByIndex(0)
    sheet.Name = "Tall"
    sheet.getCellByPosition(0, 0).Value = 7
    # Rows are 0.452 cm and columns 2.258 cm high and wide by default.
    top = sheet.getCellByPosition(1, 2).Position
    shape(doc, sheet, "TextShape", top.X, top.Y, 3000, 400000).String = "tall"
    left = sheet.getCellByPosition(1, 5).Position
    shape(doc, sheet, "TextShape", left.X, left.Y, 450000, 1000).String = "wide"
    save(doc, "lo-tall-shapes.xls")


def notes():
    doc = new_doc()
    sheet = doc.Sheets.getByIndex(0)
    sheet.Name = "Notes"
    sheet.getCellByPosition(0, 0).String = "top"
    sheet.getCellByPosition(4, 5).Value = 42
    for (col, row, text, shown) in [(1, 1, "Note on B2", True), (4, 5, "Note on E6", True),
                                    (0, 11, "Note on A12", False), (7, 2, "Note on H3", False)]:
        sheet.Annotations.insertNew(CellAddress(0, col, row), text)
        sheet.getCellByPosition(col, row).Annotation.IsVisible = shown
    save(doc, "lo-notes.xls", close=False)
    sheet.Rows.insertByIndex(1, 3)
    sheet.Columns.insertByIndex(1, 2)
    save(doc, "lo-notes-inserted.xls")


def runs():
    doc = new_doc()
    sheet = doc.Sheets.getByIndex(0)
    sheet.Name = "Runs"
    sheet.getCellByPosition(0, 0).String = "runs"
    box = shape(doc, sheet, "TextShape", 3000, 2000, 12000, 6000)
    n = 1500
    box.String = "".join("ab"[i % 2] for i in range(n))
    cursor = box.createTextCursor()
    for i in range(0, n, 2):
        cursor.gotoStart(False)
        cursor.goRight(i, False)
        cursor.goRight(1, True)
        cursor.CharWeight = 150.0
    sheet.Annotations.insertNew(CellAddress(0, 1, 3), "plain bold plain")
    note = sheet.getCellByPosition(1, 3).Annotation.AnnotationShape
    cursor = note.createTextCursor()
    cursor.gotoStart(False)
    cursor.goRight(6, False)
    cursor.goRight(4, True)
    cursor.CharWeight = 150.0
    save(doc, "lo-runs.xls")


with lo_session.session("drwedit") as (ctx, desktop):
    if "lo-tall-shapes.xls" in wanted: tall()
    if "lo-notes.xls" in wanted: notes()
    if "lo-runs.xls" in wanted: runs()
shutil.rmtree(tmp, ignore_errors=True)
