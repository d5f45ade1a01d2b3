#!/usr/bin/python3
# Opens workbooks in a headless LibreOffice (python3-uno) and prints, per file
# ("FILE: line"), what a user sees of the drawings of each sheet:
#   sheet NAME
#   shape KIND CELL1:CELL2 TEXTLENGTH BOLDCHARS TEXT   a shape: the cells of its
#       corners, its text's length, how many characters are bold, the first 20
#       characters of its text
#   note CELL DX DY TEXTLENGTH BOLDCHARS TEXT           a note: its cell, the box's
#       top-left corner from the cell's in 1/100 mm
# Cells are A1-style; a corner left of or above the sheet prints as "out", one
# past its last column or row falls in that column or row. With --geometry a
# custom shape's KIND is followed by its geometry ("CustomShape/ellipse"), a
# line's by the way it runs from left to right ("LineShape/rising"), a
# picture's by its size in pixels and a digest of its pixels as the office
# holds them ("GraphicObjectShape/3x2/97122a7c").
#   LibreOfficeShapes.py [--geometry] FILE...
import bisect, hashlib, os, sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "formula", "tests", "tools"))
import lo_session  # noqa: E402


def column_name(c):
    s = ""
    c += 1
    while c:
        c, r = divmod(c - 1, 26)
        s = chr(65 + r) + s
    return s


class Grid:
    """Finds the cell under a point from the sheet's row and column edges."""

    def __init__(self, sheet):
        self.sheet = sheet
        self.cols = self.edges(lambda i: sheet.getCellByPosition(i, 0).Position.X, 256)
        self.rows = self.edges(lambda i: sheet.getCellByPosition(0, i).Position.Y, 65536)

    @staticmethod
    def edges(at, n):
        # Positions grow with the index; only the edges that are looked up are fetched.
        class Lazy:
            def __len__(self):
                return n

            def __getitem__(self, i):
                return at(i)
        return Lazy()

    def cell(self, x, y):
        c, r = bisect.bisect_right(self.cols, x) - 1, bisect.bisect_right(self.rows, y) - 1
        if c < 0 or r < 0:
            return "out"
        return "%s%d" % (column_name(c), r + 1)


def text_of(shape):
    try:
        text = shape.String
    except Exception:
        return 0, 0, "-"
    bold = 0
    try:
        paragraphs = shape.Text.createEnumeration()
        while paragraphs.hasMoreElements():
            portions = paragraphs.nextElement().createEnumeration()
            while portions.hasMoreElements():
                portion = portions.nextElement()
                if portion.CharWeight > 100:
                    bold += len(portion.String)
    except Exception:
        pass
    return len(text), bold, text[:20].replace(" ", "_") or "-"


def main():
    # Several offices may start at once on a busy machine: the session waits up to three minutes.
    paths = sys.argv[1:]
    geometry = "--geometry" in paths
    paths = [p for p in paths if p != "--geometry"]
    with lo_session.session("loshapes") as (_, desktop):
        for path in paths:
            name = os.path.basename(path)
            doc = lo_session.load(desktop, path)
            for s in range(doc.Sheets.Count):
                sheet = doc.Sheets.getByIndex(s)
                print("%s: sheet %s" % (name, sheet.Name))
                grid = Grid(sheet)
                page = sheet.DrawPage
                for i in range(page.Count):
                    shape = page.getByIndex(i)
                    if shape.ShapeType == "com.sun.star.drawing.CaptionShape":
                        continue  # the notes' boxes, listed below
                    p, z = shape.Position, shape.Size
                    corners = grid.cell(p.X, p.Y) + ":" + grid.cell(p.X + z.Width - 1, p.Y + z.Height - 1)
                    n, bold, text = text_of(shape)
                    kind = shape.ShapeType.split(".")[-1]
                    if geometry and kind == "CustomShape":
                        kind += "/" + next((p.Value for p in shape.CustomShapeGeometry if p.Name == "Type"), "?")
                    if geometry and kind == "GraphicObjectShape":
                        size = shape.Graphic.SizePixel
                        kind += "/%dx%d/%s" % (size.Width, size.Height,
                                               hashlib.md5(shape.Graphic.getDIB().value).hexdigest()[:8])
                    if geometry and kind == "LineShape":
                        a, b = shape.PolyPolygon[0][0], shape.PolyPolygon[0][-1]
                        kind += "/rising" if (b.X - a.X) * (b.Y - a.Y) < 0 else "/falling"
                    print("%s: shape %s %s %d %d %s" % (name, kind, corners, n, bold, text))
                notes = sheet.Annotations
                for i in range(notes.Count):
                    note = notes.getByIndex(i)
                    a = note.Position
                    cell = sheet.getCellByPosition(a.Column, a.Row).Position
                    box = note.AnnotationShape.Position
                    n, bold, text = text_of(note.AnnotationShape)
                    print("%s: note %s%d %d %d %d %d %s" % (name, column_name(a.Column), a.Row + 1, box.X - cell.X,
                                                        box.Y - cell.Y, n, bold, text))
            doc.close(True)


main()
