#!/usr/bin/python3
# Makes with LibreOffice headless, by hand (the results are committed), the
# files named on the command line (both without arguments):
# lo-drawings.xls: sheet "Notes" with two cell comments and a text box,
#   "Shapes" with a rectangle, an ellipse, a line, a group and a picture,
#   "Controls" with form controls, "Chart" with a chart embedded in the sheet;
# lo-charts.xls: sheet "Data" with a column, a line, a pie, an area and a
#   scatter chart over its cells and the defined names "Unused" and "Vals",
#   sheet "Form" with a button that runs the macro "Module1.RunMe";
# lo-autofilter.xls: sheet "Filter" with an auto-filter over A1:C6 that shows
#   the rows whose first column is "apple" (its drop-down arrows are combo
#   boxes of the sheet's drawing).
import os, shutil, subprocess, sys, tempfile, time
import uno
from com.sun.star.beans import PropertyValue
from com.sun.star.awt import Point, Size, Rectangle
from com.sun.star.table import CellAddress, CellRangeAddress
from com.sun.star.script import ScriptEventDescriptor
from png_image import png

here = os.path.dirname(os.path.abspath(__file__))
tmp = tempfile.mkdtemp()

pic = os.path.join(tmp, "pic.png")
open(pic, "wb").write(png(6, 4))

proc = subprocess.Popen(["soffice", "--headless", "--invisible", "--norestore",
                         "-env:UserInstallation=file://" + tmp + "/profile",
                         "--accept=pipe,name=drwfix%d;urp;" % os.getpid()])
ctx = None
local = uno.getComponentContext()
resolver = local.ServiceManager.createInstanceWithContext("com.sun.star.bridge.UnoUrlResolver", local)
for _ in range(120):
    try:
        ctx = resolver.resolve("uno:pipe,name=drwfix%d;urp;StarOffice.ComponentContext" % os.getpid())
        break
    except Exception:
        time.sleep(0.5)
smgr = ctx.ServiceManager
desktop = smgr.createInstanceWithContext("com.sun.star.frame.Desktop", ctx)
hidden = PropertyValue(); hidden.Name = "Hidden"; hidden.Value = True
wanted = sys.argv[1:] or ["lo-drawings.xls", "lo-charts.xls", "lo-autofilter.xls"]


def save(doc, name):
    out = os.path.join(tmp, name)
    f = PropertyValue(); f.Name = "FilterName"; f.Value = "MS Excel 97"
    doc.storeToURL(uno.systemPathToFileUrl(out), (f,))
    doc.close(True)
    shutil.copy(out, os.path.join(here, name))
    print("written", os.path.join(here, name))


def fill(sheet, rows):
    for r, row in enumerate(rows):
        for c, v in enumerate(row):
            cell = sheet.getCellByPosition(c, r)
            if isinstance(v, str): cell.String = v
            else: cell.Value = v


def drawings():
    doc = desktop.loadComponentFromURL("private:factory/scalc", "_blank", 0, (hidden,))
    sheets = doc.Sheets
    sheets.getByIndex(0).Name = "Notes"
    for i, name in enumerate(["Shapes", "Controls", "Chart"]):
        sheets.insertNewByName(name, i + 1)

    def shape(kind, sheet, x, y, w, h):
        s = doc.createInstance("com.sun.star.drawing." + kind)
        sheet.DrawPage.add(s)
        s.Position = Point(x, y)
        s.Size = Size(w, h)
        return s

    notes = sheets.getByName("Notes")
    notes.getCellByPosition(0, 0).String = "with note"
    notes.Annotations.insertNew(CellAddress(0, 1, 0), "First note")
    notes.Annotations.insertNew(CellAddress(0, 3, 4), "Second note, a little longer")
    tb = shape("TextShape", notes, 3000, 4000, 5000, 1500)
    tb.String = "Text box"

    sh = sheets.getByName("Shapes")
    shape("RectangleShape", sh, 1000, 1000, 3000, 2000)
    shape("EllipseShape", sh, 5000, 1000, 3000, 2000)
    ln = shape("LineShape", sh, 1000, 4000, 4000, 1000)
    g1 = shape("RectangleShape", sh, 1000, 6000, 2000, 1000)
    g2 = shape("EllipseShape", sh, 3500, 6500, 2000, 1000)
    coll = smgr.createInstanceWithContext("com.sun.star.drawing.ShapeCollection", ctx)
    coll.add(g1)
    coll.add(g2)
    sh.DrawPage.group(coll)
    gp = smgr.createInstanceWithContext("com.sun.star.graphic.GraphicProvider", ctx)
    p = PropertyValue(); p.Name = "URL"; p.Value = uno.systemPathToFileUrl(pic)
    graphic = gp.queryGraphic((p,))
    img = shape("GraphicObjectShape", sh, 8000, 4000, 3000, 2000)
    img.Graphic = graphic

    ct = sheets.getByName("Controls")
    for i in range(5):
        ct.getCellByPosition(5, i).String = "item %d" % i
    def control(model, x, y, w, h, **props):
        s = doc.createInstance("com.sun.star.drawing.ControlShape")
        m = doc.createInstance("com.sun.star.form.component." + model)
        for k, v in props.items():
            setattr(m, k, v)
        s.Control = m
        ct.DrawPage.add(s)
        s.Position = Point(x, y)
        s.Size = Size(w, h)
        return s
    control("CommandButton", 1000, 1000, 3000, 800, Label="Push")
    control("CheckBox", 1000, 2500, 3000, 800, Label="Tick")
    control("RadioButton", 1000, 4000, 3000, 800, Label="Pick")
    control("ListBox", 5000, 1000, 3000, 2500, StringItemList=("a", "b", "c"))
    control("ComboBox", 5000, 4000, 3000, 800, StringItemList=("x", "y"))

    ch = sheets.getByName("Chart")
    for r, (a, b) in enumerate([("x", "y"), (1, 3), (2, 5), (3, 4)]):
        for c, v in enumerate((a, b)):
            cell = ch.getCellByPosition(c, r)
            if isinstance(v, str): cell.String = v
            else: cell.Value = v
    rng = CellRangeAddress(3, 0, 0, 1, 3)
    ch.Charts.addNewByName("Chart1", Rectangle(3000, 500, 9000, 6000), (rng,), True, True)
    save(doc, "lo-drawings.xls")


def charts():
    doc = desktop.loadComponentFromURL("private:factory/scalc", "_blank", 0, (hidden,))
    data = doc.Sheets.getByIndex(0)
    data.Name = "Data"
    fill(data, [("k", "a", "b"), ("p", 1, 4), ("q", 3, 2), ("r", 2, 5), ("s", 4, 3)])
    doc.NamedRanges.addNewByName("Unused", "$Data.$E$1", CellAddress(0, 0, 0), 0)
    doc.NamedRanges.addNewByName("Vals", "$Data.$C$2:$C$5", CellAddress(0, 0, 0), 0)
    for i, kind in enumerate(["Bar", "Line", "Pie", "Area", "XY"]):
        name = "Chart%d" % (i + 1)
        data.Charts.addNewByName(name, Rectangle(8000 + (i % 2) * 9000, 500 + (i // 2) * 6000, 8000, 5500),
                                 (CellRangeAddress(0, 0, 0, 1, 4),), True, True)
        chart = data.Charts.getByName(name).EmbeddedObject
        chart.Diagram = chart.createInstance("com.sun.star.chart.%sDiagram" % kind)
    doc.Sheets.insertNewByName("Form", 1)
    form = doc.Sheets.getByName("Form")
    fill(form, [("name", "n"), ("x", 1), ("y", 2)])
    button = doc.createInstance("com.sun.star.drawing.ControlShape")
    model = doc.createInstance("com.sun.star.form.component.CommandButton")
    model.Label = "Run"
    button.Control = model
    form.DrawPage.add(button)
    button.Position = Point(5000, 1000)
    button.Size = Size(3000, 800)
    ev = ScriptEventDescriptor()
    ev.ListenerType = "XActionListener"
    ev.EventMethod = "actionPerformed"
    ev.ScriptType = "Script"
    ev.ScriptCode = "vnd.sun.star.script:Standard.Module1.RunMe?language=Basic&location=document"
    controls = form.DrawPage.Forms.getByIndex(0)
    controls.registerScriptEvent(controls.getCount() - 1, ev)
    save(doc, "lo-charts.xls")


def autofilter():
    doc = desktop.loadComponentFromURL("private:factory/scalc", "_blank", 0, (hidden,))
    sheet = doc.Sheets.getByIndex(0)
    sheet.Name = "Filter"
    fill(sheet, [("fruit", "count", "shop"), ("apple", 4, "x"), ("pear", 7, "y"), ("plum", 1, "x"), ("apple", 9, "z"),
                 ("fig", 12, "y")])
    frame = doc.CurrentController.Frame
    dispatcher = smgr.createInstanceWithContext("com.sun.star.frame.DispatchHelper", ctx)
    doc.CurrentController.select(sheet.getCellRangeByName("A1:C6"))
    dispatcher.executeDispatch(frame, ".uno:DataFilterAutoFilter", "", 0, ())
    rng = sheet.getCellRangeByName("A1:C6")
    desc = rng.createFilterDescriptor(True)
    desc.ContainsHeader = True
    field = uno.createUnoStruct("com.sun.star.sheet.TableFilterField")
    field.Field, field.IsNumeric, field.StringValue = 0, False, "apple"
    field.Operator = uno.Enum("com.sun.star.sheet.FilterOperator", "EQUAL")
    desc.setFilterFields((field,))
    rng.filter(desc)
    save(doc, "lo-autofilter.xls")


if "lo-drawings.xls" in wanted: drawings()
if "lo-charts.xls" in wanted: charts()
if "lo-autofilter.xls" in wanted: autofilter()
try:
    desktop.terminate()
except Exception:
    pass
proc.wait(timeout=60)
shutil.rmtree(tmp, ignore_errors=True)
