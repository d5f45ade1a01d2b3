#!/usr/bin/python3
# Makes with LibreOffice headless, by hand (the results are committed), the
# workbooks named on the command line (all of them without arguments). Each
# shows one way LibreOffice lays out its drawing records:
# lo-polyline.xls: sheet "Poly" with a polyline of 3000 points, whose shape
#   container goes on in CONTINUE records;
# lo-textshapes.xls: sheet "Texts" with a text box, a rectangle with a text and
#   an ellipse without one, the last shape of the drawing;
# lo-pictures.xls: sheet "Pictures" with a PNG, a JPEG, a WMF and an EMF
#   picture (the JPEG, WMF and EMF made by LibreOffice's own export filters);
# lo-checkboxes.xls: sheet "Form" with a check box linked to B1 and two radio
#   buttons linked to B2 and B3;
# lo-markers.xls: sheet "Data" with a line chart with markers of 0.25 cm and
#   0.5 cm over A1:C5;
# lo-markers-password.xls: the same workbook saved with the password "secret".
import os, shutil, sys, tempfile
import uno
from com.sun.star.awt import Point, Size, Rectangle
from com.sun.star.table import CellAddress, CellRangeAddress

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "formula", "tests",
                                "tools"))
import lo_session  # noqa: E402
from lo_session import prop  # noqa: E402
from png_image import png  # noqa: E402

here = os.path.dirname(os.path.abspath(__file__))
tmp = tempfile.mkdtemp()


hidden = prop("Hidden", True)
wanted = sys.argv[1:] or ["lo-polyline.xls", "lo-textshapes.xls", "lo-pictures.xls", "lo-checkboxes.xls",
                          "lo-markers.xls", "lo-markers-password.xls"]


def new_book(name):
    doc = desktop.loadComponentFromURL("private:factory/scalc", "_blank", 0, (hidden,))
    sheet = doc.Sheets.getByIndex(0)
    sheet.Name = name
    return doc, sheet


def fill(sheet, rows):
    for r, row in enumerate(rows):
        for c, v in enumerate(row):
            cell = sheet.getCellByPosition(c, r)
            if isinstance(v, str):
                cell.String = v
            else:
                cell.Value = v


def shape(doc, kind, sheet, x, y, w, h):
    s = doc.createInstance("com.sun.star.drawing." + kind)
    sheet.DrawPage.add(s)
    s.Position = Point(x, y)
    s.Size = Size(w, h)
    return s


def save(doc, name, password=None):
    out = os.path.join(tmp, name)
    args = [prop("FilterName", "MS Excel 97")]
    if password:
        args.append(prop("Password", password))
    doc.storeToURL(uno.systemPathToFileUrl(out), tuple(args))
    doc.close(True)
    shutil.copy(out, os.path.join(here, name))
    print("written", os.path.join(here, name))


def polyline():
    doc, sheet = new_book("Poly")
    fill(sheet, [("points", 3000)])
    line = shape(doc, "PolyLineShape", sheet, 1000, 1000, 10000, 5000)
    points = tuple(Point(1000 + i * 4, 1000 + (i * 37) % 5000) for i in range(3000))
    line.PolyPolygon = (points,)
    save(doc, "lo-polyline.xls")


def textshapes():
    doc, sheet = new_book("Texts")
    fill(sheet, [("texts", 1)])
    box = shape(doc, "TextShape", sheet, 1000, 1000, 5000, 1500)
    box.String = "Text box"
    rect = shape(doc, "RectangleShape", sheet, 1000, 3500, 5000, 2000)
    rect.String = "Rectangle text"
    shape(doc, "EllipseShape", sheet, 7000, 1000, 3000, 2000)
    save(doc, "lo-textshapes.xls")


def export_picture(mime, path):
    """A picture written by LibreOffice's export filter from a drawing's shapes."""
    draw = desktop.loadComponentFromURL("private:factory/scalc", "_blank", 0, (hidden,))
    page = draw.Sheets.getByIndex(0).DrawPage
    rect = draw.createInstance("com.sun.star.drawing.RectangleShape")
    page.add(rect)
    rect.Position = Point(1000, 1000)
    rect.Size = Size(4000, 3000)
    rect.FillColor = 0x3366CC
    ell = draw.createInstance("com.sun.star.drawing.EllipseShape")
    page.add(ell)
    ell.Position = Point(2000, 1500)
    ell.Size = Size(2500, 1500)
    ell.FillColor = 0xFFCC00
    f = smgr.createInstanceWithContext("com.sun.star.drawing.GraphicExportFilter", ctx)
    both = smgr.createInstanceWithContext("com.sun.star.drawing.ShapeCollection", ctx)
    both.add(rect)
    both.add(ell)
    f.setSourceDocument(both)
    f.filter((prop("URL", uno.systemPathToFileUrl(path)), prop("MediaType", mime)))
    draw.close(True)


def pictures():
    files = [os.path.join(tmp, n) for n in ("pic.png", "pic.jpg", "pic.wmf", "pic.emf")]
    open(files[0], "wb").write(png(8, 6))
    export_picture("image/jpeg", files[1])
    export_picture("image/x-wmf", files[2])
    export_picture("image/x-emf", files[3])
    doc, sheet = new_book("Pictures")
    fill(sheet, [("png", "jpeg", "wmf", "emf")])
    gp = smgr.createInstanceWithContext("com.sun.star.graphic.GraphicProvider", ctx)
    for i, path in enumerate(files):
        graphic = gp.queryGraphic((prop("URL", uno.systemPathToFileUrl(path)),))
        img = shape(doc, "GraphicObjectShape", sheet, 1000 + (i % 2) * 5000, 1500 + (i // 2) * 4000, 4000, 3000)
        img.Graphic = graphic
    save(doc, "lo-pictures.xls")


def checkboxes():
    doc, sheet = new_book("Form")
    fill(sheet, [("tick", 1), ("first", 0), ("second", 1)])

    def control(model, label, cell, x, y):
        s = doc.createInstance("com.sun.star.drawing.ControlShape")
        m = doc.createInstance("com.sun.star.form.component." + model)
        m.Label = label
        s.Control = m
        sheet.DrawPage.add(s)
        s.Position = Point(x, y)
        s.Size = Size(3000, 800)
        binding = doc.createInstanceWithArguments(
            "com.sun.star.table.CellValueBinding",
            (uno.createUnoStruct("com.sun.star.beans.NamedValue", "BoundCell", CellAddress(0, 1, cell)),))
        m.setValueBinding(binding)
        return s
    control("CheckBox", "Tick", 0, 5000, 500)
    control("RadioButton", "First", 1, 5000, 1500)
    control("RadioButton", "Second", 2, 5000, 2500)
    save(doc, "lo-checkboxes.xls")


def markers(name, password=None):
    doc, sheet = new_book("Data")
    fill(sheet, [("k", "a", "b"), ("p", 1, 4), ("q", 3, 2), ("r", 2, 5), ("s", 4, 3)])
    sheet.Charts.addNewByName("Markers", Rectangle(8000, 500, 9000, 6000), (CellRangeAddress(0, 0, 0, 2, 4),),
                              True, True)
    chart = sheet.Charts.getByName("Markers").EmbeddedObject
    diagram = chart.createInstance("com.sun.star.chart.LineDiagram")
    chart.Diagram = diagram
    diagram.SymbolType = -2  # automatic symbols
    for i, size in enumerate((250, 500)):
        series = diagram.getDataRowProperties(i)
        series.SymbolType = -2
        series.SymbolSize = Size(size, size)
    save(doc, name, password)


with lo_session.session("drwlay") as (ctx, desktop):
    smgr = ctx.ServiceManager
    if "lo-polyline.xls" in wanted: polyline()
    if "lo-textshapes.xls" in wanted: textshapes()
    if "lo-pictures.xls" in wanted: pictures()
    if "lo-checkboxes.xls" in wanted: checkboxes()
    if "lo-markers.xls" in wanted: markers("lo-markers.xls")
    if "lo-markers-password.xls" in wanted: markers("lo-markers-password.xls", "secret")
shutil.rmtree(tmp, ignore_errors=True)
