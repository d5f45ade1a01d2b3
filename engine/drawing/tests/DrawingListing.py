#!/usr/bin/python3
# Lists what a headless LibreOffice (python3-uno) sees of the drawings of
# workbooks, one line per thing, every line starting with the file's name:
#   FILE: sheet NAME
#   FILE: shape KIND x y w h [text "TEXT"] [points N] [picture MIME SHA1]
#         [control MODEL "LABEL" state S cell C,R]
#   FILE: chart CHARTTYPE series N
#   FILE: series RANGE symbol STYLE WIDTHxHEIGHT
#   FILE: not-opened
# Positions and sizes are LibreOffice's, in 1/100 mm; a picture's digest is
# that of the graphic LibreOffice holds, stored in its own format.
#   DrawingListing.py [--password PW] FILE...
import hashlib
import os
import shutil
import sys
import tempfile

import uno

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "formula", "tests", "tools"))
import lo_session  # noqa: E402
from lo_session import prop  # noqa: E402


def picture(ctx, shape, folder):
    graphic = shape.Graphic
    if graphic is None:
        return " picture none"
    provider = ctx.ServiceManager.createInstanceWithContext("com.sun.star.graphic.GraphicProvider", ctx)
    mime = graphic.MimeType
    path = os.path.join(folder, "graphic.bin")
    if os.path.exists(path):
        os.remove(path)
    provider.storeGraphic(graphic, (prop("URL", uno.systemPathToFileUrl(path)), prop("MimeType", mime)))
    digest = hashlib.sha1(open(path, "rb").read()).hexdigest() if os.path.exists(path) else "not-stored"
    return " picture %s %s" % (mime, digest)


def control(shape):
    model = shape.Control
    kind = model.ServiceName.split(".")[-1] if hasattr(model, "ServiceName") else "?"
    info = model.getPropertySetInfo()
    label = model.Label if info.hasPropertyByName("Label") else ""
    state = model.State if info.hasPropertyByName("State") else "-"
    out = ' control %s "%s" state %s' % (kind, label, state)
    binding = model.getValueBinding() if hasattr(model, "getValueBinding") else None
    if binding is not None:
        cell = binding.getPropertyValue("BoundCell")
        out += " cell %d,%d" % (cell.Column, cell.Row)
    return out


def shape_line(ctx, shape, folder):
    kind = shape.ShapeType.split(".")[-1]
    pos, size = shape.Position, shape.Size
    line = "shape %s %d %d %d %d" % (kind, pos.X, pos.Y, size.Width, size.Height)
    if kind in ("TextShape", "RectangleShape", "EllipseShape", "CustomShape") and shape.String:
        line += ' text "%s"' % shape.String
    if kind in ("PolyLineShape", "PolyPolygonShape"):
        line += " points %d" % sum(len(p) for p in shape.PolyPolygon)
    if kind == "CustomShape":
        for g in shape.CustomShapeGeometry:
            if g.Name == "Path":
                for p in g.Value:
                    if p.Name == "Coordinates" and len(p.Value) > 4:
                        line += " points %d" % len(p.Value)
    if kind == "GraphicObjectShape":
        line += picture(ctx, shape, folder)
    if kind == "ControlShape":
        line += control(shape)
    return line


def chart_lines(chart):
    doc = chart.EmbeddedObject
    out = []
    diagram = doc.getFirstDiagram()
    for system in diagram.getCoordinateSystems():
        for kind in system.getChartTypes():
            series = kind.getDataSeries()
            out.append("chart %s series %d" % (kind.getChartType().split(".")[-1], len(series)))
            for s in series:
                values = "-"
                for seq in s.getDataSequences():
                    if seq.getValues().Role == "values-y":
                        values = seq.getValues().getSourceRangeRepresentation()
                symbol = s.getPropertyValue("Symbol")
                out.append("series %s symbol %s %dx%d" % (values, symbol.Style.value, symbol.Size.Width,
                                                         symbol.Size.Height))
    return out


def main(args):
    password = None
    if args[:1] == ["--password"]:
        password, args = args[1], args[2:]
    folder = tempfile.mkdtemp(prefix="lographics")
    try:
        with lo_session.session("lodrw") as (ctx, desktop):
            for path in args:
                name = os.path.basename(path)
                try:
                    doc = lo_session.load(desktop, path, *([prop("Password", password)] if password else []))
                except Exception:
                    doc = None
                if doc is None:
                    print("%s: not-opened" % name)
                    continue
                for s in range(doc.Sheets.Count):
                    sheet = doc.Sheets.getByIndex(s)
                    print("%s: sheet %s" % (name, sheet.Name))
                    page = sheet.DrawPage
                    for i in range(page.Count):
                        print("%s: %s" % (name, shape_line(ctx, page.getByIndex(i), folder)))
                    charts = sheet.Charts
                    for c in charts.getElementNames():
                        for line in chart_lines(charts.getByName(c)):
                            print("%s: %s" % (name, line))
                doc.close(True)
    finally:
        shutil.rmtree(folder, ignore_errors=True)

main(sys.argv[1:])
